#pragma once
// CBoundedExpression: the expression that CExpressionEvaluator evaluates. Texts come
// from scene files and users, and a few functions evaluate their arguments more than
// once (length runs each twice), so a small text can ask for billions of node
// evaluations, and a scene can hold any number of texts. Two counts bound that work,
// never the clock, so that one scene and one song give the same values on any machine:
//
// - one evaluation may count kMaxChecks abort checks (about ten million node
//   evaluations); past that the language's abort hook answers true and the text ends
//   with AbortException instead of a hang;
// - the expressions of one update step share kStepEvaluations node evaluations. The
//   step's count is asked between evaluations only: an evaluation that starts runs to
//   its end (or its own bound) and is then charged with the node evaluations it
//   counted; once the step's count is spent no further evaluation of the step starts.
//   A new pass of the work clock (WorkClock::StartPass) starts a new step's count.
//
// Work that goes on over steps (an expression texture's fill) leaves kFillReserve of
// the step's count to the other expressions of the step, so that a large fill does not
// stop a scene's every other expression while it lasts. Sizes: a fill's share (80 Mi)
// holds the 1024x1024 ring texture of the tests (42 node evaluations a texel, 44 million
// a fill, about a tenth of a second) nearly twice, so a texture up to that size that
// follows time is rebuilt in every step beside the scene's other expressions; a
// 2048x2048 ring takes three steps. A step that spends the whole count on costly texts
// (chains of ten-million-evaluation texts) still ends within about a second.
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
    static constexpr int64_t kFillReserve = int64_t(1) << 20;
#else
    // Node evaluations one update step's expressions share.
    static constexpr int64_t kStepEvaluations = int64_t(96) << 20;
    // What a fill that goes on over steps leaves of the step's count to the others.
    static constexpr int64_t kFillReserve = int64_t(16) << 20;
#endif

    // What stopped the evaluation under way.
    enum EStop : uint8_t {
        STOP_None,
        STOP_Budget,    // its own budget is spent
        STOP_StepSpent, // the step's count was spent before it started
        STOP_End,       // the program was asked to end before it started
    };

    // Starts the count and the budget of the next evaluation.
    void StartEvaluation()
    {
        m_Checks = 0;
        m_Stop = STOP_None;
        RestartCount();
    }
    EStop GetStop() const { return m_Stop; }
    void SetStop(EStop stop) { m_Stop = stop; }
    // Node evaluations counted since StartEvaluation (integer work only).
    int64_t GetCounted() const
    {
        return int64_t(m_Checks) * (int64_t(kReload) + 1) + int64_t(kReload - GetRemaining());
    }

    bool ShouldAbort() override;

    // Whether an evaluation may start now, leaving `reserve` node evaluations of the
    // step's count to others: STOP_None, or what keeps it from starting. Without a
    // pass of the work clock (tools and tests that drive nodes without steps) the
    // step's count never runs out.
    static EStop MayStart(int64_t reserve)
    {
        // Asked before every evaluation: a few loads when the evaluation may start.
        if (s_StepLeft > reserve && s_Pass == WorkClock::PassCount() &&
            !WorkClock::IsEndRequested())
            return STOP_None;
        return MayStartSlow(reserve);
    }
    // Charges the step under way with `evaluations` node evaluations.
    static void ChargeStep(int64_t evaluations) { s_StepLeft -= evaluations; }
    // Node evaluations left to the step under way (negative once an evaluation went
    // past it).
    static int64_t GetStepLeft();
    // True once no evaluation can start in this step (the count is spent, or an end
    // was requested).
    static bool IsStepOver() { return MayStart(0) != STOP_None; }
    // True when the step before the current one (of those that asked) ran out as well.
    static bool DidPreviousStepRunOut();

private:
    static EStop MayStartSlow(int64_t reserve);

    // The step's count left, and the pass it belongs to. Main thread only, as every
    // expression is.
    static inline int64_t s_StepLeft = kStepEvaluations;
    static inline unsigned s_Pass = 0;

    int m_Checks = 0;
    EStop m_Stop = STOP_None;
};
