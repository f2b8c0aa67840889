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
};

// The binary operators: left and right operand around the operator token.
class BinaryNode : public Node {
public:
    using Node::Node;
    void Parse(Parser& parser, int first, int last, int op) override;
    // Takes both operands (a chain of operators is parsed by the parser itself).
    void SetOperands(Node* left, Node* right);

protected:
    // An operand's value: a number or a variable is read in place (counted as its own
    // Evaluate would be), anything else evaluated.
    double Left()
    {
        if (m_pLeftLeaf) {
            m_pExpression->CheckAbort();
            return *m_pLeftLeaf;
        }
        return m_pLeft->Evaluate();
    }
    double Right()
    {
        if (m_pRightLeaf) {
            m_pExpression->CheckAbort();
            return *m_pRightLeaf;
        }
        return m_pRight->Evaluate();
    }

    std::unique_ptr<Node> m_pLeft;
    std::unique_ptr<Node> m_pRight;
    const double* m_pLeftLeaf = nullptr;
    const double* m_pRightLeaf = nullptr;
};

class AddNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
};

class SubtractNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
};

class MultiplyNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
};

// Tests the divisor before the dividend is evaluated.
class DivideNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
};

// '^': the C library's pow, a domain or range error (errno) raising MathException("^").
class ExponentNode : public BinaryNode {
public:
    using BinaryNode::BinaryNode;
    double Compute() override;
};

class NegateNode : public Node {
public:
    using Node::Node;
    double Compute() override;
    void Parse(Parser& parser, int first, int last, int op) override;

private:
    std::unique_ptr<Node> m_pOperand;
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
