// The helper process that runs the shader compiler: results and questions cross
// intact, and a helper that crashes or hangs fails only its own call.
#include "platform/fx/child_worker.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::fx {
namespace {

using namespace std::chrono_literals;

// Requests: "pid" answers the helper's process id, "crash" and "hang" do so, "ask:<q>"
// asks the caller <q> and answers what it said, anything else comes back reversed.
std::string Handle(const std::string& request, const ChildWorker::Ask& ask)
{
    if (request == "pid")
        return std::to_string(getpid());
    if (request == "crash")
        raise(SIGSEGV);
    if (request == "hang")
        for (;;)
            pause();
    if (request.rfind("ask:", 0) == 0) {
        std::string answer;
        return ask(request.substr(4), answer) ? "found " + answer : "none";
    }
    return std::string(request.rbegin(), request.rend());
}

struct ChildWorkerTest : ::testing::Test {
    ChildWorker worker{Handle};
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
    const pid_t pid = std::stoi(first);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Until it has exited, its end of the socket may still take the request.
    for (char state = 0; state != 'Z';) {
        std::ifstream stat("/proc/" + first + "/stat");
        std::string fields;
        std::getline(stat, fields);
        const size_t paren = fields.rfind(')');
        ASSERT_NE(paren, std::string::npos);
        state = fields[paren + 2];
    }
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
