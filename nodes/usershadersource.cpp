/*
 * Turns an author's shader text into a complete effect source and compiles it. Each of the four
 * variants fixes the sampler strings, the uniform table, the optional fixed text, the vertex-input
 * structure, the technique rule and whether the text takes an encoding round trip.
 * ComposeUserShaderSource builds a prefix in a set order, adds the author text and then a
 * technique. CompileUserShaderSource hands the result to the renderer's effect manager.
 * BuildUserShaderSource runs both in turn. SUserShaderRetry keeps the manager's retryable-failure
 * count from before each compile, so Due can tell whether retrying a failed text makes sense.
 */
#include "nodes/usershadersource.h"

#include "app/log.h"
#include "nodes/pdeffect.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/fxtechnique.h"
#include "render/render.h"
#include "render/rendercontext.h"

namespace {

// Sampler declarations with Direct3D-style addressing (Shader node).
const char kFastNoiseAddress[] =
    "sampler3D gFastPerlinNoiseSampler = sampler_state { MinFilter = Linear; MagFilter = "
    "Linear; AddressU = Repeat; AddressV = Repeat; AddressW = Repeat; };\n";
const char kPermutation1dAddress[] =
    "sampler1D gPermutation1dSampler = sampler_state { "
    "MinFilter = Point; MagFilter = Point; AddressU = Repeat; };\n";
const char kPermutation2dAddress[] =
    "sampler2D gPermutation2dSampler = sampler_state { MinFilter = Point; MagFilter = Point; "
    "AddressU = Repeat; AddressV = Repeat; };\n";

// The full vertex input adds vertex and instance ids to the six attributes. kVertexInputNoIds
// drops the ids, and kVertexInputShort keeps only position, colour and texture coordinate.
const char kVertexInputFull[] =
    "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 tex:ATTR8;float4 normal:ATTR2;float4 "
    "tangent:ATTR14;float4 binormal:ATTR15;int vertexid : VERTEXID;int instanceid : "
    "INSTANCEID;};";
const char kVertexInputNoIds[] =
    "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 tex:ATTR8;float4 normal:ATTR2;float4 "
    "tangent:ATTR14;float4 binormal:ATTR15;};";
const char kVertexInputShort[] = "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 "
                                 "tex:ATTR8;};";

// This is the fixed text of the Clock and TextWriter variants. It uses GL-style WrapS/WrapT
// addressing, unlike the Direct3D-style samplers above.
const char kTexFontSampler[] =
    "sampler texfont = sampler_state { MinFilter = LinearMipMapLinear; MagFilter = Linear; "
    "WrapS = ClampToEdge; WrapT = ClampToEdge; };";

// Only the Shader node's uniform set declares the view and projection matrices and the float4
// texture sizes. The compose loop walks the table in order, so this order is also the order of the
// declarations in the prefix.
const SUserShaderDeclaration kShaderDeclarations[] = {
    {"gWIT", "float4x4 gWIT:WORLDINVERSETRANSPOSE;\n"},
    {"gWVP", "float4x4 gWVP:WORLDVIEWPROJECTION;\n"},
    {"gVI", "float4x4 gVI:VIEWINVERSE;\n"},
    {"gW", "float4x4 gW:WORLD;\n"},
    {"gV", "float4x4 gV:VIEW;\n"},
    {"gP", "float4x4 gP:PROJECTION;\n"},
    {"gWV", "float4x4 gWV:WORLDVIEW;\n"},
    {"gVP", "float4x4 gVP:VIEWPROJECTION;\n"},
    {"gWT", "float4x4 gWT:WORLDTRANSPOSE;\n"},
    {"gVT", "float4x4 gVT:VIEWTRANSPOSE;\n"},
    {"gPT", "float4x4 gPT:PROJECTIONTRANSPOSE;\n"},
    {"gWVPT", "float4x4 gWVPT:WORLDVIEWPROJECTIONTRANSPOSE;\n"},
    {"gWVT", "float4x4 gWVT:WORLDVIEWTRANSPOSE;\n"},
    {"gVPT", "float4x4 gVPT:VIEWPROJECTIONTRANSPOSE;\n"},
    {"gVPI", "float4x4 gVPI:VIEWPROJECTIONINVERSE;\n"},
    {"znear", "float znear;\n"},
    {"zfar", "float zfar;\n"},
    {"time", "float time;\n"},
    {"in1", "float3 in1;\n"},
    {"in2", "float3 in2;\n"},
    {"in3", "float3 in3;\n"},
    {"color", "float4 color;\n"},
    {"color1", "float4 color1;\n"},
    {"color2", "float4 color2;\n"},
    {"framenr", "float framenr;\n"},
    {"tex1size", "float4 tex1size;\n"},
    {"tex2size", "float4 tex2size;\n"},
    {"tex3size", "float4 tex3size;\n"},
    {"targetsize", "float4 targetsize;\n"},
};

// The CopyTexture set declares the texture sizes as float2 rather than float4. Of the matrices it
// declares only gWVP.
const SUserShaderDeclaration kCopyTextureDeclarations[] = {
    {"gWVP", "float4x4 gWVP:WORLDVIEWPROJECTION;\n"},
    {"time", "float time;\n"},
    {"in1", "float3 in1;\n"},
    {"in2", "float3 in2;\n"},
    {"in3", "float3 in3;\n"},
    {"color1", "float4 color1;\n"},
    {"color2", "float4 color2;\n"},
    {"tex1size", "float2 tex1size;\n"},
    {"tex2size", "float2 tex2size;\n"},
    {"tex3size", "float2 tex3size;\n"},
};

// The Clock and TextWriter set is the only one with color3, and it has just one vector input, in1.
const SUserShaderDeclaration kTextDeclarations[] = {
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

// The count comes from the array type at compile time, so a variant's declarationCount always
// matches its table.
template <int N> constexpr int CountOf(const SUserShaderDeclaration (&)[N])
{
    return N;
}

// The fast-noise functions read the noise volume; _voronoi does not.
const char* const kFastNoiseNames[] = {"_noisefast", "_noisegradientfast", "_fbmfast",
                                       "_turbulencefast", "_ridgedmffast"};

} // namespace

// Both technique texts start with a line feed so they never run on into the author's last line.
const char* const g_UserShaderTechniqueGLSL =
    "\ntechnique Tech1{pass Pass1{VertexShader = compile glslv VS_Program();PixelShader = "
    "compile glslf PS_Program();}};";
const char* const g_UserShaderTechniqueSM4 =
    "\ntechnique Tech1{pass Pass1{VertexShader = compile vs_4_0 VS_Program();PixelShader = "
    "compile ps_4_0 PS_Program();}};";

// The Shader node uses its own Direct3D-style sampler strings and the full vertex input. It gets a
// default technique only when its text has none of its own.
const SUserShaderVariant& GetShaderNodeShaderVariant()
{
    static const SUserShaderVariant variant = {kFastNoiseAddress,
                                               kPermutation1dAddress,
                                               kPermutation2dAddress,
                                               kShaderDeclarations,
                                               CountOf(kShaderDeclarations),
                                               nullptr,
                                               kVertexInputFull,
                                               USTR_WhenMissing,
                                               false};
    return variant;
}

// CopyTexture takes its samplers from g_NoiseSamplerDeclarations. Its technique follows the
// renderer kind, and its composed text goes through the local 8-bit encoding.
const SUserShaderVariant& GetCopyTextureShaderVariant()
{
    static const SUserShaderVariant variant = {g_NoiseSamplerDeclarations[0].declaration,
                                               g_NoiseSamplerDeclarations[1].declaration,
                                               g_NoiseSamplerDeclarations[2].declaration,
                                               kCopyTextureDeclarations,
                                               CountOf(kCopyTextureDeclarations),
                                               nullptr,
                                               kVertexInputNoIds,
                                               USTR_ByRendererKind,
                                               true};
    return variant;
}

// Clock always gets the GLSL technique, whatever the renderer kind.
const SUserShaderVariant& GetClockShaderVariant()
{
    static const SUserShaderVariant variant = {g_NoiseSamplerDeclarations[0].declaration,
                                               g_NoiseSamplerDeclarations[1].declaration,
                                               g_NoiseSamplerDeclarations[2].declaration,
                                               kTextDeclarations,
                                               CountOf(kTextDeclarations),
                                               kTexFontSampler,
                                               kVertexInputShort,
                                               USTR_Always,
                                               false};
    return variant;
}

const SUserShaderVariant& GetTextWriterShaderVariant()
{
    // This is built once, on the first call, as a copy of the Clock variant. The round trip is the
    // only field that differs.
    static const SUserShaderVariant variant = [] {
        SUserShaderVariant v = GetClockShaderVariant();
        v.localEncodingRoundTrip = true;
        return v;
    }();
    return variant;
}

QString ComposeUserShaderSource(const QString& text, const SUserShaderVariant& variant,
                                const SUserShaderTexture* textures, int textureCount,
                                int rendererKind, int* dimensions)
{
    // The dimensions are cleared before the empty-text return, so the caller sees 0 for every
    // input even when nothing is composed.
    for (int i = 0; i < textureCount && dimensions; ++i)
        dimensions[i] = 0;
    if (text.isEmpty())
        return QString();

    // The fast-noise sampler is added at most once: the loop stops at the first name found. The
    // match is a plain case-sensitive substring test, so a name that appears only in a comment
    // also adds the sampler.
    QString prefix;
    for (const char* name : kFastNoiseNames) {
        if (text.contains(QLatin1String(name), Qt::CaseSensitive)) {
            prefix += QLatin1String(variant.fastNoiseSampler);
            break;
        }
    }
    // The prefix order is: fast-noise sampler, the two permutation samplers, the include, used
    // uniforms, texture samplers, fixed text, then the vertex input. The author text goes right
    // after it.
    prefix += QLatin1String(variant.permutation1dSampler);
    prefix += QLatin1String(variant.permutation2dSampler);
    prefix += QStringLiteral("#include \"shader.cgh\"\n");
    for (int i = 0; i < variant.declarationCount; ++i) {
        const SUserShaderDeclaration& d = variant.declarations[i];
        AppendDeclarationIfUsed(text, prefix, QLatin1String(d.name), QLatin1String(d.declaration),
                                0);
    }
    // Each texture input's sampler declaration follows the uniforms. Its return value is stored at
    // the same index in dimensions.
    for (int i = 0; i < textureCount; ++i) {
        const int dimension = AppendSamplerDeclaration(text, prefix, textures[i].port,
                                                       QLatin1String(textures[i].samplerName));
        if (dimensions)
            dimensions[i] = dimension;
    }
    if (variant.fixedText)
        prefix += QLatin1String(variant.fixedText);
    // vertexInput has no line feed at its end, so the author's first line continues on the same
    // line as the structure.
    prefix += QLatin1String(variant.vertexInput);

    QString composed = prefix + text;
    switch (variant.techniqueRule) {
    case USTR_WhenMissing:
        // The test scans the whole composed text, prefix included. Any "technique" substring, even
        // in a comment or an identifier, suppresses the default.
        if (!composed.contains(QLatin1String("technique"), Qt::CaseSensitive))
            composed += QLatin1String(g_UserShaderTechniqueGLSL);
        break;
    case USTR_ByRendererKind:
        // For example, rendererKind 2 appends the glslv/glslf technique, while any other kind,
        // such as 1, appends the vs_4_0/ps_4_0 one.
        composed +=
            QLatin1String(rendererKind == 2 ? g_UserShaderTechniqueGLSL : g_UserShaderTechniqueSM4);
        break;
    case USTR_Always:
        composed += QLatin1String(g_UserShaderTechniqueGLSL);
        break;
    }
    // Characters the local 8-bit encoding cannot hold do not survive this round trip.
    if (variant.localEncodingRoundTrip)
        composed = QString::fromLocal8Bit(composed.toLocal8Bit());
    return composed;
}

bool SUserShaderRetry::Due() const
{
    // This is true only after a failure, and only once the manager's count differs from the
    // snapshot. For example, with a snapshot of 5 and the count still at 5 it stays false; when
    // the count becomes 6 it turns true.
    return failed && CFxManager::RetryableFailures() != count;
}

EUserShaderResult CompileUserShaderSource(const QString& composed, CRender* render, CFx** fx,
                                          CFxTechnique** technique, SUserShaderRetry* retry)
{
    *fx = nullptr;
    *technique = nullptr;
    // The snapshot is taken before anything can fail, and failed is reset. An empty,
    // missing-manager, no-technique or successful compile therefore clears an earlier failure.
    if (retry)
        *retry = SUserShaderRetry{false, CFxManager::RetryableFailures()};
    // Empty text returns before the manager lookup, so it succeeds even without a renderer.
    if (composed.isEmpty())
        return USR_Empty;
    CRenderContext* context = render ? render->GetRenderContext() : nullptr;
    CFxManager* manager = context ? context->m_pFxManager : nullptr;
    // A null renderer or context ends up here too. failed stays false, so Due never asks for a
    // retry of this case.
    if (!manager) {
        CLog::LogError("User shader: no effect manager");
        return USR_NoEffectManager;
    }
    CFx* effect = manager->ParseEffect(composed);
    // Only a failed parse marks the retry record. USR_NoTechnique still hands out the effect.
    if (!effect) {
        if (retry)
            retry->failed = true;
        return USR_CompileFailed;
    }
    *fx = effect;
    *technique = effect->GetBestTechnique();
    // *fx is already set at this point, so on USR_NoTechnique the caller gets the effect with a
    // null technique.
    return *technique ? USR_Ok : USR_NoTechnique;
}

EUserShaderResult BuildUserShaderSource(const QString& text, CRender* render,
                                        const SUserShaderVariant& variant,
                                        const SUserShaderTexture* textures, int textureCount,
                                        int* dimensions, CFx** fx, CFxTechnique** technique,
                                        SUserShaderRetry* retry)
{
    // Without a renderer the kind defaults to 2, which picks the GLSL technique under
    // USTR_ByRendererKind.
    const QString composed = ComposeUserShaderSource(text, variant, textures, textureCount,
                                                     render ? render->m_DeviceKind : 2, dimensions);
    return CompileUserShaderSource(composed, render, fx, technique, retry);
}
