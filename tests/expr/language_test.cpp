// The expression language on its own: value list, function list, tokenizer, parser,
// the node kinds and the 39 built-in functions, with their errors and positions.
#include "expr/exception.h"
#include "expr/expression.h"
#include "expr/functionlist.h"
#include "expr/node.h"
#include "expr/operatornodes.h"
#include "expr/parser.h"
#include "expr/valuelist.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ExprEval;

namespace {

// One complete language instance as its owner sets it up.
struct SLanguage {
    SLanguage()
    {
        values.AddBuiltinConstants();
        functions.AddBuiltinFunctions();
        expression.SetValueList(&values);
        expression.SetFunctionList(&functions);
    }
    double Get(const std::string& name) { return *values.GetAddress(name); }

    ValueList values;
    FunctionList functions;
    Expression expression;
};

struct SOutcome {
    bool ok = false;
    double value = 0.0;
    int type = 0;
    std::string name;
    int start = -1;
    int end = -1;
};

SOutcome RunText(Expression& expression, const std::string& text)
{
    SOutcome outcome;
    try {
        expression.Parse(text);
        outcome.value = expression.Evaluate();
        outcome.ok = true;
    } catch (const Exception& e) {
        outcome.type = e.GetType();
        outcome.name = e.GetValue();
        outcome.start = e.GetStartPosition();
        outcome.end = e.GetEndPosition();
    }
    return outcome;
}

struct SValueCase {
    const char* text;
    double value;
};

struct SErrorCase {
    const char* text;
    int type;
    const char* name;
    int start;
    int end;
};

constexpr double kPi = 3.141592653589793;

const SValueCase kValueCases[] = {
    // numbers and names
    {"12", 12.0},
    {"12.", 12.0},
    {".5", 0.5},
    {".", 0.0},
    {"12.25", 12.25},
    {"PI", kPi},
    {"E", 2.718281828459045},
    {"pi", 0.0}, // case-sensitive: an ordinary new variable
    {"y+1", 1.0},
    {"a.b", 0.0}, // one name
    // precedence and associativity
    {"2*3+4", 10.0},
    {"2+3*4", 14.0},
    {"2^3^2", 64.0},
    {"-2^2", -4.0},
    {"2^-1", 0.5},
    {"8-3-2", 3.0},
    {"8/4/2", 1.0},
    {"2*-3", -6.0},
    {"-2*3", -6.0},
    {"+5", 5.0},
    {"--3", 3.0},
    {"(1+2)*3", 9.0},
    {"((2))", 2.0},
    {"4^0.5", 2.0},
    {"2^0.5", 1.4142135623730951},
    // statements, assignments, comments
    {"a=b=3", 3.0},
    {"a=1;b=2;", 2.0},
    {"a=2;b=a*a;b+1", 5.0},
    {"a=1; # set a\nb=2", 2.0},
    {"1 # note", 1.0},
    {"\t1\r+\n2", 3.0},
    {"abs(a=-1;a-1)", 2.0}, // a ';' inside an argument makes a sequence
    // built-in functions
    {"abs(-3)", 3.0},
    {"mod(-7, 3)", -1.0},
    {"mod(7, -3)", 1.0},
    {"ipart(-2.5)", -2.0},
    {"fpart(-2.5)", -0.5},
    {"min(3, 1, 2)", 1.0},
    {"min(1,2,3,4,5)", 1.0},
    {"max(1, 3, 2)", 3.0},
    {"sqrt(2)", 1.4142135623730951},
    {"sin(PI/2)", 1.0},
    {"cos(0)", 1.0},
    {"tan(0)", 0.0},
    {"sinh(0)+cosh(0)+tanh(0)", 1.0},
    {"asin(1)", kPi / 2},
    {"acos(1)", 0.0},
    {"atan(1)", kPi / 4},
    {"atan2(1, 0)", kPi / 2},
    {"log(1000)", 3.0},
    {"ln(E)", 1.0},
    {"exp(0)", 1.0},
    {"logn(8, 2)", 3.0},
    {"ceil(1.2)", 2.0},
    {"floor(-1.2)", -2.0},
    {"deg(PI)", 180.0},
    {"rad(180)", kPi},
    {"rect2pol(0, -1, &r, &a)", 1.0},
    {"pol2rect(2, 0, &x, &y)", 2.0},
    {"if(0, 1/0, 2)", 2.0},
    {"if(3, 1, 1/0)", 1.0},
    {"select(-1, 10, 20, 30)", 10.0},
    {"select(0, 10, 20, 30)", 20.0},
    {"select(5, 10, 20, 30)", 30.0},
    {"select(5, 10, 20)", 20.0},
    {"equal(2, 2) + above(3, 2)*10 + below(3, 2)*100", 11.0},
    {"wrap(-1, 0, 10)", 9.0},
    {"wrap(11, 0, 10)", 1.0},
    {"wrap(3, 5, 5)", 5.0},
    {"wrap(10, 0, 10)", 0.0}, // an exact period boundary wraps to the low end
    {"wrap(-10, 0, 10)", 0.0},
    {"wrap(7, 2, 7)", 2.0},
    {"clamp(5, 0, 3)", 3.0},
    {"clamp(-5, 0, 3)", 0.0},
    {"clamp(2, 0, 3)", 2.0},
    {"rescale(5, 0, 10, 100, 200)", 150.0},
    {"rescale(5, 1, 1, 100, 200)", 100.0},
    {"poly(2, 1, 2, 3)", 11.0},
    {"poly(2, 7)", 7.0},
    {"and(0, 1/0)", 0.0},
    {"and(2, 3)", 1.0},
    {"or(1, 1/0)", 1.0},
    {"or(0, 0)", 0.0},
    {"not(0)", 1.0},
    {"not(2)", 0.0},
};

TEST(ExpressionLanguage, TextsGiveTheirValues)
{
    for (const SValueCase& c : kValueCases) {
        SLanguage language;
        const SOutcome outcome = RunText(language.expression, c.text);
        ASSERT_TRUE(outcome.ok) << c.text << " failed with type " << outcome.type;
        EXPECT_DOUBLE_EQ(outcome.value, c.value) << c.text;
    }
}

const SErrorCase kErrorCases[] = {
    {"", Exception::ET_EmptyExpression, "", -1, -1},
    {"   ", Exception::ET_EmptyExpression, "", -1, -1},
    {"# note", Exception::ET_EmptyExpression, "", -1, -1},
    {"x$", Exception::ET_UnknownToken, "", 1, 1},
    {"1+\x80", Exception::ET_UnknownToken, "", 2, 2},
    {"(1+2", Exception::ET_UnmatchedParenthesis, "", 3, 3},
    {"1+2)", Exception::ET_UnmatchedParenthesis, "", 3, 3},
    {"()", Exception::ET_Syntax, "", 0, 1},
    {"(1+2)(3)", Exception::ET_Syntax, "", 0, 4},
    {"1e5", Exception::ET_Syntax, "", -1, -1},
    {"3 4", Exception::ET_Syntax, "", -1, -1},
    {"a&b", Exception::ET_Syntax, "", -1, -1},
    {"1.5.2", Exception::ET_Syntax, "", -1, -1},
    {"a.1", Exception::ET_Syntax, "", -1, -1},
    {"3 4+1", Exception::ET_Syntax, "", 3, 3}, // two operands: at the token after them
    {";", Exception::ET_Syntax, "", -1, -1},
    {";a=1", Exception::ET_Syntax, "", 0, 0},
    {"a=1;;b=2", Exception::ET_Syntax, "", 4, 4},
    {"a=1 # no separator\nb=2", Exception::ET_Syntax, "", 2, 21},
    {"2*", Exception::ET_Syntax, "", 0, 1},
    {"3-", Exception::ET_Syntax, "", 0, 1},
    {"-", Exception::ET_Syntax, "", 0, 0},
    {"+", Exception::ET_Syntax, "", -1, -1},
    {"(a)=3", Exception::ET_Syntax, "", 0, 4},
    {"1+,", Exception::ET_Syntax, "", 2, 2},
    {"2&", Exception::ET_Syntax, "", -1, -1},
    {"max(1,)", Exception::ET_Syntax, "", 6, 6},
    {"max(,1)", Exception::ET_Syntax, "", 4, 4},
    {"abs(&x+1)", Exception::ET_Syntax, "", 4, 8},
    {"PI=3", Exception::ET_ConstantAssign, "PI", 0, 2},
    {"rect2pol(1,2,&PI,&y)", Exception::ET_ConstantReference, "PI", 14, 15},
    {"foo(1)", Exception::ET_NotFound, "foo", 0, 2},
    {"2(3)", Exception::ET_NotFound, "", 0, 0},
    {"min(1)", Exception::ET_InvalidArgumentCount, "min", 3, 5},
    {"abs(1, 2)", Exception::ET_InvalidArgumentCount, "abs", 3, 8},
    {"abs(1,&x)", Exception::ET_InvalidArgumentCount, "abs", 3, 8},
    {"rect2pol(1, 2)", Exception::ET_InvalidArgumentCount, "rect2pol", 8, 13},
    {"select(1, 2)", Exception::ET_InvalidArgumentCount, "select", 6, 11},
    {"1/0", Exception::ET_DivideByZero, "", -1, -1},
    {"1/-0", Exception::ET_DivideByZero, "", -1, -1},
    {"and(1, 1/0)", Exception::ET_DivideByZero, "", -1, -1},
    {"(-4)^0.5", Exception::ET_Math, "^", -1, -1},
    {"(-8)^(1/3)", Exception::ET_Math, "^", -1, -1},
    {"10^400", Exception::ET_Math, "^", -1, -1},
    {"sqrt(-1)", Exception::ET_Math, "sqrt", -1, -1},
    {"ln(-1)", Exception::ET_Math, "ln", -1, -1},
    {"ln(0)", Exception::ET_Math, "ln", -1, -1},
    {"log(-1)", Exception::ET_Math, "log", -1, -1},
    {"asin(2)", Exception::ET_Math, "asin", -1, -1},
    {"acos(2)", Exception::ET_Math, "acos", -1, -1},
    {"exp(1000)", Exception::ET_Math, "exp", -1, -1},
    {"cosh(1000)", Exception::ET_Math, "cosh", -1, -1},
    {"mod(1, 0)", Exception::ET_Math, "mod", -1, -1},
    {"logn(8, 1)", Exception::ET_Math, "logn", -1, -1},
    {"logn(8, 0)", Exception::ET_Math, "logn", -1, -1},
};

TEST(ExpressionLanguage, TextsRaiseTheirErrors)
{
    for (const SErrorCase& c : kErrorCases) {
        SLanguage language;
        const SOutcome outcome = RunText(language.expression, c.text);
        ASSERT_FALSE(outcome.ok) << c.text << " gave " << outcome.value;
        EXPECT_EQ(outcome.type, c.type) << c.text;
        EXPECT_EQ(outcome.name, c.name) << c.text;
        EXPECT_EQ(outcome.start, c.start) << c.text;
        EXPECT_EQ(outcome.end, c.end) << c.text;
    }
}

} // namespace

namespace {

TEST(ExpressionLanguage, AssignmentsAndBindingsWriteTheirStorage)
{
    SLanguage language;
    EXPECT_TRUE(RunText(language.expression, "a=b=3").ok);
    EXPECT_EQ(language.Get("a"), 3.0);
    EXPECT_EQ(language.Get("b"), 3.0);
    EXPECT_TRUE(RunText(language.expression, "a=2;b=a*a;b+1").ok);
    EXPECT_EQ(language.Get("a"), 2.0);
    EXPECT_EQ(language.Get("b"), 4.0);

    // A bound field is zeroed by the binding, read at evaluation time and written
    // by assignments.
    double field = 7.0;
    language.values.AddAddress("x", &field, 0.0);
    EXPECT_EQ(field, 0.0);
    language.expression.Parse("x*2");
    field = 5.0;
    EXPECT_EQ(language.expression.Evaluate(), 10.0);
    EXPECT_TRUE(RunText(language.expression, "x=3").ok);
    EXPECT_EQ(field, 3.0);

    // rect2pol and pol2rect write their references.
    EXPECT_TRUE(RunText(language.expression, "rect2pol(0, -1, &r, &t)").ok);
    EXPECT_DOUBLE_EQ(language.Get("r"), 1.0);
    EXPECT_DOUBLE_EQ(language.Get("t"), 4.71238898038469);
    EXPECT_TRUE(RunText(language.expression, "pol2rect(2, 0, &x, &y)").ok);
    EXPECT_EQ(field, 2.0);
    EXPECT_EQ(language.Get("y"), 0.0);

    // Reset brings every item back to its default.
    language.values.Reset();
    EXPECT_EQ(field, 0.0);
    EXPECT_EQ(language.Get("a"), 0.0);
    EXPECT_EQ(language.Get("PI"), kPi);
}

TEST(ExpressionLanguage, FailuresKeepWhatWasDoneBeforeThem)
{
    SLanguage language;
    // The divisor is tested before the dividend runs, so x keeps 1.
    EXPECT_EQ(RunText(language.expression, "x=1;(x=5)/0").type, Exception::ET_DivideByZero);
    EXPECT_EQ(language.Get("x"), 1.0);
    // logn with base 1 fails before x is evaluated.
    EXPECT_EQ(RunText(language.expression, "logn(x=9, 1)").type, Exception::ET_Math);
    EXPECT_EQ(language.Get("x"), 1.0);
    // A constant is never written.
    EXPECT_EQ(RunText(language.expression, "PI=3").type, Exception::ET_ConstantAssign);
    EXPECT_EQ(language.Get("PI"), kPi);
    // A failed parse keeps the variables it created and leaves no tree.
    EXPECT_EQ(RunText(language.expression, "abs(1,&fresh)").type,
              Exception::ET_InvalidArgumentCount);
    EXPECT_NE(language.values.GetAddress("fresh"), nullptr);
    EXPECT_FALSE(language.expression.HasTree());
    EXPECT_THROW(language.expression.Evaluate(), EmptyExpressionException);
    // A failed rect2pol writes neither reference.
    EXPECT_TRUE(RunText(language.expression, "r=5;t=6").ok);
    EXPECT_EQ(RunText(language.expression, "rect2pol(0, 1/0, &r, &t)").type,
              Exception::ET_DivideByZero);
    EXPECT_EQ(language.Get("r"), 5.0);
    EXPECT_EQ(language.Get("t"), 6.0);
}

TEST(ExpressionLanguage, ListsRefuseDuplicatesAndNulls)
{
    ValueList values;
    values.AddBuiltinConstants();
    ASSERT_EQ(values.GetCount(), 2);
    EXPECT_EQ(values.GetItem(0).GetName(), "E");
    EXPECT_TRUE(values.IsConstant("PI"));
    EXPECT_FALSE(values.IsConstant("nothing"));
    try {
        values.Add("E", 1.0, false);
        FAIL();
    } catch (const AlreadyExistsException& e) {
        EXPECT_EQ(e.GetValue(), "E");
    }
    // The name is checked before the address.
    EXPECT_THROW(values.AddAddress("PI", nullptr, 0.0), AlreadyExistsException);
    try {
        values.AddAddress("z", nullptr, 0.0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetType(), Exception::ET_NullPointer);
        EXPECT_EQ(e.GetValue(), "ValueList::AddAddress");
        EXPECT_EQ(e.GetStartPosition(), -1);
        EXPECT_EQ(e.GetEndPosition(), -1);
    }
    try {
        ValueListItem item("z", static_cast<double*>(nullptr), 0.0);
        FAIL();
    } catch (const NullPointerException& e) {
        EXPECT_EQ(e.GetValue(), "ValueListItem::ValueListItem");
    }
    // Addresses stay valid however many items follow.
    double* first = values.GetAddress("E");
    for (int i = 0; i < 1000; ++i)
        values.Add("v" + std::to_string(i), i, false);
    EXPECT_EQ(values.GetAddress("E"), first);

    FunctionList functions;
    functions.AddBuiltinFunctions();
    ASSERT_EQ(functions.GetCount(), 39);
    const char* order[] = {"abs",    "mod",   "ipart", "fpart", "min",      "max",      "sqrt",
                           "sin",    "cos",   "tan",   "sinh",  "cosh",     "tanh",     "asin",
                           "acos",   "atan",  "atan2", "log",   "ln",       "exp",      "logn",
                           "ceil",   "floor", "deg",   "rad",   "rect2pol", "pol2rect", "if",
                           "select", "equal", "above", "below", "wrap",     "clamp",    "rescale",
                           "poly",   "and",   "or",    "not"};
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ(functions.GetFactory(i).GetFunctionName(), order[i]);

    Expression expression;
    EXPECT_EQ(functions.Create("nothing", &expression), nullptr);
    std::unique_ptr<FunctionNode> node(functions.Create("wrap", &expression));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetName(), "wrap");
    EXPECT_THROW(functions.Create("wrap", nullptr), NullPointerException);
    EXPECT_THROW(functions.Add(nullptr), NullPointerException);
    class CAbsAgain : public FunctionFactory {
    public:
        std::string GetFunctionName() const override { return "abs"; }
        FunctionNode* CreateNode(Expression*) override { return nullptr; }
    };
    EXPECT_THROW(functions.Add(new CAbsAgain), AlreadyExistsException);
    EXPECT_THROW(Parser(nullptr), NullPointerException);
}

TEST(ExpressionLanguage, WithoutListsNamesFailAtTheirToken)
{
    Expression expression;
    const SOutcome variable = RunText(expression, "1+abc");
    EXPECT_EQ(variable.type, Exception::ET_NoValueList);
    EXPECT_EQ(variable.start, 2);
    EXPECT_EQ(variable.end, 4);
    const SOutcome function = RunText(expression, "2*sin(1)");
    EXPECT_EQ(function.type, Exception::ET_NoFunctionList);
    EXPECT_EQ(function.start, 2);
    EXPECT_EQ(function.end, 4);
    EXPECT_EQ(RunText(expression, "1+2").value, 3.0);
}

TEST(ExpressionLanguage, ExceptionsCopyAllFields)
{
    InvalidArgumentCountException error("min");
    error.SetStartPosition(3);
    error.SetEndPosition(5);
    const Exception copy = error;
    EXPECT_EQ(copy.GetType(), 12);
    EXPECT_EQ(copy.GetValue(), "min");
    EXPECT_EQ(copy.GetStartPosition(), 3);
    EXPECT_EQ(copy.GetEndPosition(), 5);
    EXPECT_EQ(Exception().GetType(), 1);
    EXPECT_EQ(UnmatchedParenthesisException().GetType(), 16);
}

// Records how often the abort hook is asked and aborts on request.
class CCountingExpression : public Expression {
public:
    bool ShouldAbort() override
    {
        ++m_Asked;
        return m_Abort;
    }
    int m_Asked = 0;
    bool m_Abort = false;
};

TEST(ExpressionLanguage, AbortHookIsAskedOnceIn200001Evaluations)
{
    CCountingExpression expression;
    expression.Parse("1");
    for (int i = 0; i < 200000; ++i)
        expression.Evaluate();
    EXPECT_EQ(expression.m_Asked, 0);
    expression.m_Abort = true;
    EXPECT_THROW(expression.Evaluate(), AbortException);
    EXPECT_EQ(expression.m_Asked, 1);
    // The counter was reloaded: the next 200000 evaluations pass.
    for (int i = 0; i < 200000; ++i)
        expression.Evaluate();
    EXPECT_THROW(expression.Evaluate(), AbortException);

    // Without an aborting hook long runs complete.
    SLanguage language;
    language.expression.Parse("a=a+1");
    for (int i = 0; i < 150000; ++i)
        language.expression.Evaluate();
    EXPECT_EQ(language.Get("a"), 150000.0);
}

// Counts of 200000 - offset one-count evaluations, so that the next text's counts start
// offset evaluations into the reload period.
void UseCounts(Expression& expression, int offset)
{
    expression.Parse("1");
    for (int i = 0; i < offset; ++i)
        expression.Evaluate();
}

TEST(ExpressionLanguage, PureSubtreesCountEveryNodeAtItsPlace)
{
    // "a=a+1;(x*2+1)*(y*3+2)" counts 16 evaluations: the sequence, the assignment and
    // its sum (5), then the pure product (11), which runs uncounted when no reload
    // falls inside it. With the period shifted by 7991, the hook is asked at the 10th
    // count of evaluation 12001: inside the product, after a was incremented.
    {
        CCountingExpression expression;
        ValueList values;
        expression.SetValueList(&values);
        UseCounts(expression, 7991);
        expression.Parse("a=a+1;(x*2+1)*(y*3+2)");
        expression.m_Abort = true;
        int completed = 0;
        try {
            for (; completed < 20000; ++completed)
                expression.Evaluate();
        } catch (const AbortException&) {
        }
        EXPECT_EQ(completed, 12000);
        EXPECT_EQ(expression.m_Asked, 1);
        EXPECT_EQ(*values.GetAddress("a"), 12001.0);
    }
    // A pure subtree that fails counts up to the failure only: "(x*2+1)/((y-y)*3)"
    // counts the division and its divisor (6) and raises. 200001 = 6 * 33333 + 3, so
    // the hook is first asked in evaluation 33334, not where 11 counts each would put it.
    {
        CCountingExpression expression;
        ValueList values;
        expression.SetValueList(&values);
        expression.Parse("(x*2+1)/((y-y)*3)");
        int evaluations = 0;
        while (expression.m_Asked == 0 && evaluations < 40000) {
            ++evaluations;
            EXPECT_THROW(expression.Evaluate(), DivideByZeroException);
        }
        EXPECT_EQ(evaluations, 33334);
    }
    // Functions that evaluate their arguments by choice are never counted at once:
    // if(0, ...) skips its second argument, so the texts count 1 + 1 + 1 and 1 + 1 + 11
    // evaluations.
    {
        CCountingExpression expression;
        SLanguage language;
        expression.SetValueList(&language.values);
        expression.SetFunctionList(&language.functions);
        expression.Parse("if(0, (x*2+1)*(y*3+2), 1)");
        int evaluations = 0;
        while (expression.m_Asked == 0 && evaluations < 70000) {
            ++evaluations;
            expression.Evaluate();
        }
        EXPECT_EQ(evaluations, 66667); // 200001 = 3 * 66667
        expression.Parse("if(1, (x*2+1)*(y*3+2), 1)");
        evaluations = 0;
        while (expression.m_Asked == 1 && evaluations < 70000) {
            ++evaluations;
            expression.Evaluate();
        }
        EXPECT_EQ(evaluations, 15385); // 200001 = 13 * 15384 + 9
    }
}

TEST(ExpressionLanguage, OperatorNodesParsedOnTheirOwnComputeAsBuilt)
{
    // The parser builds operator nodes for their operand shapes; an operator node that
    // parses its own tokens takes any shape at run time, with the same values, counts
    // and errors.
    struct SCase {
        const char* text; // operand, operator, operand
        double value;
        uint32_t counts;
    } cases[] = {
        {"x+2", 7.0, 3},    {"x-y", 3.0, 3},      {"6*y", 12.0, 3},      {"x/y", 2.5, 3},
        {"x^y", 25.0, 3},   {"y^(x)", 32.0, 3},   {"(x)/0", 0.0, 2},     {"y-(x)", -3.0, 3},
        {"x-(-y)", 7.0, 4}, {"(-x)*y", -10.0, 4}, {"(-y)/(-x)", 0.4, 5}, {"(-x)^2", 25.0, 4},
    };
    for (const SCase& c : cases) {
        CCountingExpression expression;
        ValueList values;
        values.Add("x", 5.0, false);
        values.Add("y", 2.0, false);
        expression.SetValueList(&values);
        Parser parser(&expression);
        parser.Tokenize(c.text);
        const int last = parser.GetTokenCount() - 1;
        // The operator: the first one at depth 0 after the first token.
        int op = 0;
        for (int i = 0, depth = 0; i <= last && op == 0; ++i) {
            const int kind = parser.GetToken(i).kind;
            depth += kind == Token::TK_OpenParen ? 1 : kind == Token::TK_CloseParen ? -1 : 0;
            if (i > 0 && depth == 0 && kind >= Token::TK_Plus && kind <= Token::TK_Caret)
                op = i;
        }
        ASSERT_GT(op, 0) << c.text;
        std::unique_ptr<BinaryNode> node;
        switch (parser.GetToken(op).kind) {
        case Token::TK_Plus:
            node = std::make_unique<AddNode>(&expression);
            break;
        case Token::TK_Minus:
            node = std::make_unique<SubtractNode>(&expression);
            break;
        case Token::TK_Star:
            node = std::make_unique<MultiplyNode>(&expression);
            break;
        case Token::TK_Slash:
            node = std::make_unique<DivideNode>(&expression);
            break;
        default:
            node = std::make_unique<ExponentNode>(&expression);
            break;
        }
        node->Parse(parser, 0, last, op);
        // Leave exactly the counts of three evaluations before the next ask: the hook
        // is not asked during them and is asked by the very next count.
        UseCounts(expression, int(Expression::kReload) - 3 * int(c.counts));
        for (int i = 0; i < 3; ++i) {
            if (c.counts == 2) {
                EXPECT_THROW(node->Evaluate(), DivideByZeroException) << c.text;
                continue;
            }
            EXPECT_DOUBLE_EQ(node->Evaluate(), c.value) << c.text;
        }
        EXPECT_EQ(expression.m_Asked, 0) << c.text;
        expression.CheckAbort();
        EXPECT_EQ(expression.m_Asked, 1) << c.text;
    }
}

TEST(ExpressionLanguage, SquaresAreWhatPowGives)
{
    // x^2 takes a shortcut for most bases; every result and error stays pow's.
    SLanguage language;
    double x = 0.0;
    language.values.AddAddress("x", &x, 0.0);
    language.expression.Parse("x^2");
    std::vector<double> bases = {
        0.0,       -0.0,       1.0,          -1.0,       0.1,        -3.5,       1e-150, 1e150,
        1e-200,    1e200,      0x1p-450,     0x1p500,    0x1p511,    0x1p512,    5e-324, 1e-310,
        1.0 / 0.0, -1.0 / 0.0, std::nan(""), 94906267.0, 67108865.0, 134217727.0};
    uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double mantissa = double(state >> 11) * 0x1p-53 + 1.0;
        bases.push_back(std::ldexp(mantissa, int(state % 200) - 100) * ((state & 1) ? -1 : 1));
        bases.push_back(0.001 * i);
    }
    // The reference is libm's pow itself: called directly, the compiler may fold
    // pow(base, 2.0) into base * base, which sets no errno on underflow or overflow.
    double (*volatile libmPow)(double, double) = std::pow;
    for (const double base : bases) {
        errno = 0;
        const double expected = libmPow(base, 2.0);
        const bool fails = errno != 0;
        x = base;
        bool failed = false;
        double value = 0.0;
        try {
            value = language.expression.Evaluate();
        } catch (const MathException& e) {
            failed = true;
            EXPECT_EQ(e.GetValue(), "^");
        }
        ASSERT_EQ(failed, fails) << base;
        if (!fails) {
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(value)) << base;
            else
                EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << base;
        }
    }
}

TEST(ExpressionLanguage, FlatChainsKeepTheirOrderAndValue)
{
    // Folded to the left, as before: subtraction, division and powers are not
    // associative, and float sums depend on the order.
    struct SCase {
        std::string text;
        double value;
    };
    std::string sum = "10000000000000000";
    double expected = 1e16;
    for (int i = 0; i < 401; ++i) {
        sum += "+1";
        expected += 1.0;
    }
    const SCase cases[] = {
        {"10-4-3", 3.0}, {"64/4/2", 8.0}, {"2^3^2", 64.0},    {"2*3-4*5+6/3", -12.0},
        {"-2^2", -4.0},  {"2^-1*4", 2.0}, {"1-2+3-4+5", 3.0}, {sum, expected},
    };
    for (const SCase& c : cases) {
        SLanguage language;
        const SOutcome outcome = RunText(language.expression, c.text);
        EXPECT_TRUE(outcome.ok) << c.text.substr(0, 40);
        EXPECT_EQ(outcome.value, c.value) << c.text.substr(0, 40);
    }
}

TEST(ExpressionLanguage, OversizedTextsAreSyntaxErrorsNotCrashes)
{
    const int depth = Parser::kMaxDepth;
    struct SCase {
        std::string text;
        bool ok;
    };
    const SCase cases[] = {
        // nesting just inside and just beyond the limit
        {std::string(size_t(depth - 1), '(') + "1" + std::string(size_t(depth - 1), ')'), true},
        {std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')'), false},
        {std::string(100000, '('), false},
        {std::string(30000, '-') + "1", false},
        // a flat chain of operators is not nesting, however long
        {"1" +
             [] {
                 std::string s;
                 for (int i = 0; i < 5000; ++i)
                     s += "+1";
                 return s;
             }(),
         true},
        {"1" +
             [] {
                 std::string s;
                 for (int i = 0; i < 16000; ++i)
                     s += i % 3 ? "*1" : "-1";
                 return s;
             }(),
         true},
        // unary operators nest
        {std::string(size_t(depth - 1), '-') + "1", true},
        {std::string(size_t(depth), '-') + "1", false},
        {[] {
             std::string s;
             for (int i = 0; i < 20; ++i)
                 s += "abs(";
             return s + "1" + std::string(20, ')');
         }(),
         true},
        // long flat texts are fine up to the length limit
        {[] {
             std::string s;
             while (s.size() + 4 <= size_t(Parser::kMaxTextLength))
                 s += "a=1;";
             return s;
         }(),
         true},
        {std::string(size_t(Parser::kMaxTextLength) + 1, ' ') + "1", false},
    };
    for (const SCase& c : cases) {
        SLanguage language;
        const SOutcome outcome = RunText(language.expression, c.text);
        EXPECT_EQ(outcome.ok, c.ok) << c.text.substr(0, 40);
        if (!c.ok) {
            EXPECT_TRUE(outcome.type == Exception::ET_Syntax ||
                        outcome.type == Exception::ET_UnmatchedParenthesis)
                << c.text.substr(0, 40) << " type " << outcome.type;
        }
    }
}

} // namespace
