#pragma once
// The parse-tree node kinds of the language other than function calls: statement
// sequences, assignments, the arithmetic operators, negation, variables and numbers.
#include "expr/node.h"

#include <memory>
#include <vector>

namespace ExprEval {

// Statements separated by ';'; the value is the last statement's.
class MultiNode : public Node {
public:
    using Node::Node;
    double Compute() override;
    void Parse(Parser& parser, int first, int last, int op) override;

private:
    std::vector<std::unique_ptr<Node>> m_Statements;
};

// name = value: stores through the target's storage address.
class AssignNode : public Node {
public:
    using Node::Node;
    double Compute() override;
    void Parse(Parser& parser, int first, int last, int op) override;

private:
    double* m_pTarget = nullptr;
    std::unique_ptr<Node> m_pValue;
    const double* m_pValueLeaf = nullptr; // read in place, counted on entry
};

// The binary operators: left and right operand around the operator token. An operand
// that is a number or a variable is read in place (its evaluation counted as its own
// Evaluate would count it, at the same point); the others are evaluated.
class BinaryNode : public Node {
public:
    using Node::Node;
    void Parse(Parser& parser, int first, int last, int op) override;
    // Takes both operands (a chain of operators is parsed by the parser itself).
    void SetOperands(Node* left, Node* right);

    // A node of the operator of the token kind (Token::TK_Plus .. TK_Caret) over the
    // two operands, which it takes, of a class made for their shape: which operands
    // are read in place is fixed at compile time there, so evaluation tests nothing.
    static BinaryNode* Create(int kind, Expression* expression, Node* left, Node* right);

protected:
    // Whether the operator reads its right operand first (DivideNode).
    virtual bool RightFirst() const { return false; }
    // Whether the operator has a step of its own before its operands (ExponentNode).
    virtual bool StepBeforeOperands() const { return false; }

    // An operand's value where the shape is known only at run time: a leaf that the
    // entry count did not cover is counted here.
    double Left()
    {
        if (m_pLeftLeaf) {
            if (!m_LeftCounted)
                m_pExpression->CheckAbort();
            return *m_pLeftLeaf;
        }
        return m_pLeft->Evaluate();
    }
    double Right()
    {
        if (m_pRightLeaf) {
            if (!m_RightCounted)
                m_pExpression->CheckAbort();
            return *m_pRightLeaf;
        }
        return m_pRight->Evaluate();
    }

    double LeftUncounted() { return m_pLeftLeaf ? *m_pLeftLeaf : m_pLeft->ComputeUncounted(); }
    double RightUncounted() { return m_pRightLeaf ? *m_pRightLeaf : m_pRight->ComputeUncounted(); }

    std::unique_ptr<Node> m_pLeft;
    std::unique_ptr<Node> m_pRight;
    const double* m_pLeftLeaf = nullptr;
    const double* m_pRightLeaf = nullptr;
    bool m_LeftCounted = false;  // the left leaf is counted on entry
    bool m_RightCounted = false; // the right leaf is counted on entry
};

class AddNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
    double ComputeUncounted() override;
    static double Apply(double left, double right) { return left + right; }
};

class SubtractNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
    double ComputeUncounted() override;
    static double Apply(double left, double right) { return left - right; }
};

class MultiplyNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
    double ComputeUncounted() override;
    static double Apply(double left, double right) { return left * right; }
};

// Tests the divisor before the dividend is evaluated.
class DivideNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
    double ComputeUncounted() override;

protected:
    bool RightFirst() const override { return true; }
};

// '^': the C library's pow, a domain or range error (errno) raising MathException("^").
class ExponentNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
    double ComputeUncounted() override;

protected:
    bool StepBeforeOperands() const override { return true; }
};

class NegateNode : public Node {
public:
    using Node::Node;
    double Compute() override;
    double ComputeUncounted() override;
    void Parse(Parser& parser, int first, int last, int op) override;

private:
    std::unique_ptr<Node> m_pOperand;
    const double* m_pOperandLeaf = nullptr; // read in place, counted on entry
};

// Reads the storage of a variable or constant at evaluation time.
class VariableNode : public Node {
public:
    using Node::Node;
    const double* GetLeafValue() const override { return m_pValue; }
    double Compute() override { return *m_pValue; }
    void Parse(Parser& parser, int first, int last, int op) override;

private:
    double* m_pValue = nullptr;
};

class ValueNode : public Node {
public:
    using Node::Node;
    double Compute() override { return m_Value; }
    void Parse(Parser& parser, int first, int last, int op) override;
    const double* GetLeafValue() const override { return &m_Value; }

private:
    double m_Value = 0.0;
};

} // namespace ExprEval
