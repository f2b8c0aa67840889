#pragma once
// CExpressionEvaluator: what a node embeds to run a user expression. It owns one
// instance of the expression language (value list, function list, expression) filled
// with the constants E and PI, the 39 built-in functions and the program's own
// functions, and a random generator for rand() and srand().
//
// Use: bind the node's doubles (AddVariable), Init once, Parse whenever the text
// changes, then Evaluate per step while m_Valid. No error of the language leaves
// this class: each becomes one information line of the log and m_Valid = false
// until a later Parse succeeds. Main thread only.
#include "expr/boundedexpression.h"
#include "expr/exception.h"
#include "expr/functionlist.h"
#include "expr/valuelist.h"
#include "util/random.h"

#include <cstdint>

class QString;

class CExpressionEvaluator {
public:
    CExpressionEvaluator();
    ~CExpressionEvaluator();
    CExpressionEvaluator(const CExpressionEvaluator&) = delete;
    CExpressionEvaluator& operator=(const CExpressionEvaluator&) = delete;

    // Binds name to the owner's double (which must outlive the evaluator) and sets it
    // to 0.0. A name already bound raises AlreadyExistsException to the caller.
    void AddVariable(const char* name, double* address);

    // Points the expression at the evaluator's lists; call after the bindings and
    // before the first Parse. Returns true.
    bool Init();

    // Parses the text. An empty text only clears m_Valid (nothing logged, the old tree
    // kept but no longer evaluated). Otherwise every variable goes back to its
    // default first; an error is logged and leaves m_Valid false.
    bool Parse(const QString& text);
    // Starts the text parsed last afresh, as a Parse of the same text would: every
    // variable back to its default and m_Valid as that parse left it. What is known of the
    // text stays: its costliest evaluation (so that the owner's share may start it) and the
    // lines it logged (a text logs each kind of error, and its budget stop, once). An
    // owner that starts every build from the defaults calls it while its text is
    // unchanged. Returns m_Valid.
    bool Restart();

    // Evaluates the parsed text; on an error logs it, clears m_Valid and returns 0.0.
    // Does not test m_Valid itself. Assignments write the bound doubles.
    //
    // Counts bound the work without counting as an error of the text (m_Valid stays,
    // and IsStopped is true until the next Evaluate; see CBoundedExpression): its own
    // budget of about ten million node evaluations, which stops it part-way, and the
    // node evaluations that the expressions of an update step share, asked before the
    // evaluation starts: once the step's common count is spent (or left to owners that
    // waited for it) and the owner's own share of the step cannot hold the text, or the
    // program was asked to end, the evaluation does not start and assigns nothing. The
    // first stop of a text by its budget logs "Expression aborted"; a stretch of steps
    // that run out logs one line naming the owner where it first ran out, and the next
    // stretch (after CBoundedExpression::kQuietSteps steps without a stop) logs the next
    // line with what was left out since (none for an end request). A stopped evaluation
    // returns 0.0: an owner keeps its last whole result, and one that evaluates per item
    // ends its loop between two items.
    double Evaluate();
    bool IsStopped() const { return m_Stopped; }
    // Why the last Evaluate stopped (STOP_None when it did not).
    CBoundedExpression::EStop GetStop() const { return m_Expression.GetStop(); }
    // True once the step's common count of ordinary expressions is spent: an owner checks
    // it before work that only makes sense with evaluations.
    static bool IsStepOver() { return CBoundedExpression::IsStepOver(); }
    // The common count the evaluator draws on: a texture's fill, which goes on over
    // steps, takes CBoundedExpression::COUNT_Fills.
    void SetCount(CBoundedExpression::ECount count) { m_Expression.SetCount(count); }
    // The owner named by the line of a step that ran out (a node keeps its name here);
    // must outlive the evaluator.
    void SetOwnerName(const QString* name) { m_pOwnerName = name; }

    // Re-seeds the generator of rand() and srand() (CRandom::Seed).
    void SetRandomSeed(uint32_t seed);

    // Writes the error's log line, chosen by its type code.
    static void GetErrorText(const ExprEval::Exception& error);

    ExprEval::ValueList& GetValueList() { return m_ValueList; }
    ExprEval::FunctionList& GetFunctionList() { return m_FunctionList; }
    CRandom& GetRandom() { return m_Random; }

    bool m_Valid = false; // owners read it directly

private:
    // Marks the evaluation as not started for `stop`; logs the step's line.
    void StopBeforeStart(CBoundedExpression::EStop stop);

    ExprEval::ValueList m_ValueList;
    ExprEval::FunctionList m_FunctionList;
    CBoundedExpression m_Expression;
    CRandom m_Random;
    const QString* m_pOwnerName = nullptr;
    bool m_Stopped = false;
    bool m_BudgetLogged = false; // the text's budget stop was logged
    bool m_Parsed = false;       // the last Parse succeeded
    uint32_t m_LoggedErrors = 0; // bit t: an evaluation error of type t was logged for the text
};
