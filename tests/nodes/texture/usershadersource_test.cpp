// The composition of an author's shader text: golden texts for every variant, from a
// table of author texts and the textures connected to the node's inputs.
#include "nodes/pdtexture.h"
#include "nodes/texture/shadernode.h"
#include "nodes/usershadersource.h"
#include "ports/portdata.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The literal pieces of composed texts, written out here once as the golden reference.
const std::string kPerm1Address = "sampler1D gPermutation1dSampler = sampler_state { MinFilter = "
                                  "Point; MagFilter = Point; AddressU = Repeat; };\n";
// The address form of the sampler heads is what the shader-node variant's cases expect. The wrap
// form below is what the copy, text writer and clock variants' cases expect.
const std::string kPerm2Address =
    "sampler2D gPermutation2dSampler = sampler_state { MinFilter = Point; MagFilter = Point; "
    "AddressU = Repeat; AddressV = Repeat; };\n";
const std::string kFastAddress =
    "sampler3D gFastPerlinNoiseSampler = sampler_state { MinFilter = Linear; MagFilter = Linear; "
    "AddressU = Repeat; AddressV = Repeat; AddressW = Repeat; };\n";
const std::string kPerm1Wrap = "sampler1D gPermutation1dSampler = sampler_state { MinFilter = "
                               "Point; MagFilter = Point; WrapS = Repeat; };\n";
const std::string kPerm2Wrap = "sampler2D gPermutation2dSampler = sampler_state { MinFilter = "
                               "Point; MagFilter = Point; WrapS = Repeat; WrapT = Repeat; };\n";
const std::string kFastWrap =
    "sampler3D gFastPerlinNoiseSampler = sampler_state { MinFilter = Linear; MagFilter = Linear; "
    "WrapS = Repeat; WrapT = Repeat; WrapR = Repeat; };\n";
// Follows the permutation samplers in both the address head and the wrap head.
const std::string kInclude = "#include \"shader.cgh\"\n";
// The vertex input with vertex and instance ids, as expected for the shader-node variant.
const std::string kVSFull =
    "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 tex:ATTR8;float4 normal:ATTR2;float4 "
    "tangent:ATTR14;float4 binormal:ATTR15;int vertexid : VERTEXID;int instanceid : "
    "INSTANCEID;};";
// The same vertex input without the ids, as expected for the copy variant.
const std::string kVSNoIds = "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 "
                             "tex:ATTR8;float4 normal:ATTR2;float4 tangent:ATTR14;float4 "
                             "binormal:ATTR15;};";
// Only position, colour and texture coordinates, as expected for the text writer and clock
// variants.
const std::string kVSShort = "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 tex:ATTR8;};";
// The text writer and clock cases expect this sampler even when the author's text never names
// texfont.
const std::string kTexFont = "sampler texfont = sampler_state { MinFilter = LinearMipMapLinear; "
                             "MagFilter = Linear; WrapS = ClampToEdge; WrapT = ClampToEdge; };";
// The expected technique for renderer kind 2.
const std::string kTechGLSL = "\ntechnique Tech1{pass Pass1{VertexShader = compile glslv "
                              "VS_Program();PixelShader = compile glslf PS_Program();}};";
// The expected technique for renderer kind 0, as the copy case with that kind shows.
const std::string kTechSM4 = "\ntechnique Tech1{pass Pass1{VertexShader = compile vs_4_0 "
                             "VS_Program();PixelShader = compile ps_4_0 PS_Program();}};";
const std::string kWVP = "float4x4 gWVP:WORLDVIEWPROJECTION;\n";

// The magnification filter is always Linear, and one address mode serves both U and V.
std::string Sampler2D(const char* name, const char* min, const char* address)
{
    return std::string("sampler2D ") + name + " = sampler_state { MinFilter = " + min +
           "; MagFilter = Linear; AddressU = " + address + "; AddressV = " + address + "; };\n";
}

// A texture source for an input: connected (or not) with a dimension count and flags.
struct STextureSetup {
    bool connected = false;
    int dimensions = 2;
    int flags = 0;
};

// Builds three source ports, each holding its own texture record with the given dimension count
// and flags. A node input is connected to its source only where the setup asks for it.
class CTextureInputs {
public:
    explicit CTextureInputs(const STextureSetup (&setup)[3])
    {
        for (int i = 0; i < 3; ++i) {
            m_Data[i].m_Dimensions = setup[i].dimensions;
            m_Data[i].m_Flags = setup[i].flags;
            // Every output points at its record whether or not it is connected, so only the
            // connection decides what an input sees.
            m_Out[i].m_pData = &m_Data[i];
            if (setup[i].connected)
                m_In[i].ConnectTo(&m_Out[i]);
        }
    }
    CPortTexture m_Out[3] = {{"Texture", ""}, {"Texture", ""}, {"Texture", ""}};
    CPortTexture m_In[3] = {{"Texture1", ""}, {"Texture2", ""}, {"Texture3", ""}};
    CPDTexture m_Data[3];
};

// One golden case: the variant getter, the author's text, the input setups, the renderer kind, the
// whole expected text and the dimension count each input must report.
struct SCompositionCase {
    const char* label;
    const SUserShaderVariant& (*variant)();
    std::string text;
    STextureSetup textures[3];
    int rendererKind;
    std::string expected;
    int dimensions[3];
};

// Copies the shader node's own default text, so the golden cases follow it if it changes.
const std::string kShaderDefault = CShaderNode::s_DefaultShader;
const std::string kCopyDefault =
    "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : COLOR0;\r\n\tfloat2 "
    "tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) \r\n{\r\n\tPSInput "
    "pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, 1.0));\r\n\tpi.tex\t\t= "
    "vi.tex;\r\n\tpi.diffuse = vi.col*color1;\r\n\treturn pi;\r\n}\r\n\r\nfloat4 "
    "PS_Program(PSInput pi) : COLOR\r\n{\r\n\t//float2 p = pi.tex*2.0 - 1.0;\r\n\treturn "
    "tex2D(tex1, pi.tex);\r\n}";
const std::string kTextDefault =
    "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : COLOR0;\r\n\tfloat2 "
    "tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) \r\n{\r\n\tPSInput "
    "pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, 1.0));\r\n\tpi.tex\t\t= "
    "vi.tex;\r\n\tpi.diffuse = vi.col*color*color1;\r\n\treturn pi;\r\n}\r\n\r\nfloat4 "
    "PS_Program(PSInput pi) : COLOR\r\n{\r\n\tfloat4 c = tex2D( texfont, pi.tex );\r\n\tfloat "
    "dist = c.a;\r\n\tc.a = smoothstep(0.475,0.525,dist);\r\n\treturn c*pi.diffuse;\r\n}";

const STextureSetup kNone[3] = {};

std::vector<SCompositionCase> Cases()
{
    const std::string shaderHead = kPerm1Address + kPerm2Address + kInclude;
    const std::string wrapHead = kPerm1Wrap + kPerm2Wrap + kInclude;
    // The expected texts share one order. First comes the fast-noise sampler if any, then the
    // head. After that come uniform declarations for the names used, samplers for the connected
    // inputs, the vertex input, the author's text and the default technique unless the text
    // suppresses it. Empty text composes to an empty string.
    return {
        {"shader default, nothing connected",
         GetShaderNodeShaderVariant,
         kShaderDefault,
         {},
         2,
         shaderHead + kWVP + "float4 color;\nfloat4 color1;\n" + kVSFull + kShaderDefault +
             kTechGLSL,
         {0, 0, 0}},
        // The commented-out tex2D(tex1, ...) counts as a use once Texture1 is connected.
        {"shader default, Texture1 2D",
         GetShaderNodeShaderVariant,
         kShaderDefault,
         {{true, 2, 0}, {}, {}},
         2,
         shaderHead + kWVP + "float4 color;\nfloat4 color1;\n" +
             Sampler2D("tex1", "Linear", "Repeat") + kVSFull + kShaderDefault + kTechGLSL,
         {2, 0, 0}},
        {"mipmapped clamped 3D and cube inputs",
         GetShaderNodeShaderVariant,
         "c = tex3D(tex1, p) + texCUBE(tex2, p) + tex2D(tex3, p);",
         {{true, 3, 8 | 4}, {true, -1, 0}, {true, 2, 32}},
         2,
         shaderHead +
             "sampler3D tex1 = sampler_state { MinFilter = LinearMipMapLinear; MagFilter = "
             "Linear; AddressU = ClampToEdge; AddressV = ClampToEdge; };\n"
             "samplerCUBE tex2 = sampler_state { MinFilter = Linear; MagFilter = Linear; AddressU "
             "= ClampToEdge; AddressV = ClampToEdge;  AddressW = ClampToEdge; };\n" +
             Sampler2D("tex3", "Linear", "ClampToEdge") + kVSFull +
             "c = tex3D(tex1, p) + texCUBE(tex2, p) + tex2D(tex3, p);" + kTechGLSL,
         {3, -1, 2}},
        // A connected input whose name the text never uses still reports its dimension.
        {"connected but unused",
         GetShaderNodeShaderVariant,
         "x",
         {{false}, {true, 1, 0}, {}},
         2,
         shaderHead + kVSFull + "x" + kTechGLSL,
         {0, 1, 0}},
        {"own sampler_state with blanks",
         GetShaderNodeShaderVariant,
         "sampler2D tex1 = sampler_state {};",
         {{true, 2, 0}, {}, {}},
         2,
         shaderHead + kVSFull + "sampler2D tex1 = sampler_state {};" + kTechGLSL,
         {2, 0, 0}},
        {"own sampler_state without blanks",
         GetShaderNodeShaderVariant,
         "sampler2D tex1=sampler_state {};",
         {{true, 2, 0}, {}, {}},
         2,
         shaderHead + Sampler2D("tex1", "Linear", "Repeat") + kVSFull +
             "sampler2D tex1=sampler_state {};" + kTechGLSL,
         {2, 0, 0}},
        // Fast noise only for the five names; an own technique (even in a comment)
        // suppresses the default one.
        {"fast noise and own technique",
         GetShaderNodeShaderVariant,
         "// technique\nfloat n = _fbmfast(p, 4) + time;",
         {},
         2,
         kFastAddress + shaderHead + "float time;\n" + kVSFull +
             "// technique\nfloat n = _fbmfast(p, 4) + time;",
         {0, 0, 0}},
        {"two fast noise names declare the sampler once",
         GetShaderNodeShaderVariant,
         "// technique\n_noisefast(p) + _ridgedmffast(p, 2)",
         {},
         2,
         kFastAddress + shaderHead + kVSFull + "// technique\n_noisefast(p) + _ridgedmffast(p, 2)",
         {0, 0, 0}},
        {"_voronoi is not fast noise",
         GetShaderNodeShaderVariant,
         "_voronoi(p)",
         {},
         2,
         shaderHead + kVSFull + "_voronoi(p)" + kTechGLSL,
         {0, 0, 0}},
        {"in1 at the end of a longer name counts",
         GetShaderNodeShaderVariant,
         "min1(a)",
         {},
         2,
         shaderHead + "float3 in1;\n" + kVSFull + "min1(a)" + kTechGLSL,
         {0, 0, 0}},
        // Every name of the list, in list order whatever the text's order.
        {"the whole declaration list",
         GetShaderNodeShaderVariant,
         "targetsize tex3size tex2size tex1size framenr color2 color1 color in3 in2 in1 time zfar "
         "znear gVPI gVPT gWVT gWVPT gPT gVT gWT gVP gWV gP gV gW gVI gWVP gWIT",
         {},
         2,
         shaderHead +
             "float4x4 gWIT:WORLDINVERSETRANSPOSE;\nfloat4x4 gWVP:WORLDVIEWPROJECTION;\n"
             "float4x4 gVI:VIEWINVERSE;\nfloat4x4 gW:WORLD;\nfloat4x4 gV:VIEW;\n"
             "float4x4 gP:PROJECTION;\nfloat4x4 gWV:WORLDVIEW;\nfloat4x4 gVP:VIEWPROJECTION;\n"
             "float4x4 gWT:WORLDTRANSPOSE;\nfloat4x4 gVT:VIEWTRANSPOSE;\n"
             "float4x4 gPT:PROJECTIONTRANSPOSE;\n"
             "float4x4 gWVPT:WORLDVIEWPROJECTIONTRANSPOSE;\n"
             "float4x4 gWVT:WORLDVIEWTRANSPOSE;\nfloat4x4 gVPT:VIEWPROJECTIONTRANSPOSE;\n"
             "float4x4 gVPI:VIEWPROJECTIONINVERSE;\nfloat znear;\nfloat zfar;\nfloat time;\n"
             "float3 in1;\nfloat3 in2;\nfloat3 in3;\nfloat4 color;\nfloat4 color1;\n"
             "float4 color2;\nfloat framenr;\nfloat4 tex1size;\nfloat4 tex2size;\n"
             "float4 tex3size;\nfloat4 targetsize;\n" +
             kVSFull +
             "targetsize tex3size tex2size tex1size framenr color2 color1 color in3 in2 in1 time "
             "zfar znear gVPI gVPT gWVT gWVPT gPT gVT gWT gVP gWV gP gV gW gVI gWVP gWIT" +
             kTechGLSL,
         {0, 0, 0}},
        // gW inside gWVP does not count (followed by a letter).
        {"gW inside gWVP",
         GetShaderNodeShaderVariant,
         "gWVP",
         {},
         2,
         shaderHead + kWVP + kVSFull + "gWVP" + kTechGLSL,
         {0, 0, 0}},
        {"empty text", GetShaderNodeShaderVariant, "", {{true, 2, 0}, {}, {}}, 2, "", {0, 0, 0}},
        {"copy default, renderer kind 2",
         GetCopyTextureShaderVariant,
         kCopyDefault,
         {{true, 2, 32 | 8}, {}, {}},
         2,
         wrapHead + kWVP + "float4 color1;\n" +
             Sampler2D("tex1", "LinearMipMapLinear", "ClampToEdge") + kVSNoIds + kCopyDefault +
             kTechGLSL,
         {2, 0, 0}},
        {"copy: own technique still gets the default, other kind",
         GetCopyTextureShaderVariant,
         "technique T{}; float2 s = tex2size + tex1size + tex2D(tex2,p).xy; _turbulencefast(p,2);",
         {{true, 2, 0}, {true, 2, 0}, {}}, // tex1 only in tex1size: no sampler
         0,
         kFastWrap + wrapHead + "float2 tex1size;\nfloat2 tex2size;\n" +
             Sampler2D("tex2", "Linear", "Repeat") + kVSNoIds +
             "technique T{}; float2 s = tex2size + tex1size + tex2D(tex2,p).xy; "
             "_turbulencefast(p,2);" +
             kTechSM4,
         {2, 2, 0}},
        {"text writer default",
         GetTextWriterShaderVariant,
         kTextDefault,
         {},
         2,
         wrapHead + kWVP + "float4 color;\nfloat4 color1;\n" + kTexFont + kVSShort + kTextDefault +
             kTechGLSL,
         {0, 0, 0}},
        {"clock: color3 and sizes",
         GetClockShaderVariant,
         "technique X{}; color3 tex1size tex2size tex3size in2",
         {{true, 2, 0}, {}, {}},
         2,
         wrapHead + "float4 color3;\nfloat2 tex1size;\nfloat2 tex2size;\n" + kTexFont + kVSShort +
             "technique X{}; color3 tex1size tex2size tex3size in2" + kTechGLSL,
         {2, 0, 0}},
    };
}

TEST(BuildUserShaderSource, ComposesGoldenTexts)
{
    for (const SCompositionCase& c : Cases()) {
        // Built anew per case, so no connection carries over from one case to the next.
        CTextureInputs inputs(c.textures);
        // The sampler names tex1 to tex3 are bound, in order, to the three inputs.
        const SUserShaderTexture textures[3] = {
            {"tex1", &inputs.m_In[0]}, {"tex2", &inputs.m_In[1]}, {"tex3", &inputs.m_In[2]}};
        // Every slot starts at 7, so each case proves that all three slots are written, including
        // 0 for unconnected inputs.
        int dimensions[3] = {7, 7, 7};
        const QString composed = ComposeUserShaderSource(
            QString::fromStdString(c.text), c.variant(), textures, 3, c.rendererKind, dimensions);
        EXPECT_EQ(composed.toStdString(), c.expected) << c.label;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dimensions[i], c.dimensions[i]) << c.label << " input " << i;
    }
}

TEST(BuildUserShaderSource, TextWriterAndCopyTextGoThroughTheLocalEncoding)
{
    // Under a UTF-8 locale the round trip keeps every character; the variants say who
    // makes it, the Clock and Shader texts are handed over unchanged.
    EXPECT_TRUE(GetTextWriterShaderVariant().localEncodingRoundTrip);
    EXPECT_TRUE(GetCopyTextureShaderVariant().localEncodingRoundTrip);
    EXPECT_FALSE(GetClockShaderVariant().localEncodingRoundTrip);
    EXPECT_FALSE(GetShaderNodeShaderVariant().localEncodingRoundTrip);
    const QString text = QString::fromUtf8("// caf\xc3\xa9\nx");
    // No inputs and no dimension array: a count of 0 with null pointers is accepted.
    const QString composed =
        ComposeUserShaderSource(text, GetTextWriterShaderVariant(), nullptr, 0, 2, nullptr);
    // Equality with the text's own round trip through the local 8-bit encoding shows that the
    // output survives that encoding unchanged.
    EXPECT_EQ(composed, QString::fromLocal8Bit(composed.toLocal8Bit()));
}

} // namespace
