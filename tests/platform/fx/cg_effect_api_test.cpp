// The cg* calls the renderer relies on: parameters (order, names, semantics,
// named types, values, matrices by rows and columns), samplers, pass state,
// includes and the program cache.
#include "tests/platform/fx/cg_test_support.h"

#include <GL/glew.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace glimra::test {
namespace {

// Vertex stage shared by every test. It places ATTR0 at w = 1 and passes ATTR8 through as
// TEXCOORD0. Its VSOut struct is the input of every fragment shader below.
const char kPassVs[] =
    "struct VSIn { float3 pos : ATTR0; float4 col : ATTR3; float2 tex : ATTR8; };\n"
    "struct VSOut { float4 hpos : POSITION; float2 uv : TEXCOORD0; };\n"
    "VSOut VS(VSIn i) { VSOut o; o.hpos = float4(i.pos, 1.0); o.uv = i.tex; return o; }\n";

// Wraps a fragment function name into a technique T with one pass P, compiled with glslv and
// glslf. The states text is placed before the program assignments, so it must be empty or end in
// ';'.
std::string Tech(const std::string& ps, const std::string& states = "")
{
    return "technique T { pass P { " + states +
           " VertexProgram = compile glslv VS(); FragmentProgram = compile glslf " + ps +
           "(); } }\n";
}

// --- Parameters ----------------------------------------------------------------

using CgParameterTest = CgFixture;

TEST_F(CgParameterTest, ListsUsedParametersInDeclarationOrderWithNamesTypesAndSemantics)
{
    // Seven globals are declared, but unusedParam is read by no program, so six parameters are
    // expected, in declaration order.
    CGeffect e = Create(std::string("float4x4 gWVP : WORLDVIEWPROJECTION;\n"
                                    "float unusedParam;\n"
                                    "float4 color;\n"
                                    "float4x4 gLower : world;\n"
                                    "float2 gOffsets[8];\n"
                                    "bool gFlag;\n"
                                    "sampler2D tex1 = sampler_state { MinFilter = Linear; };\n") +
                        kPassVs +
                        "float4 PS(VSOut i) : COLOR { float4 c = mul(gWVP, color) + gLower[0];\n"
                        "  c.xy += gOffsets[7]; if (gFlag) c += tex2D(tex1, i.uv); return c; }\n" +
                        Tech("PS"));
    ASSERT_NE(e, nullptr);
    struct Expected {
        const char* name;
        const char* semantic;
        CGtype type;
        int arraySize;
    };
    // arraySize 0 stands for a parameter that is not an array; gOffsets[8] reports 8.
    const Expected expected[] = {{"gWVP", "WORLDVIEWPROJECTION", CG_FLOAT4x4, 0},
                                 {"color", "", CG_FLOAT4, 0},
                                 {"gLower", "world", CG_FLOAT4x4, 0},
                                 {"gOffsets", "", CG_FLOAT2, 8},
                                 {"gFlag", "", CG_BOOL, 0},
                                 {"tex1", "", CG_SAMPLER2D, 0}};
    // The walk by cgGetNextParameter must meet the parameters in exactly this order. Each one,
    // looked up by name, must give back the same handle, and the walk ends in null after tex1.
    CGparameter p = cgGetFirstEffectParameter(e);
    for (const Expected& x : expected) {
        ASSERT_NE(p, nullptr) << x.name;
        EXPECT_STREQ(cgGetParameterName(p), x.name);
        EXPECT_STREQ(cgGetParameterSemantic(p), x.semantic);
        EXPECT_EQ(cgGetParameterNamedType(p), x.type) << x.name;
        EXPECT_EQ(cgGetArraySize(p, 0), x.arraySize) << x.name;
        EXPECT_EQ(cgGetNamedEffectParameter(e, x.name), p);
        p = cgGetNextParameter(p);
    }
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(cgGetParameterNamedType(cgGetNamedEffectParameter(e, "gWVP")), 1064);
    // Declared but read by no program: the parameter does not exist.
    EXPECT_EQ(cgGetNamedEffectParameter(e, "unusedParam"), nullptr);
    // Semantics compare as written.
    EXPECT_EQ(cgGetEffectParameterBySemantic(e, "WORLD"), nullptr);
    EXPECT_EQ(cgGetEffectParameterBySemantic(e, "world"), cgGetNamedEffectParameter(e, "gLower"));
    // None of the creation or lookup calls above recorded an error in m_Errors.
    EXPECT_TRUE(m_Errors.empty());
}

// A non-symmetric matrix and the point the shader multiplies.
const float kM[16] = {1, 2, 3, 4, 0.5f, -1, 2, 0, 3, 1, -2, 1, 0.25f, 0.5f, 1, 2};
const float kP[4] = {0.3f, -0.7f, 0.5f, 1.0f};

// p x M (row vector times rows of M) and p x transpose(M).
std::array<float, 4> RowTimes(bool transposed)
{
    // With kM read by rows, r[c] = sum over k of p[k] * M[k][c]; the transposed form reads
    // M[c][k]. For example, without transposing, r[0] = 0.3*1 - 0.7*0.5 + 0.5*3 + 1*0.25 = 1.7.
    std::array<float, 4> r{};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            r[c] += kP[k] * (transposed ? kM[c * 4 + k] : kM[k * 4 + c]);
    return r;
}

struct MatrixCase {
    const char* name;
    const char* expr; // in terms of gM and p
    bool byColumns;   // cgSetMatrixParameterfc, else fr
    bool transposed;  // expected p x transpose(M), else p x M
};

// Uploading by columns with the matrix on the left, or by rows with it on the right, gives p x M.
// Switching either the upload order or the side of the multiply gives p x transpose(M) instead.
const MatrixCase kMatrixCases[] = {
    {"ColumnsWithMatrixOnTheLeft", "mul(gM, p)", true, false},
    {"RowsWithMatrixOnTheRight", "mul(p, gM)", false, false},
    {"ColumnsWithMatrixOnTheRight", "mul(p, gM)", true, true},
    {"RowsWithMatrixOnTheLeft", "mul(gM, p)", false, true},
};

class CgMatrixTest : public CgFixture, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(CgMatrixTest, UploadsMatricesByRowsAndColumns)
{
    const MatrixCase& c = GetParam();
    // The shader copies gP into a local named p so that every case's expression can use the same
    // names.
    CGeffect e = Create(std::string("float4x4 gM;\nfloat4 gP;\n") + kPassVs +
                        "float4 PS(VSOut i) : COLOR { float4 p = gP; return " + c.expr + "; }\n" +
                        Tech("PS"));
    ASSERT_NE(e, nullptr);
    CGparameter m = cgGetNamedEffectParameter(e, "gM");
    (c.byColumns ? cgSetMatrixParameterfc : cgSetMatrixParameterfr)(m, kM);
    cgSetParameter4fv(cgGetNamedEffectParameter(e, "gP"), kP);
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    const auto px = Centre();
    const auto want = RowTimes(c.transposed);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(px[k], want[k], 1e-4f) << "component " << k;
}

// Each instantiated test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Orders, CgMatrixTest, ::testing::ValuesIn(kMatrixCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CgParameterTest, ValuesSetWhileThePassIsSetReachTheProgram)
{
    // gScale defaults to 1.0 and is never set, so the pixel is color itself.
    CGeffect e = Create(std::string("float4 color;\nfloat gScale = 1.0;\n") + kPassVs +
                        "float4 PS(VSOut i) : COLOR { return color * gScale; }\n" + Tech("PS"));
    ASSERT_NE(e, nullptr);
    CGparameter color = cgGetNamedEffectParameter(e, "color");
    CGpass pass = cgGetFirstPass(cgGetFirstTechnique(e));
    GlTestContext::BeginFrame();
    // The pass is already set when the values change, so each new value must reach the bound
    // program by the next draw. The second draw checks that a later change arrives as well,
    // without setting the pass again.
    cgSetPassState(pass);
    // Per-item values arrive after the pass state, as the render queue sends them.
    cgSetParameter4f(color, 0.5f, 0.25f, 1.0f, 1.0f);
    GlTestContext::DrawQuad();
    EXPECT_NEAR(Centre()[1], 0.25f, 1e-5f);
    cgSetParameter4f(color, 0.0f, 0.75f, 0.0f, 1.0f);
    GlTestContext::DrawQuad();
    EXPECT_NEAR(Centre()[1], 0.75f, 1e-5f);
    cgResetPassState(pass);
}

TEST_F(CgParameterTest, ArraysAreSetRowByRowAndReadBack)
{
    // gIndex defaults to 2. With values filling the array row by row (element i is values[2i] and
    // values[2i+1]), gOffsets[2] = (0.125, 0.375) and gOffsets[3] = (0.5, 0.625).
    CGeffect e = Create(std::string("float2 gOffsets[4];\nint gIndex = 2;\n") + kPassVs +
                        "float4 PS(VSOut i) : COLOR { return float4(gOffsets[gIndex], "
                        "gOffsets[3]); }\n" +
                        Tech("PS"));
    ASSERT_NE(e, nullptr);
    CGparameter offsets = cgGetNamedEffectParameter(e, "gOffsets");
    const float values[8] = {0, 0, 0, 0, 0.125f, 0.375f, 0.5f, 0.625f};
    // Eight values are four elements of two components each.
    cgSetParameterValuefr(offsets, 8, values);
    float back[8] = {};
    // The getter returns how many values it copied.
    EXPECT_EQ(cgGetParameterValuefr(offsets, 8, back), 8);
    EXPECT_EQ(back[5], 0.375f);
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    const auto px = Centre();
    EXPECT_NEAR(px[0], 0.125f, 1e-5f);
    EXPECT_NEAR(px[1], 0.375f, 1e-5f);
    EXPECT_NEAR(px[2], 0.5f, 1e-5f);
    EXPECT_NEAR(px[3], 0.625f, 1e-5f);
    // More values than the array holds: the first eight are kept, the call reports.
    float nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The error check looks at the last recorded entry.
    cgSetParameterValuefr(offsets, 9, nine);
    ASSERT_FALSE(m_Errors.empty());
    EXPECT_EQ(m_Errors.back().error, CG_ARRAY_SIZE_MISMATCH_ERROR);
}

TEST_F(CgParameterTest, EffectsSharingAProgramKeepTheirOwnValues)
{
    const std::string text = std::string("float4 color;\n") + kPassVs +
                             "float4 PS(VSOut i) : COLOR { return color; }\n" + Tech("PS");
    CGeffect a = Create(text);
    CGeffect b = Create(text);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Effect a holds red and effect b holds blue, although both run the same program.
    cgSetParameter4f(cgGetNamedEffectParameter(a, "color"), 1, 0, 0, 1);
    cgSetParameter4f(cgGetNamedEffectParameter(b, "color"), 0, 0, 1, 1);
    GLint programA = 0;
    GLint programB = 0;
    GlTestContext::BeginFrame();
    CGpass pa = cgGetFirstPass(cgGetFirstTechnique(a));
    CGpass pb = cgGetFirstPass(cgGetFirstTechnique(b));
    cgSetPassState(pa);
    // The current program is read while each pass is set, so the two program handles can be
    // compared below.
    glGetIntegerv(GL_CURRENT_PROGRAM, &programA);
    GlTestContext::DrawQuad();
    cgResetPassState(pa);
    EXPECT_NEAR(Centre()[0], 1.0f, 1e-5f);
    cgSetPassState(pb);
    glGetIntegerv(GL_CURRENT_PROGRAM, &programB);
    GlTestContext::DrawQuad();
    cgResetPassState(pb);
    EXPECT_NEAR(Centre()[0], 0.0f, 1e-5f);
    EXPECT_NEAR(Centre()[2], 1.0f, 1e-5f);
    EXPECT_EQ(programA, programB) << "the same text compiles once per context";
    // The first effect's value is still its own.
    GlTestContext::BeginFrame();
    DrawTechnique(a);
    EXPECT_NEAR(Centre()[0], 1.0f, 1e-5f);
}

TEST_F(CgParameterTest, FragmentInputWithoutVertexOutputIsWarnedInTheListing)
{
    // TEXCOORD3 is not written by VSOut. Creation still succeeds: the mismatch appears only as a
    // warning in the last listing, and m_Errors stays empty.
    CGeffect e = Create(std::string(kPassVs) +
                        "float4 PS(VSOut i, float4 extra : TEXCOORD3) : COLOR { return extra; }\n" +
                        Tech("PS"));
    ASSERT_NE(e, nullptr);
    const char* listing = cgGetLastListing(m_Context);
    ASSERT_NE(listing, nullptr);
    EXPECT_NE(std::string(listing).find(
                  "WARNING: fragment input TEXCOORD3 is written by no vertex output"),
              std::string::npos)
        << listing;
    EXPECT_TRUE(m_Errors.empty());
}

TEST_F(CgParameterTest, ProgramCacheDropsProgramsNoEffectUses)
{
    // The texts differ only in the constant, so each n is a distinct program text.
    auto text = [](int n) {
        return std::string("float4 color;\n") + kPassVs +
               "float4 PS(VSOut i) : COLOR { return color * " + std::to_string(n) + ".0; }\n" +
               Tech("PS");
    };
    CGeffect first = Create(text(0));
    ASSERT_NE(first, nullptr);
    CGpass pass = cgGetFirstPass(cgGetFirstTechnique(first));
    cgSetPassState(pass);
    GLint program = 0;
    // The program handle is read while the pass is set, so it can be checked after the effect is
    // gone.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    cgResetPassState(pass);
    cgDestroyEffect(first);
    EXPECT_TRUE(glIsProgram(static_cast<GLuint>(program))); // kept for the same text
    // Many other texts later the cache has let the unused program go.
    for (int n = 1; n <= 70; ++n) {
        CGeffect e = Create(text(n));
        ASSERT_NE(e, nullptr);
        cgDestroyEffect(e);
    }
    EXPECT_FALSE(glIsProgram(static_cast<GLuint>(program)));
}

// --- Samplers ------------------------------------------------------------------

struct SamplerCase {
    const char* name;
    const char* declaration; // of sampler s
    const char* lookup;      // expression giving float4 from s and uv
    float expectedRed;
};

// Texture: 2x1, left texel red 1, right texel red 0 (green marks it).
const SamplerCase kSamplerCases[] = {
    {"PointFilterPicksTheNearestTexel",
     "sampler2D s = sampler_state { MinFilter = Point; MagFilter = Point; };",
     "tex2D(s, float2(0.3, 0.5))", 1.0f},
    {"LinearFilterBlends",
     "sampler2D s = sampler_state { MinFilter = Linear; MagFilter = Linear; "
     "AddressU = ClampToEdge; };",
     "tex2D(s, float2(0.5, 0.5))", 0.5f},
    {"AddressRepeatWraps",
     "sampler2D s = sampler_state { MinFilter = Point; MagFilter = Point; AddressU = Repeat; };",
     "tex2D(s, float2(1.25, 0.5))", 1.0f},
    {"AddressClampStaysAtTheEdge",
     "sampler2D s = sampler_state { MinFilter = Point; MagFilter = Point; "
     "AddressU = ClampToEdge; };",
     "tex2D(s, float2(1.25, 0.5))", 0.0f},
    {"WrapStyleNames",
     "sampler2D s = sampler_state { MinFilter = Point; MagFilter = Point; WrapS = ClampToEdge; "
     "WrapT = ClampToEdge; };",
     "tex2D(s, float2(-0.5, 0.5))", 1.0f},
    {"PlainSamplerIsTwoDimensional",
     "sampler s = sampler_state { MinFilter = Point; MagFilter = Point; };",
     "tex2D(s, float2(0.75, 0.5))", 0.0f},
};

class CgSamplerTest : public CgFixture, public ::testing::WithParamInterface<SamplerCase> {};

TEST_P(CgSamplerTest, SamplerStateControlsFilteringAndWrapping)
{
    // The texel centres lie at u = 0.25 (red) and u = 0.75 (green). Point sampling at 0.3 gives
    // red 1, and linear sampling at 0.5 blends 1 and 0 into 0.5. Repeat wraps 1.25 to 0.25 and
    // gives 1, while clamping keeps 1.25 on the right texel and gives 0. WrapS clamps -0.5 to the
    // left edge, giving 1, and a plain sampler read at 0.75 gives 0.
    const SamplerCase& c = GetParam();
    // The bytes are two RGBA texels: the left is (255, 0, 0, 255) and the right is (0, 255, 0,
    // 255).
    const unsigned char texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    const GLuint tex = GlTestContext::MakeTexture2D(2, 1, texels);
    CGeffect e = Create(std::string(c.declaration) + "\n" + kPassVs +
                        "float4 PS(VSOut i) : COLOR { return " + c.lookup + "; }\n" + Tech("PS"));
    ASSERT_NE(e, nullptr);
    // The texture is tied to the sampler parameter before the draw; each case deletes its own
    // effect and texture at the end.
    cgGLSetupSampler(cgGetNamedEffectParameter(e, "s"), tex);
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    EXPECT_NEAR(Centre()[0], c.expectedRed, 0.02f);
    cgDestroyEffect(e);
    glDeleteTextures(1, &tex);
}

INSTANTIATE_TEST_SUITE_P(States, CgSamplerTest, ::testing::ValuesIn(kSamplerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CgParameterTest, VolumeAndCubeSamplersRead)
{
    GLuint vol = 0;
    glGenTextures(1, &vol);
    glBindTexture(GL_TEXTURE_3D, vol);
    // 1x1x2: slice 0 blue 64, slice 1 blue 192.
    const unsigned char v[8] = {0, 0, 64, 255, 0, 0, 192, 255};
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, v);
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int f = 0; f < 6; ++f) {
        const unsigned char px[4] = {static_cast<unsigned char>(40 * f), 0, 0, 255};
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 1, 1, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, px);
    }
    // Both targets are unbound before the effect is created, so the draw depends on the effect
    // binding the textures through its samplers.
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glBindTexture(GL_TEXTURE_3D, 0);
    CGeffect e = Create(
        std::string(
            "sampler3D vol = sampler_state { MinFilter = Point; MagFilter = Point; "
            "WrapS = Repeat; WrapT = Repeat; WrapR = ClampToEdge; };\n"
            "samplerCUBE env = sampler_state { MinFilter = Point; MagFilter = Point; };\n") +
        kPassVs +
        "float4 PS(VSOut i) : COLOR { return float4(texCUBE(env, float3(0, 0, -1)).r,\n"
        "  tex3D(vol, float3(0.5, 0.5, 0.9)).b, tex3D(vol, float3(0.5, 0.5, 0.1)).b, 1); }\n" +
        Tech("PS"));
    ASSERT_NE(e, nullptr);
    cgGLSetupSampler(cgGetNamedEffectParameter(e, "vol"), vol);
    cgGLSetupSampler(cgGetNamedEffectParameter(e, "env"), cube);
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    const auto px = Centre();
    EXPECT_NEAR(px[0], 200.0f / 255.0f, 0.01f); // -z face is the sixth
    // The two slice centres sit at r = 0.25 and r = 0.75, so r = 0.9 reads slice 1 (192) and r =
    // 0.1 reads slice 0 (64).
    EXPECT_NEAR(px[1], 192.0f / 255.0f, 0.01f);
    EXPECT_NEAR(px[2], 64.0f / 255.0f, 0.01f);
    glDeleteTextures(1, &vol);
    glDeleteTextures(1, &cube);
}

TEST_F(CgParameterTest, SamplerReadsTheTextureObjectItsStateNames)
{
    const unsigned char texel[4] = {0, 0, 255, 255};
    const GLuint tex = GlTestContext::MakeTexture2D(1, 1, texel);
    // The sampler does not get a texture itself; its Texture state names the texture parameter
    // gDiffuse, which carries a string annotation.
    CGeffect e =
        Create(std::string("texture gDiffuse <string ResourceName = \"a.png\";>;\n"
                           "sampler2D s = sampler_state { Texture = <gDiffuse>; "
                           "MinFilter = Linear; MagFilter = Linear; };\n") +
               kPassVs + "float4 PS(VSOut i) : COLOR { return tex2D(s, i.uv); }\n" + Tech("PS"));
    ASSERT_NE(e, nullptr);
    CGparameter diffuse = cgGetNamedEffectParameter(e, "gDiffuse");
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(cgGetParameterNamedType(diffuse), CG_TEXTURE);
    // The texture is set on gDiffuse, not on s, and the blue texel still has to reach the draw
    // through the sampler's state.
    cgGLSetTextureParameter(diffuse, tex);
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    EXPECT_NEAR(Centre()[2], 1.0f, 1e-3f);
    glDeleteTextures(1, &tex);
}

// --- Pass state ------------------------------------------------------------------

struct StateCase {
    const char* name;
    const char* states;
    GLenum capability;
};

// Each case enables one capability, either with the GL-style state names or with the
// Direct3D-style ones.
const StateCase kStateCases[] = {
    {"DepthTest", "DepthTestEnable = true; DepthFunc = LEqual;", GL_DEPTH_TEST},
    {"DepthTestDirect3DName", "ZEnable = true;", GL_DEPTH_TEST},
    {"Blending", "BlendEnable = true; BlendFunc = {SrcAlpha, OneMinusSrcAlpha};", GL_BLEND},
    {"BlendingDirect3DNames", "AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One;",
     GL_BLEND},
    {"Culling", "CullFaceEnable = true; CullFace = Back;", GL_CULL_FACE},
    {"CullingDirect3DName", "CullMode = CW;", GL_CULL_FACE},
    {"AlphaTest", "AlphaTestEnable = true; AlphaFunc = float2(Greater, 0.5);", GL_ALPHA_TEST},
    {"PointSprites", "PointSpriteEnable = true; PointSize = 4.0;", GL_POINT_SPRITE},
};

class CgPassStateTest : public CgFixture, public ::testing::WithParamInterface<StateCase> {};

TEST_P(CgPassStateTest, SetAppliesAndResetRestores)
{
    const StateCase& c = GetParam();
    CGeffect e = Create(std::string(kPassVs) + "float4 PS(VSOut i) : COLOR { return 1; }\n" +
                        Tech("PS", c.states));
    ASSERT_NE(e, nullptr);
    // The capability is switched off first. Seeing it on after cgSetPassState shows that the pass
    // enabled it, and seeing it off after the reset shows the earlier value came back.
    glDisable(c.capability);
    GLint programBefore = 0;
    // The program current before the pass is compared with the one current after the reset.
    glGetIntegerv(GL_CURRENT_PROGRAM, &programBefore);
    CGpass pass = cgGetFirstPass(cgGetFirstTechnique(e));
    cgSetPassState(pass);
    EXPECT_TRUE(glIsEnabled(c.capability));
    GLint programDuring = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &programDuring);
    EXPECT_NE(programDuring, 0);
    cgResetPassState(pass);
    EXPECT_FALSE(glIsEnabled(c.capability));
    GLint programAfter = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &programAfter);
    EXPECT_EQ(programAfter, programBefore);
    EXPECT_TRUE(m_Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(States, CgPassStateTest, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CgParameterTest, ValuedStatesAreRestored)
{
    CGeffect e = Create(std::string(kPassVs) + "float4 PS(VSOut i) : COLOR { return 1; }\n" +
                        Tech("PS", "DepthMask = false; PointSize = 4; BlendEquation = Max; "
                                   "ColorMask = bool4(true, false, true, false);"));
    ASSERT_NE(e, nullptr);
    // These known starting values are what the reset must bring back. The blend equation is not
    // set here; after the reset it is expected to be GL_FUNC_ADD.
    glDepthMask(GL_TRUE);
    glPointSize(1.0f);
    CGpass pass = cgGetFirstPass(cgGetFirstTechnique(e));
    cgSetPassState(pass);
    GLboolean mask = GL_TRUE;
    GLfloat size = 0;
    GLint eq = 0;
    // The four entries are red, green, blue and alpha. Only green is checked, the first one the
    // bool4 turns off.
    GLboolean colorMask[4];
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    glGetFloatv(GL_POINT_SIZE, &size);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    EXPECT_EQ(mask, GL_FALSE);
    EXPECT_EQ(size, 4.0f);
    EXPECT_EQ(eq, GL_MAX);
    EXPECT_EQ(colorMask[1], GL_FALSE);
    cgResetPassState(pass);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    glGetFloatv(GL_POINT_SIZE, &size);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    EXPECT_EQ(mask, GL_TRUE);
    EXPECT_EQ(size, 1.0f);
    EXPECT_EQ(eq, GL_FUNC_ADD);
    EXPECT_EQ(colorMask[1], GL_TRUE);
}

// --- Includes --------------------------------------------------------------------

class CgIncludeTest : public CgFixture {
protected:
    void SetUp() override
    {
        CgFixture::SetUp();
        // If the fixture's own setup failed, the folder is not made, and TearDown then finds
        // m_Root empty.
        if (HasFatalFailure())
            return;
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/glimra_cg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Root = tmpl;
        std::filesystem::create_directory(m_Root / "nodedata");
        // shader.cgh includes helpers.cgh with no folder, so helpers.cgh must be found beside it
        // in nodedata. secret.cgh sits one level above, outside nodedata.
        Write("nodedata/shader.cgh", "float4 gTint : TINT = float4(0, 0.5, 0, 1);\n"
                                     "#include \"helpers.cgh\"\n");
        Write("nodedata/helpers.cgh", "float4 Tinted(float2 uv) { return gTint * uv.x; }\n");
        Write("secret.cgh", "float4 Tinted(float2 uv) { return 1; }\n");
        // Registered the Windows way, with backslashes.
        const std::string path = m_Root.string() + "\\nodedata\\shader.cgh";
        // Registers the name shader.cgh for that path; nodedata is then the folder the includes
        // are resolved in.
        cgSetCompilerIncludeFile(m_Context, "shader.cgh", path.c_str());
    }
    void TearDown() override
    {
        if (!m_Root.empty())
            std::filesystem::remove_all(m_Root);
        CgFixture::TearDown();
    }
    void Write(const std::string& rel, const std::string& text)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before any effect reads it.
        std::ofstream(m_Root / rel) << text;
    }
    std::filesystem::path m_Root;
};

TEST_F(CgIncludeTest, SharedHeaderProvidesFunctionsAndParameters)
{
    CGeffect e =
        Create(std::string("#include \"shader.cgh\"\n") + kPassVs +
               "float4 PS(VSOut i) : COLOR { return Tinted(float2(1, 0)); }\n" + Tech("PS"));
    ASSERT_NE(e, nullptr);
    CGparameter tint = cgGetEffectParameterBySemantic(e, "TINT");
    ASSERT_NE(tint, nullptr);
    EXPECT_STREQ(cgGetParameterName(tint), "gTint");
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    EXPECT_NEAR(Centre()[1], 0.5f, 1e-5f);
}

TEST_F(CgIncludeTest, IncludesCannotLeaveTheIncludeFolder)
{
    // The names climb out of the folder, climb out through nodedata, give an absolute path, or do
    // not exist. Each must fail creation with CG_COMPILER_ERROR and "cannot open include".
    const char* const names[] = {"../secret.cgh", "nodedata/../../secret.cgh", "/etc/passwd",
                                 "missing.cgh"};
    for (const char* name : names) {
        // Clearing first makes back() the report for this name alone.
        m_Errors.clear();
        const std::string text = std::string("#include \"") + name + "\"\n" + kPassVs +
                                 "float4 PS(VSOut i) : COLOR { return Tinted(i.uv); }\n" +
                                 Tech("PS");
        EXPECT_EQ(cgCreateEffect(m_Context, text.c_str(), nullptr), nullptr) << name;
        ASSERT_FALSE(m_Errors.empty()) << name;
        EXPECT_EQ(m_Errors.back().error, CG_COMPILER_ERROR);
        EXPECT_NE(m_Errors.back().listing.find("cannot open include"), std::string::npos)
            << m_Errors.back().listing;
    }
    // A link inside the folder that points out of it is refused as well.
    std::filesystem::create_symlink(m_Root / "secret.cgh", m_Root / "nodedata" / "link.cgh");
    const std::string text = std::string("#include \"link.cgh\"\n") + kPassVs +
                             "float4 PS(VSOut i) : COLOR { return Tinted(i.uv); }\n" + Tech("PS");
    EXPECT_EQ(cgCreateEffect(m_Context, text.c_str(), nullptr), nullptr);
}

TEST_F(CgIncludeTest, EffectFilesLoadWithTheirTechniques)
{
    Write("nodedata/copy.cgfx", std::string("#include \"shader.cgh\"\n") + kPassVs +
                                    "float4 PS(VSOut i) : COLOR { return gTint; }\n" +
                                    "technique Main { pass MainPass {\n"
                                    "  VertexProgram = compile glslv VS();\n"
                                    "  FragmentProgram = compile glslf PS(); } }\n");
    CGeffect e =
        cgCreateEffectFromFile(m_Context, (m_Root / "nodedata" / "copy.cgfx").c_str(), nullptr);
    ASSERT_NE(e, nullptr) << cgGetLastListing(m_Context);
    CGtechnique t = cgGetNamedTechnique(e, "Main");
    ASSERT_NE(t, nullptr);
    // The technique loaded from the file also validates, and pass lookup by name finds only the
    // pass it declares.
    EXPECT_TRUE(cgValidateTechnique(t));
    EXPECT_NE(cgGetNamedPass(t, "MainPass"), nullptr);
    EXPECT_EQ(cgGetNamedPass(t, "Other"), nullptr);
    EXPECT_EQ(cgCreateEffectFromFile(m_Context, (m_Root / "none.cgfx").c_str(), nullptr), nullptr);
    // The first cgGetError reports the read failure and the second reports none, so reading the
    // error clears it.
    EXPECT_EQ(cgGetError(), CG_FILE_READ_ERROR);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
}

// The listing line holding `fault`, or "" when none does.
std::string LineWith(const std::string& listing, const std::string& fault)
{
    // The line runs from just after the newline before the match (or from the start) up to the
    // next newline. When no newline follows, find gives npos and substr takes the rest.
    const size_t at = listing.find(fault);
    if (at == std::string::npos)
        return std::string();
    const size_t start = listing.rfind('\n', at);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    return listing.substr(begin, listing.find('\n', at) - begin);
}

// An effect file that does not build names the file in the lines about its text, in the
// listing its error handler sees (the one the log shows), whichever step found the fault;
// a line about an include names the include. The same text given as text keeps the name
// "effect".
TEST_F(CgIncludeTest, AnEffectFilesErrorLinesNameTheFile)
{
    Write("nodedata/bad.cgh", "garbage");
    const std::string vs = kPassVs;
    const struct {
        const char* what;
        std::string text;
        std::string fault;
        // This prefix check requires the line to start with "ERROR: <name>:" and covers only the
        // line holding the fault.
        const char* where; // the name the line starts with; null: the effect file
    } cases[] = {
        {"parse error", "garbage", "1: name expected after 'garbage'", nullptr},
        {"compile error",
         vs + "float4 PS(VSOut i) : COLOR { return undefinedThing; }\n" + Tech("PS"),
         "'undefinedThing'", nullptr},
        {"unknown state",
         vs + "float4 PS(VSOut i) : COLOR { return 1; }\n" + Tech("PS", "NoSuchState = 3;"),
         "unknown state 'NoSuchState'", nullptr},
        {"unknown profile",
         vs + "float4 PS(VSOut i) : COLOR { return 1; }\n"
              "technique T { pass P { VertexProgram = compile nosuchprofile VS(); } }\n",
         "unknown profile 'nosuchprofile'", nullptr},
        {"fault in an include", "#include \"bad.cgh\"\n" + vs, "name expected after 'garbage'",
         "bad.cgh"},
    };
    // Every case overwrites the same broken.cgfx before loading it.
    const std::string file = (m_Root / "nodedata" / "broken.cgfx").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("nodedata/broken.cgfx", c.text);
        m_Errors.clear();
        EXPECT_EQ(cgCreateEffectFromFile(m_Context, file.c_str(), nullptr), nullptr);
        // A failed load must produce exactly one report, whichever step found the fault.
        ASSERT_EQ(m_Errors.size(), 1u);
        EXPECT_EQ(m_Errors[0].error, CG_COMPILER_ERROR);
        const std::string& listing = m_Errors[0].listing;
        const std::string line = LineWith(listing, c.fault);
        // rfind with position 0 can only match at the start, so a result of 0 means the line
        // begins with that prefix.
        EXPECT_EQ(line.rfind("ERROR: " + (c.where ? std::string(c.where) : file) + ":", 0), 0u)
            << listing;
        // No part of a file's listing may use the default name "effect", neither as "effect:" nor
        // as "effect(".
        EXPECT_EQ(listing.find("effect:"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("effect("), std::string::npos) << listing;
        EXPECT_STREQ(cgGetLastListing(m_Context), listing.c_str());

        m_Errors.clear();
        // The same text passed as a string names its lines "effect", except that a fault inside an
        // include still names the include.
        EXPECT_EQ(cgCreateEffect(m_Context, c.text.c_str(), nullptr), nullptr);
        ASSERT_EQ(m_Errors.size(), 1u);
        EXPECT_EQ(LineWith(m_Errors[0].listing, c.fault)
                      .rfind("ERROR: " + std::string(c.where ? c.where : "effect") + ":", 0),
                  0u)
            << m_Errors[0].listing;
    }
    // The whole line of the parse error, as the log shows it.
    Write("nodedata/broken.cgfx", "garbage");
    m_Errors.clear();
    EXPECT_EQ(cgCreateEffectFromFile(m_Context, file.c_str(), nullptr), nullptr);
    ASSERT_EQ(m_Errors.size(), 1u);
    EXPECT_EQ(m_Errors[0].listing, "ERROR: " + file + ":1: name expected after 'garbage'\n");
}

} // namespace
} // namespace glimra::test
