// The time compiles may take: a text that keeps the compiler busy past its limit costs
// that limit once in a run, an end request ends the wait for the compiler, the
// compiles of one step share an allowance after which the step's programs fail at once,
// and a compiler that does not start costs its start limit once in a run. What the
// compiler answers is checked before it is used: a malformed answer fails its program.
// The hostile text makes glslang's preprocessor expand a macro of 2^40 terms, which
// takes days and no memory to speak of; the compiler that does not start or answers
// garbage is the ChildWorker tests' helper (child_worker_helper.cpp) in its place.
#include "platform/fx/child_worker.h"
#include "platform/fx/compile_messages.h"
#include "platform/fx/shader_compiler.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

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

const char kOtherProgram[] = "float4 PS(float4 p : SV_Position) : COLOR { return p * 0.25; }\n";

// The lines of a text that ran the helper to a limit of 300 ms, and of its later compiles.
const char kRanOut[] = "ERROR: the shader compiler failed on this program (ran longer than 300 ms)";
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
        SetShaderCompilerForTesting("", {});
        SetCompileLimitsForTesting(DefaultCompileLimits());
        ForgetStuckProgramsForTesting();
        WorkClock::SetNowForTesting(nullptr);
        WorkClock::ClearEndRequest();
    }

    // Limits of `program` and `stuckPerStep` with the usual start limit.
    static CompileLimits Limits(std::chrono::milliseconds program, int stuckPerStep)
    {
        return {program, stuckPerStep, DefaultCompileLimits().start};
    }

    // Compiles `text` as a fragment program; the log's ERROR line, or "" when it compiled.
    static std::string Compile(const std::string& text, const IncludeLookup& includes = {})
    {
        std::string glsl;
        StageReflection reflection;
        std::string log;
        if (CompileToGlsl(STAGE_Fragment, text, "PS", includes, glsl, reflection, log))
            return "";
        const size_t error = log.find("ERROR: ");
        return error == std::string::npos ? log : log.substr(error, log.find('\n', error) - error);
    }
};

TEST_F(CompileLimitsTest, ATextThatRanOutFailsAtOnceForTheRestOfTheRun)
{
    SetCompileLimitsForTesting(Limits(300ms, 1000));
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
    SetCompileLimitsForTesting(Limits(300ms, 1000));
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
    SetCompileLimitsForTesting(Limits(300ms, 1));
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

// The compiler's stand-in (the ChildWorker tests' helper) and a folder of its own for
// the files it reads and writes.
class StandInCompilerTest : public CompileLimitsTest {
protected:
    void SetUp() override
    {
        CompileLimitsTest::SetUp();
        char name[] = "/tmp/glimra_compile_limits_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_Folder = name;
    }
    void TearDown() override
    {
        CompileLimitsTest::TearDown();
        if (!m_Folder.empty())
            std::filesystem::remove_all(m_Folder);
    }

    static std::string StandIn() { return FileBesideThisModule("glimra_test_child_worker"); }

    std::string m_Folder;
};

// A compiler that never says it is ready costs the start limit once in a run: it counts
// as a stuck compile of its step, and no compiler is started again, so every later
// program fails at once saying why. A new run tries once more.
TEST_F(StandInCompilerTest, ACompilerThatDoesNotStartIsStartedOnceInARun)
{
    const std::string startsFile = m_Folder + "/starts";
    const auto starts = [&startsFile] {
        std::ifstream file(startsFile);
        std::string pid;
        int count = 0;
        while (std::getline(file, pid))
            ++count;
        return count;
    };
    SetShaderCompilerForTesting(StandIn(), {"hang:" + startsFile});
    SetCompileLimitsForTesting({10s, 1, 300ms});
    const std::string tookLonger = "ERROR: the shader compiler failed on this program (took "
                                   "longer than 300 ms to start)";
    WorkClock::StartPass();
    EXPECT_EQ(Compile(kProgram), tookLonger);
    EXPECT_EQ(Compile(kOtherProgram),
              "ERROR: not compiled: 1 programs of this step (a scene's load) ran the shader "
              "compiler to its limit");

    const std::string notStarted = "ERROR: the shader compiler did not start (took longer than "
                                   "300 ms to start); no program is compiled in this run";
    WorkClock::StartPass();
    EXPECT_EQ(Compile(kProgram), notStarted);
    EXPECT_EQ(Compile(kOtherProgram), notStarted);
    WorkClock::SetNowForTesting(nullptr); // no step under way
    EXPECT_EQ(Compile(kProgram), notStarted);
    EXPECT_EQ(starts(), 1);

    ForgetStuckProgramsForTesting();
    EXPECT_EQ(Compile(kOtherProgram), tookLonger);
    EXPECT_EQ(Compile(kProgram), notStarted);
    EXPECT_EQ(starts(), 2);
}

// The compiler's answer as compile_messages.cpp writes it.
struct Answer {
    uint8_t compiled = 1;
    std::string log = "(fragment program)\nWARNING: effect:1: a warning\n";
    std::string glsl = "#version 330\nvoid main() {}\n";
    std::vector<std::pair<std::string, std::string>> uniforms = {{"gTint", "_fs.gTint"}};
    std::vector<std::pair<std::string, std::string>> samplers = {{"tex", "tex"}};
    std::vector<std::string> varyings = {"TEXCOORD0"};
    uint64_t uniformCount = ~uint64_t(0); // the count written; all of them when ~0
    uint64_t varyingCount = ~uint64_t(0);

    static void Size(std::string& out, uint64_t size)
    {
        out.append(reinterpret_cast<const char*>(&size), sizeof size);
    }
    static void Text(std::string& out, const std::string& text)
    {
        Size(out, text.size());
        out += text;
    }

    std::string Bytes() const
    {
        std::string out(1, char(compiled));
        out.reserve(1024 + log.size() + glsl.size());
        Text(out, log);
        Text(out, glsl);
        Size(out, uniformCount == ~uint64_t(0) ? uniforms.size() : uniformCount);
        for (const auto& [effectName, glName] : uniforms) {
            Text(out, effectName);
            Text(out, glName);
        }
        Size(out, samplers.size());
        for (const auto& [effectName, glName] : samplers) {
            Text(out, effectName);
            Text(out, glName);
        }
        Size(out, varyingCount == ~uint64_t(0) ? varyings.size() : varyingCount);
        for (const std::string& varying : varyings)
            Text(out, varying);
        return out;
    }
};

// A SPIR-V module: a valid header, then random instructions.
std::string RandomModule()
{
    std::mt19937 random(46);
    std::vector<uint32_t> words = {0x07230203, 0x00010000, 0x00080001, 64, 0};
    for (int i = 0; i < 256; ++i)
        words.push_back(uint32_t(random()));
    std::string bytes(words.size() * sizeof(uint32_t), '\0');
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Each answer fails its program with the compile-error line saying what is wrong with it,
// and the program goes on.
TEST_F(StandInCompilerTest, AMalformedAnswerFailsItsProgram)
{
    // In memory, named by this process's descriptor: one answer is over 32 MiB, which a
    // file in /tmp would write to the disk the machine's other programs share.
    const struct MemoryFile {
        int fd = memfd_create("answer", MFD_CLOEXEC);
        ~MemoryFile()
        {
            if (fd >= 0)
                close(fd);
        }
    } answerMemory;
    ASSERT_GE(answerMemory.fd, 0);
    const std::string answerFile =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(answerMemory.fd);
    SetShaderCompilerForTesting(StandIn(), {"answer:" + answerFile});
    const Answer sane;
    std::string garbage(4096, '\0');
    std::mt19937 random(1);
    for (char& c : garbage)
        c = char(random());
    Answer module;
    module.glsl = "#version 330\n" + RandomModule();
    Answer oldForm;
    std::string spirvAnswer = std::string(1, '\1');
    Answer::Text(spirvAnswer, sane.log);
    spirvAnswer += RandomModule();
    Answer noVersion;
    noVersion.glsl = "void main() {}\n";
    Answer oversized;
    // Built in place: every copy of a text this size is a fresh 32 MiB under the sanitizers.
    oversized.glsl.reserve(kMaxCompileText + 16);
    oversized.glsl = "#version 330\n";
    oversized.glsl.append(kMaxCompileText, ' ');
    Answer nulInLog;
    nulInLog.log += '\0';
    Answer neither;
    neither.compiled = 7;
    Answer longList;
    longList.uniformCount = uint64_t(1) << 60;
    Answer longVaryings;
    longVaryings.varyingCount = 3;
    Answer badName;
    badName.samplers[0].second = "tex\n";
    const std::string whole = sane.Bytes();

    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"nothing", "", "cut short"},
        {"random bytes", garbage, "cut short"},
        {"cut in its GLSL", whole.substr(0, 1 + 8 + sane.log.size() + 8 + 5), "cut short"},
        {"cut in its names", whole.substr(0, whole.size() - 3), "cut short"},
        {"bytes past its end", whole + "abc", "3 bytes past its end"},
        {"a SPIR-V module after the version", module.Bytes(), "GLSL that is not GLSL text"},
        {"a SPIR-V module for an answer", spirvAnswer, "cut short"},
        {"GLSL without its version", noVersion.Bytes(), "GLSL that is not GLSL text"},
        {"GLSL over the bound", oversized.Bytes(), "a text over 32 MiB"},
        {"a NUL in its log", nulInLog.Bytes(), "a log with a NUL byte"},
        {"neither compiled nor failed", neither.Bytes(), "neither compiled nor failed"},
        {"2^60 uniforms", longList.Bytes(), "a list longer than the answer"},
        {"3 varyings of 1", longVaryings.Bytes(), "a list longer than the answer"},
        {"a name with a line break", badName.Bytes(), "a name that is not one"},
    };
    for (const auto& c : cases) {
        std::ofstream(answerFile, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(Compile(kProgram),
                  std::string("ERROR: the shader compiler failed on this program (a malformed "
                              "answer: ") +
                      c.why + ")")
            << c.name;
    }

    // A sane answer is taken whole.
    std::ofstream(answerFile, std::ios::binary | std::ios::trunc) << whole;
    std::string glsl;
    StageReflection reflection;
    std::string log;
    ASSERT_TRUE(CompileToGlsl(STAGE_Fragment, kProgram, "PS", {}, glsl, reflection, log)) << log;
    EXPECT_EQ(glsl, sane.glsl);
    EXPECT_EQ(log, sane.log);
    ASSERT_EQ(reflection.uniforms.size(), 1u);
    EXPECT_EQ(reflection.uniforms[0].effectName, "gTint");
    EXPECT_EQ(reflection.uniforms[0].glName, "_fs.gTint");
    ASSERT_EQ(reflection.samplers.size(), 1u);
    EXPECT_EQ(reflection.samplers[0].glName, "tex");
    EXPECT_EQ(reflection.varyings, sane.varyings);
}

} // namespace
} // namespace platform::fx
