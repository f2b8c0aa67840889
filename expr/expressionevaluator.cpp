/*
 * Wraps a counted expression for a node. The constructor fills the lists with built-in constants
 * and functions. Parse and Restart set the variables back to their defaults, and Parse also resets
 * the per-text log state. Evaluate runs the tree under CBoundedExpression's limits and turns each
 * language error into at most one log line through GetErrorText. Evaluate makes this evaluator's
 * generator g_pExprRandom, and the destructor clears it.
 */
#include "expr/expressionevaluator.h"

#include "app/log.h"
#include "expr/node.h"
#include "expr/programfunctions.h"
#include "util/workclock.h"

#include <QByteArray>
#include <QString>

#include <string>

CExpressionEvaluator::CExpressionEvaluator()
{
    m_ValueList.AddBuiltinConstants();
    m_FunctionList.AddBuiltinFunctions();
    AddProgramFunctions(m_FunctionList);
}

// Members go in reverse order: the tree before the lists whose storage it points into.
CExpressionEvaluator::~CExpressionEvaluator()
{
    // rand() outside an evaluation must not reach a generator that is gone.
    if (g_pExprRandom == &m_Random)
        g_pExprRandom = nullptr;
}

void CExpressionEvaluator::AddVariable(const char* name, double* address)
{
    // A null name is bound as an empty string rather than passed on.
    m_ValueList.AddAddress(name ? name : "", address, 0.0);
}

bool CExpressionEvaluator::Init()
{
    m_Expression.SetValueList(&m_ValueList);
    m_Expression.SetFunctionList(&m_FunctionList);
    return true;
}

bool CExpressionEvaluator::Parse(const QString& text)
{
    // Cleared first, so a Restart after an empty or failed parse leaves m_Valid false.
    m_Parsed = false;
    if (text.isEmpty()) {
        m_Valid = false;
        return false;
    }
    // Unlike Restart, a new text also clears the logged-error bits and the budget flag, and calls
    // ForgetCost.
    m_ValueList.Reset();
    m_BudgetLogged = false;
    m_LoggedErrors = 0;
    m_Expression.ForgetCost();
    // The explicit size keeps any embedded null characters in the std::string.
    const QByteArray local = text.toLocal8Bit();
    try {
        m_Expression.Parse(std::string(local.constData(), size_t(local.size())));
    } catch (const ExprEval::Exception& error) {
        m_Valid = false;
        GetErrorText(error);
        return false;
    }
    m_Valid = true;
    m_Parsed = true;
    return true;
}

bool CExpressionEvaluator::Restart()
{
    m_Valid = m_Parsed;
    if (m_Parsed)
        m_ValueList.Reset();
    return m_Valid;
}

double CExpressionEvaluator::Evaluate()
{
    // Set on every call, so rand() reaches this evaluator's generator even when several evaluators
    // take turns.
    g_pExprRandom = &m_Random;
    m_Stopped = false;
    // Asked before any node runs; a refusal assigns nothing and returns 0.0.
    const CBoundedExpression::EStop stop = m_Expression.MayStart();
    if (stop != CBoundedExpression::STOP_None) {
        StopBeforeStart(stop);
        return 0.0;
    }
    m_Expression.StartEvaluation();
    double value = 0.0;
    try {
        // Expression::Evaluate without its call: every node evaluation of a step counts.
        ExprEval::Node* root = m_Expression.GetRoot();
        if (!root)
            throw ExprEval::EmptyExpressionException();
        value = root->Evaluate();
    } catch (const ExprEval::Exception& error) {
        // A budget abort keeps m_Valid and logs only the first time for this text, because only
        // Parse clears m_BudgetLogged.
        if (error.GetType() == ExprEval::Exception::ET_Abort) {
            m_Stopped = true;
            if (!m_BudgetLogged)
                GetErrorText(error);
            m_BudgetLogged = true;
        } else {
            m_Valid = false;
            // A text that is started afresh (Restart) meets its error again at every build.
            const uint32_t bit = 1u << (unsigned(error.GetType()) & 31u);
            if (!(m_LoggedErrors & bit))
                GetErrorText(error);
            m_LoggedErrors |= bit;
        }
    }
    // Reached on success and after every caught language error; only an exception of another type
    // skips it.
    m_Expression.Charge();
    return value;
}

void CExpressionEvaluator::StopBeforeStart(CBoundedExpression::EStop stop)
{
    m_Stopped = true;
    m_Expression.SetStop(stop);
    // Only a spent step share can log; any other reason just records the stop.
    if (stop != CBoundedExpression::STOP_StepSpent)
        return;
    int64_t evaluations = 0;
    int steps = 0;
    // NoteLeftOut decides whether this stretch gets a line; when both counts come back zero, the
    // shorter line without totals is written.
    if (!CBoundedExpression::NoteLeftOut(&evaluations, &steps))
        return;
    // With no owner name set, the line shows an empty name.
    const QByteArray name = m_pOwnerName ? m_pOwnerName->toUtf8() : QByteArray();
    if (steps == 0 && evaluations == 0) {
        CLog::Log("Expressions used up the work of this step in node %s: the rest keep their "
                  "last values until the next step",
                  name.constData());
        return;
    }
    CLog::Log("Expressions used up the work of this step in node %s: the rest keep their last "
              "values until the next step (since the last such line %lld evaluations were left "
              "out in %d steps)",
              name.constData(), static_cast<long long>(evaluations), steps);
}

void CExpressionEvaluator::SetRandomSeed(uint32_t seed)
{
    m_Random.Seed(seed);
}

void CExpressionEvaluator::GetErrorText(const ExprEval::Exception& error)
{
    // Widened to long to match %ld; only the not-found and already-exists lines print them.
    const long start = error.GetStartPosition();
    const long end = error.GetEndPosition();
    switch (error.GetType()) {
    case ExprEval::Exception::ET_NotFound:
        CLog::Log("Variable not found at %ld %ld", start, end);
        break;
    case ExprEval::Exception::ET_AlreadyExists:
        CLog::Log("Variable already exists at %ld %ld", start, end);
        break;
    case ExprEval::Exception::ET_NullPointer:
        CLog::Log("Null pointer");
        break;
    case ExprEval::Exception::ET_Math:
        CLog::Log("Math exception");
        break;
    case ExprEval::Exception::ET_DivideByZero:
        CLog::Log("Divide by zero");
        break;
    case ExprEval::Exception::ET_Abort:
        CLog::Log("Expression aborted");
        break;
    case ExprEval::Exception::ET_EmptyExpression:
        CLog::Log("Empty Expression");
        break;
    case ExprEval::Exception::ET_UnknownToken:
        CLog::Log("Unknown token");
        break;
    case ExprEval::Exception::ET_InvalidArgumentCount:
        CLog::Log("Invalid number of arguments");
        break;
    case ExprEval::Exception::ET_ConstantAssign:
        CLog::Log("Trying to assign value to constant");
        break;
    case ExprEval::Exception::ET_Syntax:
        CLog::Log("Syntax Error");
        break;
    case ExprEval::Exception::ET_UnmatchedParenthesis:
        CLog::Log("Unmatched Parenthesis");
        break;
    default: // no value list, no function list, constant reference, base class
        CLog::Log("Expression error");
        break;
    }
}
