#include "expr/operatornodes.h"

#include "expr/exception.h"
#include "expr/parser.h"

#include <cerrno>
#include <cmath>

namespace ExprEval {

double MultiNode::Compute()
{
    double value = 0.0;
    for (const auto& statement : m_Statements)
        value = statement->Evaluate();
    return value;
}

void MultiNode::Parse(Parser& parser, int first, int last, int /*op*/)
{
    if (first >= last)
        throw SyntaxException();
    int start = first;
    int depth = 0;
    for (int i = first; i <= last; ++i) {
        const int kind = parser.GetToken(i).kind;
        if (kind == Token::TK_OpenParen) {
            ++depth;
        } else if (kind == Token::TK_CloseParen) {
            --depth;
        } else if (kind == Token::TK_Semicolon && depth == 0) {
            if (start == i)
                parser.ThrowSyntax(start, i); // ";a" or ";;"
            m_Statements.emplace_back(parser.ParseRegion(start, i - 1));
            start = i + 1;
        }
    }
    if (start <= last)
        m_Statements.emplace_back(parser.ParseRegion(start, last));
}

double AssignNode::Compute()
{
    const double value = m_pValue->Evaluate();
    *m_pTarget = value;
    return value;
}

void AssignNode::Parse(Parser& parser, int first, int last, int op)
{
    if (op != first + 1 || op >= last)
        parser.ThrowSyntax(first, last);
    m_pTarget = parser.BindAssignment(first, op);
    m_pValue.reset(parser.ParseRegion(op + 1, last));
}

void BinaryNode::Parse(Parser& parser, int first, int last, int op)
{
    if (!(first < op && op < last))
        parser.ThrowSyntax(first, last);
    std::unique_ptr<Node> left(parser.ParseRegion(first, op - 1));
    std::unique_ptr<Node> right(parser.ParseRegion(op + 1, last));
    SetOperands(left.release(), right.release());
}

void BinaryNode::SetOperands(Node* left, Node* right)
{
    m_pLeft.reset(left);
    m_pRight.reset(right);
    m_pLeftLeaf = m_pLeft->GetLeafValue();
    m_pRightLeaf = m_pRight->GetLeafValue();
}

double AddNode::Compute()
{
    const double left = Left();
    return left + Right();
}

double SubtractNode::Compute()
{
    const double left = Left();
    return left - Right();
}

double MultiplyNode::Compute()
{
    const double left = Left();
    return left * Right();
}

double DivideNode::Compute()
{
    const double right = Right();
    if (right == 0.0)
        throw DivideByZeroException();
    return Left() / right;
}

double ExponentNode::Compute()
{
    errno = 0;
    const double base = Left();
    const double exponent = Right();
    const double power = std::pow(base, exponent);
    if (errno != 0)
        throw MathException("^");
    return power;
}

double NegateNode::Compute()
{
    return -m_pOperand->Evaluate();
}

void NegateNode::Parse(Parser& parser, int first, int last, int op)
{
    if (op != first || op >= last)
        parser.ThrowSyntax(first, last);
    m_pOperand.reset(parser.ParseRegion(op + 1, last));
}

void VariableNode::Parse(Parser& parser, int first, int last, int /*op*/)
{
    if (first != last)
        parser.ThrowSyntax(first, last);
    m_pValue = parser.BindVariable(first);
}

void ValueNode::Parse(Parser& parser, int first, int last, int /*op*/)
{
    if (first != last)
        parser.ThrowSyntax(first, last);
    const Token& token = parser.GetToken(first);
    // A lone ',' or '&' carries no number; it is refused rather than read as one.
    if (token.kind != Token::TK_Number)
        parser.ThrowSyntax(first, first);
    m_Value = token.number;
}

} // namespace ExprEval
