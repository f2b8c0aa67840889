// Loops in effect programs: loops with a constant trip count run exactly as written when
// the program's work per pixel is within the bound, and a program over it does not
// compile, with a line naming its costliest loop; a loop that ends at a break on a
// constant of its call is counted for the iterations it makes; loops without a constant
// trip count are charged at run time, with a line in the listing saying so, and stop at
// the bound. Each program counts the iterations its innermost statements ran in `n` and draws it
// into the red channel (exact in the float framebuffer).
#include "platform/fx/loop_budget.h"
#include "tests/platform/fx/cg_test_support.h"

#include <regex>

namespace glimra::test {
namespace {

using platform::fx::kProgramWorkBound;
using platform::fx::kUncountedLoopNote;

#define PASS_VS                                                                                    \
    "struct VSIn { float3 pos : ATTR0; float2 tex : ATTR8; };\n"                                   \
    "struct VSOut { float4 hpos : POSITION; float2 uv : TEXCOORD0; };\n"                           \
    "VSOut VS(VSIn i) { VSOut o; o.hpos = float4(i.pos, 1.0); o.uv = i.tex; return o; }\n"
#define TECH                                                                                       \
    "technique T { pass P { VertexProgram = compile glslv VS(); "                                  \
    "FragmentProgram = compile glslf PS(); } }\n"
// PS's body (from line 5 of the text), between the counter's declaration and its output.
#define PS(body)                                                                                   \
    PASS_VS "float4 PS(VSOut i) : COLOR {\n  float n = 0; float v = i.uv.x;\n" body                \
            "\n  return float4(n, v, 0, 1); }\n" TECH

// The noise header as user-shader nodes include it, with the samplers it reads.
#define NOISE_PREFIX                                                                               \
    "sampler1D gPermutation1dSampler;\nsampler2D gPermutation2dSampler;\n"                         \
    "#include \"shader.cgh\"\n"

// A loop of at most a million iterations that ends at `steps`: each iteration does some
// ten operations.
#define CALLED_SUM                                                                                 \
    "float Sum(float x, int steps) {\n"                                                            \
    "  for (int k = 0; k < 1000000; k++) { if (k >= steps) break; x = x + 1 + 0 * sin(x); }\n"     \
    "  return x; }\n"

// A ray march of `steps` steps through the noise header's fbm of `octaves` octaves (clouds).
std::string MarchThroughFbm(int steps, int octaves)
{
    return NOISE_PREFIX PASS_VS "float4 PS(VSOut i) : COLOR { float n = 0; float t = 0;\n"
                                "  float3 rd = normalize(float3(i.uv * 2 - 1, 1.5));\n"
                                "  for (int k = 0; k < " +
           std::to_string(steps) +
           "; k++) {\n"
           "    float3 p = rd * t;\n"
           "    float d = length(p - float3(0, 0, 5)) - 1 + 0.3 * _fbm(p, " +
           std::to_string(octaves) +
           ");\n"
           "    t += max(d, 0.01) * 0.1; n += 1; }\n"
           "  return float4(n, t, 0, 1); }\n" TECH;
}

struct LoopCase {
    const char* name;
    std::string effect;
    float count; // what n reads: the innermost statements' iterations
};

// Ordinary loops, among them the ray marches and noise sums authors write: each runs
// every iteration.
const LoopCase kExact[] = {
    {"NestedConstantLoops", PS("for (int x = 0; x < 4; x++) for (int y = 0; y < 4; y++) n += 1;"),
     16},
    {"UnrolledNestedLoops",
     PS("[unroll] for (int x = 0; x < 8; x++) [unroll] for (int y = 0; y < 8; y++) n += 1;"), 64},
    {"LoopAttribute", PS("[loop] for (int k = 0; k < 100; ++k) n += 1;"), 100},
    {"CountingDown", PS("for (int k = 99; k >= 0; k -= 3) n += 1;"), 34},
    {"FloatCounter", PS("for (float t = 0.0; t < 2.0; t += 0.25) n += 1;"), 8},
    {"ConstantOnTheLeft", PS("for (uint k = 0; 12 > k; k++) n += 1;"), 12},
    {"WhileLoop", PS("int k = 0; while (k < 50) { n += 1; k++; }"), 50},
    {"DoWhileLoop", PS("int k = 0; do { n += 1; } while (++k < 7);"), 7},
    {"CountersReadByAConstructorAndABuiltIn",
     PS("for (float x = -1; x <= 1; x += 1) for (float y = -1; y <= 1; y += 1) {\n"
        "    float2 o = float2(x, y); n += 1 + 0 * max(x, o.y); }"),
     9},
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
    {"RayMarchOfABoxATorusAndASphere",
     PASS_VS "float Box(float3 p, float3 b) { float3 q = abs(p) - b;\n"
             "  return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0); }\n"
             "float Torus(float3 p, float2 t) { float2 q = float2(length(p.xz) - t.x, p.y);\n"
             "  return length(q) - t.y; }\n"
             "float Scene(float3 p) {\n"
             "  float d = Box(p - float3(-1.5, 0, 6), float3(0.5, 0.5, 0.5));\n"
             "  d = min(d, Torus(p - float3(0, 0, 6), float2(0.8, 0.2)));\n"
             "  return min(d, length(p - float3(1.5, 0, 6)) - 0.6); }\n"
             "float4 PS(VSOut i) : COLOR { float n = 0; float t = 0;\n"
             "  float3 rd = normalize(float3(i.uv * 2 - 1, 1.5));\n"
             "  for (int k = 0; k < 200; k++) {\n"
             "    float d = Scene(rd * t);\n"
             "    t += max(d, 0.001) * 0.05; n += 1; }\n"
             "  return float4(n, t, 0, 1); }\n" TECH,
     200},
    {"VoronoiOfTheNoiseHeader",
     NOISE_PREFIX PASS_VS "float4 PS(VSOut i) : COLOR { float n = 0;\n"
                          "  float2 d = _voronoi(i.uv * 4);\n"
                          "  for (int k = 0; k < 3; k++) n += 1;\n"
                          "  return float4(n, d, 1); }\n" TECH,
     3},
    // The calls in a loop of their own: written out, sixteen inlined sums take Mesa's
    // compiler minutes.
    {"SixteenFbmCallsThenALoop",
     NOISE_PREFIX PASS_VS
     "float4 PS(VSOut i) : COLOR { float n = 0; float3 p = float3(i.uv, 0.5); float s = 0;\n"
     "  for (int c = 1; c <= 16; c++) s += _fbm(p * c, 4);\n"
     "  for (int k = 0; k < 16; k++) n += 1;\n"
     "  return float4(n, s, 0, 1); }\n" TECH,
     16},
    // Loops that end at a break on a constant where they run are counted for the
    // iterations they make there: each of these would be over the bound at its loop's
    // whole count.
    {"BreakAtALiteral",
     PS("for (int k = 0; k < 1000000; k++) { if (k >= 40) break; v = sin(v + k); n += 1; }"), 40},
    {"MarchOf200StepsThroughFbmOf4Octaves", MarchThroughFbm(200, 4), 200},
    {"MarchOf100StepsThroughTurbulenceOf6Octaves",
     NOISE_PREFIX PASS_VS "float4 PS(VSOut i) : COLOR { float n = 0; float t = 0;\n"
                          "  float3 rd = normalize(float3(i.uv * 2 - 1, 1.5));\n"
                          "  for (int k = 0; k < 100; k++) {\n"
                          "    float d = length(rd * t - float3(0, 0, 5)) - 1;\n"
                          "    t += max(d + 0.3 * _turbulence(rd * t, 6), 0.01) * 0.1; n += 1; }\n"
                          "  return float4(n, t, 0, 1); }\n" TECH,
     100},
    // An author's function called with a literal, directly and through another function.
    {"OwnFunctionCalledWithALiteral",
     PASS_VS CALLED_SUM "float Twice(float x, int steps) { return Sum(Sum(x, steps), steps); }\n"
                        "float4 PS(VSOut i) : COLOR { float n = 0;\n"
                        "  for (int k = 0; k < 100; k++) n = Sum(n, 30) + Twice(0, 5) * 0;\n"
                        "  return float4(n, 0, 0, 1); }\n" TECH,
     3000},
};

// Programs whose constant loops do more than the bound: refused, naming the loop's line.
struct RefusedCase {
    const char* name;
    std::string effect;
    const char* line; // the start of the listing's error line
};

const RefusedCase kRefused[] = {
    {"BillionIterations", PS("for (int k = 0; k < 1000000000; k++) { v = sin(v + k); n += 1; }"),
     "ERROR: effect:6: 'loop' : runs 1000000000 times: the program would do"},
    {"CountingDownFromTheTop", PS("for (uint k = 4294967295; k >= 1000; k -= 2) n += 1;"),
     "ERROR: effect:6: 'loop' : runs 2147483148 times: the program would do"},
    // An int counter that would pass its type's end wraps: the loop may never end.
    {"CounterThatWraps", PS("for (int k = 0; k <= 2147483647; k++) n += 1;"),
     "ERROR: effect:6: 'loop' : runs more than 1048576 times: the program would do"},
    {"NestedUnrolledLoopsOfHundredThousand",
     PS("[unroll] for (int x = 0; x < 100000; x++)\n"
        "  [unroll] for (int y = 0; y < 100000; y++) { v = sin(v + y); n += 1; }"),
     "ERROR: effect:6: 'loop' : runs 100000 times: the program would do"},
    {"ThreeNestedLoopsOfAThousand",
     PS("for (int x = 0; x < 1000; x++) for (int y = 0; y < 1000; y++)\n"
        "  for (int z = 0; z < 1000; z++) n += 1;"),
     "ERROR: effect:6: 'loop' : runs 1000 times: the program would do"},
    {"FunctionLoopsCalledFromLoops",
     PASS_VS "float Inner(float n) { for (int k = 0; k < 100000; k++) n += 1; return n; }\n"
             "float4 PS(VSOut i) : COLOR { float n = 0;\n"
             "  for (int k = 0; k < 100000; k++) n = Inner(n);\n"
             "  return float4(n, 0, 0, 1); }\n" TECH,
     "ERROR: effect:6: 'loop' : runs 100000 times: the program would do"},
    // A float counter that stops growing at 2^24 never reaches its end.
    {"FloatCounterThatStopsGrowing", PS("for (float t = 0.0; t < 1e9; t += 1.0) n += 1;"),
     "ERROR: effect:6: 'loop' : runs more than 1048576 times"},
    // Breaks at constants count the iterations that run, and those are over the bound.
    {"MarchOf1000StepsThroughFbmOf4Octaves", MarchThroughFbm(1000, 4),
     "ERROR: effect:9: 'loop' : runs 1000 times: the program would do"},
    {"MarchOf200StepsThroughFbmOf16Octaves", MarchThroughFbm(200, 16),
     "ERROR: effect:9: 'loop' : runs 200 times: the program would do"},
    // Where the break's limit is not a constant, the loop counts its whole count.
    {"BreakAtAValueOfThePixel",
     PASS_VS CALLED_SUM "float4 PS(VSOut i) : COLOR { float n = 0;\n"
                        "  n = Sum(n, int(i.uv.x * 30));\n"
                        "  return float4(n, 0, 0, 1); }\n" TECH,
     "ERROR: effect:5: 'loop' : runs 1000000 times: the program would do"},
    {"BreakAtAParameterTheFunctionChanges",
     PASS_VS
     "float Sum(float x, int steps) { steps = steps * 1000;\n"
     "  for (int k = 0; k < 1000000; k++) { if (k >= steps) break; x = x + 1 + 0 * sin(x); }\n"
     "  return x; }\n"
     "float4 PS(VSOut i) : COLOR { float n = 0;\n"
     "  n = Sum(n, 30);\n"
     "  return float4(n, 0, 0, 1); }\n" TECH,
     "ERROR: effect:5: 'loop' : runs 1000000 times: the program would do"},
    // A break on anything but the counter ends the loop where the analysis cannot know:
    // its whole count (on the counter, `k > 0.5` would end it at its second iteration,
    // within the bound).
    {"BreakOnAnotherVariable",
     PASS_VS CALLED_SUM "float4 PS(VSOut i) : COLOR { float n = 0; float acc = 0;\n"
                        "  for (int k = 0; k < 16; ++k) {\n"
                        "    acc += Sum(acc, 10000); n += 1; if (acc > 0.5) break; }\n"
                        "  return float4(n, acc, 0, 1); }\n" TECH,
     "ERROR: effect:8: 'loop' : runs 16 times: the program would do"},
    // The iteration that breaks is charged whole: it did its work before the break.
    {"BreakAfterTheWorkOfItsIteration",
     PASS_VS CALLED_SUM "float Octaves(float x, int m) { float acc = 0;\n"
                        "  for (int k = 0; k < 16; ++k) {\n"
                        "    acc += Sum(x, 1000); if (k >= m) break; }\n"
                        "  return acc; }\n"
                        "float4 PS(VSOut i) : COLOR { float n = 0;\n"
                        "  for (int k = 0; k < 200; k++) n += Octaves(n, 0);\n"
                        "  return float4(n, 0, 0, 1); }\n" TECH,
     "ERROR: effect:12: 'loop' : runs 200 times: the program would do"},
    // A loop in a function called with several constants is named with its dearest call.
    {"FunctionLoopCalledWithSeveralConstants",
     PASS_VS CALLED_SUM "float4 PS(VSOut i) : COLOR { float n = 0;\n"
                        "  n = Sum(n, 30) + Sum(n, 200000) + Sum(n, 50);\n"
                        "  return float4(n, 0, 0, 1); }\n" TECH,
     "ERROR: effect:5: 'loop' : runs 200001 times: the program would do"},
    // A continue in front of the break may skip it: here k == 7 never reaches it.
    {"BreakBehindAContinue",
     PS("for (int k = 0; k < 1000000; k++) {\n"
        "  if (k % 2 == 1) continue; if (k == 7) break; v = sin(v + k); n += 1; }"),
     "ERROR: effect:6: 'loop' : runs 1000000 times: the program would do"},
};

// Loops without a constant trip count: charged per iteration, cut at the bound. Each
// iteration does some twenty operations, so that the bound cuts the loop well before
// llvmpipe's own limit of 65535 iterations would.
#define WORK                                                                                       \
    " v = v * 1.5 + 0.25; v = v * 1.5 + 0.25; v = v * 1.5 + 0.25;"                                 \
    " v = v * 1.5 + 0.25; v = v * 1.5 + 0.25; v = v * 1.5 + 0.25;"
const LoopCase kUncounted[] = {
    {"EndlessWhile", PS("while (true) { n += 1;" WORK " }"), 0},
    {"EndlessDo", PS("do { n += 1;" WORK " } while (n > -1);"), 0},
    {"EndlessFor", PS("for (;;) { n += 1;" WORK " }"), 0},
    {"CounterWrittenInTheBody", PS("for (int k = 0; k < 10; k++) { n += 1; k = 0;" WORK " }"), 0},
    {"CounterPassedOut",
     PASS_VS "void Reset(out int k) { k = 0; }\n"
             "float4 PS(VSOut i) : COLOR { float n = 0; float v = 0;\n"
             "  for (int k = 0; k < 10; k++) { n += 1; Reset(k);" WORK " }\n"
             "  return float4(n, v, 0, 1); }\n" TECH,
     0},
    {"CounterPassedInOut",
     PASS_VS "void Back(inout int k) { k -= 1; }\n"
             "float4 PS(VSOut i) : COLOR { float n = 0; float v = 0;\n"
             "  for (int k = 0; k < 10; k++) { n += 1; Back(k);" WORK " }\n"
             "  return float4(n, v, 0, 1); }\n" TECH,
     0},
    // The counter set again in the statement that declares it: what stands in front of
    // the loop is no start.
    {"CounterSetAgainAfterItsStart",
     PS("for (int k = 0, m = (k = -2000000000); k < 10; k++) { n += 1;" WORK " }"), 0},
    {"ParameterCount",
     "int gCount = 2000000000;\n" PS("for (int k = 0; k < gCount; k++) { n += 1;" WORK " }"), 0},
};

class LoopBudgetTest : public CgFixture {
protected:
    void SetUp() override
    {
        CgFixture::SetUp();
        if (HasFatalFailure())
            return;
        cgSetCompilerIncludeFile(m_Context, "shader.cgh",
                                 (std::string(GLIMRA_SOURCE_DIR) + "/nodedata/shader.cgh").c_str());
    }

    // n at the centre, or -1 when the effect does not compile. Only the centre pixel is
    // drawn: a loop cut at the bound runs a million operations a pixel.
    float DrawCount(const std::string& text, std::string* listing = nullptr)
    {
        CGeffect e = Create(text);
        if (listing != nullptr)
            *listing = cgGetLastListing(m_Context) ? cgGetLastListing(m_Context) : "";
        if (e == nullptr)
            return -1;
        GlTestContext::BeginFrame();
        glEnable(GL_SCISSOR_TEST);
        glScissor(GlTestContext::kSize / 2, GlTestContext::kSize / 2, 1, 1);
        DrawTechnique(e);
        glDisable(GL_SCISSOR_TEST);
        cgDestroyEffect(e);
        EXPECT_TRUE(m_Errors.empty());
        return Centre()[0];
    }

    static int CountNotes(const std::string& listing)
    {
        int notes = 0;
        for (size_t at = listing.find(kUncountedLoopNote); at != std::string::npos;
             at = listing.find(kUncountedLoopNote, at + 1))
            ++notes;
        return notes;
    }
};

// The counted loops of the table carry no charge either: no note for any of their loops
// (checked on the same compile as the draw, each case's compile being most of its time).
TEST_F(LoopBudgetTest, ConstantLoopsWithinTheBoundRunExactlyAsWritten)
{
    for (const LoopCase& c : kExact) {
        std::string listing;
        EXPECT_EQ(DrawCount(c.effect, &listing), c.count) << c.name << "\n" << listing;
        const std::string name = c.name;
        if (name != "WhileLoop" && name != "DoWhileLoop" && name != "CountFromAParameter") {
            EXPECT_EQ(CountNotes(listing), 0) << c.name << "\n" << listing;
        }
    }
}

TEST_F(LoopBudgetTest, ProgramsOverTheBoundDoNotCompileAndNameTheLoop)
{
    for (const RefusedCase& c : kRefused) {
        EXPECT_EQ(cgCreateEffect(m_Context, c.effect.c_str(), nullptr), nullptr) << c.name;
        const char* listing = cgGetLastListing(m_Context);
        ASSERT_NE(listing, nullptr) << c.name;
        EXPECT_NE(std::string(listing).find(c.line), std::string::npos) << c.name << "\n"
                                                                        << listing;
        EXPECT_NE(std::string(listing).find("per pixel, over the bound of 1048576"),
                  std::string::npos)
            << c.name << "\n"
            << listing;
        m_Errors.clear();
    }
}

TEST_F(LoopBudgetTest, UncountedLoopsAreListedAndStopAtTheBound)
{
    for (const LoopCase& c : kUncounted) {
        std::string listing;
        const float n = DrawCount(c.effect, &listing);
        // An iteration costs some twenty operations of the bound; a loop that ran on
        // would stop only at llvmpipe's own 65535 iterations.
        EXPECT_GT(n, float(kProgramWorkBound) / 40) << c.name;
        EXPECT_LT(n, float(kProgramWorkBound) / 18) << c.name;
        EXPECT_EQ(CountNotes(listing), 1) << c.name << "\n" << listing;
        EXPECT_TRUE(std::regex_search(
            listing, std::regex("WARNING: effect:[67]: 'loop' : no constant trip count")))
            << c.name << "\n"
            << listing;
    }
}

// An iteration is charged with its own work: a body ten times as costly runs about a
// tenth of the iterations before the bound.
TEST_F(LoopBudgetTest, UncountedIterationsAreChargedTheirWork)
{
    const float light = DrawCount(PS("while (true) { n += 1;" WORK " }"));
    const float heavy = DrawCount(
        PS("while (true) { n += 1;" WORK WORK WORK WORK WORK WORK WORK WORK WORK WORK " }"));
    ASSERT_GT(heavy, 0);
    EXPECT_GT(light / heavy, 5) << light << " " << heavy;
    EXPECT_LT(light / heavy, 20) << light << " " << heavy;
}

// Uncounted loops share what the counted work leaves of the bound: beside a counted loop
// of about three quarters of it, a loop stops after about a quarter of the iterations it
// makes alone. (llvmpipe's own limit of 65535 iterations counts the loops of a program
// together: the two stay under it.)
TEST_F(LoopBudgetTest, UncountedLoopsShareWhatTheCountedWorkLeaves)
{
    const float alone = DrawCount(PS("while (true) { n += 1;" WORK " }"));
    const float beside = DrawCount(PS("for (int k = 0; k < 20000; k++) {" WORK WORK " }\n"
                                      "  while (true) { n += 1;" WORK " }"));
    ASSERT_GT(beside, 0);
    EXPECT_GT(alone / beside, 2.5) << alone << " " << beside;
    EXPECT_LT(alone / beside, 6) << alone << " " << beside;
}

// A call counts its callee's work, loops in it multiplied: 30 calls of a function that
// loops 2000 times fit the bound, 200 do not.
TEST_F(LoopBudgetTest, CallsCountTheirCalleesWork)
{
    const auto text = [](int calls) {
        return PASS_VS "float Inner(float n) { for (int k = 0; k < 2000; k++) n += 1; return n; }\n"
                       "float4 PS(VSOut i) : COLOR { float n = 0;\n"
                       "  for (int k = 0; k < " +
               std::to_string(calls) +
               "; k++) n = Inner(n);\n"
               "  return float4(n, 0, 0, 1); }\n" TECH;
    };
    EXPECT_EQ(DrawCount(text(30)), 60000);
    EXPECT_EQ(cgCreateEffect(m_Context, text(200).c_str(), nullptr), nullptr);
    const std::string listing = cgGetLastListing(m_Context);
    EXPECT_NE(listing.find("ERROR: effect:6: 'loop' : runs 200 times"), std::string::npos)
        << listing;
}

// A loop that calls a function reaching itself: the linker's error, and the helper
// stays well for the next program.
TEST_F(LoopBudgetTest, RecursionInALoopFailsWithTheLinkersError)
{
    const std::string text =
        "float Up(float x);\n"
        "float Down(float x) { if (x <= 0) return 0; return Up(x - 1); }\n"
        "float Up(float x) { return Down(x) + 1; }\n"
        "struct VSIn { float3 pos : ATTR0; float2 tex : ATTR8; };\n"
        "struct VSOut { float4 hpos : POSITION; float2 uv : TEXCOORD0; };\n"
        "VSOut VS(VSIn i) { VSOut o; o.hpos = float4(i.pos, 1.0); o.uv = i.tex;\n"
        "  for (int k = 0; k < 4; k++) o.uv.x += Up(i.tex.x);\n"
        "  return o; }\n"
        "float4 PS(VSOut i) : COLOR { return float4(i.uv, 0, 1); }\n" TECH;
    EXPECT_EQ(cgCreateEffect(m_Context, text.c_str(), nullptr), nullptr);
    const std::string listing = cgGetLastListing(m_Context);
    EXPECT_EQ(listing.find("the shader compiler failed"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ERROR: Linking vertex stage: Recursion detected"), std::string::npos)
        << listing;
    m_Errors.clear();
    EXPECT_EQ(DrawCount(kExact[0].effect), kExact[0].count);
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
