/*
 * Turns expression text into a node tree in two passes. Tokenize fills m_Tokens with kinds and
 * character spans. ParseRegion then finds the loosest operator at the top level of a token range
 * and builds the matching node, handing same-level operator runs to ParseChain and node-specific
 * operands to each node's own Parse. Nodes call back through GetToken, ParseRegion and the Bind
 * methods, which resolve names in the expression's ValueList. Tokenize must run before
 * ParseRegion, and m_Depth counts the ParseRegion frames that are open.
 */
#include "expr/parser.h"

#include "expr/exception.h"
#include "expr/functionlist.h"
#include "expr/node.h"
#include "expr/operatornodes.h"
#include "expr/valuelist.h"

#include <memory>

namespace ExprEval {

namespace {

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns 0 for any character that is not a one-character token; Tokenize uses that 0 as false to
// try the number and identifier rules next.
int SingleCharKind(char c)
{
    switch (c) {
    case '(':
        return Token::TK_OpenParen;
    case ')':
        return Token::TK_CloseParen;
    case '=':
        return Token::TK_Equals;
    case '+':
        return Token::TK_Plus;
    case '-':
        return Token::TK_Minus;
    case '*':
        return Token::TK_Star;
    case '/':
        return Token::TK_Slash;
    case '^':
        return Token::TK_Caret;
    case '&':
        return Token::TK_Ampersand;
    case ',':
        return Token::TK_Comma;
    case ';':
        return Token::TK_Semicolon;
    default:
        return 0;
    }
}

// Keeps the nesting count of ParseRegion right however it is left.
class CDepthScope {
public:
    explicit CDepthScope(int& depth) : m_Depth(depth) { ++m_Depth; }
    ~CDepthScope() { --m_Depth; }
    CDepthScope(const CDepthScope&) = delete;
    CDepthScope& operator=(const CDepthScope&) = delete;

private:
    int& m_Depth;
};

} // namespace

Parser::Parser(Expression* expression) : m_pExpression(expression)
{
    if (!expression)
        throw NullPointerException("Parser::Parser");
}

// Clearing first means a failed call leaves only the tokens read before the error.
void Parser::Tokenize(const std::string& text)
{
    m_Tokens.clear();
    if (text.empty())
        throw EmptyExpressionException();
    if (text.size() > size_t(kMaxTextLength))
        throw SyntaxException();

    const int length = int(text.size());
    bool comment = false;
    int p = 0;
    while (p < length) {
        const char c = text[size_t(p)];
        // A line break ends a '#' comment, so "a # note\nb" yields the tokens a and b.
        if (c == '\n' || c == '\r') {
            comment = false;
            ++p;
        } else if (c == '#') {
            comment = true;
            ++p;
        } else if (comment) {
            ++p;
        } else if (const int kind = SingleCharKind(c)) {
            Token token;
            token.kind = kind;
            token.start = token.end = p;
            m_Tokens.push_back(token);
            ++p;
        } else if (c == '.' || IsDigit(c)) {
            int q = p;
            while (q < length && IsDigit(text[size_t(q)]))
                ++q;
            if (q < length && text[size_t(q)] == '.') {
                ++q;
                while (q < length && IsDigit(text[size_t(q)]))
                    ++q;
            }
            Token token;
            token.kind = Token::TK_Number;
            token.number = ParseNumber(text.substr(size_t(p), size_t(q - p)));
            token.start = p;
            token.end = q - 1;
            m_Tokens.push_back(token);
            p = q;
        } else if (c == '_' || IsLetter(c)) {
            int q = p;
            while (q < length) {
                const char d = text[size_t(q)];
                if (d == '_' || IsLetter(d) || IsDigit(d)) {
                    ++q;
                } else if (d == '.' && q + 1 < length &&
                           (text[size_t(q + 1)] == '_' || IsLetter(text[size_t(q + 1)]))) {
                    ++q;
                } else {
                    break;
                }
            }
            Token token;
            token.kind = Token::TK_Identifier;
            token.identifier = text.substr(size_t(p), size_t(q - p));
            token.start = p;
            token.end = q - 1;
            m_Tokens.push_back(std::move(token));
            p = q;
        } else if (c == ' ' || c == '\t') {
            ++p;
        } else {
            // Any other byte, including every byte at or above 0x80, starts no token.
            ThrowAt(UnknownTokenException(), p, p);
        }
    }
}

// Accepts leading whitespace and a sign, then reads digits and stops at the first other character;
// there is no exponent form. The fraction is built as an integer and divided once: "12.5" gives
// 125 with divisor 10, so 12.5.
double Parser::ParseNumber(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    double value = 0.0;
    while (i < n && IsDigit(text[i]))
        value = value * 10.0 + double(text[i++] - '0');
    if (i < n && text[i] == '.') {
        ++i;
        double divisor = 1.0;
        while (i < n && IsDigit(text[i])) {
            value = value * 10.0 + double(text[i++] - '0');
            divisor *= 10.0;
        }
        value /= divisor;
    }
    return negative ? -value : value;
}

void Parser::ThrowSyntax(int first, int last) const
{
    ThrowAt(SyntaxException(), GetToken(first).start, GetToken(last).end);
}

Node* Parser::ParseRegion(int first, int last)
{
    if (first > last)
        throw SyntaxException();
    // The scope raises m_Depth here and lowers it on every way out, including a throw, so the cap
    // covers the whole nested call path.
    CDepthScope depthScope(m_Depth);
    if (m_Depth > kMaxDepth)
        ThrowSyntax(first, first);

    int open = -1, close = -1, assign = -1, sign = -1, additive = -1, multiplicative = -1,
        power = -1;
    // Every top-level operator of each binary level, in text order.
    std::vector<int> additives, multiplicatives, powers;
    bool sequence = false;
    int depth = 0;
    // One pass at paren depth 0 records the first '(' and its matching ')', the first '=', the
    // first unary sign and every binary '+', '-', '*', '/' and '^'. Tokens inside parentheses are
    // skipped.
    for (int i = first; i <= last; ++i) {
        const int kind = GetToken(i).kind;
        if (kind == Token::TK_OpenParen) {
            if (depth == 0 && open == -1)
                open = i;
            ++depth;
            continue;
        }
        if (kind == Token::TK_CloseParen) {
            --depth;
            if (depth < 0)
                ThrowAt(UnmatchedParenthesisException(), GetToken(i).start, GetToken(i).end);
            if (depth == 0 && close == -1)
                close = i;
            continue;
        }
        if (depth != 0)
            continue;
        switch (kind) {
        case Token::TK_Equals:
            if (assign == -1)
                assign = i;
            break;
        case Token::TK_Plus:
        case Token::TK_Minus: {
            // A '+' or '-' is unary at the start of the region or right after '=', '+', '-', '*',
            // '/' or '^'; after ',' '&' or ';' it counts as binary.
            bool unary = i == first;
            if (!unary) {
                const int previous = GetToken(i - 1).kind;
                unary = previous == Token::TK_Equals || previous == Token::TK_Plus ||
                        previous == Token::TK_Minus || previous == Token::TK_Star ||
                        previous == Token::TK_Slash || previous == Token::TK_Caret;
            }
            if (!unary) {
                additive = i;
                additives.push_back(i);
            } else if (sign == -1)
                sign = i;
            break;
        }
        case Token::TK_Star:
        case Token::TK_Slash:
            multiplicative = i;
            multiplicatives.push_back(i);
            break;
        case Token::TK_Caret:
            power = i;
            powers.push_back(i);
            break;
        case Token::TK_Semicolon:
            sequence = true;
            break;
        default:
            break;
        }
    }
    if (depth != 0)
        ThrowAt(UnmatchedParenthesisException(), GetToken(last).start, GetToken(last).end);

    std::unique_ptr<Node> node;
    int op = 0;
    // Cases are tried from loosest to tightest: ';' sequence, '=' assignment, additive chain,
    // multiplicative chain, leading sign, power chain, then parentheses, call and single token.
    // Since a leading sign is chosen before '^', the NegateNode gets a region that still holds any
    // power operators.
    if (sequence) {
        node = std::make_unique<MultiNode>(m_pExpression);
    } else if (assign != -1) {
        node = std::make_unique<AssignNode>(m_pExpression);
        op = assign;
    } else if (additive != -1) {
        return ParseChain(first, last, additives);
    } else if (multiplicative != -1) {
        return ParseChain(first, last, multiplicatives);
    } else if (sign == first) {
        if (GetToken(sign).kind == Token::TK_Plus)
            return ParseRegion(first + 1, last);
        node = std::make_unique<NegateNode>(m_pExpression);
        op = sign;
    } else if (power != -1) {
        return ParseChain(first, last, powers);
    } else if (sign != -1) {
        ThrowAt(SyntaxException(), GetToken(sign).start, GetToken(sign).end);
    } else if (open == first) {
        if (close == last && open + 1 < close)
            return ParseRegion(first + 1, last - 1);
        ThrowAt(SyntaxException(), GetToken(open).start, GetToken(close).end);
    } else if (open == first + 1) {
        if (close != last)
            ThrowAt(SyntaxException(), GetToken(open).start, GetToken(close).end);
        if (!m_pExpression->GetFunctionList()) {
            ThrowAt(NoFunctionListException(), GetToken(first).start, GetToken(first).end);
        }
        const Token& nameToken = GetToken(first);
        const std::string name =
            nameToken.kind == Token::TK_Identifier ? nameToken.identifier : std::string();
        FunctionNode* function = m_pExpression->GetFunctionList()->Create(name, m_pExpression);
        if (!function)
            ThrowAt(NotFoundException(name), nameToken.start, nameToken.end);
        // The node takes ownership before Parse, so it is freed if argument parsing throws.
        node.reset(function);
        function->Parse(*this, open, close, 0);
        return node.release();
    } else if (first == last) {
        if (GetToken(first).kind == Token::TK_Identifier)
            node = std::make_unique<VariableNode>(m_pExpression);
        else
            node = std::make_unique<ValueNode>(m_pExpression);
    } else {
        // Tokens side by side with no operator, such as "a b", raise an error pointing at the
        // token after the region when there is one.
        if (last + 1 < GetTokenCount())
            ThrowAt(SyntaxException(), GetToken(last + 1).start, GetToken(last + 1).end);
        throw SyntaxException();
    }

    node->Parse(*this, first, last, op);
    return node.release();
}

// "a - b + c" is ((a - b) + c), as splitting at the last operator and recursing on the
// left would give, with the same errors in the same order: but a long flat chain is
// one level of nesting, not one per operator.
Node* Parser::ParseChain(int first, int last, const std::vector<int>& ops)
{
    const int n = int(ops.size());
    auto end = [&](int k) { return k + 1 < n ? ops[size_t(k + 1)] - 1 : last; };
    // The recursion checks each operator's operands from the last operator back.
    for (int k = n - 1; k >= 0; --k) {
        // For operator k the right operand runs up to the next operator or to last; an operand
        // that is empty, as in "a+" or "a++b", raises an error over the range.
        if (!(first < ops[size_t(k)] && ops[size_t(k)] < end(k)))
            ThrowSyntax(first, end(k));
    }
    // The fold builds nested left operands, so every level folds to the left, '^' included: a^b^c
    // becomes (a^b)^c.
    std::unique_ptr<Node> left(ParseRegion(first, ops[0] - 1));
    for (int k = 0; k < n; ++k) {
        std::unique_ptr<Node> right(ParseRegion(ops[size_t(k)] + 1, end(k)));
        left.reset(BinaryNode::Create(GetToken(ops[size_t(k)]).kind, m_pExpression, left.release(),
                                      right.release()));
    }
    return left.release();
}

// Callers have already checked that the value list exists. An unknown name is added as a
// non-constant 0.0 and then fetched again; the fetch only fails if Add stored nothing under that
// name.
double* Parser::Bind(const std::string& name, int t)
{
    ValueList* list = m_pExpression->GetValueList();
    double* address = list->GetAddress(name);
    if (!address) {
        list->Add(name, 0.0, false);
        address = list->GetAddress(name);
        if (!address)
            ThrowAt(NotFoundException(name), GetToken(t).start, GetToken(t).end);
    }
    return address;
}

double* Parser::BindVariable(int t)
{
    if (!m_pExpression->GetValueList())
        ThrowAt(NoValueListException(), GetToken(t).start, GetToken(t).end);
    return Bind(GetToken(t).identifier, t);
}

// The error span runs from the target name to the '=' token op, so it covers "PI =".
double* Parser::BindAssignment(int first, int op)
{
    if (!m_pExpression->GetValueList())
        ThrowAt(NoValueListException(), GetToken(first).start, GetToken(first).end);
    const std::string& name = GetToken(first).identifier;
    if (m_pExpression->GetValueList()->IsConstant(name))
        ThrowAt(ConstantAssignException(name), GetToken(first).start, GetToken(op).end);
    return Bind(name, first);
}

double* Parser::BindReference(int t)
{
    if (!m_pExpression->GetValueList())
        ThrowAt(NoValueListException(), GetToken(t).start, GetToken(t).end);
    const std::string& name = GetToken(t).identifier;
    if (m_pExpression->GetValueList()->IsConstant(name))
        ThrowAt(ConstantReferenceException(name), GetToken(t).start, GetToken(t).end);
    return Bind(name, t);
}

} // namespace ExprEval
