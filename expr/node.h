#pragma once
// ExprEval::Node, the parse-tree node, and ExprEval::FunctionNode, the base of every
// function (the built-ins and the program's own).
//
// A node belongs to its parent (the root to the Expression) and keeps a pointer to
// the owning expression for the abort count. Evaluate is what every Compute uses to
// get the value of a child.
#include "expr/expression.h"

#include <memory>
#include <string>
#include <vector>

namespace ExprEval {

class Parser;
class FunctionFactory;

class Node {
public:
    // A null expression raises NullPointerException("Node::Node").
    explicit Node(Expression* expression);
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The node's value.
    virtual double Compute() = 0;
    // The same value without counting any evaluation: only for the nodes of a pure
    // subtree (GetStaticCount), whose evaluations were counted at once beforehand.
    virtual double ComputeUncounted() { return Compute(); }
    // Builds the node from the parser's tokens first..last (inclusive); op is the
    // index of the token that chose the node kind (0 where there is none).
    virtual void Parse(Parser& parser, int first, int last, int op) = 0;

    // Counts the evaluation, then computes. The count taken on entry also covers the
    // operands that Compute reads in place before any other step (see m_EntryCount).
    double Evaluate()
    {
        if (m_PureCount != 0)
            return m_pExpression->EvaluatePure(*this, m_PureCount, m_EntryCount);
        m_pExpression->CheckAbort(m_EntryCount);
        return Compute();
    }

    // The number of evaluations one Evaluate of the node counts, when the node and
    // everything under it are pure (no assignment, reference or state, no choice of
    // what to evaluate, the same result again for the same values): then that number
    // is fixed. 0 for every other node.
    uint32_t GetStaticCount() const { return m_StaticCount; }

    // Where a number or a variable keeps its value (null for every other node). A
    // parent reads such an operand in place: the same count, order and value as its
    // Evaluate, without the call.
    virtual const double* GetLeafValue() const { return nullptr; }

protected:
    Expression* m_pExpression;
    // Evaluations Evaluate counts before Compute: the node's own, plus one for each
    // operand read in place (GetLeafValue) that Compute reads first, before anything
    // else can happen. Counting them together is the same count in the same order.
    uint32_t m_EntryCount = 1;

    // Sets the static count (0: not pure); a count beyond the reload value is never
    // used at once, so it is dropped. Pure subtrees large enough to gain from it are
    // evaluated through Expression::EvaluatePure.
    void SetStaticCount(uint64_t count)
    {
        m_StaticCount = count <= Expression::kReload ? uint32_t(count) : 0;
        m_PureCount = m_StaticCount >= kMinPureCount ? m_StaticCount : 0;
    }

private:
    static constexpr uint32_t kMinPureCount = 6;
    uint32_t m_StaticCount = 0;
    uint32_t m_PureCount = 0;
};

class FunctionNode : public Node {
public:
    explicit FunctionNode(Expression* expression);
    ~FunctionNode() override;

    // Limits checked at parse time; -1 means no limit.
    void SetArgumentCount(int minArgs, int maxArgs, int minRefArgs, int maxRefArgs);
    // The name under which the function was called (that of its factory).
    std::string GetName() const;
    void SetFactory(FunctionFactory* factory) { m_pFactory = factory; }

    // Parses the call's parentheses: first is the '(' token, last the ')' token.
    void Parse(Parser& parser, int first, int last, int op) override;

    // Declares the function pure (see Node::GetStaticCount): its Compute evaluates
    // each value argument passes times, through EvaluateArgument, whenever it
    // completes. 0 (the default) for every other function. Set before Parse.
    void SetArgumentPasses(int passes) { m_ArgumentPasses = passes; }

    int GetArgumentCount() const { return int(m_Args.size()); }
    int GetReferenceCount() const { return int(m_Refs.size()); }

protected:
    // An argument's value, counted unless a pure subtree runs uncounted.
    double EvaluateArgument(int index)
    {
        const bool uncounted = m_pExpression->IsUncounted();
        if (const double* leaf = m_ArgLeaves[size_t(index)]) {
            if (!uncounted)
                m_pExpression->CheckAbort();
            return *leaf;
        }
        if (uncounted)
            return m_Args[size_t(index)]->ComputeUncounted();
        return m_Args[size_t(index)]->Evaluate();
    }

    FunctionFactory* m_pFactory = nullptr; // not owned
    int m_MinArgs = 0;
    int m_MaxArgs = 0;
    int m_MinRefArgs = 0;
    int m_MaxRefArgs = 0;
    int m_ArgumentPasses = 0;                  // 0: not pure
    std::vector<std::unique_ptr<Node>> m_Args; // value arguments in text order
    std::vector<const double*> m_ArgLeaves;    // per argument: its leaf value, or null
    std::vector<double*> m_Refs;               // storage of the '&' arguments, in text order
};

} // namespace ExprEval
