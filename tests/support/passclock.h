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
        // A step that does not run out first: the expressions log one line for the first
        // of the steps that run out in a row.
        WorkClock::StartPass();
        CExpressionEvaluator::IsStepOver();
        WorkClock::StartPass();
    }
    ~CPassClock() { WorkClock::SetNowForTesting(nullptr); }
    CPassClock(const CPassClock&) = delete;
    CPassClock& operator=(const CPassClock&) = delete;

    void StartPass() { WorkClock::StartPass(); }
    // Starts a pass whose count of expression work is already spent.
    void StartSpentPass()
    {
        WorkClock::StartPass();
        SpendExpressionWork(CBoundedExpression::GetStepLeft());
    }
    // The expressions of the step did `evaluations` more node evaluations.
    static void SpendExpressionWork(int64_t evaluations)
    {
        CBoundedExpression::GetStepLeft(); // follows the pass first
        CBoundedExpression::ChargeStep(evaluations);
    }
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
