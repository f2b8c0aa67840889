// Broken and hostile effect text: a clear message through the error handler and
// the listing, a null effect, and never a crash or a hang. Dead handles as well.
#include "tests/platform/fx/cg_test_support.h"

#include "platform/fx/shader_compiler.h"
#include "util/workclock.h"

#include <random>

namespace glimra::test {
namespace {

const char kVs[] =
    "struct VSIn { float3 pos : ATTR0; };\n"
    "struct VSOut { float4 hpos : POSITION; };\n"
    "VSOut VS(VSIn i) { VSOut o; o.hpos = float4(i.pos, 1.0); return o; }\n"; // lines 1-3
// Compiles a fragment entry named PS, so each case either defines PS or fails on purpose without
// it.
const char kTech[] = "technique T { pass P { VertexProgram = compile glslv VS(); "
                     "FragmentProgram = compile glslf PS(); } }\n";

// listingHas is a substring that must appear in the listing of the one error the case reports.
struct ErrorCase {
    const char* name;
    std::string text;
    const char* listingHas;
};

// Built as std::string values because most texts join kVs, a shader and a technique. Some, such as
// the redefinition and non-sampler cases, hold no technique at all and must still fail with their
// own message.
std::vector<ErrorCase> ErrorCases()
{
    const std::string vs = kVs;
    return {
        {"SyntaxErrorNamesItsLine",
         vs + "float4 PS() : COLOR {\n  return float4(1, 1, 1, 1)\n}\n" + kTech, "effect:6"},
        {"UnknownIdentifier", vs + "float4 PS() : COLOR { return undefinedThing; }\n" + kTech,
         "undefinedThing"},
        {"MissingEntryPoint", vs + "float4 Other() : COLOR { return 1; }\n" + kTech,
         "entry point 'PS' not found"},
        {"UnknownState",
         vs + "float4 PS() : COLOR { return 1; }\n"
              "technique T { pass P { NoSuchState = 3; VertexProgram = compile glslv VS(); } }\n",
         "unknown state 'NoSuchState'"},
        {"BadStateValue",
         vs + "float4 PS() : COLOR { return 1; }\n"
              "technique T { pass P { BlendFunc = int2(One, Sideways); } }\n",
         "bad value for state 'BlendFunc'"},
        {"UnknownSamplerState",
         "sampler2D s = sampler_state { Colour = Red; };\n" + vs +
             "float4 PS() : COLOR { return tex2D(s, float2(0, 0)); }\n" + kTech,
         "unknown sampler state 'Colour'"},
        {"SamplerStateOnANonSampler", "float4 c = sampler_state { MinFilter = Linear; };\n",
         "which is no sampler"},
        {"UnknownProfile",
         vs + "float4 PS() : COLOR { return 1; }\n"
              "technique T { pass P { VertexProgram = compile nosuchprofile VS(); } }\n",
         "unknown profile 'nosuchprofile'"},
        {"UnterminatedComment", vs + "/* never closed\n" + kTech, "unterminated comment"},
        {"UnclosedTechnique", vs + "technique T { pass P { ", "expected"},
        {"MissingInclude", "#include \"nowhere.cgh\"\n" + vs, "cannot open include"},
        {"VertexInputWithoutAttributeSemantic",
         "float4 VS(float4 p : SOMETHING) : POSITION { return p; }\n"
         "float4 PS() : COLOR { return 1; }\n" +
             std::string(kTech),
         "no known attribute semantic"},
        {"WrongNumberOfCompileArguments",
         vs + "float4 PS(uniform float k) : COLOR { return k; }\n"
              "technique T { pass P { VertexProgram = compile glslv VS();\n"
              "  FragmentProgram = compile glslf PS(1, 2); } }\n",
         "'PS' has 1 uniform parameters, 2 compile arguments given"},
        {"RedefinedParameter", "float a;\nfloat a;\n", "redefinition of 'a'"},
        // The shader compiler itself crashes on this one; the effect only fails.
        {"UniformParameterNamedLikeAGlobal",
         "float4 k = float4(1, 2, 3, 4);\n" + vs +
             "float4 PS(uniform float k) : COLOR { return k; }\n" + kTech,
         "(fragment program)\nERROR: the shader compiler failed on this program (stopped by "
         "signal 11)"},
    };
}

class CgErrorTest : public CgFixture, public ::testing::WithParamInterface<ErrorCase> {};

// The failed create must return null and report exactly one CG_COMPILER_ERROR. Its listing must
// hold the case's substring, and the same code must stay readable through cgGetError.
TEST_P(CgErrorTest, ReportsThroughHandlerAndListing)
{
    const ErrorCase& c = GetParam();
    EXPECT_EQ(cgCreateEffect(m_Context, c.text.c_str(), nullptr), nullptr);
    // Exactly one: a cascade of follow-on errors fails the case, and this check makes m_Errors[0]
    // valid below.
    ASSERT_EQ(m_Errors.size(), 1u);
    EXPECT_EQ(m_Errors[0].error, CG_COMPILER_ERROR);
    EXPECT_NE(m_Errors[0].listing.find(c.listingHas), std::string::npos) << "listing:\n"
                                                                         << m_Errors[0].listing;
    EXPECT_EQ(cgGetError(), CG_COMPILER_ERROR);
    EXPECT_STREQ(cgGetErrorString(CG_COMPILER_ERROR), "The compile returned an error.");
}

INSTANTIATE_TEST_SUITE_P(Broken, CgErrorTest, ::testing::ValuesIn(ErrorCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every text must give a null effect and at least one reported error. Finishing at all is the
// check against crashes and hangs.
TEST_F(CgFixture, HostileTextFailsCleanly)
{
    std::vector<std::string> texts;
    // 200000 unclosed braces test nesting depth in the parser.
    texts.push_back(std::string(200000, '{'));
    // 100000 nested parentheses sit inside an otherwise valid program.
    texts.push_back(std::string(kVs) + "float4 PS() : COLOR { return " + std::string(100000, '(') +
                    "1" + std::string(100000, ')') + "; }\n" + kTech);
    std::string techniques;
    // 20000 technique keywords with no names or bodies.
    for (int i = 0; i < 20000; ++i)
        techniques += "technique ";
    texts.push_back(techniques);
    // 999999999 float4 elements would be about 16 GB at 16 bytes each.
    texts.push_back("float4 a[999999999];");
    // Prefix operators in a row: one recursion each in the shader compiler.
    texts.push_back(std::string(kVs) + "float4 PS() : COLOR { return " + std::string(100000, '!') +
                    "1; }\n" + kTech);
    // The minuses are separated by spaces so they stay 100000 unary operators instead of pairing
    // into decrements.
    std::string minuses;
    for (int i = 0; i < 100000; ++i)
        minuses += "- ";
    texts.push_back(std::string(kVs) + "float4 PS() : COLOR { return " + minuses + "1; }\n" +
                    kTech);
    texts.push_back("sampler2D s = sampler_state { MinFilter = ");
    // 9u << 20 is 9437184 bytes of spaces.
    texts.push_back(std::string(9u << 20, ' ')); // larger than any effect may be
    texts.push_back(std::string("float4 x = \"unterminated;\n"));
    texts.push_back(std::string("technique T { pass P { VertexProgram = compile glslv VS(1, 2, "));
    // Each A_i expands to two copies of A_(i-1), so A40 would expand to 2^40 copies of x, about
    // 1.1e12.
    std::string bomb = "#define A0 x\n";
    for (int i = 1; i <= 40; ++i)
        bomb += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                std::to_string(i - 1) + "\n";
    texts.push_back(bomb + kVs + "float4 PS() : COLOR { A40; return 1; }\n" + kTech);
    // The same doubling through function-like macros: F0 gives two copies of its argument, so
    // F40(x) would give 2^41 copies.
    std::string fbomb = "#define F0(a) a a\n";
    for (int i = 1; i <= 40; ++i)
        fbomb += "#define F" + std::to_string(i) + "(a) F" + std::to_string(i - 1) + "(a) F" +
                 std::to_string(i - 1) + "(a)\n";
    texts.push_back(fbomb + kVs + "float4 PS() : COLOR { F40(x); return 1; }\n" + kTech);
    // 41 nested F0 calls, each doubling its already expanded argument, so the line would grow to
    // 2^41 copies of x.
    std::string nested = "F0(x)";
    for (int i = 0; i < 40; ++i)
        nested = "F0(" + nested + ")";
    texts.push_back("#define F0(a) a a\n" + std::string(kVs) + "float4 PS() : COLOR { " + nested +
                    "; return 1; }\n" + kTech);
    // A fixed seed gives the same 20 texts of 4096 random bytes on every run. A zero byte ends a
    // text early, since only c_str() reaches cgCreateEffect.
    std::mt19937 rng(12345);
    for (int n = 0; n < 20; ++n) {
        std::string junk(4096, ' ');
        for (char& ch : junk)
            ch = static_cast<char>(rng() & 0xFF);
        texts.push_back(junk);
    }
    for (const std::string& t : texts) {
        // Cleared for each text, so the non-empty check below belongs to that text alone.
        m_Errors.clear();
        CGeffect e = cgCreateEffect(m_Context, t.c_str(), nullptr);
        // The first 60 characters identify which text failed.
        EXPECT_EQ(e, nullptr) << t.substr(0, 60);
        EXPECT_FALSE(m_Errors.empty());
    }
}

TEST_F(CgFixture, IncludeLoopsAreReadOnceAndCompile)
{
    // a includes b includes a: each file is read once, by the effect parser and by the
    // shader compiler alike, so the loop ends and the effect builds.
    cgSetCompilerIncludeString(m_Context, "a.cgh",
                               "#include \"b.cgh\"\nfloat4 FromA() { return FromB() * 0.5; }\n");
    cgSetCompilerIncludeString(
        m_Context, "b.cgh", "#include \"a.cgh\"\nfloat4 FromB() { return float4(1, 1, 1, 1); }\n");
    // The main text includes both files, so the second include, of a file already read through the
    // loop, must also be skipped for the effect to build.
    const std::string text = std::string("#include \"a.cgh\"\n#include \"b.cgh\"\n") + kVs +
                             "float4 PS() : COLOR { return FromA() + FromB(); }\n" + kTech;
    CGeffect e = Create(text);
    // On failure the first listing is shown.
    EXPECT_NE(e, nullptr) << (m_Errors.empty() ? "" : m_Errors[0].listing);
    if (e)
        cgDestroyEffect(e);
}

// Handles taken before cgDestroyEffect become dead. Each later call on a dead or null handle must
// report one invalid-handle error and do nothing else.
TEST_F(CgFixture, DeadAndNullHandlesReportAndDoNothing)
{
    CGeffect e = Create(std::string("float4 color;\n") + kVs +
                        "float4 PS() : COLOR { return color; }\n" + kTech);
    ASSERT_NE(e, nullptr);
    CGparameter color = cgGetNamedEffectParameter(e, "color");
    CGpass pass = cgGetFirstPass(cgGetFirstTechnique(e));
    cgDestroyEffect(e);
    // Clearing here leaves only the errors of the seven calls below, in call order.
    m_Errors.clear();
    cgSetParameter4f(color, 1, 2, 3, 4);
    cgSetPassState(pass);
    cgSetParameter1f(nullptr, 1.0f);
    cgSetMatrixParameterfc(nullptr, nullptr);
    cgGLSetupSampler(nullptr, 7);
    // A second destroy of the same effect reports an effect-handle error.
    cgDestroyEffect(e);
    EXPECT_EQ(cgGetFirstTechnique(nullptr), nullptr);
    // One entry per call above, in order: the dead parameter, the dead pass, three null
    // parameters, the second destroy, and the null effect passed to cgGetFirstTechnique, which
    // also returns null.
    const CGerror expected[] = {CG_INVALID_PARAM_HANDLE_ERROR, CG_INVALID_PASS_HANDLE_ERROR,
                                CG_INVALID_PARAM_HANDLE_ERROR, CG_INVALID_PARAM_HANDLE_ERROR,
                                CG_INVALID_PARAM_HANDLE_ERROR, CG_INVALID_EFFECT_HANDLE_ERROR,
                                CG_INVALID_EFFECT_HANDLE_ERROR};
    ASSERT_EQ(m_Errors.size(), std::size(expected));
    for (size_t i = 0; i < m_Errors.size(); ++i)
        EXPECT_EQ(m_Errors[i].error, expected[i]) << i;
}

TEST_F(CgFixture, WrongKindOfParameterIsReported)
{
    CGeffect e = Create(std::string("float4 color;\nsampler2D s;\n") + kVs +
                        "float4 PS() : COLOR { return color + tex2D(s, float2(0, 0)); }\n" + kTech);
    ASSERT_NE(e, nullptr);
    // All zeros; the values never matter because the call must be refused.
    const float m[16] = {};
    cgSetMatrixParameterfr(cgGetNamedEffectParameter(e, "color"), m);
    cgGLSetupSampler(cgGetNamedEffectParameter(e, "color"), 1);
    cgSetParameter1f(cgGetNamedEffectParameter(e, "s"), 1.0f);
    // One error per misuse, in call order: a matrix set on a float4, a sampler setup on a float4
    // and a scalar set on a sampler.
    ASSERT_EQ(m_Errors.size(), 3u);
    EXPECT_EQ(m_Errors[0].error, CG_NOT_MATRIX_PARAM_ERROR);
    EXPECT_EQ(m_Errors[1].error, CG_NOT_SAMPLER_PARAM_ERROR);
    EXPECT_EQ(m_Errors[2].error, CG_INVALID_PARAMETER_ERROR);
}

// An effect whose only technique uses a Direct3D profile still builds without error, but the
// technique does not validate.
TEST_F(CgFixture, TechniqueWithoutProgramsForThisDriverDoesNotValidate)
{
    CGeffect e = Create(std::string(kVs) + "float4 PS() : COLOR { return 1; }\n"
                                           "technique Dx { pass P { PixelShader = compile "
                                           "ps_4_0 PS(); } }\n");
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(cgValidateTechnique(cgGetFirstTechnique(e)));
    EXPECT_TRUE(m_Errors.empty());
}

// Every effect made after an end request gives null (its first program is not compiled)
// without an error: the player logs no block for it, where a scene of hundreds of effects
// ended at its load logged one each. The context's end tells them all in one line of the
// shader compiler's log. An effect that fails for its own reason keeps its error.
TEST_F(CgFixture, EffectsStoppedByAnEndRequestAreToldInOneLine)
{
    // Static so the capture-free lambda can reach it, and cleared in case the test runs more than
    // once in a process.
    static std::vector<std::string> lines;
    lines.clear();
    platform::fx::SetShaderCompilerLog([](const std::string& line) { lines.push_back(line); });
    // The destructor runs on every exit from the test, ASSERT returns included, so the end request
    // and the log hook never reach later tests.
    const struct Restore {
        ~Restore()
        {
            WorkClock::ClearEndRequest();
            platform::fx::SetShaderCompilerLog(nullptr);
        }
    } restore;
    WorkClock::RequestEnd();
    // 200 effects with different constants, none compiled and none reported.
    for (int i = 0; i < 200; ++i) {
        const std::string text =
            kVs + ("float4 PS() : COLOR { return " + std::to_string(i) + "; }\n") + kTech;
        EXPECT_EQ(cgCreateEffect(m_Context, text.c_str(), nullptr), nullptr) << i;
    }
    EXPECT_TRUE(m_Errors.empty()) << m_Errors[0].listing;
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    // This text is cut off inside a pass, so it fails for its own reason and keeps its one
    // CG_COMPILER_ERROR despite the end request.
    EXPECT_EQ(
        cgCreateEffect(m_Context, (std::string(kVs) + "technique T { pass P { ").c_str(), nullptr),
        nullptr);
    ASSERT_EQ(m_Errors.size(), 1u);
    EXPECT_EQ(m_Errors[0].error, CG_COMPILER_ERROR);
    // Nothing is logged yet; the count is held until the context ends.
    EXPECT_EQ(lines, std::vector<std::string>());

    // Destroying the context emits the single line, which counts the 200 stopped effects and not
    // the one that failed on its own.
    cgDestroyContext(m_Context);
    m_Context = nullptr;
    EXPECT_EQ(lines, std::vector<std::string>{
                         "200 effect programs were not compiled: stopped by an end request"});
}

} // namespace
} // namespace glimra::test
