#pragma once
// CBoundedExpression: the expression that CExpressionEvaluator evaluates. Texts come
// from scene files and users, and a few functions evaluate their arguments more than
// once (length runs each twice), so a small text can ask for billions of node
// evaluations, and a scene can hold any number of texts. This expression answers the
// language's abort hook with true once one Evaluate call has used up its own budget, or
// once the expressions of the update pass have run for the time they share
// (WorkClock::kExpressionSeconds): such a text ends with AbortException instead of a
// hang. Real expressions stay far below both. Only the time inside evaluations counts:
// the rest of a step (a first step that compiles effects and reads files, a slow
// machine's drawing) must not cut an ordinary scene's values.
#include "expr/expression.h"

#include <cstdint>

class CBoundedExpression : public ExprEval::Expression {
public:
    // Abort checks (one per Expression::kReload + 1 node evaluations) one Evaluate may
    // pass: about ten million node evaluations.
    static constexpr int kMaxChecks = 50;

    // What stopped the evaluation under way.
    enum EStop : uint8_t {
        STOP_None,
        STOP_Budget,   // its own budget is spent
        STOP_PassOver, // the pass's expression time is spent
    };

    // Starts the budget of the next evaluation.
    void StartEvaluation()
    {
        m_Checks = 0;
        m_Stop = STOP_None;
    }
    EStop GetStop() const { return m_Stop; }

    bool ShouldAbort() override;

    // True once the current pass has spent its expression time (or an end was
    // requested); it stays true until the next pass starts, so every later evaluation
    // of the pass stops at once.
    static bool IsPassOver();

    // Charges the pass's expression time with the time from construction to
    // destruction; scopes inside a scope are counted by the outer one.
    class CChargeScope {
    public:
        CChargeScope();
        ~CChargeScope();
        CChargeScope(const CChargeScope&) = delete;
        CChargeScope& operator=(const CChargeScope&) = delete;
    };
    // Tests: charges the current pass's expressions with `seconds` at once.
    static void ChargeForTesting(double seconds);
    // True when the pass before the current one (of those that asked IsPassOver) ran
    // out as well.
    static bool DidPreviousPassRunOut();

private:
    int m_Checks = 0;
    EStop m_Stop = STOP_None;
};
