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

    // Evaluates the parsed text; on an error logs it, clears m_Valid and returns 0.0.
    // Does not test m_Valid itself. Assignments write the bound doubles.
    double Evaluate();

    // The evaluations until EndBatch share one budget (about ten million node
    // evaluations) instead of one each: a node that evaluates its text once per item
    // (texel, copy, site, glyph) makes one batch of a fill or step, so that many items
    // cannot each spend a whole budget. The evaluation that spends it logs "Expression
    // aborted" and clears m_Valid; later ones in the batch return 0.0 at once, silently.
    void BeginBatch() { m_Expression.BeginBatch(); }
    void EndBatch() { m_Expression.EndBatch(); }

    // Re-seeds the generator of rand() and srand() (CRandom::Seed).
    void SetRandomSeed(uint32_t seed);

    // Writes the error's log line, chosen by its type code.
    static void GetErrorText(const ExprEval::Exception& error);

    ExprEval::ValueList& GetValueList() { return m_ValueList; }
    ExprEval::FunctionList& GetFunctionList() { return m_FunctionList; }
    CRandom& GetRandom() { return m_Random; }

    bool m_Valid = false; // owners read it directly

private:
    ExprEval::ValueList m_ValueList;
    ExprEval::FunctionList m_FunctionList;
    CBoundedExpression m_Expression;
    CRandom m_Random;
};
