#include "expr/boundedexpression.h"

#include "util/workclock.h"

namespace {

// The pass IsPassOver last saw, whether it ran out, and whether the pass seen before it
// did. Main thread only, as every expression is.
unsigned s_Pass = 0;
bool s_Over = false;
bool s_PreviousOver = false;
// Seconds the expressions of the pass have run, and the start of the charge scope under
// way (s_Depth > 0).
double s_Spent = 0.0;
double s_ScopeStart = 0.0;
int s_Depth = 0;

// A new pass starts with its whole expression time.
void FollowPass()
{
    const unsigned pass = WorkClock::PassCount();
    if (pass == s_Pass)
        return;
    s_PreviousOver = s_Over;
    s_Over = false;
    s_Spent = 0.0;
    s_Pass = pass;
    if (s_Depth > 0)
        s_ScopeStart = WorkClock::Now();
}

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
    FollowPass();
    if (s_Over)
        return true;
    if (WorkClock::IsEndRequested()) {
        s_Over = true;
        return true;
    }
    // Outside a scope the charge is known without reading the clock.
    const double spent = s_Depth > 0 ? s_Spent + (WorkClock::Now() - s_ScopeStart) : s_Spent;
    s_Over = WorkClock::HasPass() && spent > WorkClock::kExpressionSeconds;
    return s_Over;
}

CBoundedExpression::CChargeScope::CChargeScope()
{
    FollowPass();
    if (s_Depth++ == 0)
        s_ScopeStart = WorkClock::Now();
}

CBoundedExpression::CChargeScope::~CChargeScope()
{
    if (--s_Depth == 0)
        s_Spent += WorkClock::Now() - s_ScopeStart;
}

void CBoundedExpression::ChargeForTesting(double seconds)
{
    FollowPass();
    s_Spent += seconds;
}

bool CBoundedExpression::DidPreviousPassRunOut()
{
    IsPassOver();
    return s_PreviousOver;
}
