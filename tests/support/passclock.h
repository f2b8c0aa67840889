#pragma once
// A fake clock for the passes of the work clock (WorkClock) while it lives: tests move it
// by hand (Advance) or by a tick on every read (m_Tick). Expressions count their work
// instead of timing it; the clock still decides an end request and a long draw.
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
        // Steps that begin afresh: no stretch of steps that ran out, so the next one logs
        // its line, and every owner's share on.
        WorkClock::StartPass();
        CBoundedExpression::ResetForTesting();
        WorkClock::StartPass();
    }
    ~CPassClock()
    {
        WorkClock::SetNowForTesting(nullptr);
        CBoundedExpression::ResetForTesting();
    }
    CPassClock(const CPassClock&) = delete;
    CPassClock& operator=(const CPassClock&) = delete;

    void StartPass() { WorkClock::StartPass(); }
    // Starts a pass whose expression work is already spent: the common count and every
    // owner's share.
    void StartSpentPass()
    {
        WorkClock::StartPass();
        SpendExpressionWork(CBoundedExpression::GetStepLeft());
        CBoundedExpression::SpendSharesForTesting();
    }
    // The expressions of the step did `evaluations` more node evaluations.
    static void
    SpendExpressionWork(int64_t evaluations,
                        CBoundedExpression::ECount count = CBoundedExpression::COUNT_Expressions)
    {
        CBoundedExpression::ChargeStep(evaluations, count);
    }
    // Owners draw on the step's common count only: tests of where it runs out.
    static void WithoutShares() { CBoundedExpression::SetSharesForTesting(false); }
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
