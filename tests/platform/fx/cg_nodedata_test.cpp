// The shipped effect data: nodedata/shader.cgh in the texts that user-shader nodes
// compose, and nodedata/scenefxaa.cgfx, the scene manager's copy pass.
#include "tests/platform/fx/cg_test_support.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace glimra::test {
namespace {

// Built from GLIMRA_SOURCE_DIR, so the tests read the shipped files from the source tree. The
// trailing slash lets file names be appended directly.
const std::string kNodeData = std::string(GLIMRA_SOURCE_DIR) + "/nodedata/";

// A permutation of 0..255 for the tests (any permutation works), stored twice.
std::vector<int> TestPermutation()
{
    // 512 entries, so lookups such as p[p[X] + Y + 1] reach at most index 511 without wrapping.
    std::vector<int> p(512);
    for (int i = 0; i < 256; ++i)
        p[i] = p[i + 256] = (i * 37 + 11) & 255;
    return p;
}

// 6t^5 - 15t^4 + 10t^3 is 0 at 0 and 1 at 1, flat at both ends, and Fade(0.5) = 0.125*(0.5*-12+10)
// = 0.5.
double Fade(double t)
{
    return t * t * t * (t * (t * 6 - 15) + 10);
}
// t = 0 gives a and t = 1 gives b.
double Lerp(double a, double b, double t)
{
    return a + t * (b - a);
}
// The low four bits choose the gradient: bits 2 and 3 pick which coordinates feed u and v, and
// bits 0 and 1 pick their signs. For example, hash 5 gives u = x and v = z and returns -x + z.
double Grad(int hash, double x, double y, double z)
{
    const int h = hash & 15;
    const double u = h < 8 ? x : y;
    const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

// Improved gradient noise on the CPU, the reference for the shader's _noise.
double ReferenceNoise(double x, double y, double z)
{
    // Built once on first call; it is the same table the fixture uploads into the permutation
    // textures.
    static const std::vector<int> p = TestPermutation();
    // floor before the cast keeps negative inputs in the right cell: -0.4 floors to -1, which &
    // 255 maps to cell 255, and its fraction below becomes 0.6.
    const int X = static_cast<int>(std::floor(x)) & 255;
    const int Y = static_cast<int>(std::floor(y)) & 255;
    const int Z = static_cast<int>(std::floor(z)) & 255;
    x -= std::floor(x);
    y -= std::floor(y);
    z -= std::floor(z);
    const double u = Fade(x), v = Fade(y), w = Fade(z);
    // Hashes of the eight cell corners; the largest index reached is 511 in the doubled table.
    const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
    const int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
    // Trilinear blend of the eight corner gradients. On a lattice point every fraction is 0, so
    // only the corner at the origin counts, and its gradient dotted with (0,0,0) gives 0.
    return Lerp(
        Lerp(Lerp(Grad(p[AA], x, y, z), Grad(p[BA], x - 1, y, z), u),
             Lerp(Grad(p[AB], x, y - 1, z), Grad(p[BB], x - 1, y - 1, z), u), v),
        Lerp(Lerp(Grad(p[AA + 1], x, y, z - 1), Grad(p[BA + 1], x - 1, y, z - 1), u),
             Lerp(Grad(p[AB + 1], x, y - 1, z - 1), Grad(p[BB + 1], x - 1, y - 1, z - 1), u), v),
        w);
}

// Each octave doubles the frequency and halves the weight, so three octaves weigh 1, 0.5 and 0.25.
// Zero or fewer octaves give 0.
double ReferenceFbm(double x, double y, double z, int octaves)
{
    double sum = 0, amp = 1;
    for (int i = 0; i < octaves; ++i) {
        sum += ReferenceNoise(x, y, z) * amp;
        x *= 2;
        y *= 2;
        z *= 2;
        amp *= 0.5;
    }
    return sum;
}

// The sampler declarations and vertex-input structure that the Shader node puts
// in front of the author's text.
const char kShaderPrefix[] =
    "sampler1D gPermutation1dSampler = sampler_state { MinFilter = Point; MagFilter = Point; "
    "AddressU = Repeat; };\n"
    "sampler2D gPermutation2dSampler = sampler_state { MinFilter = Point; MagFilter = Point; "
    "AddressU = Repeat; AddressV = Repeat; };\n"
    "#include \"shader.cgh\"\n";
// Added only for helper expressions whose text contains "fast", ahead of the header include.
const char kFastNoiseDeclaration[] =
    "sampler3D gFastPerlinNoiseSampler = sampler_state { MinFilter = Linear; MagFilter = "
    "Linear; AddressU = Repeat; AddressV = Repeat; AddressW = Repeat; };\n";
// No trailing newline, so the author's text that follows starts on the same line.
const char kFullVsInput[] =
    "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 tex:ATTR8;float4 normal:ATTR2;"
    "float4 tangent:ATTR14;float4 binormal:ATTR15;int vertexid : VERTEXID;int instanceid : "
    "INSTANCEID;};";
// The leading newline puts the technique on a line of its own, so a line comment ending the text
// before it cannot swallow it. The entries are always VS_Program and PS_Program, so every composed
// text must define both.
const char kGlslTechnique[] = "\ntechnique Tech1{pass Pass1{VertexShader = compile glslv "
                              "VS_Program();PixelShader = compile glslf PS_Program();}};";

// Adds the header include, two permutation textures built from TestPermutation and a constant
// noise volume.
class CgNodeDataTest : public CgFixture {
protected:
    void SetUp() override
    {
        CgFixture::SetUp();
        // After a fatal failure in the base setup no GL work is done, and the texture names stay
        // 0.
        if (HasFatalFailure())
            return;
        cgSetContextBehavior(m_Context, 3000);
        // The name used in #include maps to the shipped header on disk.
        cgSetCompilerIncludeFile(m_Context, "shader.cgh", (kNodeData + "shader.cgh").c_str());
        const std::vector<int> p = TestPermutation();
        // 256 texels, each holding p[i] in all four channels.
        std::vector<unsigned char> t1(256 * 4);
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 4; ++k)
                t1[i * 4 + k] = static_cast<unsigned char>(p[i]);
        glGenTextures(1, &m_Perm1d);
        glBindTexture(GL_TEXTURE_1D, m_Perm1d);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, t1.data());
        glBindTexture(GL_TEXTURE_1D, 0);
        // Texel (r, c) packs four corner hashes: p[p[r]+c], p[p[r]+c+1], p[p[r+1]+c] and
        // p[p[r+1]+c+1]. For r = 255 the lookup p[256] uses the doubled half of the table.
        std::vector<unsigned char> t2(256 * 256 * 4);
        for (int r = 0; r < 256; ++r) {
            for (int c = 0; c < 256; ++c) {
                unsigned char* texel = &t2[(r * 256 + c) * 4];
                texel[0] = static_cast<unsigned char>(p[p[r] + c]);
                texel[1] = static_cast<unsigned char>(p[p[r] + c + 1]);
                texel[2] = static_cast<unsigned char>(p[p[r + 1] + c]);
                texel[3] = static_cast<unsigned char>(p[p[r + 1] + c + 1]);
            }
        }
        glGenTextures(1, &m_Perm2d);
        glBindTexture(GL_TEXTURE_2D, m_Perm2d);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, t2.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // A constant noise volume: red 255 reads as noise 1.
        std::vector<unsigned char> v(32 * 32 * 32 * 4, 255);
        glGenTextures(1, &m_Volume);
        glBindTexture(GL_TEXTURE_3D, m_Volume);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 32, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     v.data());
        glBindTexture(GL_TEXTURE_3D, 0);
    }
    void TearDown() override
    {
        // A non-zero first name means SetUp got past its early return, so all three textures
        // exist.
        if (m_Perm1d != 0) {
            const GLuint t[3] = {m_Perm1d, m_Perm2d, m_Volume};
            glDeleteTextures(3, t);
        }
        CgFixture::TearDown();
    }
    // Each sampler is bound only when the compiled effect still has it. A sampler that is declared
    // but never sampled is not found by name, as the default text test checks.
    void BindNoise(CGeffect e)
    {
        if (CGparameter p = cgGetNamedEffectParameter(e, "gPermutation1dSampler"))
            cgGLSetupSampler(p, m_Perm1d);
        if (CGparameter p = cgGetNamedEffectParameter(e, "gPermutation2dSampler"))
            cgGLSetupSampler(p, m_Perm2d);
        if (CGparameter p = cgGetNamedEffectParameter(e, "gFastPerlinNoiseSampler"))
            cgGLSetupSampler(p, m_Volume);
    }
    // GL texture names, 0 until SetUp creates them.
    GLuint m_Perm1d = 0;
    GLuint m_Perm2d = 0;
    GLuint m_Volume = 0;
};

TEST_F(CgNodeDataTest, DefaultShaderTextComposedWithTheHeaderDraws)
{
    // The text keeps CRLF line endings, tabs and a commented-out line, as an author's text would
    // have.
    const std::string text =
        "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : COLOR0;\r\n"
        "\tfloat2 tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) \r\n{\r\n"
        "\tPSInput pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, 1.0));\r\n"
        "\tpi.tex\t\t= vi.tex;\r\n\tpi.diffuse = vi.col*color1*color;\r\n\treturn pi;\r\n}"
        "\r\n\r\nfloat4 PS_Program(PSInput pi) : COLOR\r\n{\r\n\tfloat2 p = pi.tex*2.0 - 1.0;\r\n"
        "\t// return tex2D(tex1, pi.tex)*pi.diffuse;\r\n\treturn pi.diffuse*(1.0-length(p));"
        "\r\n}";
    // The prefix comes first, then the parameters and vertex input that the text uses, then the
    // text and the GLSL technique.
    const std::string composed = std::string(kShaderPrefix) +
                                 "float4x4 gWVP:WORLDVIEWPROJECTION;\nfloat4 color;\n"
                                 "float4 color1;\n" +
                                 kFullVsInput + text + kGlslTechnique;
    CGeffect e = Create(composed);
    ASSERT_NE(e, nullptr);
    // Identity keeps the quad's positions unchanged.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CGparameter wvp = cgGetNamedEffectParameter(e, "gWVP");
    ASSERT_NE(wvp, nullptr);
    EXPECT_EQ(cgGetParameterNamedType(wvp), CG_FLOAT4x4);
    EXPECT_STREQ(cgGetParameterSemantic(wvp), "WORLDVIEWPROJECTION");
    cgSetMatrixParameterfc(wvp, identity);
    cgSetParameter4f(cgGetNamedEffectParameter(e, "color"), 1, 1, 1, 1);
    cgSetParameter4f(cgGetNamedEffectParameter(e, "color1"), 0.8f, 0.4f, 0.2f, 1.0f);
    // The permutation samplers are declared but the default text samples neither.
    EXPECT_EQ(cgGetNamedEffectParameter(e, "gPermutation1dSampler"), nullptr);
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    // The centre's uv is 8.5/16 = 0.53125, so p = (0.0625, 0.0625), length(p) = 0.0884 and k =
    // 0.9116; red is then 0.8 * 0.9116 = 0.729.
    const float uv = 8.5f / 16.0f * 2.0f - 1.0f;
    const float k = 1.0f - std::sqrt(2.0f * uv * uv);
    const auto px = Centre();
    // With color all ones, the expected channels are color1 scaled by k.
    EXPECT_NEAR(px[0], 0.8f * k, 1e-3f);
    EXPECT_NEAR(px[1], 0.4f * k, 1e-3f);
    EXPECT_NEAR(px[2], 0.2f * k, 1e-3f);
    EXPECT_NEAR(px[3], k, 1e-3f);
    EXPECT_TRUE(m_Errors.empty());
}

TEST_F(CgNodeDataTest, TextWriterDefaultTextCutsTheFontDistanceSoftly)
{
    // Uses the WrapS and WrapT names instead of AddressU and AddressV, and a plain sampler read
    // with tex2D.
    const std::string composed =
        std::string(
            "sampler1D gPermutation1dSampler = sampler_state { MinFilter = Point; MagFilter = "
            "Point; WrapS = Repeat; };\n"
            "sampler2D gPermutation2dSampler = sampler_state { MinFilter = Point; MagFilter = "
            "Point; WrapS = Repeat; WrapT = Repeat; };\n"
            "#include \"shader.cgh\"\n"
            "float4x4 gWVP:WORLDVIEWPROJECTION;\nfloat4 color;\nfloat4 color1;\n"
            "sampler texfont = sampler_state { MinFilter = LinearMipMapLinear; MagFilter = "
            "Linear; WrapS = ClampToEdge; WrapT = ClampToEdge; };"
            "struct VSInput{float3 pos:ATTR0;float4 col:ATTR3;float2 tex:ATTR8;};") +
        "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : COLOR0;\r\n"
        "\tfloat2 tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) \r\n{\r\n"
        "\tPSInput pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, 1.0));\r\n"
        "\tpi.tex\t\t= vi.tex;\r\n\tpi.diffuse = vi.col*color*color1;\r\n\treturn pi;\r\n}\r\n"
        "\r\nfloat4 PS_Program(PSInput pi) : COLOR\r\n{\r\n"
        "\tfloat4 c = tex2D( texfont, pi.tex );\r\n\tfloat dist = c.a;\r\n"
        "\tc.a = smoothstep(0.475,0.525,dist);\r\n\treturn c*pi.diffuse;\r\n}" +
        "\ntechnique Tech1{pass Pass1{VertexShader = compile glslv VS_Program();PixelShader = "
        "compile glslf PS_Program();}};";
    CGeffect e = Create(composed);
    ASSERT_NE(e, nullptr);
    // Font page: distance alpha 0.25 on the left half, 0.75 on the right.
    const unsigned char page[8] = {255, 255, 255, 64, 255, 255, 255, 191};
    // Two texels, with alpha 64 (0.251) and 191 (0.749). Stretched over 16 pixels the texture is
    // magnified, so MagFilter Linear applies.
    const GLuint tex = GlTestContext::MakeTexture2D(2, 1, page);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    cgSetMatrixParameterfc(cgGetNamedEffectParameter(e, "gWVP"), identity);
    cgSetParameter4f(cgGetNamedEffectParameter(e, "color"), 1, 1, 1, 1);
    cgSetParameter4f(cgGetNamedEffectParameter(e, "color1"), 1, 1, 1, 1);
    cgGLSetupSampler(cgGetNamedEffectParameter(e, "texfont"), tex);
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    // Pixel 1 samples at u = 1.5/16 = 0.094, left of the first texel centre at 0.25. With clamping
    // it reads 0.251, below 0.475, so smoothstep gives 0. Pixel 14, at 0.906, is past 0.75 and
    // reads 0.749, above 0.525, giving 1.
    EXPECT_NEAR(GlTestContext::Pixel(1, 8)[3], 0.0f, 1e-3f);
    EXPECT_NEAR(GlTestContext::Pixel(14, 8)[3], 1.0f, 1e-3f);
    glDeleteTextures(1, &tex);
}

// expr is placed in the red channel and compared with expected within 2e-3.
struct HelperCase {
    const char* name;
    const char* expr; // a float expression in a pixel program
    double expected;
};

// Reference values are computed on the CPU when the list is built, from the same permutation the
// textures hold. The two-component noise is compared with z = 0, and the fast expectations rest on
// the volume reading 1 everywhere.
std::vector<HelperCase> HelperCases()
{
    return {
        {"NoiseMatchesReference", "_noise(float3(0.3, 0.6, 0.2))", ReferenceNoise(0.3, 0.6, 0.2)},
        {"NoiseFarFromOrigin", "_noise(float3(1.7, 2.25, 3.5))", ReferenceNoise(1.7, 2.25, 3.5)},
        {"NoiseOfNegativePosition", "_noise(float3(-0.4, 5.1, 0.9))",
         ReferenceNoise(-0.4, 5.1, 0.9)},
        {"NoiseOfTwoComponents", "_noise(float2(0.7, 0.1))", ReferenceNoise(0.7, 0.1, 0.0)},
        {"NoiseIsZeroOnTheLattice", "_noise(float3(3, 4, 5))", 0.0},
        {"FbmSumsOctaves", "_fbm(float3(0.3, 0.6, 0.2), 3)", ReferenceFbm(0.3, 0.6, 0.2, 3)},
        {"TurbulenceOnTheLatticeIsZero", "_turbulence(float3(1, 2, 3), 4)", 0.0},
        {"RidgedOnTheLattice", "_ridgedmf(float3(1, 2, 3), 2)", 0.5 + 0.25},
        {"FastNoiseReadsTheVolume", "_noisefast(float3(0.3, 0.2, 0.1))", 1.0},
        {"FastFbm", "_fbmfast(float3(0.3, 0.2, 0.1), 2)", 1.5},
        {"FastTurbulence", "_turbulencefast(float2(0.3, 0.2), 2)", 1.5},
        {"FastRidged", "_ridgedmffast(float3(0.3, 0.2, 0.1), 1)", 0.0},
        {"FastGradientOfAFlatVolume", "length(_noisegradientfast(float3(0.3, 0.2, 0.1)))", 0.0},
        {"VoronoiNearestComesFirst",
         "(_voronoi(float2(0.5, 0.25)).y >= _voronoi(float2(0.5, 0.25)).x ? 1.0 : 0.0)", 1.0},
        {"VoronoiDistanceIsBounded", "(_voronoi(float3(2.5, 1.5, 0.5)).x < 1.8 ? 1.0 : 0.0)", 1.0},
        {"BumpAtCentre", "_bump(0.0)", 1.0},
        {"BumpHalfWay", "_bump(0.5)", 0.5625},
        {"BumpOutside", "_bump(2.0)", 0.0},
        {"CubicPulseAtCentre", "_cubicpulse(0.5, 0.2, 0.5)", 1.0},
        {"CubicPulseHalfWay", "_cubicpulse(0.5, 0.2, 0.6)", 0.5},
        {"CubicPulseOutside", "_cubicpulse(0.5, 0.2, 0.8)", 0.0},
    };
}

class CgShaderHeaderTest : public CgNodeDataTest,
                           public ::testing::WithParamInterface<HelperCase> {};

TEST_P(CgShaderHeaderTest, HelperGivesExpectedValue)
{
    const HelperCase& c = GetParam();
    // The volume sampler is declared only for expressions that use it, so the other cases check
    // the header without it.
    const std::string fast =
        std::string(c.expr).find("fast") != std::string::npos ? kFastNoiseDeclaration : "";
    const std::string text =
        fast + kShaderPrefix + kFullVsInput +
        "struct PSInput { float4 hpos : POSITION; };\n"
        "PSInput VS_Program(VSInput vi) { PSInput o; o.hpos = float4(vi.pos, 1); return o; }\n"
        "float4 PS_Program(PSInput pi) : COLOR { return float4(" +
        c.expr + ", 0, 0, 1); }\n" + kGlslTechnique;
    CGeffect e = Create(text);
    ASSERT_NE(e, nullptr);
    BindNoise(e);
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    // Only red is checked; the double expectation is compared with the float read back.
    EXPECT_NEAR(Centre()[0], c.expected, 2e-3) << c.expr;
}

INSTANTIATE_TEST_SUITE_P(Functions, CgShaderHeaderTest, ::testing::ValuesIn(HelperCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CgNodeDataTest, HeaderCompilesWithoutAnyNoiseSampler)
{
    // Effects that include the header but declare none of the samplers it knows.
    const std::string text =
        std::string("#include \"shader.cgh\"\n") + kFullVsInput +
        "struct PSInput { float4 hpos : POSITION; };\n"
        "PSInput VS_Program(VSInput vi) { PSInput o; o.hpos = float4(vi.pos, 1); return o; }\n"
        "float4 PS_Program(PSInput pi) : COLOR { return _cubicpulse(0.0, 1.0, 0.0); }\n" +
        kGlslTechnique;
    // Only _cubicpulse is used, so nothing needs a permutation or volume sampler.
    EXPECT_NE(Create(text), nullptr);
}

class CgSceneFxaaTest : public CgFixture {
protected:
    // Loads the shipped file. On failure it prints the last listing, guarded because
    // cgGetLastListing can be null.
    CGeffect Load()
    {
        CGeffect e =
            cgCreateEffectFromFile(m_Context, (kNodeData + "scenefxaa.cgfx").c_str(), nullptr);
        EXPECT_NE(e, nullptr) << (cgGetLastListing(m_Context) ? cgGetLastListing(m_Context) : "");
        return e;
    }
};

TEST_F(CgSceneFxaaTest, OffersTheCopyPassAndItsParameters)
{
    CGeffect e = Load();
    ASSERT_NE(e, nullptr);
    CGtechnique t = cgGetFirstTechnique(e);
    ASSERT_NE(t, nullptr);
    // The first technique must validate for this driver and offer MainPass and the three
    // parameters the scene copy sets.
    EXPECT_TRUE(cgValidateTechnique(t));
    EXPECT_NE(cgGetNamedPass(t, "MainPass"), nullptr);
    for (const char* name : {"gSrcSampler", "tex1size", "tex1transform"})
        EXPECT_NE(cgGetNamedEffectParameter(e, name), nullptr) << name;
}

TEST_F(CgSceneFxaaTest, CopiesFlatAreasUnchangedAndShowsTheWindowsSection)
{
    CGeffect e = Load();
    ASSERT_NE(e, nullptr);
    // 16x4 source: left half (0.2, 0.4, 0.6), right half (1, 0.5, 0).
    unsigned char src[16 * 4 * 4];
    // Bytes 51, 102 and 153 read back as 0.2, 0.4 and 0.6, and 128 as 0.502, as the expectations
    // below use.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x) {
            unsigned char* t = &src[(y * 16 + x) * 4];
            const bool right = x >= 8;
            t[0] = right ? 255 : 51;
            t[1] = right ? 128 : 102;
            t[2] = right ? 0 : 153;
            t[3] = 255;
        }
    }
    const GLuint tex = GlTestContext::MakeTexture2D(16, 4, src);
    cgGLSetupSampler(cgGetNamedEffectParameter(e, "gSrcSampler"), tex);
    // The size and its reciprocals: 16 by 4 texels, 1/16 and 1/4.
    cgSetParameter4f(cgGetNamedEffectParameter(e, "tex1size"), 16, 4, 1.0f / 16, 0.25f);
    CGparameter transform = cgGetNamedEffectParameter(e, "tex1transform");
    CGpass pass = cgGetNamedPass(cgGetFirstTechnique(e), "MainPass");

    // (0,0,1,1) shows the whole source, so pixel 1 lies in the left half and pixel 14 in the
    // right.
    cgSetParameter4f(transform, 0, 0, 1, 1);
    GlTestContext::BeginFrame();
    cgSetPassState(pass);
    GlTestContext::DrawQuad();
    // Set and reset bracket each draw of the pass, here and at the second draw below.
    cgResetPassState(pass);
    auto left = GlTestContext::Pixel(1, 8);
    EXPECT_NEAR(left[0], 0.2f, 0.01f);
    EXPECT_NEAR(left[2], 0.6f, 0.01f);
    auto right = GlTestContext::Pixel(14, 8);
    EXPECT_NEAR(right[0], 1.0f, 0.01f);
    EXPECT_NEAR(right[1], 128.0f / 255.0f, 0.01f);

    // A window showing the right half of the target: its left pixels, which show
    // the left half in the full view, now show the right half's colour.
    cgSetParameter4f(transform, 0.5f, 0, 0.5f, 1);
    GlTestContext::BeginFrame();
    cgSetPassState(pass);
    GlTestContext::DrawQuad();
    cgResetPassState(pass);
    // Both the left pixel 3 and the right pixel 12 read red 1.0.
    EXPECT_NEAR(GlTestContext::Pixel(3, 8)[0], 1.0f, 0.01f);
    EXPECT_NEAR(GlTestContext::Pixel(12, 8)[0], 1.0f, 0.01f);
    glDeleteTextures(1, &tex);
}

// The copy against the effect file as it was before its taps were made cheaper
// (tests/data/effects-before): the same picture within one 8-bit step on a picture with
// hard and soft edges, shown pixel for pixel whole or as a window's section, and through
// the scaled technique when the target is smaller than the window.
TEST_F(CgSceneFxaaTest, MatchesItsFormerEffectWithinOneStep)
{
    // The former file lives under tests/data and is loaded into the same context as the shipped
    // one.
    const std::string former =
        std::string(GLIMRA_SOURCE_DIR) + "/tests/data/effects-before/nodedata/scenefxaa.cgfx";
    // size is the side of the square source; transform goes to tex1transform as given.
    struct Case {
        const char* what;
        int size;
        float transform[4];
        const char* technique; // of the shipped file
    };
    // Sources at the target's side and at twice, half and three times it, drawn through the
    // shipped file's Fxaa or FxaaScaled technique.
    const Case cases[] = {
        {"pixel for pixel", GlTestContext::kSize, {0, 0, 1, 1}, "Fxaa"},
        {"a window's section", 2 * GlTestContext::kSize, {0.5f, 0.25f, 0.5f, 0.5f}, "Fxaa"},
        {"a half-size target", GlTestContext::kSize / 2, {0, 0, 1, 1}, "FxaaScaled"},
        {"a section of a larger target", 3 * GlTestContext::kSize, {0.25f, 0.25f, 0.5f, 0.5f},
         "FxaaScaled"},
    };
    // A w x w picture: a dim ground with a soft gradient, a bright square, a diagonal
    // edge and a lone red texel.
    auto picture = [](int w) {
        std::vector<unsigned char> rgba(size_t(w) * w * 4);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* t = &rgba[size_t(y * w + x) * 4];
                const bool square = x >= w / 8 && x < w / 2 && y >= w / 8 && y < w / 3;
                const bool diagonal = x + 2 * y > 2 * w;
                t[0] = square ? 250 : diagonal ? 40 : static_cast<unsigned char>(20 + 9 * x);
                t[1] = square ? 230 : diagonal ? 200 : static_cast<unsigned char>(30 + 5 * y);
                t[2] = square ? 90 : diagonal ? 160 : 60;
                t[3] = static_cast<unsigned char>(255 - 3 * x);
                if (x == w - 3 && y == w / 2)
                    t[0] = 255, t[1] = t[2] = 0;
            }
        return rgba;
    };
    // Draws one case and returns the whole target as kSize*kSize RGBA floats, row after row, so
    // two outputs compare by index.
    auto draw = [](CGeffect e, const Case& c, GLuint tex, CGtechnique technique) {
        const float n = float(c.size);
        cgGLSetupSampler(cgGetNamedEffectParameter(e, "gSrcSampler"), tex);
        cgSetParameter4f(cgGetNamedEffectParameter(e, "tex1size"), n, n, 1.0f / n, 1.0f / n);
        cgSetParameter4fv(cgGetNamedEffectParameter(e, "tex1transform"), c.transform);
        // The shipped file places its taps from the window's pixels.
        if (CGparameter window = cgGetNamedEffectParameter(e, "windowsize")) {
            const float w = float(GlTestContext::kSize);
            cgSetParameter4f(window, w, w, 1.0f / w, 1.0f / w);
        }
        // Each technique must validate before its pass is drawn.
        EXPECT_TRUE(cgValidateTechnique(technique));
        CGpass pass = cgGetNamedPass(technique, "MainPass");
        GlTestContext::BeginFrame();
        cgSetPassState(pass);
        GlTestContext::DrawQuad();
        cgResetPassState(pass);
        std::vector<float> out;
        for (int y = 0; y < GlTestContext::kSize; ++y)
            for (int x = 0; x < GlTestContext::kSize; ++x)
                for (float v : GlTestContext::Pixel(x, y))
                    out.push_back(v);
        return out;
    };
    CGeffect now = Load();
    CGeffect before = cgCreateEffectFromFile(m_Context, former.c_str(), nullptr);
    ASSERT_NE(now, nullptr);
    ASSERT_NE(before, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> rgba = picture(c.size);
        const GLuint tex = GlTestContext::MakeTexture2D(c.size, c.size, rgba.data());
        CGtechnique technique = cgGetNamedTechnique(now, c.technique);
        ASSERT_NE(technique, nullptr);
        const std::vector<float> a = draw(now, c, tex, technique);
        // The former file is always drawn with its first technique, the scaled cases included.
        const std::vector<float> b = draw(before, c, tex, cgGetFirstTechnique(before));
        glDeleteTextures(1, &tex);
        ASSERT_EQ(a.size(), b.size());
        // largest is the worst difference between the two files. spread is the worst difference in
        // the former output from the same channel of its first pixel, b[i % 4].
        float largest = 0.0f, spread = 0.0f;
        for (size_t i = 0; i < a.size(); ++i) {
            largest = std::max(largest, std::fabs(a[i] - b[i]));
            spread = std::max(spread, std::fabs(b[i] - b[i % 4]));
        }
        // One 8-bit step is 1/255, about 0.0039.
        EXPECT_LE(largest, 1.0f / 255.0f);
        EXPECT_GT(spread, 0.5f); // the picture has edges for the copy to smooth
    }
}

} // namespace
} // namespace glimra::test
