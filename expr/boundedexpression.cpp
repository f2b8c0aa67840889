#include "expr/boundedexpression.h"

#include "util/workclock.h"

namespace {

// The pass IsPassOver last saw, whether it ran out, and whether the pass seen before it
// did. Main thread only, as every expression is.
unsigned s_Pass = 0;
bool s_Over = false;
bool s_PreviousOver = false;

} // namespace

bool CBoundedExpression::ShouldAbort()
{
    if (++m_Checks > kMaxChecks) {
        m_Stop = STOP_Budget;
        return true;
    }
    if (IsPassOver()) {
        m_Stop = STOP_PassOver;
        return true;
    }
    return false;
}

bool CBoundedExpression::IsPassOver()
{
    const unsigned pass = WorkClock::PassCount();
    if (pass != s_Pass) {
        s_PreviousOver = s_Over;
        s_Over = false;
        s_Pass = pass;
    }
    if (!s_Over)
        s_Over = WorkClock::IsPassOver(WorkClock::kExpressionSeconds);
    return s_Over;
}

bool CBoundedExpression::DidPreviousPassRunOut()
{
    IsPassOver();
    return s_PreviousOver;
}
