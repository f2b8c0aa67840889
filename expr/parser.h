#pragma once
// ExprEval::Parser: splits an expression text into tokens and builds the tree from
// ranges of them. Lives for one Expression::Parse.
//
// Outside input is bounded: a text longer than kMaxTextLength bytes, or nesting
// deeper than kMaxDepth regions (parentheses, calls, unary operators), is refused
// with SyntaxException, so parsing and the later tree walk never exhaust the stack.
#include <string>
#include <vector>

namespace ExprEval {

class Expression;
class Node;

struct Token {
    enum EKind {
        TK_OpenParen = 1,
        TK_CloseParen = 2,
        TK_Equals = 3,
        TK_Plus = 4,
        TK_Minus = 5,
        TK_Star = 6,
        TK_Slash = 7,
        TK_Caret = 8,
        TK_Ampersand = 9,
        TK_Comma = 10,
        TK_Semicolon = 11,
        TK_Identifier = 12,
        TK_Number = 13,
    };
    int kind = 0;
    std::string identifier; // kind TK_Identifier only
    double number = 0.0;    // kind TK_Number only
    int start = 0;          // index of the first character in the text
    int end = 0;            // index of the last character
};

class Parser {
public:
    static constexpr int kMaxTextLength = 32768;
    static constexpr int kMaxDepth = 400;

    // NullPointerException("Parser::Parser") for a null expression.
    explicit Parser(Expression* expression);

    // Replaces the tokens with those of the text; EmptyExpressionException for an
    // empty text, UnknownTokenException at a byte that starts no token.
    void Tokenize(const std::string& text);
    // A new node for the tokens first..last (inclusive); the caller owns it.
    Node* ParseRegion(int first, int last);
    // The value of a number's text.
    static double ParseNumber(const std::string& text);

    Expression* GetExpression() const { return m_pExpression; }
    const std::vector<Token>& GetTokens() const { return m_Tokens; }
    const Token& GetToken(int index) const { return m_Tokens[size_t(index)]; }
    int GetTokenCount() const { return int(m_Tokens.size()); }

    // Binds the name of token t as a variable for reading (constants allowed) and
    // returns its storage, creating a variable of value 0.0 when the name is new.
    double* BindVariable(int t);
    // The same for an assignment target: a constant raises ConstantAssignException
    // from token first to the '=' token op.
    double* BindAssignment(int first, int op);
    // The same for a '&' argument: a constant raises ConstantReferenceException.
    double* BindReference(int t);

    // Throws SyntaxException from the start of token first to the end of token last.
    [[noreturn]] void ThrowSyntax(int first, int last) const;

private:
    double* Bind(const std::string& name, int t);
    // The operators of one precedence level at the top of first..last (positions in
    // text order): the operands, folded to the left.
    Node* ParseChain(int first, int last, const std::vector<int>& ops);

    Expression* m_pExpression;
    std::vector<Token> m_Tokens;
    int m_Depth = 0;
};

} // namespace ExprEval
