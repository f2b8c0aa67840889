#pragma once
// CBoundedExpression: the expression that CExpressionEvaluator evaluates. Texts come
// from scene files and users, and a few functions evaluate their arguments more than
// once (length runs each twice), so a small text can ask for billions of node
// evaluations. This expression answers the language's abort hook with true once one
// Evaluate call has used up its budget, which ends such a text with AbortException
// instead of a hang. Real expressions stay far below the budget.
#include "expr/expression.h"

class CBoundedExpression : public ExprEval::Expression {
public:
    // Abort checks (one per Expression::kReload + 1 node evaluations) one Evaluate may
    // pass: about ten million node evaluations.
    static constexpr int kMaxChecks = 50;

    // Starts the budget of the next evaluation; inside a batch the batch's budget goes on.
    void StartEvaluation()
    {
        if (!m_InBatch)
            m_Checks = 0;
    }
    // Every evaluation until EndBatch shares one budget.
    void BeginBatch()
    {
        m_Checks = 0;
        m_InBatch = true;
    }
    void EndBatch() { m_InBatch = false; }
    // The budget of the evaluation (or batch) under way is used up.
    bool IsSpent() const { return m_Checks > kMaxChecks; }

    bool ShouldAbort() override { return ++m_Checks > kMaxChecks; }

private:
    int m_Checks = 0;
    bool m_InBatch = false;
};
