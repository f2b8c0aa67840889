// The time compiles may take: a text that keeps the compiler busy past its limit costs
// that limit once in a run, an end request ends the wait for the compiler, and the
// compiles of one step share an allowance after which the step's programs fail at once.
// The hostile text makes glslang's preprocessor expand a macro of 2^40 terms, which
// takes days and no memory to speak of.
#include "platform/fx/shader_compiler.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

namespace platform::fx {
namespace {

using namespace std::chrono_literals;

std::string StuckMacros(const std::string& tag)
{
    std::string text = "// " + tag + "\n#define M0 1\n";
    for (int k = 1; k < 40; ++k)
        text += "#define M" + std::to_string(k) + " (M" + std::to_string(k - 1) + "+M" +
                std::to_string(k - 1) + ")\n";
    return text + "#if M39 > 0\n#endif\n";
}

const char kProgram[] = "float4 PS(float4 p : SV_Position) : COLOR { return p * 0.5; }\n";

// The lines of a text that ran the helper to a limit of 300 ms, and of its later compiles.
const char kRanOut[] =
    "ERROR: the shader compiler failed on this program (ran longer than 300 ms)";
const char kRanOutBefore[] = "ERROR: the shader compiler ran longer than 300 ms on this program "
                             "before; it is not compiled again";

class CompileLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WorkClock::SetNowForTesting(nullptr); // no step under way
        WorkClock::ClearEndRequest();
        ForgetStuckProgramsForTesting();
    }
    void TearDown() override
    {
        SetCompileLimitsForTesting(DefaultCompileLimits());
        ForgetStuckProgramsForTesting();
        WorkClock::SetNowForTesting(nullptr);
        WorkClock::ClearEndRequest();
    }

    // Compiles `text` as a fragment program; the log's ERROR line, or "" when it compiled.
    static std::string Compile(const std::string& text, const IncludeLookup& includes = {})
    {
        std::vector<uint32_t> spirv;
        std::string log;
        if (CompileHlslToSpirv(STAGE_Fragment, text, "PS", includes, spirv, log))
            return "";
        const size_t error = log.find("ERROR: ");
        return error == std::string::npos ? log : log.substr(error, log.find('\n', error) - error);
    }
};

TEST_F(CompileLimitsTest, ATextThatRanOutFailsAtOnceForTheRestOfTheRun)
{
    SetCompileLimitsForTesting({300ms, 1000});
    const std::string stuck = StuckMacros("a") + kProgram;
    EXPECT_EQ(Compile(stuck), kRanOut);
    EXPECT_EQ(Compile(stuck), kRanOutBefore);
    EXPECT_EQ(Compile(stuck), kRanOutBefore);
    // Other texts compile as before.
    SetCompileLimitsForTesting(DefaultCompileLimits());
    EXPECT_EQ(Compile(kProgram), "");
    EXPECT_EQ(Compile(stuck), kRanOutBefore);
    // A new run forgets it.
    ForgetStuckProgramsForTesting();
    SetCompileLimitsForTesting({300ms, 1000});
    EXPECT_EQ(Compile(stuck), kRanOut);
}

// The end request arrives while the helper is at work: it asks for the include file,
// whose lookup asks the program to end, and then expands the macro.
TEST_F(CompileLimitsTest, AnEndRequestEndsTheWaitForTheCompiler)
{
    SetCompileLimitsForTesting(DefaultCompileLimits());
    const IncludeLookup endWhileCompiling = [](const std::string&, std::string& text) {
        WorkClock::RequestEnd();
        text = StuckMacros("b");
        return true;
    };
    EXPECT_EQ(Compile("#include \"stuck.h\"\n" + std::string(kProgram), endWhileCompiling),
              "ERROR: the shader compiler failed on this program (stopped by an end request)");
    // Stopped is not stuck.
    WorkClock::ClearEndRequest();
    EXPECT_EQ(Compile(kProgram), "");
    EXPECT_EQ(Compile("#include \"stuck.h\"\n" + std::string(kProgram), endWhileCompiling),
              "ERROR: the shader compiler failed on this program (stopped by an end request)");
}

// A step's compiles share its allowance. A text that the step's rest cut short is not
// remembered as stuck: it gets its whole limit in a later step.
TEST_F(CompileLimitsTest, AStepMeetsABoundedNumberOfStuckCompiles)
{
    SetCompileLimitsForTesting({300ms, 1});
    const std::string first = StuckMacros("c") + kProgram;
    const std::string second = StuckMacros("d") + kProgram;
    WorkClock::StartPass();
    EXPECT_EQ(Compile(first), kRanOut);
    const std::string spent = "ERROR: not compiled: 1 programs of this step (a scene's load) "
                              "ran the shader compiler to its limit";
    EXPECT_EQ(Compile(kProgram), spent);
    EXPECT_EQ(Compile(second), spent);

    WorkClock::StartPass();
    EXPECT_EQ(Compile(second), kRanOut);
    // A new step with the usual limits: ordinary programs compile, the stuck ones fail at
    // once and are not counted again.
    SetCompileLimitsForTesting(DefaultCompileLimits());
    WorkClock::StartPass();
    EXPECT_EQ(Compile(second), kRanOutBefore);
    EXPECT_EQ(Compile(first), kRanOutBefore);
    EXPECT_EQ(Compile(kProgram), "");
}

} // namespace
} // namespace platform::fx
