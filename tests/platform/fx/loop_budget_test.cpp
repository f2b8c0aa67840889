// Loops in effect programs: ordinary loops run exactly as written, loops whose work has
// no useful bound stop at the per-invocation budget instead of holding the draw call for
// good, and a program cannot reach the hidden counter. Each program counts the iterations
// its innermost statements ran in `n` and draws it into the red channel (exact in the
// float framebuffer).
#include "platform/fx/loop_budget.h"
#include "tests/platform/fx/cg_test_support.h"

namespace glimra::test {
namespace {

using platform::fx::kLoopWorkBudget;

#define PASS_VS                                                                                    \
    "struct VSIn { float3 pos : ATTR0; float2 tex : ATTR8; };\n"                                   \
    "struct VSOut { float4 hpos : POSITION; float2 uv : TEXCOORD0; };\n"                           \
    "VSOut VS(VSIn i) { VSOut o; o.hpos = float4(i.pos, 1.0); o.uv = i.tex; return o; }\n"
#define TECH                                                                                       \
    "technique T { pass P { VertexProgram = compile glslv VS(); "                                  \
    "FragmentProgram = compile glslf PS(); } }\n"
// PS's body, between the counter's declaration and its output.
#define PS(body)                                                                                   \
    PASS_VS "float4 PS(VSOut i) : COLOR {\n  float n = 0; float v = i.uv.x;\n" body                \
            "\n  return float4(n, v, 0, 1); }\n" TECH

struct LoopCase {
    const char* name;
    const char* effect;
    float count; // the exact count; 0 for a loop that only has to stop within the budget
};

const LoopCase kExact[] = {
    {"NestedConstantLoops", PS("for (int x = 0; x < 4; x++) for (int y = 0; y < 4; y++) n += 1;"),
     16},
    {"UnrolledNestedLoops",
     PS("[unroll] for (int x = 0; x < 8; x++) [unroll] for (int y = 0; y < 8; y++) n += 1;"), 64},
    {"LoopAttribute", PS("[loop] for (int k = 0; k < 100; ++k) n += 1;"), 100},
    {"WhileLoop", PS("int k = 0; while (k < 50) { n += 1; k++; }"), 50},
    {"DoWhileLoop", PS("int k = 0; do { n += 1; } while (++k < 7);"), 7},
    {"ContinueAndBreak",
     PS("for (int k = 0; k < 100; k++) { if (k % 2 == 1) continue; if (k >= 60) break; n += 1; }"),
     30},
    {"CountFromAParameter", "int gCount = 37;\n" PS("for (int k = 0; k < gCount; k++) n += 1;"),
     37},
    {"LoopInAFunctionCalledFromALoop",
     PASS_VS "float Inner(float n) { for (int k = 0; k < 20; k++) n += 1; return n; }\n"
             "float4 PS(VSOut i) : COLOR { float n = 0;\n"
             "  for (int k = 0; k < 10; k++) n = Inner(n);\n"
             "  return float4(n, 0, 0, 1); }\n" TECH,
     200},
    {"EscapeTimeFractal",
     PS("float2 z = float2(0, 0); float2 c = float2(-0.75, 0.1) + i.uv * 0.01;\n"
        "  for (int k = 0; k < 500; k++) {\n"
        "    z = float2(z.x * z.x - z.y * z.y, 2 * z.x * z.y) + c;\n"
        "    if (dot(z, z) > 1e6) z = float2(0, 0);\n"
        "    n += 1; }"),
     500},
    {"RayMarchWithOctavesPerStep",
     PASS_VS "float Octaves(float3 p) { float s = 0; float a = 0.5;\n"
             "  for (int o = 0; o < 4; o++) {\n"
             "    float3 f = frac(p); float3 w = f * f * (3 - 2 * f);\n"
             "    float h = frac(sin(dot(floor(p), float3(12.9898, 78.233, 37.719))) * 43758.5);\n"
             "    s += a * lerp(h, frac(h * 17.0), w.x * w.y * w.z); p *= 2.03; a *= 0.5; }\n"
             "  return s; }\n"
             "float4 PS(VSOut i) : COLOR { float n = 0; float t = 0;\n"
             "  float3 dir = normalize(float3(i.uv - 0.5, 1));\n"
             "  for (int k = 0; k < 64; k++) {\n"
             "    float3 p = dir * t; float d = length(p - float3(0, 0, 5)) - 1 + Octaves(p);\n"
             "    t += max(abs(d), 0.01) * 0.01; n += 1; }\n"
             "  return float4(n, t, 0, 1); }\n" TECH,
     64},
};

const LoopCase kBounded[] = {
    {"BillionIterations", PS("for (int k = 0; k < 1000000000; k++) { v = sin(v + k); n += 1; }"),
     0},
    {"NestedUnrolledLoopsOfHundredThousand",
     PS("[unroll] for (int x = 0; x < 100000; x++)\n"
        "  [unroll] for (int y = 0; y < 100000; y++) { v = sin(v + y); n += 1; }"),
     0},
    {"ThreeNestedLoopsOfAThousand",
     PS("for (int x = 0; x < 1000; x++) for (int y = 0; y < 1000; y++)\n"
        "  for (int z = 0; z < 1000; z++) n += 1;"),
     0},
    {"EndlessWhile", PS("while (true) { n += 1; }"), 0},
    {"EndlessDo", PS("do { n += 1; } while (v < 2);"), 0},
    {"EndlessFor", PS("for (;;) n += 1;"), 0},
    {"ContinueBeforeTheWork", PS("for (int k = 0; ; k++) { n += 1; if (k >= 0) continue; }"), 0},
    {"ParameterCount", "int gCount = 2000000000;\n" PS("for (int k = 0; k < gCount; k++) n += 1;"),
     0},
    {"FunctionLoopsCalledFromLoops",
     PASS_VS "float Inner(float n) { for (int k = 0; k < 100000; k++) n += 1; return n; }\n"
             "float4 PS(VSOut i) : COLOR { float n = 0;\n"
             "  for (int k = 0; k < 100000; k++) n = Inner(n);\n"
             "  return float4(n, 0, 0, 1); }\n" TECH,
     0},
};

class LoopBudgetTest : public CgFixture {
protected:
    float DrawCount(const char* text)
    {
        CGeffect e = Create(text);
        if (e == nullptr)
            return -1;
        GlTestContext::BeginFrame();
        DrawTechnique(e);
        cgDestroyEffect(e);
        EXPECT_TRUE(m_Errors.empty());
        return Centre()[0];
    }
};

TEST_F(LoopBudgetTest, OrdinaryLoopsRunExactlyAsWritten)
{
    for (const LoopCase& c : kExact)
        EXPECT_EQ(DrawCount(c.effect), c.count) << c.name;
}

TEST_F(LoopBudgetTest, LoopsWithoutAUsefulBoundStopWithinTheBudget)
{
    for (const LoopCase& c : kBounded) {
        const float n = DrawCount(c.effect);
        // Every iteration costs at least one operation of the budget.
        EXPECT_GT(n, 1000) << c.name;
        EXPECT_LE(n, float(kLoopWorkBudget)) << c.name;
    }
}

TEST_F(LoopBudgetTest, AProgramCannotReachTheCounter)
{
    const std::string text = PS("for (int k = 0; k < 100; k++) { _glimra_loop_work = 0; n += 1; }");
    EXPECT_EQ(cgCreateEffect(m_Context, text.c_str(), nullptr), nullptr);
    const char* listing = cgGetLastListing(m_Context);
    ASSERT_NE(listing, nullptr);
    EXPECT_NE(std::string(listing).find("effect:6: '_glimra_loop_work' : reserved name"),
              std::string::npos)
        << listing;
}

} // namespace
} // namespace glimra::test
