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
    // Builds the node from the parser's tokens first..last (inclusive); op is the
    // index of the token that chose the node kind (0 where there is none).
    virtual void Parse(Parser& parser, int first, int last, int op) = 0;

    // Counts the evaluation, then computes.
    double Evaluate()
    {
        m_pExpression->CheckAbort();
        return Compute();
    }

    // Where a number or a variable keeps its value (null for every other node). A
    // parent reads such an operand in place: the same count, order and value as its
    // Evaluate, without the call.
    virtual const double* GetLeafValue() const { return nullptr; }

protected:
    Expression* m_pExpression;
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

    int GetArgumentCount() const { return int(m_Args.size()); }
    int GetReferenceCount() const { return int(m_Refs.size()); }

protected:
    double EvaluateArgument(int index)
    {
        if (const double* leaf = m_ArgLeaves[size_t(index)]) {
            m_pExpression->CheckAbort();
            return *leaf;
        }
        return m_Args[size_t(index)]->Evaluate();
    }

    FunctionFactory* m_pFactory = nullptr; // not owned
    int m_MinArgs = 0;
    int m_MaxArgs = 0;
    int m_MinRefArgs = 0;
    int m_MaxRefArgs = 0;
    std::vector<std::unique_ptr<Node>> m_Args; // value arguments in text order
    std::vector<const double*> m_ArgLeaves;    // per argument: its leaf value, or null
    std::vector<double*> m_Refs;               // storage of the '&' arguments, in text order
};

} // namespace ExprEval
