/*
 * Builds the effect text for a text node: a prefix of samplers, an include and declarations, then
 * the author's text, then a fixed technique. The fast-noise sampler is added only when the text
 * names one of the fast noise functions. The engine inputs and the tex1/tex2 samplers are added
 * through the shared Append helpers, which also report the dimension each texture was declared
 * with.
 */
#include "nodes/object/textshadersource.h"

#include "nodes/pdeffect.h"

QString ComposeTextShaderSource(const QString& text, const CPortTexture* texture1,
                                const CPortTexture* texture2, int* dimensions)
{
    // The dimensions are zeroed before the empty check, so an empty text reports that neither
    // texture was declared.
    dimensions[0] = dimensions[1] = 0;
    if (text.isEmpty())
        return QString();
    QString prefix;
    static const char* const kFastNoise[] = {"_noisefast", "_noisegradientfast", "_fbmfast",
                                             "_turbulencefast", "_ridgedmffast"};
    // The sampler is declared only once, however many of the names the text contains.
    for (const char* name : kFastNoise) {
        if (text.contains(QLatin1String(name))) {
            prefix += "sampler3D gFastPerlinNoiseSampler = sampler_state { MinFilter = Linear; "
                      "MagFilter = Linear; WrapS = Repeat; WrapT = Repeat; WrapR = Repeat; };\n";
            break;
        }
    }
    prefix += "sampler1D gPermutation1dSampler = sampler_state { MinFilter = Point; MagFilter = "
              "Point; WrapS = Repeat; };\n";
    prefix += "sampler2D gPermutation2dSampler = sampler_state { MinFilter = Point; MagFilter = "
              "Point; WrapS = Repeat; WrapT = Repeat; };\n";
    prefix += "#include \"shader.cgh\"\n";
    static const char* const kDeclarations[][2] = {
        {"gWVP", "float4x4 gWVP:WORLDVIEWPROJECTION;\n"},
        {"time", "float time;\n"},
        {"in1", "float3 in1;\n"},
        {"color", "float4 color;\n"},
        {"color1", "float4 color1;\n"},
        {"color2", "float4 color2;\n"},
        {"color3", "float4 color3;\n"},
        {"tex1size", "float2 tex1size;\n"},
        {"tex2size", "float2 tex2size;\n"},
    };
    // Each entry pairs a name with its declaration, and AppendDeclarationIfUsed decides from the
    // text whether to append it.
    for (const auto& d : kDeclarations)
        AppendDeclarationIfUsed(text, prefix, QLatin1String(d[0]), QLatin1String(d[1]), 0);
    dimensions[0] = AppendSamplerDeclaration(text, prefix, texture1, "tex1");
    dimensions[1] = AppendSamplerDeclaration(text, prefix, texture2, "tex2");
    prefix += "sampler texfont = sampler_state { MinFilter = LinearMipMapLinear; MagFilter = "
              "Linear; WrapS = ClampToEdge; WrapT = ClampToEdge; };";
    prefix += "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 tex:ATTR8;};";
    // The technique compiles VS_Program and PS_Program, so the author's text must define both.
    return prefix + text +
           "\ntechnique Tech1{pass Pass1{VertexShader = compile glslv VS_Program();PixelShader = "
           "compile glslf PS_Program();}};";
}
