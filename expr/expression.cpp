#include "expr/expression.h"

#include "expr/exception.h"
#include "expr/node.h"
#include "expr/parser.h"

namespace ExprEval {

Expression::Expression() = default;

Expression::~Expression() = default;

bool Expression::ShouldAbort()
{
    return false;
}

void Expression::Parse(const std::string& text)
{
    m_pRoot.reset();
    Parser parser(this);
    parser.Tokenize(text);
    if (parser.GetTokenCount() == 0)
        throw EmptyExpressionException();
    m_pRoot.reset(parser.ParseRegion(0, parser.GetTokenCount() - 1));
}

double Expression::Evaluate()
{
    if (!m_pRoot)
        throw EmptyExpressionException();
    return m_pRoot->Evaluate();
}

void Expression::Reload()
{
    m_Remaining = m_ReloadValue;
    if (ShouldAbort())
        throw AbortException();
}

} // namespace ExprEval
