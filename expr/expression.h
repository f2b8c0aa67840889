#pragma once
// ExprEval::Expression: owns the parse tree of one text and evaluates it.
//
// The value list and function list belong to the caller and must outlive the
// expression. Parse builds the tree (names resolved to storage addresses once);
// Evaluate walks it, any number of times, without lookups or allocation. Errors are
// thrown as the classes of expr/exception.h.
#include <cstdint>
#include <memory>
#include <string>

namespace ExprEval {

class Node;
class ValueList;
class FunctionList;

class Expression {
public:
    Expression();
    virtual ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    // Asked once in every kReload + 1 node evaluations; true aborts the evaluation
    // with AbortException. Never true in this class.
    virtual bool ShouldAbort();

    void SetValueList(ValueList* list) { m_pValueList = list; }
    void SetFunctionList(FunctionList* list) { m_pFunctionList = list; }
    ValueList* GetValueList() const { return m_pValueList; }
    FunctionList* GetFunctionList() const { return m_pFunctionList; }

    // Replaces the tree with the tree of the text (the old tree is deleted first, so
    // a failed parse leaves none). Variables the text names are added to the value
    // list and stay there even when the parse fails further on.
    void Parse(const std::string& text);

    // The value of the tree; EmptyExpressionException when there is none.
    double Evaluate();

    // Counts one node evaluation (see ShouldAbort).
    void CheckAbort()
    {
        if (m_Remaining != 0) {
            --m_Remaining;
            return;
        }
        Reload();
    }
    // Counts count node evaluations in a row, exactly as that many CheckAbort calls
    // would: at once while no reload falls among them, one by one otherwise.
    void CheckAbort(uint32_t count)
    {
        if (m_Remaining >= count) {
            m_Remaining -= count;
            return;
        }
        CheckAbortOneByOne(count);
    }

    bool HasTree() const { return m_pRoot != nullptr; }
    // The root of the tree (null when there is none): what Evaluate evaluates, for a
    // caller that evaluates it without the extra call.
    Node* GetRoot() const { return m_pRoot.get(); }

    // True while a pure subtree runs uncounted (see EvaluatePure): the functions in it
    // then evaluate their arguments uncounted too.
    bool IsUncounted() const { return m_Uncounted; }
    // Evaluates a pure subtree of a fixed number of evaluations (Node::Evaluate). When
    // no reload falls among them they are counted at once and the subtree runs
    // without counting (Node::ComputeUncounted); otherwise, or when it fails, it runs
    // counting one by one (a pure subtree fails again at the same point, so the count
    // ends where it would have).
    double EvaluatePure(Node& node, uint32_t count, uint32_t entryCount);

    static constexpr uint32_t kReload = 200000;

protected:
    // Node evaluations left before the next abort check.
    uint32_t GetRemaining() const { return m_Remaining; }
    // The next abort check comes after a whole kReload + 1 node evaluations.
    void RestartCount() { m_Remaining = m_ReloadValue; }

private:
    void Reload();
    void CheckAbortOneByOne(uint32_t count);

    ValueList* m_pValueList = nullptr;
    FunctionList* m_pFunctionList = nullptr;
    std::unique_ptr<Node> m_pRoot;
    uint32_t m_Remaining = kReload;
    uint32_t m_ReloadValue = kReload;
    bool m_Uncounted = false;
};

} // namespace ExprEval
