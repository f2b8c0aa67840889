/*
 * Parses a text into a node tree through Parser and evaluates it while counting node evaluations,
 * so that ShouldAbort is asked once in every kReload + 1 of them. CheckAbort, EvaluatePure and
 * Reload share m_Remaining; EvaluatePure also sets m_Uncounted.
 */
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
    // Drops the old tree first, so a throw from Tokenize or ParseRegion leaves no tree.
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

double Expression::EvaluatePure(Node& node, uint32_t count, uint32_t entryCount)
{
    if (m_Uncounted) // inside a pure subtree already counted
        return node.ComputeUncounted();
    // The whole count is taken at once; on failure it is given back and the subtree reruns
    // counting each node, so the count ends where single CheckAbort calls would.
    if (m_Remaining >= count) {
        m_Remaining -= count;
        m_Uncounted = true;
        try {
            const double value = node.ComputeUncounted();
            m_Uncounted = false;
            return value;
        } catch (...) {
            m_Uncounted = false;
            m_Remaining += count;
        }
    }
    CheckAbort(entryCount);
    return node.Compute();
}

void Expression::CheckAbortOneByOne(uint32_t count)
{
    for (; count != 0; --count)
        CheckAbort();
}

void Expression::Reload()
{
    m_Remaining = m_ReloadValue;
    if (ShouldAbort())
        throw AbortException();
}

} // namespace ExprEval
