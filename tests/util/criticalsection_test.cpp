/*
 * Checks that the critical section lets its owning thread enter again, refuses other threads while
 * it is held, and keeps increments from four threads from being lost.
 */
#include "util/criticalsection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CriticalSection, ExcludesOtherThreadsAndLetsTheOwnerReenter)
{
    CCriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter()); // the owner may enter again
    bool otherGotIt = true;
    // TryEnter from another thread returns false while the owner holds the section, rather than
    // waiting.
    std::thread([&] { otherGotIt = cs.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);
    cs.Leave();
    // Two Leave calls balance the Enter and the nested TryEnter; only after both can another
    // thread get in.
    cs.Leave();
    std::thread([&] {
        otherGotIt = cs.TryEnter();
        if (otherGotIt)
            cs.Leave();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(CriticalSection, GuardsAPlainCounter)
{
    CCriticalSection cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                cs.Enter();
                ++counter;
                cs.Leave();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}
