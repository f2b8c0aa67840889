// Effects compiled through the whole path (front end, glslang, SPIRV-Cross, GL)
// and drawn: each case draws a full-screen quad and reads known pixels back.
#include "tests/platform/fx/cg_test_support.h"

#include <cmath>

namespace glimra::test {
namespace {

// Texture coordinate at the centre pixel (8 of 16, sampled at its middle).
constexpr float kUv = 8.5f / 16.0f;

// One entry of the draw corpus. Its name becomes the test name and tags each failing channel, and
// expected is compared channel by channel within 0.01.
struct DrawCase {
    const char* name;
    const char* effect;
    float expected[4]; // centre pixel
};

// Vertex program shared by most cases: the quad's corners pass through.
#define PASS_VS                                                                                    \
    "struct VSIn { float3 pos : ATTR0; float4 col : ATTR3; float2 tex : ATTR8; };\n"               \
    "struct VSOut { float4 hpos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };\n"      \
    "VSOut VS(VSIn i) { VSOut o; o.hpos = float4(i.pos, 1.0); o.col = i.col;\n"                    \
    "  o.uv = i.tex; return o; }\n"
// fs is pasted next to string literals, so it must itself be a string literal naming the fragment
// entry. The pass always compiles VS with glslv and that entry with glslf.
#define TECH(fs)                                                                                   \
    "technique T { pass P { VertexProgram = compile glslv VS(); "                                  \
    "FragmentProgram = compile glslf " fs "(); } }\n"

// Each expected value follows from its shader text. The loop sums the weights to (0.1+0.1, 0.2, 0,
// 1). The matrix case halves the position and scales it by 2, so the quad still fills the target,
// while abs(uv) at the centre is 8.5/16*2-1 = 0.0625. The One,One blend adds (0.25,0,0,1) and
// (0,0.5,0,0). The compile arguments give (0.5,0.25,1,1)*0.5. gCount/4.0 gives 0.75 and the
// uninitialised gOff reads false. The D3D technique is passed over, so green is drawn.
const DrawCase kDrawCases[] = {
    {"ConstantColourFromParameterDefault",
     "float4 gColor = float4(0.25, 0.5, 0.75, 1.0);\n" PASS_VS
     "float4 PS(VSOut i) : COLOR { return gColor; }\n" TECH("PS"),
     {0.25f, 0.5f, 0.75f, 1.0f}},
    {"VaryingsMeetBySemantic",
     PASS_VS "float4 PS(VSOut i) : COLOR { return float4(i.uv, 0.0, 1.0) * i.col; }\n" TECH("PS"),
     {kUv, kUv, 0.0f, 1.0f}},
    {"IntrinsicsLerpSaturateFracSmoothstep",
     PASS_VS "float4 PS(VSOut i) : COLOR {\n"
             "  float a = lerp(0.2, 0.6, 0.5);\n"       // 0.4
             "  float b = saturate(1.7);\n"             // 1
             "  float c = frac(2.25);\n"                // 0.25
             "  float d = smoothstep(0.0, 1.0, 0.5);\n" // 0.5
             "  return float4(a, b, c, d); }\n" TECH("PS"),
     {0.4f, 1.0f, 0.25f, 0.5f}},
    {"HalfAndFixedTypes",
     PASS_VS "fixed4 Shade(half2 uv) { half h = 0.5h; fixed3 f = fixed3(uv, h);\n"
             "  return fixed4(f, 1.0); }\n"
             "float4 PS(VSOut i) : COLOR { return Shade(i.uv); }\n" TECH("PS"),
     {kUv, kUv, 0.5f, 1.0f}},
    {"LoopOverArrayParameter",
     "float4 gWeights[4] = { float4(0.1,0,0,0), float4(0.1,0,0,0), float4(0,0.2,0,0),\n"
     "                       float4(0,0,0,1) };\n" PASS_VS
     "float4 PS(VSOut i) : COLOR { float4 s = 0;\n"
     "  for (int k = 0; k < 4; ++k) s += gWeights[k];\n"
     "  return s; }\n" TECH("PS"),
     {0.2f, 0.2f, 0.0f, 1.0f}},
    {"MulWithMatrixParameterAndReturnPosition",
     "float4x4 gScale = { 2,0,0,0, 0,2,0,0, 0,0,1,0, 0,0,0,1 };\n"
     "struct VSIn { float3 pos : ATTR0; };\n"
     "float4 VS(VSIn i, out float2 uv : TEXCOORD0) : POSITION {\n"
     "  uv = i.pos.xy; return mul(gScale, float4(i.pos * 0.5, 1.0)); }\n"
     "float4 PS(float2 uv : TEXCOORD0) : COLOR { return float4(abs(uv), 0.0, 1.0); }\n" TECH("PS"),
     {0.0625f, 0.0625f, 0.0f, 1.0f}},
    {"FirstTechniqueWithDirect3DProfileIsSkipped",
     PASS_VS "float4 Red(VSOut i) : COLOR { return float4(1,0,0,1); }\n"
             "float4 Green(VSOut i) : COLOR { return float4(0,1,0,1); }\n"
             "technique D3D { pass P { VertexShader = compile vs_4_0 VS();\n"
             "  PixelShader = compile ps_4_0 Red(); } }\n"
             "technique GL { pass P { VertexShader = compile glslv VS();\n"
             "  PixelShader = compile glslf Green(); } };\n",
     {0.0f, 1.0f, 0.0f, 1.0f}},
    {"TwoPassesBlendedByPassState",
     PASS_VS
     "float4 A(VSOut i) : COLOR { return float4(0.25, 0, 0, 1); }\n"
     "float4 B(VSOut i) : COLOR { return float4(0, 0.5, 0, 0); }\n"
     "technique T {\n"
     "  pass First { VertexProgram = compile glslv VS(); FragmentProgram = compile glslf A(); }\n"
     "  pass Second { BlendEnable = true; BlendFunc = int2(One, One);\n"
     "    VertexProgram = compile glslv VS(); FragmentProgram = compile glslf B(); }\n"
     "}\n",
     {0.25f, 0.5f, 0.0f, 1.0f}},
    {"CompileArgumentsBindUniformEntryParameters",
     PASS_VS "float4 PS(VSOut i, uniform float4 tint, uniform float scale) : COLOR {\n"
             "  return tint * scale; }\n"
             "technique T { pass P { VertexProgram = compile glslv VS();\n"
             "  FragmentProgram = compile fp40 PS(float4(0.5, 0.25, 1, 1), 0.5); } }\n",
     {0.25f, 0.125f, 0.5f, 0.5f}},
    {"BoolAndIntParametersWithInitialisers",
     "bool gOn = true;\nint gCount = 3;\nbool gOff;\n" PASS_VS "float4 PS(VSOut i) : COLOR {\n"
     "  return float4(gOn ? 0.5 : 0.0, gCount / 4.0, gOff ? 1.0 : 0.0, 1); }\n" TECH("PS"),
     {0.5f, 0.75f, 0.0f, 1.0f}},
    {"ParametersNamedLikeGlslWords",
     "float4 filter = float4(0.125, 0.25, 0.5, 1.0);\nfloat common = 2.0;\n" PASS_VS
     "float4 PS(VSOut i) : COLOR { return filter * common; }\n" TECH("PS"),
     {0.25f, 0.5f, 1.0f, 2.0f}},
    {"SemanticAnnotationsAndInitialiserTogether",
     "float gBright : BRIGHTNESS <string UIName = \"Brightness\"; float UIMin = 0.0;> = 0.75;\n"
     "static const float kHalf = 0.5;\n" PASS_VS
     "float4 PS(VSOut i) : COLOR { return float4(gBright, kHalf, 0, 1); }\n" TECH("PS"),
     {0.75f, 0.5f, 0.0f, 1.0f}},
    {"CgPositionInputInFragmentIsWindowPosition",
     PASS_VS "float4 PS(float4 wpos : WPOS) : COLOR {\n"
             "  return float4(wpos.xy / 16.0, 0, 1); }\n" TECH("PS"),
     {8.5f / 16.0f, 8.5f / 16.0f, 0.0f, 1.0f}},
};

// Each DrawCase in kDrawCases runs as its own instance of the fixture.
class CgDrawTest : public CgFixture, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(CgDrawTest, DrawsExpectedCentrePixel)
{
    const DrawCase& c = GetParam();
    CGeffect e = Create(c.effect);
    // An effect that fails to compile stops the case here, so nothing draws with a null handle.
    ASSERT_NE(e, nullptr);
    GlTestContext::BeginFrame();
    DrawTechnique(e);
    const auto px = Centre();
    // Every channel is checked even after one fails, and the case name and channel index go with
    // each failure.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(px[k], c.expected[k], 0.01f) << c.name << " channel " << k;
    // A case that draws the right colour still fails if anything was reported through the error
    // handler during creation or drawing.
    EXPECT_TRUE(m_Errors.empty());
    // Reached whenever e is non-null, since the only ASSERT comes before drawing.
    cgDestroyEffect(e);
}

// The parameter name becomes the test name, so case names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, CgDrawTest, ::testing::ValuesIn(kDrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace glimra::test
