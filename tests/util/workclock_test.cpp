/*
 * Drives WorkClock from a fake clock to check when a pass counts as over, that a change of clock
 * forgets the current pass, and that an end request ends every pass until it is cleared.
 */
#include "util/workclock.h"

#include <gtest/gtest.h>

namespace {

// The fake time in seconds; tests move it forward by hand and WorkClock reads it through FakeNow.
double s_FakeNow = 0.0;
double FakeNow() { return s_FakeNow; }

class WorkClockTest : public ::testing::Test {
protected:
    // The fake clock is installed before StartPass so that each pass starts at 100 s, and a
    // pending end request left over from another test is cleared first, since it would end every
    // pass.
    void SetUp() override
    {
        s_FakeNow = 100.0;
        WorkClock::SetNowForTesting(FakeNow);
        WorkClock::ClearEndRequest();
        WorkClock::StartPass();
    }
    // Passing nullptr gives the real clock back, so later suites see real time again.
    void TearDown() override
    {
        WorkClock::SetNowForTesting(nullptr);
        WorkClock::ClearEndRequest();
    }
};

TEST_F(WorkClockTest, APassIsOverOnlyPastItsAllowance)
{
    EXPECT_FALSE(WorkClock::IsPassOver(0.5));
    s_FakeNow += 0.5;
    EXPECT_DOUBLE_EQ(WorkClock::PassSeconds(), 0.5);
    // Exactly at the allowance the pass is not yet over; only time beyond 0.5 s ends it, as the
    // next 0.01 s shows.
    EXPECT_FALSE(WorkClock::IsPassOver(0.5));
    s_FakeNow += 0.01;
    EXPECT_TRUE(WorkClock::IsPassOver(0.5));
    EXPECT_FALSE(WorkClock::IsPassOver(2.0));

    // The next pass starts with the whole allowance again.
    WorkClock::StartPass();
    EXPECT_FALSE(WorkClock::IsPassOver(0.5));
}

TEST_F(WorkClockTest, WithoutAStartedPassNothingRunsOut)
{
    // A change of clock forgets the pass: work driven without passes (tests, tools)
    // is never cut by time.
    const unsigned before = WorkClock::PassCount();
    WorkClock::SetNowForTesting(FakeNow);
    EXPECT_NE(WorkClock::PassCount(), before);
    s_FakeNow += 1000.0;
    EXPECT_EQ(WorkClock::PassSeconds(), 0.0);
    EXPECT_FALSE(WorkClock::IsPassOver(0.5));
    const unsigned forgotten = WorkClock::PassCount();
    WorkClock::StartPass();
    WorkClock::StartPass();
    EXPECT_EQ(WorkClock::PassCount(), forgotten + 2);
    s_FakeNow += 1.0;
    EXPECT_TRUE(WorkClock::IsPassOver(0.5));
}

TEST_F(WorkClockTest, AnEndRequestEndsEveryPassUntilCleared)
{
    WorkClock::RequestEnd();
    EXPECT_TRUE(WorkClock::IsEndRequested());
    EXPECT_TRUE(WorkClock::IsPassOver(1000.0));
    WorkClock::StartPass();
    EXPECT_TRUE(WorkClock::IsPassOver(1000.0));
    WorkClock::ClearEndRequest();
    EXPECT_FALSE(WorkClock::IsPassOver(1000.0));
}

} // namespace
