/*
 * Checks CTimer against real sleeps: Tick stores the seconds since the previous tick in m_Elapsed,
 * and GetTimeMs advances in milliseconds; the upper bounds only catch gross errors on a slow
 * machine.
 */
#include "util/timer.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Timer, TickMeasuresTheTimeBetweenTicks)
{
    CTimer timer;
    EXPECT_EQ(timer.m_Elapsed, 0.0f);
    EXPECT_TRUE(timer.m_HasPerformanceCounter);

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.Tick();
    EXPECT_GE(timer.m_Elapsed, 0.019f);
    EXPECT_LT(timer.m_Elapsed, 5.0f);
}

TEST(Timer, GetTimeMsAdvancesInMilliseconds)
{
    CTimer timer;
    const double start = timer.GetTimeMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    const double later = timer.GetTimeMs();
    EXPECT_GE(later - start, 14.0);
    EXPECT_LT(later - start, 5000.0);
}
