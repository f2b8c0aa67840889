#pragma once
// A fake clock for the update passes (WorkClock) while it lives: tests move it by hand
// (Advance) or by a tick on every read (m_Tick), so that work bounded by the time of a
// pass stops where the test says, on any machine.
#include "expr/expressionevaluator.h"
#include "util/workclock.h"

namespace testclock {

class CPassClock {
public:
    CPassClock()
    {
        s_Now = 1000.0;
        s_Tick = 0.0;
        WorkClock::SetNowForTesting(&Now);
        // A pass that does not run out first: the expressions log one line for the first
        // of the passes that run out in a row.
        WorkClock::StartPass();
        CExpressionEvaluator::IsPassOver();
        WorkClock::StartPass();
    }
    ~CPassClock() { WorkClock::SetNowForTesting(nullptr); }
    CPassClock(const CPassClock&) = delete;
    CPassClock& operator=(const CPassClock&) = delete;

    void StartPass() { WorkClock::StartPass(); }
    // Starts a pass whose expression time is already spent.
    void StartSpentPass()
    {
        WorkClock::StartPass();
        SpendExpressionTime(WorkClock::kExpressionSeconds + 0.01);
    }
    // The expressions of the pass ran for `seconds` more (only their own time counts).
    void SpendExpressionTime(double seconds) { CBoundedExpression::ChargeForTesting(seconds); }
    void Advance(double seconds) { s_Now += seconds; }
    // Seconds added on every read of the clock.
    void SetTick(double seconds) { s_Tick = seconds; }
    double GetTick() const { return s_Tick; }

private:
    static double Now()
    {
        s_Now += s_Tick;
        return s_Now;
    }
    static inline double s_Now = 0.0;
    static inline double s_Tick = 0.0;
};

} // namespace testclock
