/*
 * Parses and evaluates the operator nodes. Each Parse splits its token range at the operator
 * index, or at ';' outside parentheses, builds the children through the parser and notes which
 * operands are numbers or variables read in place. SetOperands then decides which of those reads
 * are counted on entry. The shaped subclasses that BinaryNode::Create picks place their remaining
 * CheckAbort calls so the counts match the generic Left/Right path. Pure nodes record a static
 * count, and ComputeUncounted repeats Compute without counting for subtrees whose evaluations were
 * counted at once.
 */
#include "expr/operatornodes.h"

#include "expr/exception.h"
#include "expr/parser.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ExprEval {

double MultiNode::Compute()
{
    // Statements run in text order, and each result overwrites the previous one, so the last
    // statement's value is returned.
    double value = 0.0;
    for (const auto& statement : m_Statements)
        value = statement->Evaluate();
    return value;
}

void MultiNode::Parse(Parser& parser, int first, int last, int /*op*/)
{
    // A one-token region is refused. Only ';' outside parentheses splits, so a=(1;2);b yields two
    // statements here.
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
            // The check runs before ParseRegion so that a ';' at the start or right after another
            // ';' fails at that token rather than deeper in the parser.
            if (start == i)
                parser.ThrowSyntax(start, i); // ";a" or ";;"
            m_Statements.emplace_back(parser.ParseRegion(start, i - 1));
            start = i + 1;
        }
    }
    // A trailing ';' leaves start past last, so a=1; gives one statement rather than an empty one.
    if (start <= last)
        m_Statements.emplace_back(parser.ParseRegion(start, last));
}

double AssignNode::Compute()
{
    // A leaf value was already counted on entry (m_EntryCount 2), so it is read without a second
    // count.
    const double value = m_pValueLeaf ? *m_pValueLeaf : m_pValue->Evaluate();
    *m_pTarget = value;
    return value;
}

void AssignNode::Parse(Parser& parser, int first, int last, int op)
{
    // Only a single name may stand left of '=' (op == first + 1), and a value must follow it.
    if (op != first + 1 || op >= last)
        parser.ThrowSyntax(first, last);
    m_pTarget = parser.BindAssignment(first, op);
    m_pValue.reset(parser.ParseRegion(op + 1, last));
    m_pValueLeaf = m_pValue->GetLeafValue();
    // For example, x = 3 counts the assignment and the 3 together. No static count is set, so an
    // assignment is never pure.
    m_EntryCount = m_pValueLeaf ? 2 : 1;
}

void BinaryNode::Parse(Parser& parser, int first, int last, int op)
{
    // The operator needs at least one token on each side.
    if (!(first < op && op < last))
        parser.ThrowSyntax(first, last);
    std::unique_ptr<Node> left(parser.ParseRegion(first, op - 1));
    std::unique_ptr<Node> right(parser.ParseRegion(op + 1, last));
    // The operands are released only after both parses succeed, so a throw while parsing the right
    // side still frees the left.
    SetOperands(left.release(), right.release());
}

void BinaryNode::SetOperands(Node* left, Node* right)
{
    m_pLeft.reset(left);
    m_pRight.reset(right);
    m_pLeftLeaf = m_pLeft->GetLeafValue();
    m_pRightLeaf = m_pRight->GetLeafValue();
    // The leaves read before any other step of the operator are counted on entry.
    if (StepBeforeOperands()) {
        // For '^', clearing errno comes before the operands, so neither leaf can join the entry
        // count.
        m_LeftCounted = m_RightCounted = false;
    } else if (RightFirst()) {
        // For '/', the right leaf is read first. The left is read only after the zero test, so it
        // is counted later, in Compute.
        m_RightCounted = m_pRightLeaf != nullptr;
        m_LeftCounted = false;
    } else {
        m_LeftCounted = m_pLeftLeaf != nullptr;
        // The right leaf joins the entry count only when the left was a leaf too. After an
        // evaluated left operand, the right leaf is counted in Compute. Worked example: a+b gives
        // entry 3, a+(b*c) gives 2, and (b*c)+a gives 1.
        m_RightCounted = m_LeftCounted && m_pRightLeaf != nullptr;
    }
    m_EntryCount = 1 + (m_LeftCounted ? 1 : 0) + (m_RightCounted ? 1 : 0);
    const uint32_t leftCount = m_pLeft->GetStaticCount();
    const uint32_t rightCount = m_pRight->GetStaticCount();
    // Worked example: a*b counts 1+1+1 = 3, while a*b+c*d counts 1+3+3 = 7. At kMinPureCount or
    // above, Evaluate goes through EvaluatePure; an impure operand leaves 0.
    if (leftCount != 0 && rightCount != 0)
        SetStaticCount(1 + uint64_t(leftCount) + rightCount);
}

namespace {

// The square of base, when it is certainly the value pow(base, 2.0) returns; false
// when pow must decide. base * base is the correctly rounded square. A pow within
// 0.54 units in the last place (glibc's bound; a correctly rounded pow is closer
// still) can return only that double when the exact square lies within 0.45 units of
// it: every other double is at least 0.55 units away. Outside the tested range (zero,
// NaN, infinities, near underflow or overflow, where pow may also set errno) and at
// powers of two (where the spacing below is half) pow decides.
bool ExactSquare(double base, double& square)
{
    const double p = base * base;
    if (!(p >= 0x1p-900 && p <= 0x1p1000))
        return false;
    uint64_t bits = 0;
    std::memcpy(&bits, &p, sizeof bits);
    // A fraction field of all zeros means p is a power of two, so pow decides. Base 2 gives p = 4
    // and returns false; base 3 gives p = 9 = 1.125 * 2^3 and goes on.
    if ((bits & 0x000FFFFFFFFFFFFFull) == 0)
        return false;
    // Dekker's exact product: base * base = p + error exactly (no fused multiply-add
    // here, and none formed by the compiler: -ffp-contract=off).
    const double c = 134217729.0 * base; // 2^27 + 1 splits base into two halves
    // high keeps the upper half of base's significand and low the rest, so each partial product
    // below is exact.
    const double high = c - (c - base);
    const double low = base - high;
    const double error = ((high * high - p) + high * low + low * high) + low * low;
    // Subtracting 52 from the exponent field yields the unit in the last place of p as a double; p
    // is normal within the range tested above.
    const uint64_t ulpBits = (bits & 0x7FF0000000000000ull) - (uint64_t(52) << 52);
    double ulp = 0.0;
    std::memcpy(&ulp, &ulpBits, sizeof ulp);
    // For base 3 the error is 0, so 9 is returned. An error beyond 0.45 units leaves the choice to
    // pow.
    if (std::fabs(error) > 0.45 * ulp)
        return false;
    square = p;
    return true;
}

// pow(base, exponent) with the errno test (errno was cleared before the operands ran,
// so an error they left counts too).
double Power(double base, double exponent)
{
    // Squares are common (x^2) and pow is slow; the shortcut returns what pow would.
    double square = 0.0;
    // errno must still be 0, so an error left by an operand reaches the test below instead of
    // being skipped by the shortcut.
    if (exponent == 2.0 && ExactSquare(base, square) && errno == 0)
        return square;
    const double power = std::pow(base, exponent);
    // An errno set either by pow or by the operands raises the exception.
    if (errno != 0)
        throw MathException("^");
    return power;
}

// An operator of fixed shape: LeftLeaf and RightLeaf say which operands are read in
// place. The counts match BinaryNode::SetOperands: left then right, and the leaves up
// to the first evaluated operand were counted on entry.
template <class TOperator, bool LeftLeaf, bool RightLeaf>
class TArithmeticNode final : public TOperator {
public:
    using TOperator::TOperator;
    double Compute() override
    {
        // A left leaf was counted on entry, so it is read directly.
        double left;
        if constexpr (LeftLeaf)
            left = *this->m_pLeftLeaf;
        else
            left = this->m_pLeft->Evaluate();
        double right;
        if constexpr (RightLeaf) {
            // After an evaluated left operand, the right leaf was not in the entry count, so it is
            // counted here, after the left's own counts.
            if constexpr (!LeftLeaf)
                this->m_pExpression->CheckAbort();
            right = *this->m_pRightLeaf;
        } else {
            right = this->m_pRight->Evaluate();
        }
        return TOperator::Apply(left, right);
    }
    double ComputeUncounted() override
    {
        // EvaluatePure counted the whole subtree at once, so leaves and children are read here
        // without any CheckAbort.
        double left;
        if constexpr (LeftLeaf)
            left = *this->m_pLeftLeaf;
        else
            left = this->m_pLeft->ComputeUncounted();
        double right;
        if constexpr (RightLeaf)
            right = *this->m_pRightLeaf;
        else
            right = this->m_pRight->ComputeUncounted();
        return TOperator::Apply(left, right);
    }
};

template <bool LeftLeaf, bool RightLeaf> class TDivideNode final : public DivideNode {
public:
    using DivideNode::DivideNode;
    double Compute() override
    {
        double right;
        if constexpr (RightLeaf)
            right = *m_pRightLeaf; // counted on entry
        else
            right = m_pRight->Evaluate();
        // The divisor is tested before the dividend runs, so a zero divisor throws without
        // evaluating the left side at all.
        if (right == 0.0)
            throw DivideByZeroException();
        double left;
        if constexpr (LeftLeaf) {
            // The left leaf comes after the zero test, so it was not in the entry count and is
            // counted here.
            m_pExpression->CheckAbort();
            left = *m_pLeftLeaf;
        } else {
            left = m_pLeft->Evaluate();
        }
        return left / right;
    }
    double ComputeUncounted() override
    {
        double right;
        if constexpr (RightLeaf)
            right = *m_pRightLeaf;
        else
            right = m_pRight->ComputeUncounted();
        if (right == 0.0)
            throw DivideByZeroException();
        double left;
        if constexpr (LeftLeaf)
            left = *m_pLeftLeaf;
        else
            left = m_pLeft->ComputeUncounted();
        return left / right;
    }
};

template <bool LeftLeaf, bool RightLeaf> class TExponentNode final : public ExponentNode {
public:
    using ExponentNode::ExponentNode;
    double Compute() override
    {
        // Clearing errno is the operator's own step before its operands (StepBeforeOperands), so
        // it must come first and no leaf was counted on entry.
        errno = 0;
        double base, exponent;
        if constexpr (LeftLeaf && RightLeaf) {
            // Both leaves are counted in one call, the same count as two separate checks with
            // nothing between them.
            m_pExpression->CheckAbort(2);
            base = *m_pLeftLeaf;
            exponent = *m_pRightLeaf;
        } else {
            if constexpr (LeftLeaf) {
                m_pExpression->CheckAbort();
                base = *m_pLeftLeaf;
            } else {
                base = m_pLeft->Evaluate();
            }
            if constexpr (RightLeaf) {
                m_pExpression->CheckAbort();
                exponent = *m_pRightLeaf;
            } else {
                exponent = m_pRight->Evaluate();
            }
        }
        return Power(base, exponent);
    }
    double ComputeUncounted() override
    {
        // errno is cleared here too, because Power tests it after the operands.
        errno = 0;
        double base, exponent;
        if constexpr (LeftLeaf)
            base = *m_pLeftLeaf;
        else
            base = m_pLeft->ComputeUncounted();
        if constexpr (RightLeaf)
            exponent = *m_pRightLeaf;
        else
            exponent = m_pRight->ComputeUncounted();
        return Power(base, exponent);
    }
};

template <template <bool, bool> class TShaped>
BinaryNode* NewShaped(Expression* expression, bool leftLeaf, bool rightLeaf)
{
    // Each operator has four concrete classes, one per combination of leaf operands. For example,
    // x/2 gets TDivideNode<true, true>.
    if (leftLeaf)
        return rightLeaf ? static_cast<BinaryNode*>(new TShaped<true, true>(expression))
                         : new TShaped<true, false>(expression);
    return rightLeaf ? static_cast<BinaryNode*>(new TShaped<false, true>(expression))
                     : new TShaped<false, false>(expression);
}

template <bool LeftLeaf, bool RightLeaf>
using TAddNode = TArithmeticNode<AddNode, LeftLeaf, RightLeaf>;
template <bool LeftLeaf, bool RightLeaf>
using TSubtractNode = TArithmeticNode<SubtractNode, LeftLeaf, RightLeaf>;
template <bool LeftLeaf, bool RightLeaf>
using TMultiplyNode = TArithmeticNode<MultiplyNode, LeftLeaf, RightLeaf>;

} // namespace

BinaryNode* BinaryNode::Create(int kind, Expression* expression, Node* left, Node* right)
{
    // Both operands are owned from entry, so they are freed if building the node throws.
    std::unique_ptr<Node> ownedLeft(left);
    std::unique_ptr<Node> ownedRight(right);
    // The shape picks the class here. SetOperands later reads the same leaves to set the entry
    // flags that the class's fixed CheckAbort placement agrees with.
    const bool leftLeaf = left->GetLeafValue() != nullptr;
    const bool rightLeaf = right->GetLeafValue() != nullptr;
    std::unique_ptr<BinaryNode> node;
    switch (kind) {
    case Token::TK_Plus:
        node.reset(NewShaped<TAddNode>(expression, leftLeaf, rightLeaf));
        break;
    case Token::TK_Minus:
        node.reset(NewShaped<TSubtractNode>(expression, leftLeaf, rightLeaf));
        break;
    case Token::TK_Star:
        node.reset(NewShaped<TMultiplyNode>(expression, leftLeaf, rightLeaf));
        break;
    case Token::TK_Slash:
        node.reset(NewShaped<TDivideNode>(expression, leftLeaf, rightLeaf));
        break;
    // Any kind not listed above becomes an exponent node.
    default:
        node.reset(NewShaped<TExponentNode>(expression, leftLeaf, rightLeaf));
        break;
    }
    node->SetOperands(ownedLeft.release(), ownedRight.release());
    return node.release();
}

double AddNode::Compute()
{
    // Taking the left value into a local first fixes the order: left is counted and evaluated
    // before right. Within one expression the order of the two calls would be unspecified.
    const double left = Left();
    return left + Right();
}

double AddNode::ComputeUncounted()
{
    const double left = LeftUncounted();
    return left + RightUncounted();
}

double SubtractNode::Compute()
{
    const double left = Left();
    return left - Right();
}

double SubtractNode::ComputeUncounted()
{
    const double left = LeftUncounted();
    return left - RightUncounted();
}

double MultiplyNode::Compute()
{
    const double left = Left();
    return left * Right();
}

double MultiplyNode::ComputeUncounted()
{
    const double left = LeftUncounted();
    return left * RightUncounted();
}

double DivideNode::Compute()
{
    // The divisor comes first, matching RightFirst and the entry count set in SetOperands.
    const double right = Right();
    if (right == 0.0)
        throw DivideByZeroException();
    return Left() / right;
}

double DivideNode::ComputeUncounted()
{
    const double right = RightUncounted();
    if (right == 0.0)
        throw DivideByZeroException();
    return LeftUncounted() / right;
}

double ExponentNode::Compute()
{
    // errno is cleared before the operands, so Power also sees errors they leave.
    errno = 0;
    const double base = Left();
    const double exponent = Right();
    return Power(base, exponent);
}

double ExponentNode::ComputeUncounted()
{
    errno = 0;
    const double base = LeftUncounted();
    const double exponent = RightUncounted();
    return Power(base, exponent);
}

double NegateNode::Compute()
{
    // A leaf operand was already counted on entry (m_EntryCount 2).
    return m_pOperandLeaf ? -*m_pOperandLeaf : -m_pOperand->Evaluate();
}

double NegateNode::ComputeUncounted()
{
    return m_pOperandLeaf ? -*m_pOperandLeaf : -m_pOperand->ComputeUncounted();
}

void NegateNode::Parse(Parser& parser, int first, int last, int op)
{
    // The '-' must be the first token, with an operand after it.
    if (op != first || op >= last)
        parser.ThrowSyntax(first, last);
    m_pOperand.reset(parser.ParseRegion(op + 1, last));
    m_pOperandLeaf = m_pOperand->GetLeafValue();
    m_EntryCount = m_pOperandLeaf ? 2 : 1;
    // The node is pure when its operand is. Worked example: -a gives 1 + 1 = 2, and -(a*b) gives 1
    // + 3 = 4.
    if (const uint32_t count = m_pOperand->GetStaticCount())
        SetStaticCount(1 + uint64_t(count));
}

void VariableNode::Parse(Parser& parser, int first, int last, int /*op*/)
{
    if (first != last)
        parser.ThrowSyntax(first, last);
    m_pValue = parser.BindVariable(first);
    // The storage is bound once at parse time and read at each evaluation. A read is pure: one
    // count per evaluation.
    SetStaticCount(1);
}

void ValueNode::Parse(Parser& parser, int first, int last, int /*op*/)
{
    if (first != last)
        parser.ThrowSyntax(first, last);
    const Token& token = parser.GetToken(first);
    // A lone ',' or '&' carries no number; it is refused rather than read as one.
    if (token.kind != Token::TK_Number)
        parser.ThrowSyntax(first, first);
    // The node keeps its own copy of the number, so GetLeafValue can point at it for parents that
    // read it in place.
    m_Value = token.number;
    SetStaticCount(1);
}

} // namespace ExprEval
