/*
 * Builds the parts shared by every node. The base constructor refuses a null expression, so every
 * node can use its expression pointer without a check. FunctionNode::Parse splits the tokens
 * between a call's parentheses into value and '&' arguments, then checks their numbers against
 * limits set beforehand. For a function declared pure, it also derives the call's fixed evaluation
 * count from the counts of its arguments.
 */
#include "expr/node.h"

#include "expr/exception.h"
#include "expr/functionlist.h"
#include "expr/parser.h"

namespace ExprEval {

Node::Node(Expression* expression) : m_pExpression(expression)
{
    if (!expression)
        throw NullPointerException("Node::Node");
}

Node::~Node() = default;

FunctionNode::FunctionNode(Expression* expression) : Node(expression) {}

FunctionNode::~FunctionNode() = default;

void FunctionNode::SetArgumentCount(int minArgs, int maxArgs, int minRefArgs, int maxRefArgs)
{
    m_MinArgs = minArgs;
    m_MaxArgs = maxArgs;
    m_MinRefArgs = minRefArgs;
    m_MaxRefArgs = maxRefArgs;
}

std::string FunctionNode::GetName() const
{
    // The name stays empty until a factory is set, as FunctionList::Create does right after making
    // the node.
    return m_pFactory ? m_pFactory->GetFunctionName() : std::string();
}

void FunctionNode::Parse(Parser& parser, int first, int last, int /*op*/)
{
    // The '(' and ')' must be two distinct tokens.
    if (first >= last)
        throw SyntaxException();

    // With nothing between the parentheses, as in f(), no argument is built and only the limits
    // are checked.
    if (first + 1 < last) {
        // Arguments end at a ',' at depth 0 or at the closing ')'.
        int start = first + 1;
        int depth = 0;
        for (int i = first + 1; i <= last; ++i) {
            const Token& token = parser.GetToken(i);
            // The closing ')' at last is not counted, so with balanced parentheses depth is 0
            // there and it ends the final argument.
            if (token.kind == Token::TK_OpenParen)
                ++depth;
            else if (token.kind == Token::TK_CloseParen && i != last)
                --depth;
            const bool ends = i == last || (depth == 0 && token.kind == Token::TK_Comma);
            if (!ends)
                continue;
            // An argument with no tokens, as in f(,a) or f(a,), is a syntax error reported at the
            // separator.
            if (start == i)
                ThrowAt(SyntaxException(), token.start, token.end);
            // A reference argument must be exactly '&' followed by one name; its storage is bound
            // instead of building a node.
            if (parser.GetToken(start).kind == Token::TK_Ampersand) {
                if (i - start != 2 || parser.GetToken(start + 1).kind != Token::TK_Identifier)
                    parser.ThrowSyntax(start, i);
                m_Refs.push_back(parser.BindReference(start + 1));
            } else {
                m_Args.emplace_back(parser.ParseRegion(start, i - 1));
                m_ArgLeaves.push_back(m_Args.back()->GetLeafValue());
            }
            start = i + 1;
        }
    }

    const int args = int(m_Args.size());
    const int refs = int(m_Refs.size());
    // A limit of -1 is skipped. For example, limits 1..2 with three value arguments raise the
    // count error over the whole parenthesised span.
    if ((m_MinArgs != -1 && m_MinArgs > args) || (m_MaxArgs != -1 && m_MaxArgs < args) ||
        (m_MinRefArgs != -1 && m_MinRefArgs > refs) ||
        (m_MaxRefArgs != -1 && m_MaxRefArgs < refs)) {
        ThrowAt(InvalidArgumentCountException(GetName()), parser.GetToken(first).start,
                parser.GetToken(last).end);
    }

    // Worked example: passes 2 with arguments of counts 1 and 3 gives 1 + 2 * 4 = 9. One impure
    // argument (count 0) leaves the call impure, and no arguments give 1. The sum is 64-bit, so
    // SetStaticCount can drop an oversized count instead of wrapping.
    if (m_ArgumentPasses > 0 && m_Refs.empty()) {
        uint64_t sum = 0;
        for (const auto& arg : m_Args) {
            const uint32_t count = arg->GetStaticCount();
            if (count == 0)
                return;
            sum += count;
        }
        SetStaticCount(1 + uint64_t(m_ArgumentPasses) * sum);
    }
}

} // namespace ExprEval
