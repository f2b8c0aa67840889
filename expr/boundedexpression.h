#pragma once
// CBoundedExpression: the expression that CExpressionEvaluator evaluates. Texts come
// from scene files and users, and a few functions evaluate their arguments more than
// once (length runs each twice), so a small text can ask for billions of node
// evaluations, and a scene can hold any number of texts. Counts bound that work, never
// the clock, so that one scene and one song give the same values on any machine:
//
// - one evaluation may count kMaxChecks abort checks (about ten million node
//   evaluations); past that the language's abort hook answers true and the text ends
//   with AbortException instead of a hang;
// - the expressions of one update step share a count of node evaluations: the fills of
//   expression textures kFillEvaluations, every other expression kStepEvaluations. A
//   count is asked between evaluations only: an evaluation that starts runs to its end
//   (or its own bound) and is then charged with the node evaluations it counted. A new
//   pass of the work clock (WorkClock::StartPass) starts a new step's counts.
//
// One costly owner must not freeze the owners after it, so the counts are shared out
// two ways, both by count:
//
// - every owner (an evaluator) has a share of its own in every step (kOwnerShare, or
//   kFillShare for a fill) that it can always use once the common count is spent: an
//   evaluation starts on it when the costliest evaluation of its text so far fits
//   what is left of the share (a text whose cost is not known yet waits for the common
//   count). A light text thus runs in every step whatever the texts before it cost;
// - the common count goes round: an owner that was served from it in an earlier step
//   leaves it to the others while any owner has waited for it since (the round is open),
//   so the next steps go on where the last one stopped, and every owner is served once
//   in a round of a number of steps that is the same on every machine. An owner that
//   started on what the owners before it left of the count, and is refused later in the
//   step because the count is spent, did not have its turn: it waited, and draws on the
//   count again in the next step of the round. An owner that started on the whole count
//   was served, finished or not, so one huge owner cannot keep the count for itself;
//   the first owner to draw in a step has the whole count, so each step of an open round
//   serves one more owner at least, and the round ends.
//
// Sizes: a step's 96 Mi node evaluations of ordinary expressions hold about ten texts at
// their own bound; the fills' 256 Mi hold a 1024x1024 texture of a text of 256 node
// evaluations a texel, so a texture up to that size that follows time is rebuilt in every
// step; larger fills go on over steps.
#include "expr/expression.h"
#include "util/workclock.h"

#include <cstdint>

class CBoundedExpression : public ExprEval::Expression {
public:
    // Abort checks (one per Expression::kReload + 1 node evaluations) one Evaluate may
    // pass: about ten million node evaluations.
    static constexpr int kMaxChecks = 50;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzers' instrumentation makes a node evaluation many times dearer, and an
    // input must run its few steps in a few seconds: a step that runs out shows the
    // same faults as one that does not.
    static constexpr int64_t kStepEvaluations = int64_t(4) << 20;
    static constexpr int64_t kFillEvaluations = int64_t(4) << 20;
    static constexpr int64_t kOwnerShare = int64_t(1) << 12;
    static constexpr int64_t kFillShare = int64_t(1) << 16;
#else
    // Node evaluations one update step's ordinary expressions share.
    static constexpr int64_t kStepEvaluations = int64_t(96) << 20;
    // Node evaluations the fills of one update step share.
    static constexpr int64_t kFillEvaluations = int64_t(256) << 20;
    // Node evaluations every owner may use in every step once the common count is spent.
    static constexpr int64_t kOwnerShare = int64_t(1) << 16;
    static constexpr int64_t kFillShare = int64_t(1) << 20;
#endif
    // Steps without a stop that end a stretch of steps that ran out (a second at 30
    // steps a second): the next stop logs a line again.
    static constexpr int kQuietSteps = 30;

    // Which common count an owner draws on.
    enum ECount : uint8_t { COUNT_Expressions, COUNT_Fills, COUNT_Kinds };

    // What stopped the evaluation under way.
    enum EStop : uint8_t {
        STOP_None,
        STOP_Budget,    // its own budget is spent
        STOP_StepSpent, // the step's count (and the owner's share) was spent before it started
        STOP_End,       // the program was asked to end before it started
    };

    void SetCount(ECount count)
    {
        m_Count = count;
    }
    // A new text: its cost is not known.
    void ForgetCost()
    {
        m_MaxCost = -1;
    }

    // Starts the count and the budget of the next evaluation.
    void StartEvaluation()
    {
        m_Checks = 0;
        m_Stop = STOP_None;
        RestartCount();
    }
    EStop GetStop() const
    {
        return m_Stop;
    }
    void SetStop(EStop stop)
    {
        m_Stop = stop;
    }
    // Node evaluations counted since StartEvaluation (integer work only).
    int64_t GetCounted() const
    {
        return int64_t(m_Checks) * (int64_t(kReload) + 1) + int64_t(kReload - GetRemaining());
    }

    bool ShouldAbort() override;

    // Whether an evaluation of this owner may start now: STOP_None, or what keeps it
    // from starting. Without a pass of the work clock (tools and tests that drive nodes
    // without steps) the counts never run out.
    EStop MayStart()
    {
        // Asked before every evaluation: a few loads when the owner already drew on the
        // common count in this step and some is left.
        if (m_PoolPass == WorkClock::PassCount() && s_Pass == m_PoolPass && s_Left[m_Count] > 0 &&
            !WorkClock::IsEndRequested()) {
            m_OnShare = false;
            return STOP_None;
        }
        return MayStartSlow();
    }
    // Charges the evaluation that MayStart let start with what it counted: the common
    // count or the owner's share, whichever it started on.
    void Charge();

    // Charges the step under way with `evaluations` node evaluations of a common count.
    static void ChargeStep(int64_t evaluations, ECount count = COUNT_Expressions);
    // Node evaluations left of a common count in the step under way (negative once an
    // evaluation went past it).
    static int64_t GetStepLeft(ECount count = COUNT_Expressions);
    // True once the common count of ordinary expressions is spent in this step, or an end
    // was requested.
    static bool IsStepOver();

    // Notes an evaluation that did not start for the step's count. True when it begins a
    // stretch of steps that run out, which logs a line; *evaluations and *steps then tell
    // what was left out since the line before (both 0 for the first line). A stretch ends
    // after kQuietSteps steps in a row in which no evaluation was left out.
    static bool NoteLeftOut(int64_t* evaluations, int* steps);

    // Tests: forgets the steps seen (counts, rounds and the stretch of the log line);
    // turns the owners' shares off or on; spends every owner's share of the step under way.
    static void ResetForTesting();
    static void SetSharesForTesting(bool on);
    static void SpendSharesForTesting();

private:
    EStop MayStartSlow();
    // Follows the work clock to the pass under way: a new pass starts new counts.
    static void FollowPass();

    // The counts left, the pass they belong to, the round of each count and whether an
    // owner that was not served in the round waited for it in this step. Main thread
    // only, as every expression is.
    static inline int64_t s_Left[COUNT_Kinds] = {kStepEvaluations, kFillEvaluations};
    static inline unsigned s_Round[COUNT_Kinds] = {1, 1};
    static inline bool s_Waited[COUNT_Kinds] = {false, false};
    // Whether an owner drew on the count in this step: the next one starts on a remnant.
    static inline bool s_Drawn[COUNT_Kinds] = {false, false};
    static inline unsigned s_Pass = 0;

    int m_Checks = 0;
    EStop m_Stop = STOP_None;
    ECount m_Count = COUNT_Expressions;
    bool m_OnShare = false;       // the evaluation under way started on the share
    unsigned m_PoolPass = ~0u;    // the pass in which it may draw on the common count
    unsigned m_SharePass = ~0u;   // the pass its share left belongs to
    unsigned m_ServedRound = 0;   // the round in which it was served from the common count
    unsigned m_RemnantPass = ~0u; // the pass in which it started on a remnant of the count
    int64_t m_ShareLeft = 0;      // what is left of its share in m_SharePass
    int64_t m_MaxCost = -1;       // its costliest evaluation, stopped or not; -1: not known
};
