// The time compiles may take: a text that keeps the compiler busy past its limit costs
// that limit once in a run, an end request ends the wait for the compiler and the programs
// it stopped are told in one line, the compiles between two frames (before the first
// frame, every compile since the engine started) share a budget after which the programs
// fail at once until a frame was shown, and the programs it kept are not compiled again,
// a compiler that does not start costs its start limit once in a run, one that ends
// before it is ready is started again a bounded number of times (and lets its program
// compile again), and the compiler is started only from beside this program. What the
// compiler answers is checked before it is used: a malformed answer fails its program,
// and the messages kept are bounded.
// The hostile text makes glslang's preprocessor expand a macro of 2^40 terms, which
// takes days and no memory to speak of; the compiler that does not start or answers
// garbage is the ChildWorker tests' helper (child_worker_helper.cpp) in its place.
#include "platform/fx/child_worker.h"
#include "platform/fx/compile_messages.h"
#include "platform/fx/shader_compiler.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The put-off lines: of a program new to the compiler once the compiles since the last
// frame spent a budget, and of one put off before, asked again before a frame was shown.
std::string Spent(const std::string& budget)
{
    return "ERROR: not compiled before the next frame: the making of programs since the last "
           "frame (the shader compiler's time and this program's own work on them) has had its "
           "budget of " +
           budget + "; it is compiled after the next frame";
}
const std::string kSpent300 = Spent("300 ms");
const char kNotYet[] = "ERROR: not compiled yet: the compile budget was spent before it; it is "
                       "compiled after the next frame";

// The compiles between two frames share a budget, here one stuck compile, whatever the
// passes between them. A text put off is not remembered as stuck: it waits for a frame,
// then gets its whole limit. A text put off fails at once before the frame.
TEST_F(CompileLimitsTest, TheCompilesBetweenTwoFramesMeetABoundedNumberOfStuckCompiles)
{
    SetCompileLimitsForTesting(Limits(300ms, 1));
    const std::string first = StuckMacros("c") + kProgram;
    const std::string second = StuckMacros("d") + kProgram;
    WorkClock::StartPass();
    EXPECT_EQ(Compile(first), kRanOut);
    EXPECT_EQ(Compile(kProgram), kSpent300);
    EXPECT_EQ(Compile(second), kSpent300);

    // The draw's pass (or a device's restore) before the frame: the budget is still spent,
    // for a text new to the compiler too.
    WorkClock::StartPass();
    EXPECT_EQ(Compile(second), kNotYet);
    EXPECT_EQ(Compile(kProgram), kNotYet);
    EXPECT_EQ(Compile(StuckMacros("e") + kProgram), kSpent300);
    // The real compile's own time is no part of the verdict.
    SetCompileLimitsForTesting(DefaultCompileLimits());
    EXPECT_EQ(Compile(kOtherProgram), "");
    SetCompileLimitsForTesting(Limits(300ms, 1));

    FrameShown();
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

// The compiler's stand-in (the ChildWorker tests' helper), a folder of its own for the
// files it reads and writes, and the lines the compiles log.
class StandInCompilerTest : public CompileLimitsTest {
protected:
    void SetUp() override
    {
        CompileLimitsTest::SetUp();
        Logged().clear();
        SetShaderCompilerLog([](const std::string& line) { Logged().push_back(line); });
        char name[] = "/tmp/glimra_compile_limits_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_Folder = name;
    }
    void TearDown() override
    {
        CompileLimitsTest::TearDown();
        SetShaderCompilerLog(nullptr);
        if (!m_Folder.empty())
            std::filesystem::remove_all(m_Folder);
    }

    static std::string StandIn() { return FileBesideThisModule("glimra_test_child_worker"); }

    // The lines of a file the stand-in writes (a line for each request served, say).
    static long Lines(const std::string& file)
    {
        std::ifstream in(file);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
                          '\n');
    }

    // Gives the compiles a time limit past this test program's own (300 s), so that no
    // compile's time is part of the verdict. For the tests of what is done with answers of
    // 32 MiB: the stand-in reads such an answer from its file and sends it, and the caller
    // takes it in, all within the compile's limit, and that work is mostly fresh memory
    // (two seconds of a quiet machine here, 20 s and more beside sixteen busy processes,
    // against a limit of 60 s under the sanitizers and 10 s without). The limits
    // themselves are the tests above with the text that never ends.
    static void LimitPastTheTestsOwn()
    {
        SetCompileLimitsForTesting(Limits(std::chrono::minutes(30), 2));
    }

    static std::vector<std::string>& Logged()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    std::string m_Folder;
};

// A compiler that never says it is ready costs the start limit once in a run: it counts
// as a stuck compile of its step, and no compiler is started again, so every later
// program fails at once saying why. A new run tries once more. The starts are counted
// where they are made: a stand-in on a loaded machine may not yet have run a line of its
// own when its limit passes.
TEST_F(StandInCompilerTest, ACompilerThatDoesNotStartIsStartedOnceInARun)
{
    const int before = ChildWorker::Started();
    const auto starts = [before] { return ChildWorker::Started() - before; };
    SetShaderCompilerForTesting(StandIn(), {"hang"});
    SetCompileLimitsForTesting({10s, 1, 300ms});
    const std::string tookLonger = "ERROR: the shader compiler failed on this program (took "
                                   "longer than 300 ms to start)";
    WorkClock::StartPass();
    EXPECT_EQ(Compile(kProgram), tookLonger);
    EXPECT_EQ(Compile(kOtherProgram), Spent("10 s"));

    const std::string notStarted = "ERROR: the shader compiler did not start (took longer than "
                                   "300 ms to start); no program is compiled in this run";
    FrameShown();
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

// A file for the stand-in's answers in memory, named by this process's descriptor: an
// answer of 32 MiB in a file of /tmp would go to the disk the machine's other programs
// share.
struct AnswerMemory {
    int fd = memfd_create("answer", MFD_CLOEXEC);

    AnswerMemory() = default;
    AnswerMemory(const AnswerMemory&) = delete;
    AnswerMemory& operator=(const AnswerMemory&) = delete;
    ~AnswerMemory()
    {
        if (fd >= 0)
            close(fd);
    }
    std::string Path() const
    {
        return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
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

// A compiler that ends before it is ready (killed while it builds its tables, say) fails
// its program and is started again for the next one, three times in a run at most, each
// time with a line in the log. A fourth such end stops the starts for the run.
TEST_F(StandInCompilerTest, ACompilerThatEndsBeforeItIsReadyIsStartedAgain)
{
    const std::string answerFile = m_Folder + "/answer";
    std::ofstream(answerFile, std::ios::binary) << Answer().Bytes();
    const std::string crashed =
        "ended before it started (stopped by signal " + std::to_string(SIGSEGV) + ")";
    const std::string failed =
        "ERROR: the shader compiler failed on this program (" + crashed + ")";
    for (const int crashes : {1, 3, 4}) {
        SCOPED_TRACE(std::to_string(crashes) + " crashes");
        Logged().clear();
        ForgetStuckProgramsForTesting();
        SetShaderCompilerForTesting(StandIn(), {"crashes:" + std::to_string(crashes) + ":" +
                                                    m_Folder + "/crashes" + std::to_string(crashes),
                                                "answer:" + answerFile});
        const int before = ChildWorker::Started();
        for (int i = 0; i < crashes; ++i)
            EXPECT_EQ(Compile(kProgram), failed) << i;
        const int restarts = std::min(crashes, ChildWorker::kRestarts);
        if (crashes <= ChildWorker::kRestarts) {
            EXPECT_EQ(Compile(kProgram), "");
            EXPECT_EQ(Compile(kOtherProgram), "");
        } else {
            EXPECT_EQ(Compile(kProgram), "ERROR: the shader compiler did not start (" + crashed +
                                             "); no program is compiled in this run");
        }
        EXPECT_EQ(ChildWorker::Started() - before, restarts + 1);
        std::vector<std::string> lines;
        for (int restart = 1; restart <= restarts; ++restart)
            lines.push_back("The shader compiler is started again, restart " +
                            std::to_string(restart) + " of 3 in this run, after a failed start (" +
                            crashed + ")");
        EXPECT_EQ(Logged(), lines);
    }
}

// A compiler that ends after a good start (it crashed on a program, or was killed between
// two) is started again for the next program without a line: the restart line tells of
// the starts that failed, once each, and the helper killed here had started well.
TEST_F(StandInCompilerTest, ACompilerThatEndsAfterAGoodStartIsStartedAgainWithoutALine)
{
    const std::string answerFile = m_Folder + "/answer";
    std::ofstream(answerFile, std::ios::binary) << Answer().Bytes();
    // The stand-in adds its process id to this file at every start, and crashes at the
    // first.
    const std::string starts = m_Folder + "/starts";
    SetShaderCompilerForTesting(StandIn(), {"crashes:1:" + starts, "answer:" + answerFile});
    const std::string crashed =
        "ended before it started (stopped by signal " + std::to_string(SIGSEGV) + ")";
    EXPECT_EQ(Compile(kProgram),
              "ERROR: the shader compiler failed on this program (" + crashed + ")");
    EXPECT_EQ(Compile(kProgram), "");
    const std::vector<std::string> restarted = {
        "The shader compiler is started again, restart 1 of 3 in this run, after a failed "
        "start (" +
        crashed + ")"};
    EXPECT_EQ(Logged(), restarted);
    const int before = ChildWorker::Started();
    for (int crash = 1; crash <= 2; ++crash) {
        SCOPED_TRACE("crash " + std::to_string(crash));
        std::ifstream file(starts);
        std::string line, last;
        while (std::getline(file, line))
            last = line;
        const pid_t helper = pid_t(std::stol(last));
        ASSERT_EQ(kill(helper, SIGSEGV), 0);
        // Gone (its end of the socket closed), and left for the compiles to reap.
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, id_t(helper), &info, WEXITED | WNOWAIT), 0);
        EXPECT_EQ(Compile(crash == 1 ? kOtherProgram : kProgram), "");
        EXPECT_EQ(ChildWorker::Started() - before, crash);
        EXPECT_EQ(Logged(), restarted);
    }
}

// The compiler is started only from this program's folder, never by its bare name (which
// would run a file of that name in the working folder). Where /proc cannot be read, the
// folder is argv[0]'s when that is an absolute path; else no program is compiled, and one
// log line says why. The working folder holds a compiler that would leave a line if it
// ran, and so does the folder of the absolute argv[0].
TEST_F(StandInCompilerTest, TheCompilerIsStartedOnlyFromBesideThisProgram)
{
    const std::string ran = m_Folder + "/ran";
    const auto makeCompiler = [&ran](const std::string& folder) {
        const std::string file = folder + "/glimra_fxc";
        std::ofstream(file) << "#!/bin/sh\necho " << folder << " >> " << ran << "\n";
        chmod(file.c_str(), 0755);
        std::ofstream(folder + "/player").put('\n');
    };
    const std::string bin = m_Folder + "/bin";
    ASSERT_TRUE(std::filesystem::create_directory(bin));
    makeCompiler(m_Folder);
    makeCompiler(bin);
    // Put back whatever happens below.
    const struct Restore {
        char* argv0 = program_invocation_name;
        std::filesystem::path folder = std::filesystem::current_path();
        ~Restore()
        {
            program_invocation_name = argv0;
            SetOwnPathUnreadableForTesting(false);
            std::error_code error;
            std::filesystem::current_path(folder, error);
        }
    } restore;
    std::filesystem::current_path(m_Folder);
    SetOwnPathUnreadableForTesting(true);

    const std::string notStarted = "ERROR: the shader compiler is not started (this program's "
                                   "folder is not known); no program is compiled in this run";
    const std::string bare = "player"; // a file of the working folder
    const std::string missing = bin + "/nothing/player";
    const std::string absolute = bin + "/player";
    const struct {
        const std::string& argv0;
        std::string error;
        std::string ran;
    } cases[] = {
        {bare, notStarted, ""},
        {missing, notStarted, ""},
        {absolute,
         "ERROR: the shader compiler failed on this program (ended before it started (exited "
         "with status 0))",
         bin + "\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(ran);
        Logged().clear();
        program_invocation_name = const_cast<char*>(c.argv0.c_str());
        SetShaderCompilerForTesting("", {});
        EXPECT_EQ(Compile(kProgram), c.error) << c.argv0;
        std::ifstream file(ran);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.ran) << c.argv0;
        if (c.error == notStarted) {
            EXPECT_EQ(Compile(kOtherProgram), notStarted) << c.argv0;
            EXPECT_EQ(
                Logged(),
                std::vector<std::string>{"No effect program is compiled in this run: the shader "
                                         "compiler glimra_fxc is started only from this program's "
                                         "folder, which neither /proc/self/exe nor an absolute "
                                         "argv[0] tells"})
                << c.argv0;
        }
    }

    // With /proc, the compiler beside this program whatever argv[0] says.
    SetOwnPathUnreadableForTesting(false);
    SetShaderCompilerForTesting("", {});
    EXPECT_EQ(Compile(kProgram), "");
}

// Each answer fails its program with the compile-error line saying what is wrong with it,
// and the program goes on. The compiler is asked once more at once (a new one may answer
// well); after that the text is not compiled again in the run.
TEST_F(StandInCompilerTest, AMalformedAnswerFailsItsProgram)
{
    const AnswerMemory answerMemory;
    ASSERT_GE(answerMemory.fd, 0);
    const std::string answerFile = answerMemory.Path();
    const std::string requests = m_Folder + "/requests";
    LimitPastTheTestsOwn();
    SetShaderCompilerForTesting(StandIn(), {"answer:" + answerFile, "requests:" + requests});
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
    Answer deleteInName;
    deleteInName.uniforms[0].first = "gTint\x7f";
    Answer highByteInName;
    highByteInName.varyings[0] = "TEXCOORD\x80";
    Answer longName;
    longName.samplers[0].first = std::string(kMaxCompileName + 1, 's');
    Answer deleteInGlsl;
    deleteInGlsl.glsl += "\x7f";
    Answer highByteInGlsl;
    highByteInGlsl.glsl += "// \xff\n";
    // Lists past what GL lets a program have; 10^5 varyings matched pair by pair would
    // hold the player for a minute.
    Answer manyUniforms;
    manyUniforms.uniforms.assign(kMaxCompileUniforms + 1, {"u", "_fs.u"});
    Answer manySamplers;
    manySamplers.samplers.assign(kMaxCompileSamplers + 1, {"s", "s"});
    Answer manyVaryings;
    manyVaryings.varyings.assign(100000, "TEXCOORD0");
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
        {"a name with a byte 0x7f", deleteInName.Bytes(), "a name that is not one"},
        {"a name with a byte 0x80", highByteInName.Bytes(), "a name that is not one"},
        {"a name over the bound", longName.Bytes(), "a name that is not one"},
        {"GLSL with a byte 0x7f", deleteInGlsl.Bytes(), "GLSL that is not GLSL text"},
        {"GLSL with a byte 0xff", highByteInGlsl.Bytes(), "GLSL that is not GLSL text"},
        {"4097 uniforms", manyUniforms.Bytes(), "4097 uniforms, over the bound of 4096"},
        {"257 samplers", manySamplers.Bytes(), "257 samplers, over the bound of 256"},
        {"10^5 varyings", manyVaryings.Bytes(), "100000 varyings, over the bound of 256"},
    };
    long served = 0;
    for (const auto& c : cases) {
        std::ofstream(answerFile, std::ios::binary | std::ios::trunc) << c.bytes;
        const std::string text = kProgram + ("// " + std::string(c.name) + "\n");
        const std::string why = std::string("a malformed answer: ") + c.why;
        EXPECT_EQ(Compile(text), "ERROR: the shader compiler failed on this program (" + why + ")")
            << c.name;
        EXPECT_EQ(Lines(requests), served += 2) << c.name;
        EXPECT_EQ(Compile(text), "ERROR: the shader compiler ended on this program twice (" + why +
                                     "); it is not compiled again")
            << c.name;
        EXPECT_EQ(Lines(requests), served) << c.name;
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

    // So is an answer at every bound.
    Answer full;
    full.log = std::string(kMaxCompileLog - 1, 'w') + "\n";
    full.uniforms.assign(kMaxCompileUniforms, {"u", std::string(kMaxCompileName, 'u')});
    full.samplers.assign(kMaxCompileSamplers, {"s", "s"});
    full.varyings.assign(kMaxCompileVaryings, "TEXCOORD0");
    std::ofstream(answerFile, std::ios::binary | std::ios::trunc) << full.Bytes();
    log.clear();
    ASSERT_TRUE(CompileToGlsl(STAGE_Fragment, kProgram, "PS", {}, glsl, reflection, log));
    EXPECT_EQ(log, full.log);
    EXPECT_EQ(reflection.uniforms.size(), kMaxCompileUniforms);
    EXPECT_EQ(reflection.samplers.size(), kMaxCompileSamplers);
    EXPECT_EQ(reflection.varyings, full.varyings);
}

// A compile's messages are kept up to kMaxCompileLog bytes, cut at a line's end with a
// line saying so: a hostile text can make the compiler write megabytes of them, which
// the player would append and split into lines with every effect's messages.
TEST_F(StandInCompilerTest, ALongLogIsCutWithALineSayingSo)
{
    const AnswerMemory answerMemory;
    ASSERT_GE(answerMemory.fd, 0);
    const std::string answerFile = answerMemory.Path();
    LimitPastTheTestsOwn();
    SetShaderCompilerForTesting(StandIn(), {"answer:" + answerFile});
    Answer answer;
    const std::string line = "WARNING: effect:1: w\n";
    answer.log.reserve(kMaxCompileText);
    answer.log.clear();
    while (answer.log.size() + line.size() <= kMaxCompileText)
        answer.log += line;
    std::ofstream(answerFile, std::ios::binary | std::ios::trunc) << answer.Bytes();
    std::string glsl;
    StageReflection reflection;
    std::string log = "before\n";
    ASSERT_TRUE(CompileToGlsl(STAGE_Fragment, kProgram, "PS", {}, glsl, reflection, log));
    const size_t kept = kMaxCompileLog / line.size() * line.size();
    const std::string note = "NOTE: the shader compiler's messages are cut here, after " +
                             std::to_string(kept) + " of their " +
                             std::to_string(answer.log.size()) + " bytes\n";
    EXPECT_EQ(log.size(), 7 + kept + note.size());
    EXPECT_EQ(log.compare(0, 7, "before\n"), 0);
    EXPECT_EQ(log.compare(7, kept, answer.log, 0, kept), 0);
    EXPECT_EQ(log.substr(7 + kept), note);
    EXPECT_EQ(glsl, answer.glsl);
}

// A dozen programs that each take the stand-in 40% of the program limit (1 s of 2.5 s),
// asked at every step with a frame between: a frame's compiles share its budget of two
// limits (5 s), finished ones as stuck ones. Each compile starts while less than the
// budget is spent, so a frame's step compiles at least one program and at most five and
// ends within the budget and one program; the rest fail at once, and so they do when
// asked again before the frame. After it, the next step compiles more, and every program
// compiles in the end.
TEST_F(StandInCompilerTest, AFramesCompilesShareItsBudgetAndTheRestFollowAfterIt)
{
    const std::string answerFile = m_Folder + "/answer";
    std::ofstream(answerFile, std::ios::binary) << Answer().Bytes();
    const std::chrono::milliseconds limit = 2500ms;
    const std::chrono::milliseconds delay = 1000ms;
    SetShaderCompilerForTesting(StandIn(),
                                {"delay:" + std::to_string(delay.count()), "answer:" + answerFile});
    SetCompileLimitsForTesting(Limits(limit, 2));
    const std::string spent = Spent("5 s");
    std::vector<std::string> programs;
    for (int i = 0; i < 12; ++i)
        programs.push_back(kProgram + ("// program " + std::to_string(i) + "\n"));
    std::vector<bool> compiled(programs.size(), false);
    std::vector<int> perStep;
    const auto left = [&compiled] { return std::count(compiled.begin(), compiled.end(), false); };
    while (left() > 0 && perStep.size() < programs.size()) {
        SCOPED_TRACE("step " + std::to_string(perStep.size()));
        WorkClock::StartPass();
        const auto begin = std::chrono::steady_clock::now();
        int count = 0;
        for (size_t i = 0; i < programs.size(); ++i) {
            if (compiled[i])
                continue;
            const std::string error = Compile(programs[i]);
            compiled[i] = error.empty();
            count += compiled[i] ? 1 : 0;
            if (!compiled[i]) {
                EXPECT_EQ(error, spent) << i;
            }
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begin);
        EXPECT_LT(took.count(), (2 * limit + limit).count()) << "ms";
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 5);
        perStep.push_back(count);
        // Asked again before a frame was shown (the frame's draw, say), they fail at once.
        WorkClock::StartPass();
        for (size_t i = 0; i < programs.size(); ++i) {
            if (!compiled[i]) {
                EXPECT_EQ(Compile(programs[i]), kNotYet) << i;
            }
        }
        FrameShown();
    }
    EXPECT_EQ(left(), 0);
    EXPECT_GE(perStep.size(), 3u);
}

// A program that finished is kept, whatever the budget: an effect of four programs of a
// real effect's size (40 KiB of text each) that take the stand-in 700 ms each (a limit of
// 2 s, a budget of one) cannot compile whole before one frame, but the programs finished
// are not compiled again at its retries, so it is made in the end with one compile of
// each program.
TEST_F(StandInCompilerTest, AnEffectsFinishedProgramsAreKeptForItsRetry)
{
    const std::string answerFile = m_Folder + "/answer";
    const std::string requests = m_Folder + "/requests";
    std::ofstream(answerFile, std::ios::binary) << Answer().Bytes();
    SetShaderCompilerForTesting(StandIn(),
                                {"delay:700", "answer:" + answerFile, "requests:" + requests});
    SetCompileLimitsForTesting(Limits(2000ms, 1));
    const auto served = [&requests] { return Lines(requests); };
    // As the effect layer does: the effect's programs in turn, up to the first that fails.
    const std::string body = kProgram + ("// " + std::string(40 << 10, 'x') + "\n");
    const auto effect = [&body] {
        for (int i = 0; i < 4; ++i)
            if (!Compile(body + ("// pass " + std::to_string(i) + "\n")).empty())
                return false;
        return true;
    };
    WorkClock::StartPass();
    EXPECT_FALSE(effect());
    const long firstStep = served();
    EXPECT_GE(firstStep, 1);
    EXPECT_LE(firstStep, 3);
    bool made = false;
    for (int retry = 0; retry < 4 && !made; ++retry) {
        FrameShown();
        WorkClock::StartPass();
        made = effect();
    }
    EXPECT_TRUE(made);
    EXPECT_EQ(served(), 4);
    // Once a frame goes by without a program put off, the kept programs are let go: a
    // new run of the effect compiles again.
    FrameShown();
    SetCompileLimitsForTesting(Limits(2000ms, 100));
    WorkClock::StartPass();
    EXPECT_TRUE(effect());
    EXPECT_EQ(served(), 8);
}

// Twelve effects of one vertex program and a fragment program each, asked as the player
// asks: the effect layer's way (its programs in turn, up to the first that fails), a third
// of them in the update's pass, a third in the draw's and a third at a device's restore,
// then a frame is shown.
// Each program takes the stand-in 400 ms of a limit of 1 s, a budget of 2 s between two
// frames: the compiles between two frames stay within the budget and one program whatever
// the passes between them, and every effect is made in the end with one compile of each
// distinct program.
TEST_F(StandInCompilerTest, TheCompilesBetweenTwoFramesShareOneBudgetWhateverThePasses)
{
    const std::string answerFile = m_Folder + "/answer";
    const std::string requests = m_Folder + "/requests";
    std::ofstream(answerFile, std::ios::binary) << Answer().Bytes();
    SetShaderCompilerForTesting(StandIn(),
                                {"delay:400", "answer:" + answerFile, "requests:" + requests});
    const std::chrono::milliseconds limit = 1000ms;
    SetCompileLimitsForTesting(Limits(limit, 2));
    const int kEffects = 12;
    std::vector<bool> made(kEffects, false);
    const auto effect = [](int i) {
        return Compile("float4 VS(float4 p : POSITION) : POSITION { return p; }\n").empty() &&
               Compile(kProgram + ("// effect " + std::to_string(i) + "\n")).empty();
    };
    int frames = 0;
    while (std::count(made.begin(), made.end(), false) > 0 && frames < 2 * kEffects) {
        SCOPED_TRACE("frame " + std::to_string(frames));
        const auto begin = std::chrono::steady_clock::now();
        for (int pass = 0; pass < 3; ++pass) {
            WorkClock::StartPass();
            for (int i = pass; i < kEffects; i += 3)
                made[i] = made[i] || effect(i);
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begin);
        EXPECT_LT(took.count(), (2 * limit + limit).count()) << "ms";
        FrameShown();
        ++frames;
    }
    EXPECT_EQ(std::count(made.begin(), made.end(), false), 0);
    EXPECT_GE(frames, 3);
    EXPECT_EQ(Lines(requests), kEffects + 1);
}

// An engine's first scene makes its effects at the device's restore, before the work
// clock's first pass: from the engine's start, those compiles and the passes' before the
// first frame share one budget, so the first frame comes within one budget and one
// program. Each program takes the stand-in 300 ms of a limit of 1.5 s, a budget of 3 s: at
// most ten compiles start before a frame (the eleventh finds ten times 300 ms spent),
// whatever the machine, and twelve effects (one vertex program for all, a fragment
// program each) need two frames at least. The effects are asked at the restore, then in
// three passes before each frame, as the player asks them; the window's copy compiles
// whatever was spent. A tool that compiles outside an engine (no start, no pass) has no
// frame to count for: every effect is made at once.
TEST_F(StandInCompilerTest, TheCompilesBeforeTheFirstFrameShareItsBudgetWhetherOrNotAPassBegan)
{
    const std::string answerFile = m_Folder + "/answer";
    const std::string requests = m_Folder + "/requests";
    std::ofstream(answerFile, std::ios::binary) << Answer().Bytes();
    const int kEffects = 12;
    const long kPrograms = kEffects + 1;
    // The effect layer's way: its programs in turn, up to the first that fails; the error.
    const auto effect = [](int i) {
        const std::string vertex =
            Compile("float4 VS(float4 p : POSITION) : POSITION { return p; }\n");
        return vertex.empty() ? Compile(kProgram + ("// effect " + std::to_string(i) + "\n"))
                              : vertex;
    };
    for (const bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "an engine" : "a tool");
        ForgetStuckProgramsForTesting();
        WorkClock::SetNowForTesting(nullptr); // no pass yet
        std::filesystem::remove(requests);
        SetShaderCompilerForTesting(StandIn(),
                                    {"delay:300", "answer:" + answerFile, "requests:" + requests});
        SetCompileLimitsForTesting(Limits(1500ms, 2));
        if (engine)
            EngineStarted();
        std::vector<bool> made(kEffects, false);
        // The device's restore, before any pass.
        for (int i = 0; i < kEffects; ++i) {
            const std::string error = effect(i);
            made[i] = error.empty();
            if (!engine) {
                EXPECT_EQ(error, "") << i;
            } else if (!made[i]) {
                EXPECT_EQ(error, Spent("3 s")) << i;
            }
        }
        if (!engine) {
            // Nothing is kept for a frame's retries: the vertex program too at each effect.
            EXPECT_EQ(Lines(requests), 2 * kEffects);
            continue;
        }
        // The window's copy, made at the restore too.
        {
            const FrameOwnCompiles frameOwn;
            EXPECT_EQ(Compile(kOtherProgram), "");
        }
        // The programs compiled before each frame, the copy's left out.
        std::vector<long> perFrame;
        long before = 1;
        const auto left = [&made] { return std::count(made.begin(), made.end(), false); };
        do {
            SCOPED_TRACE("frame " + std::to_string(perFrame.size()));
            for (int pass = 0; pass < 3; ++pass) {
                WorkClock::StartPass();
                for (int i = pass; i < kEffects; i += 3)
                    made[i] = made[i] || effect(i).empty();
            }
            perFrame.push_back(Lines(requests) - before);
            before = Lines(requests);
            EXPECT_LE(perFrame.back(), 10);
            FrameShown();
        } while (left() > 0 && perFrame.size() < size_t(kEffects));
        EXPECT_EQ(left(), 0);
        EXPECT_GE(perFrame.size(), 2u);
        EXPECT_EQ(Lines(requests), kPrograms + 1) << "each program compiled once";
    }
}

// The making of a program is the helper's compile and then this program's own work on it
// until it can be drawn (the GL driver's compile and link, here made as slow as the
// helper on purpose): both share the budget between two frames. Each program takes the
// stand-in 250 ms and its own work 250 ms more, a budget of 2 s: at most four programs are
// made before a frame (the fifth finds four times 500 ms spent), where the helper's time
// alone would let eight through. The log says once for a stretch of frames that put
// programs off what the budget went on: the programs made and the split of the time, of
// which each part is at least its 250 ms a program.
TEST_F(StandInCompilerTest, ThisProgramsOwnWorkOnAProgramSharesTheBudgetWithTheHelpers)
{
    const std::string answerFile = m_Folder + "/answer";
    std::ofstream(answerFile, std::ios::binary) << Answer().Bytes();
    SetShaderCompilerForTesting(StandIn(), {"delay:250", "answer:" + answerFile});
    SetCompileLimitsForTesting(Limits(1000ms, 2));
    SetProgramWorkDelayForTesting(250ms); // until TearDown forgets the run
    EngineStarted();
    const std::regex spentLine(
        "The compile budget of 2 s between two frames is spent \\(([0-9]+) effect programs "
        "compiled: ([0-9.]+) s in the shader compiler, ([0-9.]+) s in this program's own work "
        "on them\\); the programs after them are compiled after the next frame");
    const int kPrograms = 8;
    int frames = 0;
    for (const char* batch : {"first", "second"}) {
        SCOPED_TRACE(std::string(batch) + " batch");
        std::vector<bool> made(kPrograms, false);
        while (std::count(made.begin(), made.end(), false) > 0 && frames < 4 * kPrograms) {
            SCOPED_TRACE("frame " + std::to_string(frames));
            WorkClock::StartPass();
            const size_t lines = Logged().size();
            int count = 0;
            for (int i = 0; i < kPrograms; ++i) {
                if (made[i])
                    continue;
                made[i] = Compile(kProgram + ("// " + std::string(batch) + " program " +
                                              std::to_string(i) + "\n"))
                              .empty();
                if (made[i]) {
                    ++count;
                    const OwnProgramWork work; // the GL driver's compile and link
                }
            }
            EXPECT_GE(count, 1);
            EXPECT_LE(count, 4);
            for (size_t line = lines; line < Logged().size(); ++line) {
                std::smatch match;
                ASSERT_TRUE(std::regex_match(Logged()[line], match, spentLine)) << Logged()[line];
                EXPECT_EQ(std::stoi(match[1]), count);
                EXPECT_GE(std::stod(match[2]), 0.25 * count - 0.05);
                EXPECT_GE(std::stod(match[3]), 0.25 * count - 0.05);
            }
            FrameShown();
            ++frames;
        }
        EXPECT_EQ(std::count(made.begin(), made.end(), false), 0);
    }
    // One line for each batch's stretch of frames that put programs off: a frame that made
    // the rest of the first batch put nothing off, which ended its stretch.
    EXPECT_EQ(Logged().size(), 2u) << ::testing::PrintToString(Logged());
}

// A helper that ends before it is ready (here: at its first starts, while it warms up)
// fails the program it was started for, and a new one may serve that program: the failure
// moves the count that a node compiles again by (a Shader node's retry), so the node is
// made in the end. A fourth such end stops the starts for the run: the count stays, and
// the node asks no more.
TEST_F(StandInCompilerTest, AHelperThatEndsBeforeItIsReadyLetsANodeCompileInTheEnd)
{
    const std::string answerFile = m_Folder + "/answer";
    std::ofstream(answerFile, std::ios::binary) << Answer().Bytes();
    const std::string crashed =
        "ERROR: the shader compiler failed on this program (ended before it started (stopped "
        "by signal " +
        std::to_string(SIGSEGV) + "))";
    for (const int crashes : {1, 3, 4}) {
        SCOPED_TRACE(std::to_string(crashes) + " crashes");
        ForgetStuckProgramsForTesting();
        SetShaderCompilerForTesting(StandIn(), {"crashes:" + std::to_string(crashes) + ":" +
                                                    m_Folder + "/crashes" + std::to_string(crashes),
                                                "answer:" + answerFile});
        // As the Shader node does: its compile at the first step, then again only once the
        // count moved since the compile that failed.
        std::string error = "not asked";
        unsigned long long count = 0;
        int asks = 0;
        for (int step = 0; step < 10; ++step) {
            WorkClock::StartPass();
            if (step == 0 || (!error.empty() && RetryableFailureCount() != count)) {
                count = RetryableFailureCount();
                error = Compile(kProgram);
                ++asks;
                if (asks <= crashes) {
                    EXPECT_EQ(error, crashed) << asks;
                }
            }
            FrameShown();
        }
        if (crashes <= ChildWorker::kRestarts) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(asks, crashes + 1);
        } else {
            EXPECT_EQ(error, crashed);
            EXPECT_EQ(asks, ChildWorker::kRestarts + 1);
        }
    }
}

// A text that ends the compiler (a crash) is compiled at most twice in a run: at once a
// second time, as a helper killed from outside fails the program it has, then never
// again. Its failure does not move the count that callers compile again by, so a node
// that compiles again only when that count moved (as the Shader node does) does not
// crash a helper at every step; the scene's other programs compile.
TEST_F(StandInCompilerTest, ATextThatEndsTheCompilerIsCompiledTwiceInARun)
{
    const std::string crashes = m_Folder + "/crashes";
    SetShaderCompilerForTesting(FileBesideThisModule("glimra_test_slow_fxc"),
                                {"crash:crashes the compiler:" + crashes});
    const std::string crashing = kProgram + std::string("// crashes the compiler\n");
    const std::string signal = "stopped by signal " + std::to_string(SIGSEGV);
    struct Node {
        std::string text;
        unsigned long long count; // RetryableFailureCount before its last compile
        std::string error;        // of its last compile
    };
    std::vector<Node> nodes = {{crashing, 0, ""}, {kProgram, 0, ""}, {kOtherProgram, 0, ""}};
    for (int step = 0; step < 100; ++step) {
        WorkClock::StartPass();
        for (Node& node : nodes) {
            // Made, or failed and nothing changed since.
            if ((step > 0 && node.error.empty()) ||
                (!node.error.empty() && RetryableFailureCount() == node.count))
                continue;
            node.count = RetryableFailureCount();
            node.error = Compile(node.text);
            if (step == 0 && node.text == crashing) {
                EXPECT_EQ(node.error,
                          "ERROR: the shader compiler failed on this program (" + signal + ")");
            }
        }
        FrameShown();
    }
    EXPECT_EQ(Lines(crashes), 2);
    EXPECT_EQ(nodes[1].error, "");
    EXPECT_EQ(nodes[2].error, "");
    EXPECT_EQ(Compile(crashing), "ERROR: the shader compiler ended on this program twice (" +
                                     signal + "); it is not compiled again");
    EXPECT_EQ(Lines(crashes), 2);
    // Other texts still compile, and a new run tries the text again.
    EXPECT_EQ(Compile(kProgram + std::string("// another\n")), "");
    ForgetStuckProgramsForTesting();
    EXPECT_NE(Compile(crashing), "");
    EXPECT_EQ(Lines(crashes), 4);
}

// Once the program is asked to end, no compiler is started and every compile fails at
// once; a host that runs the engine again compiles them after its next frame.
TEST_F(StandInCompilerTest, OnceTheEndIsAskedNoCompilerIsStarted)
{
    SetShaderCompilerForTesting(FileBesideThisModule("glimra_test_slow_fxc"), {});
    const int before = ChildWorker::Started();
    WorkClock::StartPass();
    WorkClock::RequestEnd();
    const unsigned long long retryable = RetryableFailureCount();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Compile(kProgram + ("// program " + std::to_string(i) + "\n")),
                  "ERROR: not compiled: stopped by an end request")
            << i;
    }
    EXPECT_EQ(ChildWorker::Started(), before);
    WorkClock::ClearEndRequest();
    EXPECT_EQ(RetryableFailureCount(), retryable);
    FrameShown();
    EXPECT_NE(RetryableFailureCount(), retryable);
    EXPECT_EQ(Compile(kProgram + std::string("// program 0\n")), "");
    EXPECT_EQ(ChildWorker::Started(), before + 1);
}

// An end request stops the compile under way and every compile asked after it; the
// programs it stopped are told in one line, with their count, when the effect layer's
// context ends (the player's end) or once a frame is shown after the request was
// withdrawn: not one error block each, as a scene of hundreds of effects ended at its load
// would give. Each stopped compile says so to its caller, which logs nothing of it; other
// failures keep their lines.
TEST_F(StandInCompilerTest, AnEndRequestTellsTheProgramsItStoppedInOneLine)
{
    const auto compile = [](const std::string& text, bool& stopped,
                            const IncludeLookup& includes = {}) {
        std::string glsl;
        StageReflection reflection;
        std::string log;
        CompileToGlsl(STAGE_Fragment, text, "PS", includes, glsl, reflection, log, &stopped);
        const size_t error = log.find("ERROR: ");
        return error == std::string::npos ? log : log.substr(error, log.find('\n', error) - error);
    };
    bool stopped = false;
    const std::string stuck = StuckMacros("f") + kProgram;
    SetCompileLimitsForTesting(Limits(300ms, 1000));
    EXPECT_EQ(compile(stuck, stopped), kRanOut);
    EXPECT_FALSE(stopped);
    SetCompileLimitsForTesting(DefaultCompileLimits());
    WorkClock::StartPass();
    const IncludeLookup endWhileCompiling = [](const std::string&, std::string& text) {
        WorkClock::RequestEnd();
        text = StuckMacros("g");
        return true;
    };
    EXPECT_EQ(compile("#include \"stuck.h\"\n" + std::string(kProgram), stopped, endWhileCompiling),
              "ERROR: the shader compiler failed on this program (stopped by an end request)");
    EXPECT_TRUE(stopped);
    const int started = ChildWorker::Started();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(compile(kProgram + ("// program " + std::to_string(i) + "\n"), stopped),
                  "ERROR: not compiled: stopped by an end request")
            << i;
        EXPECT_TRUE(stopped) << i;
    }
    // Asked again (by another effect, or at a later frame): the same program.
    EXPECT_EQ(compile(kProgram + std::string("// program 0\n"), stopped),
              "ERROR: not compiled: stopped by an end request");
    // A text that failed for its own reason fails as before.
    EXPECT_EQ(compile(stuck, stopped), kRanOutBefore);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(ChildWorker::Started(), started);

    const std::vector<std::string> line = {
        "201 effect programs were not compiled: stopped by an end request"};
    FrameShown(); // a frame while the end stands says nothing yet
    EXPECT_EQ(Logged(), std::vector<std::string>());
    SayStoppedCompiles();
    EXPECT_EQ(Logged(), line);
    SayStoppedCompiles();
    FrameShown();
    EXPECT_EQ(Logged(), line) << "told once";

    // A host that runs the engine again after an end request: the frame after it tells.
    Logged().clear();
    EXPECT_EQ(compile(kOtherProgram, stopped), "ERROR: not compiled: stopped by an end request");
    WorkClock::ClearEndRequest();
    EXPECT_EQ(Logged(), std::vector<std::string>());
    FrameShown();
    EXPECT_EQ(Logged(), std::vector<std::string>{"1 effect program was not compiled: stopped by "
                                                 "an end request"});
    EXPECT_EQ(compile(kOtherProgram, stopped), "");
    EXPECT_FALSE(stopped);
}

} // namespace
} // namespace platform::fx
