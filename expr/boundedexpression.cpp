#include "expr/boundedexpression.h"

#include "util/workclock.h"

namespace {

// Whether the step under way ran out and whether the one seen before it did.
bool s_Over = false;
bool s_PreviousOver = false;

} // namespace

bool CBoundedExpression::ShouldAbort()
{
    if (++m_Checks > kMaxChecks) {
        m_Stop = STOP_Budget;
        return true;
    }
    return false;
}

CBoundedExpression::EStop CBoundedExpression::MayStartSlow(int64_t reserve)
{
    const unsigned pass = WorkClock::PassCount();
    if (pass != s_Pass) {
        // A new step starts with its whole count.
        s_PreviousOver = s_Over;
        s_Over = false;
        s_StepLeft = kStepEvaluations;
        s_Pass = pass;
    }
    if (WorkClock::IsEndRequested())
        return STOP_End;
    if (s_StepLeft > reserve)
        return STOP_None;
    if (!WorkClock::HasPass()) {
        // No step to run out: the count stays whole.
        s_StepLeft = kStepEvaluations;
        return STOP_None;
    }
    s_Over = true;
    return STOP_StepSpent;
}

int64_t CBoundedExpression::GetStepLeft()
{
    MayStart(0);
    return s_StepLeft;
}

bool CBoundedExpression::DidPreviousStepRunOut()
{
    MayStart(0);
    return s_PreviousOver;
}
