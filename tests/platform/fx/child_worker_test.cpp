// The helper process that runs the shader compiler: results and questions cross
// intact, and a helper that crashes or hangs fails only its own call.
#include "platform/fx/child_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::fx {
namespace {

using namespace std::chrono_literals;

// The helper program of these tests (child_worker_helper.cpp), beside this one, with a
// warm-up of `warmUp` when given.
ChildWorker Helper(const std::string& warmUp = "",
                   std::chrono::milliseconds startLimit = std::chrono::minutes(10))
{
    std::vector<std::string> arguments;
    if (!warmUp.empty())
        arguments.push_back(warmUp);
    return ChildWorker(FileBesideThisModule("glimra_test_child_worker"), arguments, startLimit);
}

// Kills the helper of process id `pid` and waits until it has exited: until then its end
// of the socket may still take a request.
void KillAndWaitForExit(const std::string& pid)
{
    ASSERT_EQ(kill(std::stoi(pid), SIGKILL), 0);
    for (char state = 0; state != 'Z';) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string fields;
        std::getline(stat, fields);
        const size_t paren = fields.rfind(')');
        ASSERT_NE(paren, std::string::npos);
        state = fields[paren + 2];
    }
}

// A folder of its own for the files through which a test and its helpers wait for each
// other.
struct TempFolder {
    std::string path;

    TempFolder()
    {
        char name[] = "/tmp/glimra_child_worker_XXXXXX";
        if (mkdtemp(name) != nullptr)
            path = name;
    }
    ~TempFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
};

bool Exists(const std::string& file)
{
    return access(file.c_str(), F_OK) == 0;
}

void Touch(const std::string& file)
{
    std::ofstream(file).put('\n');
}

struct ChildWorkerTest : ::testing::Test {
    ChildWorker worker = Helper();
    std::string result;
    std::string why;

    std::string Pid()
    {
        EXPECT_TRUE(worker.Call("pid", {}, 10s, result, why)) << why;
        return result;
    }
};

TEST_F(ChildWorkerTest, OneHelperServesCallAfterCall)
{
    const std::string first = Pid();
    EXPECT_NE(first, std::to_string(getpid()));
    for (int i = 0; i < 20; ++i) {
        const std::string request = "abc" + std::to_string(i);
        ASSERT_TRUE(worker.Call(request, {}, 10s, result, why)) << why;
        EXPECT_EQ(result, std::string(request.rbegin(), request.rend()));
    }
    EXPECT_EQ(Pid(), first);
}

TEST_F(ChildWorkerTest, LargeMessagesCrossWhole)
{
    // Larger than a socket's buffer both ways, with every byte value.
    std::string big(6 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    ASSERT_TRUE(worker.Call(big, {}, 10s, result, why)) << why;
    EXPECT_EQ(result, std::string(big.rbegin(), big.rend()));
}

TEST_F(ChildWorkerTest, QuestionsAreAnsweredByTheCaller)
{
    const ChildWorker::Answer answer = [](const std::string& q, std::string& a) {
        if (q != "known.cgh")
            return false;
        a = "float4 x;";
        return true;
    };
    ASSERT_TRUE(worker.Call("ask:known.cgh", answer, 10s, result, why)) << why;
    EXPECT_EQ(result, "found float4 x;");
    ASSERT_TRUE(worker.Call("ask:other.cgh", answer, 10s, result, why)) << why;
    EXPECT_EQ(result, "none");
    ASSERT_TRUE(worker.Call("ask:known.cgh", {}, 10s, result, why)) << why;
    EXPECT_EQ(result, "none");
}

TEST_F(ChildWorkerTest, ACrashFailsItsCallAndTheNextCallGetsANewHelper)
{
    const std::string first = Pid();
    EXPECT_FALSE(worker.Call("crash", {}, 10s, result, why));
    EXPECT_EQ(why, "stopped by signal " + std::to_string(SIGSEGV));
    EXPECT_TRUE(result.empty());
    const std::string second = Pid();
    EXPECT_NE(second, first);
    ASSERT_TRUE(worker.Call("xy", {}, 10s, result, why)) << why;
    EXPECT_EQ(result, "yx");
}

TEST_F(ChildWorkerTest, AHelperKilledBetweenCallsIsReplacedForTheNextCall)
{
    const std::string first = Pid();
    ASSERT_NO_FATAL_FAILURE(KillAndWaitForExit(first));
    ASSERT_TRUE(worker.Call("ok", {}, 10s, result, why)) << why;
    EXPECT_EQ(result, "ko");
    EXPECT_NE(Pid(), first);
}

TEST_F(ChildWorkerTest, AHangIsKilledAtTheLimit)
{
    const std::string first = Pid();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(worker.Call("hang", {}, 300ms, result, why));
    EXPECT_EQ(why, "ran longer than 300 ms");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // The hung helper is gone: its process id names no process of ours.
    EXPECT_EQ(kill(std::stoi(first), 0), -1);
    EXPECT_NE(Pid(), first);
}

// The wait asks its stop while the helper works: the third time it says stop, and the
// hung helper is killed long before the call's limit.
TEST_F(ChildWorkerTest, AStopEndsTheWaitAndTheHelper)
{
    const std::string first = Pid();
    int asked = 0;
    const ChildWorker::Stop stop = [&asked] { return ++asked == 3; };
    EXPECT_FALSE(worker.Call("hang", {}, 30s, result, why, stop));
    EXPECT_EQ(why, ChildWorker::kStoppedReason);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(kill(std::stoi(first), 0), -1);
    EXPECT_NE(Pid(), first);
}

// A call whose stop says so before it begins (the program is asked to end) starts no
// helper: one started then would be killed at once.
TEST_F(ChildWorkerTest, ACallStoppedBeforeItBeginsStartsNoHelper)
{
    const int before = ChildWorker::Started();
    EXPECT_FALSE(worker.Call("xy", {}, 10s, result, why, [] { return true; }));
    EXPECT_EQ(why, ChildWorker::kStoppedReason);
    EXPECT_EQ(ChildWorker::Started(), before);
    ASSERT_TRUE(worker.Call("xy", {}, 10s, result, why)) << why;
    EXPECT_EQ(result, "yx");
    EXPECT_EQ(ChildWorker::Started(), before + 1);
}

// A new helper warms up until the call's limit has passed since the call began (the
// call's stop, asked while it waits, lets it), and the call still has its whole limit.
// The warm helper serves the next calls without warming up again; a helper that replaces
// a killed one warms up.
TEST(ChildWorkerWarmUpTest, ACallsLimitStartsOnceTheNewHelperHasWarmedUp)
{
    const TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string warm = folder.path + "/warm";
    ChildWorker worker = Helper("wait:" + warm, 30s);
    constexpr std::chrono::milliseconds kLimit = 2s;
    std::optional<std::chrono::steady_clock::time_point> began;
    int warmUps = 0;
    const ChildWorker::Stop warmPastTheLimit = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!began)
            began = now; // the call is under way
        if (now - *began > kLimit && !Exists(warm)) {
            Touch(warm);
            ++warmUps;
        }
        return false;
    };
    std::string result;
    std::string why;
    EXPECT_TRUE(worker.Call("abc", {}, kLimit, result, why, warmPastTheLimit)) << why;
    EXPECT_EQ(result, "cba");
    EXPECT_EQ(warmUps, 1);
    // A helper warming up again would wait for the file until its start limit.
    std::filesystem::remove(warm);
    EXPECT_TRUE(worker.Call("de", {}, 10s, result, why)) << why;
    EXPECT_EQ(result, "ed");
    EXPECT_FALSE(worker.Call("hang", {}, 300ms, result, why));
    EXPECT_EQ(why, "ran longer than 300 ms");
    began.reset();
    EXPECT_TRUE(worker.Call("fg", {}, kLimit, result, why, warmPastTheLimit)) << why;
    EXPECT_EQ(result, "gf");
    EXPECT_EQ(warmUps, 2);
}

// The call that a helper replacing a killed one is started for: the new helper warms up
// until the call's limit has passed since the call began, and answers once the call has
// put its request to it (the call's stop, asked while it waits, lets it). The call has
// its whole limit after the warm-up.
TEST(ChildWorkerWarmUpTest, ACallRetriedOnANewHelperHasItsWholeLimitAfterTheWarmUp)
{
    const TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string warm = folder.path + "/warm";
    const std::string go = folder.path + "/go";
    Touch(warm);
    ChildWorker worker = Helper("wait:" + warm);
    std::string result;
    std::string why;
    ASSERT_TRUE(worker.Call("pid", {}, 10s, result, why)) << why;
    const std::string first = result;
    std::filesystem::remove(warm);
    ASSERT_NO_FATAL_FAILURE(KillAndWaitForExit(first));

    constexpr std::chrono::milliseconds kLimit = 2s;
    std::optional<std::chrono::steady_clock::time_point> firstAsked;
    const ChildWorker::Stop stop = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!firstAsked)
            firstAsked = now; // the call is under way
        if (now - *firstAsked > kLimit && !Exists(warm))
            Touch(warm);
        if (Exists(go + ".asked") && !Exists(go))
            Touch(go);
        return false;
    };
    EXPECT_TRUE(worker.Call("block:" + go, {}, kLimit, result, why, stop)) << why;
    EXPECT_EQ(result, "done");
    ASSERT_TRUE(worker.Call("pid", {}, 10s, result, why)) << why;
    EXPECT_NE(result, first);
}

// A helper that is not ready within its start limit is not started again: each try could
// cost the whole limit. One that cannot be started or ends before it is ready fails its
// call and is started again for the next, three times at most, each restart told; one
// that would be looked for in the working folder is not started at all. A stopped start
// is no failed one.
TEST(ChildWorkerWarmUpTest, AHelperThatDoesNotStartFailsTheCallWithItsOwnReason)
{
    const TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string late = "took longer than 300 ms to start";
    const std::string crashed =
        "ended before it started (stopped by signal " + std::to_string(SIGSEGV) + ")";
    const std::string missing = "cannot start /nonexistent/glimra_fxc: No such file or directory";
    const std::string bare = "cannot start \"glimra_fxc\": not an absolute path";
    const struct {
        std::string warmUp;
        const char* program;
        std::chrono::milliseconds startLimit;
        std::vector<std::string> calls; // each call's `why`; "" for an answer
        int restarts;                   // told, each after the first call's failure
        int started;
    } cases[] = {
        {"sleep:30000", nullptr, 300ms, {late}, 0, 1},
        {"crashes:2:" + folder.path + "/crashes", nullptr, 10min, {crashed, crashed, "", ""}, 2, 3},
        {"crash", nullptr, 10min, {crashed, crashed, crashed, crashed}, 3, 4},
        {"", "/nonexistent/glimra_fxc", 10min, {missing, missing, missing, missing}, 3, 0},
        {"", "glimra_fxc", 10min, {bare}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program != nullptr ? c.program : c.warmUp);
        std::vector<std::pair<int, std::string>> restarts;
        const ChildWorker::Restarted told = [&restarts](int restart, const std::string& why) {
            restarts.emplace_back(restart, why);
        };
        const std::vector<std::string> arguments = {c.warmUp};
        ChildWorker worker(
            c.program != nullptr ? c.program : FileBesideThisModule("glimra_test_child_worker"),
            c.program != nullptr ? std::vector<std::string>() : arguments, c.startLimit, told);
        const int before = ChildWorker::Started();
        std::string result;
        std::string why;
        EXPECT_TRUE(worker.StartFailure().empty());
        for (const std::string& call : c.calls) {
            if (call.empty()) {
                EXPECT_TRUE(worker.Call("abc", {}, 10s, result, why)) << why;
                EXPECT_EQ(result, "cba");
            } else {
                EXPECT_FALSE(worker.Call("abc", {}, 10s, result, why));
                EXPECT_EQ(why, call);
            }
        }
        std::vector<std::pair<int, std::string>> expected;
        for (int restart = 1; restart <= c.restarts; ++restart)
            expected.emplace_back(restart, c.calls.front());
        EXPECT_EQ(restarts, expected);
        EXPECT_EQ(ChildWorker::Started() - before, c.started);
        if (!c.calls.back().empty()) {
            EXPECT_EQ(worker.StartFailure(), c.calls.back());
            EXPECT_FALSE(worker.Call("abc", {}, 10s, result, why));
            EXPECT_EQ(why, "not started again after a failed start (" + c.calls.back() + ")");
        }
    }

    const std::string warm = folder.path + "/warm";
    int asked = 0;
    const ChildWorker::Stop stop = [&asked] { return ++asked == 3; };
    ChildWorker stopped = Helper("wait:" + warm);
    std::string result;
    std::string why;
    EXPECT_FALSE(stopped.Call("abc", {}, 10s, result, why, stop));
    EXPECT_EQ(why, ChildWorker::kStoppedReason);
    EXPECT_TRUE(stopped.StartFailure().empty());
    Touch(warm);
    EXPECT_TRUE(stopped.Call("abc", {}, 10s, result, why)) << why;
    EXPECT_EQ(result, "cba");
}

TEST_F(ChildWorkerTest, AResultSizeAboveTheLimitFailsTheCallAtOnce)
{
    // A helper whose memory is corrupted may claim any size: the caller neither
    // allocates it nor waits for bytes that never come.
    const uint64_t kLimit = uint64_t(256) << 20;
    for (const uint64_t size : {kLimit + 1, uint64_t(1) << 62, ~uint64_t(0)}) {
        EXPECT_FALSE(worker.Call("size:" + std::to_string(size), {}, 10s, result, why)) << size;
        EXPECT_EQ(why, "stopped by signal " + std::to_string(SIGKILL)) << size;
        EXPECT_TRUE(result.empty());
    }
    ASSERT_TRUE(worker.Call("ab", {}, 10s, result, why)) << why;
    EXPECT_EQ(result, "ba");
}

TEST_F(ChildWorkerTest, TheHelperKeepsNoDescriptorOfTheCaller)
{
    // Opened before the helper starts: a display connection, a sound device, a file.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_TRUE(worker.Call("fds", {}, 10s, result, why)) << why;
    close(fds[0]);
    close(fds[1]);
    // Standard input, output and error (as far as this process has them) and the socket.
    std::istringstream list(result);
    int fd = -1;
    int last = -1;
    while (list >> fd)
        last = fd;
    EXPECT_EQ(last, 3) << result;
}

TEST(ChildWorkerOrphanTest, AHelperWhoseCallerDiedEndsAfterTheCallsLimit)
{
    // The orphaned helper comes to this process, which can then see how it ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pidPipe[2];
    ASSERT_EQ(pipe(pidPipe), 0);
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        // The caller: tells the helper's process id, then is killed by its helper in
        // the middle of a call with a limit of a second.
        close(pidPipe[0]);
        ChildWorker worker = Helper();
        std::string out;
        std::string reason;
        if (!worker.Call("pid", {}, 10s, out, reason))
            _exit(1);
        const pid_t helper = std::stoi(out);
        if (write(pidPipe[1], &helper, sizeof helper) != ssize_t(sizeof helper))
            _exit(1);
        worker.Call("orphan", {}, 1s, out, reason);
        _exit(1);
    }
    close(pidPipe[1]);
    pid_t helper = -1;
    const bool told = read(pidPipe[0], &helper, sizeof helper) == ssize_t(sizeof helper);
    close(pidPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    ASSERT_TRUE(told);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Its alarm ends it a second after the limit; far longer means it never will.
    pid_t ended = 0;
    for (int i = 0; i < 600 && ended == 0; ++i) {
        ended = waitpid(helper, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(100ms);
    }
    if (ended == 0) {
        kill(helper, SIGKILL);
        waitpid(helper, &status, 0);
        ADD_FAILURE() << "the orphaned helper was still running a minute later";
    } else {
        ASSERT_EQ(ended, helper);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << status;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Helpers start while other threads of the caller allocate. A helper forked from such a
// process copied the allocator's locks as those threads held them (under the sanitizers
// about one start in fifty), and waited on one for ever. What could take such a lock runs
// between the start and the exec, in this process's code: the helper started here is
// the unsanitized build of the same program, which starts in a fraction of the time.
TEST_F(ChildWorkerTest, HelpersStartWhileOtherThreadsAllocate)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> allocating;
    for (int t = 0; t < 4; ++t)
        allocating.emplace_back([&done] {
            while (!done) {
                std::vector<std::unique_ptr<char[]>> blocks;
                for (int i = 0; i < 100; ++i)
                    blocks.emplace_back(new char[16 + i % 7 * 48]);
            }
        });
    int failed = 0;
    for (int i = 0; i < 150; ++i) {
        ChildWorker fresh(FileBesideThisModule("glimra_test_child_worker_plain"));
        if (!fresh.Call("ab", {}, 10s, result, why) || result != "ba")
            ++failed;
    }
    done = true;
    for (std::thread& thread : allocating)
        thread.join();
    EXPECT_EQ(failed, 0) << why;
}

TEST_F(ChildWorkerTest, CallsFromSeveralThreadsTakeTurns)
{
    // The helper outlives the thread that started it.
    std::string first;
    std::thread([this, &first] { first = Pid(); }).join();
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t, &wrong] {
            for (int i = 0; i < 50; ++i) {
                const std::string request = std::to_string(t) + "-" + std::to_string(i);
                std::string out;
                std::string reason;
                if (!worker.Call(request, {}, 10s, out, reason) ||
                    out != std::string(request.rbegin(), request.rend()))
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
    EXPECT_EQ(Pid(), first);
}

} // namespace
} // namespace platform::fx
