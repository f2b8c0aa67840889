#include "expr/boundedexpression.h"

#include "util/workclock.h"

#include <algorithm>

namespace {

constexpr int64_t kCounts[CBoundedExpression::COUNT_Kinds] = {CBoundedExpression::kStepEvaluations,
                                                              CBoundedExpression::kFillEvaluations};
constexpr int64_t kShares[CBoundedExpression::COUNT_Kinds] = {CBoundedExpression::kOwnerShare,
                                                              CBoundedExpression::kFillShare};
bool s_SharesOn = true;
unsigned s_NoSharesPass = ~0u; // a pass whose shares the tests spent

// The stretch of steps that run out: whether an evaluation was left out in the step under
// way, the steps in a row before it in which none was, whether a line was logged and the
// stretch goes on, and what was left out since that line.
bool s_LeftOutThisStep = false;
int s_QuietSteps = 0;
bool s_InStretch = false;
int64_t s_LeftOutEvaluations = 0;
int s_LeftOutSteps = 0;

} // namespace

bool CBoundedExpression::ShouldAbort()
{
    if (++m_Checks > kMaxChecks) {
        m_Stop = STOP_Budget;
        return true;
    }
    return false;
}

void CBoundedExpression::FollowPass()
{
    const unsigned pass = WorkClock::PassCount();
    if (pass == s_Pass)
        return;
    s_Pass = pass;
    if (s_LeftOutThisStep) {
        s_QuietSteps = 0;
        if (s_InStretch)
            ++s_LeftOutSteps;
    } else if (s_InStretch && ++s_QuietSteps >= kQuietSteps) {
        s_InStretch = false;
    }
    s_LeftOutThisStep = false;
    for (int c = 0; c < COUNT_Kinds; ++c) {
        // A round ends with a step in which every owner that asked was served.
        if (!s_Waited[c])
            ++s_Round[c];
        s_Waited[c] = false;
        s_Drawn[c] = false;
        s_Left[c] = kCounts[c];
    }
}

CBoundedExpression::EStop CBoundedExpression::MayStartSlow()
{
    FollowPass();
    if (WorkClock::IsEndRequested())
        return STOP_End;
    if (!WorkClock::HasPass()) {
        // No step to run out: the counts stay whole.
        s_Left[m_Count] = kCounts[m_Count];
        m_OnShare = false;
        return STOP_None;
    }
    const unsigned pass = s_Pass;
    if (m_SharePass != pass) {
        // The first ask of this owner in the step: its share is whole, and it may draw on
        // the common count unless it already did in an earlier step of the round.
        m_SharePass = pass;
        m_ShareLeft = s_SharesOn && s_NoSharesPass != pass ? kShares[m_Count] : 0;
        if (m_ServedRound != s_Round[m_Count])
            m_PoolPass = pass;
    }
    if (m_PoolPass == pass && s_Left[m_Count] > 0) {
        if (m_ServedRound != s_Round[m_Count]) {
            // Its first draw in the step (the next ones take the fast path).
            m_ServedRound = s_Round[m_Count];
            m_RemnantPass = s_Drawn[m_Count] ? pass : ~0u;
            s_Drawn[m_Count] = true;
        }
        m_OnShare = false;
        return STOP_None;
    }
    if (m_MaxCost >= 0 && m_MaxCost <= m_ShareLeft) {
        m_OnShare = true;
        return STOP_None;
    }
    if (m_RemnantPass == pass) {
        // It started on what others left and could not finish: it did not have its turn.
        m_RemnantPass = ~0u;
        m_ServedRound = s_Round[m_Count] - 1;
    }
    if (m_ServedRound != s_Round[m_Count])
        s_Waited[m_Count] = true;
    return STOP_StepSpent;
}

void CBoundedExpression::Charge()
{
    const int64_t counted = GetCounted();
    m_MaxCost = std::max(m_MaxCost, counted);
    if (m_OnShare)
        m_ShareLeft -= counted;
    else
        s_Left[m_Count] -= counted;
}

void CBoundedExpression::ChargeStep(int64_t evaluations, ECount count)
{
    FollowPass();
    s_Left[count] -= evaluations;
}

int64_t CBoundedExpression::GetStepLeft(ECount count)
{
    FollowPass();
    if (!WorkClock::HasPass())
        s_Left[count] = kCounts[count];
    return s_Left[count];
}

bool CBoundedExpression::IsStepOver()
{
    return WorkClock::IsEndRequested() || GetStepLeft() <= 0;
}

bool CBoundedExpression::NoteLeftOut(int64_t* evaluations, int* steps)
{
    FollowPass();
    s_LeftOutThisStep = true;
    if (s_InStretch) {
        ++s_LeftOutEvaluations;
        return false;
    }
    s_InStretch = true;
    *evaluations = s_LeftOutEvaluations;
    *steps = s_LeftOutSteps;
    // This evaluation and its step count toward the next line.
    s_LeftOutEvaluations = 1;
    s_LeftOutSteps = 0;
    return true;
}

void CBoundedExpression::ResetForTesting()
{
    s_Pass = WorkClock::PassCount();
    for (int c = 0; c < COUNT_Kinds; ++c) {
        s_Left[c] = kCounts[c];
        s_Waited[c] = false;
        s_Drawn[c] = false;
        ++s_Round[c];
    }
    s_LeftOutThisStep = false;
    s_QuietSteps = 0;
    s_InStretch = false;
    s_LeftOutEvaluations = 0;
    s_LeftOutSteps = 0;
    s_SharesOn = true;
    s_NoSharesPass = ~0u;
}

void CBoundedExpression::SetSharesForTesting(bool on)
{
    s_SharesOn = on;
}

void CBoundedExpression::SpendSharesForTesting()
{
    FollowPass();
    s_NoSharesPass = s_Pass;
}
