// The end watchdog: a program asked to end whose main thread does not come back is
// ended by the watchdog's thread, with its last words said and status 0, or 1 when the
// last words failed.
#include "app/endwatchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

bool SayLastWords()
{
    std::fputs("last words said\n", stderr);
    std::fflush(stderr);
    return true;
}

// Last words that could not do their work (a movie not written whole).
bool FailLastWords()
{
    std::fputs("last words failed\n", stderr);
    std::fflush(stderr);
    return false;
}

// The "main thread" never comes back: the watchdog alone can end the process.
[[noreturn]] void StuckForGood()
{
    for (;;)
        pause();
}

void OnTerminate(int)
{
    EndWatchdog::Arm();
}

TEST(EndWatchdogTest, EndsAProgramWhoseMainThreadIsStuckAfterAnEndRequest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Armed from a signal handler, as the player's termination request does.
    EXPECT_EXIT(
        {
            EndWatchdog::Start(0.2, SayLastWords);
            std::signal(SIGTERM, OnTerminate);
            std::raise(SIGTERM);
            StuckForGood();
        },
        testing::ExitedWithCode(0), "last words said");
    EXPECT_EXIT(
        {
            EndWatchdog::Start(0.2, FailLastWords);
            std::signal(SIGTERM, OnTerminate);
            std::raise(SIGTERM);
            StuckForGood();
        },
        testing::ExitedWithCode(1), "last words failed");
    // Without an end request the watchdog stays idle: the program's own exit status
    // stands.
    EXPECT_EXIT(
        {
            EndWatchdog::Start(0.05, SayLastWords);
            usleep(300000);
            std::fputs("ended by itself\n", stderr);
            std::fflush(stderr);
            _exit(3);
        },
        testing::ExitedWithCode(3), "ended by itself");
}

} // namespace
