// CExpressionEvaluator: parse once, evaluate per step, every language error turned
// into its log line and the invalid state.
#include "expr/expressionevaluator.h"

#include "expr/exprsoundsource.h"
#include "expr/programfunctions.h"
#include "tests/expr/logcapture.h"
#include "tests/support/passclock.h"
#include "tests/util/alloccounter.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class ExpressionEvaluatorTest : public ::testing::Test {
protected:
    CLogCapture m_Log;
};

struct SCase {
    const char* text;
    bool parses;     // Parse returns true
    double value;    // Evaluate's result (0.0 after an evaluation error)
    const char* log; // the one log line, or null for none
};

// Each text on a new evaluator after Init.
const SCase kCases[] = {
    {"x=PI", true, 3.141592653589793, nullptr},
    {"a=2;b=a*a;b+1", true, 5.0, nullptr},
    {"foo(1)", false, 0.0, "Variable not found at 0 2"},
    {"2*sinx(1)", false, 0.0, "Variable not found at 2 5"},
    {"(1+2", false, 0.0, "Unmatched Parenthesis"},
    {"1+2)", false, 0.0, "Unmatched Parenthesis"},
    {"3 4", false, 0.0, "Syntax Error"},
    {"x$", false, 0.0, "Unknown token"},
    {"# only a comment", false, 0.0, "Empty Expression"},
    {"min(1)", false, 0.0, "Invalid number of arguments"},
    {"time()", false, 0.0, "Invalid number of arguments"},
    {"PI=3", false, 0.0, "Trying to assign value to constant"},
    {"rect2pol(1,2,&PI,&y)", false, 0.0, "Expression error"},
    {"1/0", true, 0.0, "Divide by zero"},
    {"sqrt(-1)", true, 0.0, "Math exception"},
    {"(-8)^(1/3)", true, 0.0, "Math exception"},
    // Each length() runs its arguments twice: 2^40 evaluations end as an abort.
    {"length(length(length(length(length(length(length(length(length(length("
     "length(length(length(length(length(length(length(length(length(length("
     "length(length(length(length(length(length(length(length(length(length("
     "length(length(length(length(length(length(length(length(length(length("
     "1,0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),"
     "0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0),0)",
     true, 0.0, "Expression aborted"},
};

TEST_F(ExpressionEvaluatorTest, TextsGiveValuesOrTheirLogLine)
{
    for (const SCase& c : kCases) {
        CExpressionEvaluator evaluator;
        ASSERT_TRUE(evaluator.Init());
        EXPECT_EQ(evaluator.Parse(QString::fromLatin1(c.text)), c.parses) << c.text;
        EXPECT_EQ(evaluator.m_Valid, c.parses) << c.text;
        if (c.parses) {
            EXPECT_DOUBLE_EQ(evaluator.Evaluate(), c.value) << c.text;
            // A text stopped by its budget is not at fault: it stays valid.
            const bool stopped = c.log && std::string(c.log) == "Expression aborted";
            EXPECT_EQ(evaluator.IsStopped(), stopped) << c.text;
            EXPECT_EQ(evaluator.m_Valid, c.log == nullptr || stopped) << c.text;
        }
        const Lines expected = c.log ? Lines{c.log} : Lines{};
        EXPECT_EQ(m_Log.Take(), expected) << c.text;
    }
}

TEST_F(ExpressionEvaluatorTest, DeepOrLongTextsAreSyntaxErrors)
{
    const std::string deep = std::string(1000, '(') + "1" + std::string(1000, ')');
    const std::string chain = "1" + std::string(1000, '+') + "1";
    const std::string calls = [] {
        std::string s;
        for (int i = 0; i < 1000; ++i)
            s += "abs(";
        return s + "1" + std::string(1000, ')');
    }();
    const std::string huge = std::string(100000, ' ') + "1";
    for (const std::string& text : {deep, chain, calls, huge}) {
        CExpressionEvaluator evaluator;
        evaluator.Init();
        EXPECT_FALSE(evaluator.Parse(QString::fromStdString(text)));
        EXPECT_EQ(m_Log.Take(), Lines{"Syntax Error"});
    }
}

TEST_F(ExpressionEvaluatorTest, InvalidUntilATextParsesAgain)
{
    CExpressionEvaluator evaluator;
    evaluator.Init();
    EXPECT_FALSE(evaluator.Parse("(1+2"));
    EXPECT_FALSE(evaluator.m_Valid);
    EXPECT_TRUE(evaluator.Parse("2*3"));
    EXPECT_TRUE(evaluator.m_Valid);
    EXPECT_EQ(evaluator.Evaluate(), 6.0);

    // An empty text logs nothing and turns the evaluator invalid.
    m_Log.Take();
    EXPECT_FALSE(evaluator.Parse(QString()));
    EXPECT_FALSE(evaluator.m_Valid);
    EXPECT_TRUE(m_Log.Take().empty());

    // An evaluation error returns 0 and keeps the assignments made before it.
    EXPECT_TRUE(evaluator.Parse("a=4;a/0"));
    EXPECT_EQ(evaluator.Evaluate(), 0.0);
    EXPECT_FALSE(evaluator.m_Valid);
    EXPECT_EQ(*evaluator.GetValueList().GetAddress("a"), 4.0);
    EXPECT_EQ(m_Log.Take(), Lines{"Divide by zero"});
}

TEST_F(ExpressionEvaluatorTest, BoundVariablesAreResetByEveryParse)
{
    CExpressionEvaluator evaluator;
    double in = 9.0, out = 9.0;
    evaluator.AddVariable("in", &in);
    evaluator.AddVariable("out", &out);
    EXPECT_EQ(in, 0.0);
    EXPECT_EQ(out, 0.0);
    EXPECT_THROW(evaluator.AddVariable("in", &out), ExprEval::AlreadyExistsException);
    evaluator.Init();

    ASSERT_TRUE(evaluator.Parse("out=in*2;perm=perm+1"));
    in = 5.0;
    evaluator.Evaluate();
    evaluator.Evaluate();
    EXPECT_EQ(out, 10.0);
    EXPECT_EQ(*evaluator.GetValueList().GetAddress("perm"), 2.0);

    // The next parse resets the owner's fields and the text's own variables.
    ASSERT_TRUE(evaluator.Parse("out=in+perm"));
    EXPECT_EQ(in, 0.0);
    EXPECT_EQ(out, 0.0);
    EXPECT_EQ(*evaluator.GetValueList().GetAddress("perm"), 0.0);
    EXPECT_EQ(evaluator.Evaluate(), 0.0);
}

TEST_F(ExpressionEvaluatorTest, WithoutInitNamesFailAsExpressionErrors)
{
    CExpressionEvaluator evaluator;
    EXPECT_FALSE(evaluator.Parse("x+1"));
    EXPECT_FALSE(evaluator.Parse("sin(1)"));
    EXPECT_TRUE(evaluator.Parse("1+2"));
    EXPECT_EQ(evaluator.Evaluate(), 3.0);
    EXPECT_EQ(m_Log.Take(), (Lines{"Expression error", "Expression error"}));
}

TEST_F(ExpressionEvaluatorTest, ErrorTextsFollowTheTypeCode)
{
    ExprEval::AlreadyExistsException exists("x");
    exists.SetStartPosition(1);
    exists.SetEndPosition(2);
    CExpressionEvaluator::GetErrorText(exists);
    CExpressionEvaluator::GetErrorText(ExprEval::NotFoundException("y"));
    CExpressionEvaluator::GetErrorText(ExprEval::NullPointerException("Node::Node"));
    CExpressionEvaluator::GetErrorText(ExprEval::NoValueListException());
    CExpressionEvaluator::GetErrorText(ExprEval::NoFunctionListException());
    CExpressionEvaluator::GetErrorText(ExprEval::AbortException());
    CExpressionEvaluator::GetErrorText(ExprEval::Exception());
    EXPECT_EQ(m_Log.Take(), (Lines{"Variable already exists at 1 2", "Variable not found at -1 -1",
                                   "Null pointer", "Expression error", "Expression error",
                                   "Expression aborted", "Expression error"}));
}

TEST_F(ExpressionEvaluatorTest, SeededEvaluatorsRepeatTheirRandomSequence)
{
    CExpressionEvaluator first, second;
    first.Init();
    second.Init();
    ASSERT_TRUE(first.Parse("rand()"));
    ASSERT_TRUE(second.Parse("rand()"));
    first.SetRandomSeed(0);
    second.SetRandomSeed(0);
    // Seed 0 starts 0x2BB782EC, 0xE7B3E38B: the evaluations interleave, yet each
    // evaluator draws from its own generator.
    EXPECT_FLOAT_EQ(float(first.Evaluate()), 0.17076892f);
    EXPECT_FLOAT_EQ(float(second.Evaluate()), 0.17076892f);
    EXPECT_FLOAT_EQ(float(first.Evaluate()), 0.90508866f);
    EXPECT_FLOAT_EQ(float(second.Evaluate()), 0.90508866f);
    first.SetRandomSeed(0);
    EXPECT_FLOAT_EQ(float(first.Evaluate()), 0.17076892f);
    EXPECT_EQ(g_pExprRandom, &first.GetRandom());
}

} // namespace

namespace {

TEST_F(ExpressionEvaluatorTest, EvaluationAllocatesNothing)
{
    class CMusic : public CExprSoundSource {
    public:
        bool IsSoundAvailable() const override { return true; }
        float GetBeat() const override { return 0.5f; }
        float GetBand(int, int, int) const override { return 0.25f; }
        float GetWaveform(float t, int) const override { return t; }
        float GetSpectrum(float from, float, int, int) const override { return from; }
    } music;

    CExpressionEvaluator evaluator;
    double x = 0.0, y = 0.0;
    evaluator.AddVariable("x", &x);
    evaluator.AddVariable("y", &y);
    evaluator.Init();
    ASSERT_TRUE(evaluator.Parse("sin(time(0)*2)*0.5 + band(0,0,1)*2 + x*y;"
                                "t=date(1)+rand()+srand(&s)+random(1,2)+srandom()+beat(1);"
                                "u=length(x,y,t)+noise3(x,y,t)+spectrum(-1,x,0,0.1,2)+"
                                "waveform(0,y)+max(x,y,t,u)+poly(x,1,2,3)+rect2pol(x,y,&r,&a)"));
    for (int pass = 0; pass < 2; ++pass) {
        SetExpressionSoundSource(pass == 0 ? nullptr : &music);
        evaluator.Evaluate(); // first reads (time zone and the like) may set things up
        testutil::CAllocationScope scope;
        for (int i = 0; i < 1000; ++i) {
            x = i * 0.01;
            y = 1.0 - x;
            evaluator.Evaluate();
        }
        EXPECT_EQ(scope.Count(), 0) << "pass " << pass;
        EXPECT_TRUE(evaluator.m_Valid);
    }
    SetExpressionSoundSource(nullptr);
}

// A text of about a million node evaluations: alone within one evaluation's budget.
QString NestedLengths(int depth)
{
    QString text = "1,0";
    for (int i = 0; i < depth; ++i)
        text = "length(" + text + "),0";
    return text.left(text.size() - 2);
}

TEST_F(ExpressionEvaluatorTest, EveryEvaluationHasABudgetOfItsOwn)
{
    CExpressionEvaluator evaluator;
    evaluator.Init();
    ASSERT_TRUE(evaluator.Parse(NestedLengths(19)));
    // 64 evaluations of a million node evaluations each: six times what one budget
    // allows, all of them whole.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(evaluator.Evaluate(), 1.0) << i;
        ASSERT_FALSE(evaluator.IsStopped()) << i;
    }
    EXPECT_TRUE(evaluator.m_Valid);
    EXPECT_TRUE(m_Log.Take().empty());
}

// A text past its budget is stopped, not found at fault: it stays valid, so that its
// owner works on (the next evaluation runs afresh), and it logs once until the text is
// parsed again.
TEST_F(ExpressionEvaluatorTest, ATextPastItsBudgetIsStoppedWithOneLine)
{
    CExpressionEvaluator evaluator;
    evaluator.Init();
    ASSERT_TRUE(evaluator.Parse("a=1;" + NestedLengths(26)));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(evaluator.Evaluate(), 0.0);
        EXPECT_TRUE(evaluator.IsStopped());
        EXPECT_TRUE(evaluator.m_Valid);
    }
    EXPECT_EQ(*evaluator.GetValueList().GetAddress("a"), 1.0) << "assignments made stay";
    EXPECT_EQ(m_Log.Take(), Lines{"Expression aborted"});
    ASSERT_TRUE(evaluator.Parse(NestedLengths(26)));
    evaluator.Evaluate();
    EXPECT_EQ(m_Log.Take(), Lines{"Expression aborted"}) << "a new text logs again";
    ASSERT_TRUE(evaluator.Parse("2+2"));
    EXPECT_EQ(evaluator.Evaluate(), 4.0);
    EXPECT_FALSE(evaluator.IsStopped());
}

// Restart starts the text parsed last afresh, as a Parse of it would (variables at their
// defaults, valid again after an evaluation error), but what the text logged stays
// logged: an error or a stop met again at every restart is not logged again, while a
// Parse (of any text) logs anew.
TEST_F(ExpressionEvaluatorTest, RestartStartsTheTextAfreshAndKeepsItsLoggedLines)
{
    CExpressionEvaluator evaluator;
    double in = 0.0;
    evaluator.AddVariable("in", &in);
    evaluator.Init();
    ASSERT_TRUE(evaluator.Parse("a = a + 1; a / in"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(evaluator.Restart());
        EXPECT_EQ(evaluator.Evaluate(), 0.0);
        EXPECT_FALSE(evaluator.m_Valid);
    }
    EXPECT_EQ(m_Log.Take(), Lines{"Divide by zero"});
    EXPECT_TRUE(evaluator.Restart());
    EXPECT_EQ(in, 0.0) << "a bound variable goes back to its default too";
    in = 2.0;
    EXPECT_EQ(evaluator.Evaluate(), 0.5) << "a starts from its default again";
    ASSERT_TRUE(evaluator.Parse("sqrt(-1) + 1 / in"));
    for (int i = 0; i < 3; ++i) {
        evaluator.Restart();
        evaluator.Evaluate();
    }
    EXPECT_EQ(m_Log.Take(), Lines{"Math exception"});

    ASSERT_TRUE(evaluator.Parse(NestedLengths(26)));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(evaluator.Restart());
        evaluator.Evaluate();
        EXPECT_TRUE(evaluator.IsStopped());
    }
    EXPECT_EQ(m_Log.Take(), Lines{"Expression aborted"});

    // A text that did not parse stays invalid.
    EXPECT_FALSE(evaluator.Parse("1 +"));
    m_Log.Take();
    EXPECT_FALSE(evaluator.Restart());
    EXPECT_TRUE(m_Log.Take().empty());
}

// The node evaluations that the expressions of an update step share.
class ExpressionPassTest : public ExpressionEvaluatorTest {
protected:
    void TearDown() override { WorkClock::ClearEndRequest(); }
    // Starts a step and runs it out.
    void PassRunsOut() { m_Clock.StartSpentPass(); }
    // Starts a step whose common count is spent; the owners' shares are whole.
    void CountRunsOut()
    {
        WorkClock::StartPass();
        m_Clock.SpendExpressionWork(CBoundedExpression::GetStepLeft());
    }
    // What one evaluation of the evaluator charged the step with.
    static int64_t Charge(CExpressionEvaluator& evaluator)
    {
        const int64_t before = CBoundedExpression::GetStepLeft();
        evaluator.Evaluate();
        return before - CBoundedExpression::GetStepLeft();
    }

    testclock::CPassClock m_Clock;
};

// An evaluation is charged with the node evaluations it counted, the same every time
// and whatever the clock reads: a step's work is what its texts are, on any machine.
TEST_F(ExpressionPassTest, EachEvaluationChargesTheNodeEvaluationsItCounted)
{
    CExpressionEvaluator small, large;
    small.Init();
    large.Init();
    ASSERT_TRUE(small.Parse("n=n+1"));
    ASSERT_TRUE(large.Parse("a=1;" + NestedLengths(19) + ";a=2"));
    const int64_t smallCharge = Charge(small);
    EXPECT_GT(smallCharge, 0);
    EXPECT_LT(smallCharge, 10);
    // Past many abort checks, counted to the evaluation.
    const int64_t largeCharge = Charge(large);
    EXPECT_GT(largeCharge, int64_t(4) * ExprEval::Expression::kReload);
    EXPECT_LT(largeCharge, int64_t(CBoundedExpression::kMaxChecks) * ExprEval::Expression::kReload);

    // A clock that races (a slow or loaded machine) changes nothing.
    m_Clock.Advance(1000.0);
    m_Clock.SetTick(10.0);
    EXPECT_EQ(Charge(small), smallCharge);
    EXPECT_EQ(Charge(large), largeCharge);
    EXPECT_EQ(Charge(large), largeCharge);
    m_Clock.SetTick(0.0);
    EXPECT_FALSE(small.IsStopped() || large.IsStopped());
    EXPECT_EQ(*small.GetValueList().GetAddress("n"), 2.0);
    EXPECT_TRUE(m_Log.Take().empty());
}

// Once the step's count is spent no evaluation of the step starts (the owners' own
// shares aside): it assigns nothing and returns 0, one line names the owner where the
// step ran out, and the next steps run them again. An evaluation that starts runs to its
// end, however little was left.
TEST_F(ExpressionPassTest, PastTheStepsCountNoEvaluationStarts)
{
    m_Clock.WithoutShares();
    const QString first = "first", second = "second";
    CExpressionEvaluator a, b;
    a.Init();
    b.Init();
    a.SetOwnerName(&first);
    b.SetOwnerName(&second);
    ASSERT_TRUE(a.Parse("n=n+1"));
    ASSERT_TRUE(b.Parse("m=m+1;" + NestedLengths(19) + ";m=m+1"));
    EXPECT_EQ(a.Evaluate(), 1.0);
    m_Clock.SpendExpressionWork(CBoundedExpression::GetStepLeft() - 1);
    b.Evaluate();
    EXPECT_FALSE(b.IsStopped()) << "one node evaluation left: it starts, and ends";
    EXPECT_EQ(*b.GetValueList().GetAddress("m"), 2.0);
    EXPECT_LT(CBoundedExpression::GetStepLeft(), 0);
    EXPECT_EQ(a.Evaluate(), 0.0);
    EXPECT_TRUE(a.IsStopped());
    EXPECT_EQ(a.GetStop(), CBoundedExpression::STOP_StepSpent);
    EXPECT_TRUE(CExpressionEvaluator::IsStepOver());
    b.Evaluate();
    EXPECT_TRUE(b.IsStopped());
    EXPECT_TRUE(a.m_Valid && b.m_Valid);
    EXPECT_EQ(*a.GetValueList().GetAddress("n"), 1.0) << "a stopped text ran nothing";
    EXPECT_EQ(*b.GetValueList().GetAddress("m"), 2.0) << "a stopped text ran nothing";
    EXPECT_EQ(m_Log.Take(), Lines{"Expressions used up the work of this step in node first: the "
                                  "rest keep their last values until the next step"});

    // The next step has its whole count. b started on what a left and was stopped: it
    // has its turn, a leaves the count to it; the step after begins a new round.
    WorkClock::StartPass();
    EXPECT_EQ(CBoundedExpression::GetStepLeft(), CBoundedExpression::kStepEvaluations);
    a.Evaluate();
    EXPECT_TRUE(a.IsStopped());
    b.Evaluate();
    EXPECT_FALSE(b.IsStopped());
    EXPECT_EQ(*b.GetValueList().GetAddress("m"), 4.0);
    WorkClock::StartPass();
    EXPECT_EQ(a.Evaluate(), 2.0);
    EXPECT_FALSE(a.IsStopped());
    EXPECT_TRUE(m_Log.Take().empty());
}

// Every owner has a share of its own in every step: a text whose cost is known to fit it
// runs once the common count is spent, as often as the share holds; a text past it, or
// one whose cost is not known yet, waits for the common count.
TEST_F(ExpressionPassTest, AnOwnersShareRunsTextsThatFitItOnceTheCountIsSpent)
{
    CExpressionEvaluator light, costly, fresh;
    for (CExpressionEvaluator* e : {&light, &costly, &fresh})
        e->Init();
    ASSERT_TRUE(light.Parse("n=n+1"));
    ASSERT_TRUE(costly.Parse("m=m+1;" + NestedLengths(19)));
    EXPECT_EQ(light.Evaluate(), 1.0);
    EXPECT_EQ(costly.Evaluate(), 1.0);
    const int64_t lightCost = Charge(light);
    ASSERT_TRUE(fresh.Parse("n=n+1"));

    CountRunsOut();
    int runs = 0;
    while (light.Evaluate() != 0.0)
        ++runs;
    EXPECT_EQ(runs, int(CBoundedExpression::kOwnerShare / lightCost));
    costly.Evaluate();
    EXPECT_TRUE(costly.IsStopped()) << "a text past the share waits for the common count";
    fresh.Evaluate();
    EXPECT_TRUE(fresh.IsStopped()) << "a text whose cost is not known waits as well";
    EXPECT_EQ(*costly.GetValueList().GetAddress("m"), 1.0);

    // A new text's cost is not known either.
    CountRunsOut();
    EXPECT_FALSE(light.Evaluate() == 0.0);
    ASSERT_TRUE(light.Parse("n=n+2"));
    light.Evaluate();
    EXPECT_TRUE(light.IsStopped());
    m_Log.Take();
}

// The common count goes round: owners served in a step leave it to those that waited, so
// the next step goes on where the last one stopped; once every owner that asked was
// served, a new round serves them all again in the order they ask.
TEST_F(ExpressionPassTest, TheStepsCountGoesOnWhereTheLastStepStopped)
{
    m_Clock.WithoutShares();
    constexpr int kOwners = 6;
    CExpressionEvaluator owners[kOwners];
    for (CExpressionEvaluator& e : owners) {
        e.Init();
        ASSERT_TRUE(e.Parse("n=n+1"));
    }
    const int64_t each = Charge(owners[0]);
    for (int i = 1; i < kOwners; ++i)
        owners[i].Evaluate();
    // Each step's count holds two evaluations (the second starts with one node
    // evaluation left); which owners run in each step:
    const char* const served[] = {"110000", "001100", "000011", "110000", "001100", "000011"};
    for (const char* expected : served) {
        WorkClock::StartPass();
        m_Clock.SpendExpressionWork(CBoundedExpression::GetStepLeft() - each - 1);
        std::string ran;
        for (CExpressionEvaluator& e : owners) {
            e.Evaluate();
            ran += e.IsStopped() ? '0' : '1';
        }
        EXPECT_EQ(ran, expected);
    }
    // A step in which every owner is served ends the round at once.
    for (int step = 0; step < 2; ++step) {
        WorkClock::StartPass();
        std::string ran;
        for (CExpressionEvaluator& e : owners) {
            e.Evaluate();
            ran += e.IsStopped() ? '0' : '1';
        }
        EXPECT_EQ(ran, std::string(kOwners, '1')) << step;
    }
    m_Log.Take();
}

// Owners whose work takes several evaluations, each going on in the next step where it
// stopped (as a fill does), in the steps of a count that holds five evaluations. One that
// started on what the owners before it left and was stopped did not have its turn: it
// waited, and the count is left to it in the next step. One that started on the whole
// count was served, finished or not: a huge owner leaves the count to the others in
// every other step. Each string tells the steps in which an owner finished its work.
TEST_F(ExpressionPassTest, AnOwnerStoppedOnWhatOthersLeftHasItsTurnInTheNextStep)
{
    m_Clock.WithoutShares();
    const struct {
        std::vector<int> work; // evaluations an owner's work takes, in update order
        std::vector<std::string> finished;
    } cases[] = {
        {{4, 4}, {"101010", "010101"}},
        {{4, 4, 4}, {"100100", "010010", "001001"}},
        {{100, 1}, {"000000", "010101"}},
        {{1, 4, 4}, {"101010", "101010", "010101"}},
    };
    for (const auto& c : cases) {
        CBoundedExpression::ResetForTesting();
        CBoundedExpression::SetSharesForTesting(false);
        const size_t count = c.work.size();
        std::vector<CExpressionEvaluator> owners(count);
        for (CExpressionEvaluator& e : owners) {
            e.Init();
            ASSERT_TRUE(e.Parse("n=n+1"));
        }
        const int64_t each = Charge(owners[0]);
        std::vector<int> left(count, 0);
        std::vector<std::string> finished(count);
        for (int step = 0; step < 6; ++step) {
            WorkClock::StartPass();
            m_Clock.SpendExpressionWork(CBoundedExpression::GetStepLeft() - 5 * each);
            for (size_t i = 0; i < count; ++i) {
                if (left[i] == 0)
                    left[i] = c.work[i];
                while (left[i] > 0) {
                    owners[i].Evaluate();
                    if (owners[i].IsStopped())
                        break;
                    --left[i];
                }
                finished[i] += left[i] == 0 ? '1' : '0';
            }
        }
        EXPECT_EQ(finished, c.finished) << c.work.size() << " owners, the first " << c.work[0];
    }
    m_Log.Take();
}

// Whether a text fits an owner's share follows its costliest evaluation seen, not its
// last: a text whose cost varies between evaluations never runs past the share, however
// its cheap and its costly evaluations follow each other.
TEST_F(ExpressionPassTest, ATextWhoseCostVariesNeverRunsPastItsShare)
{
    CExpressionEvaluator evaluator;
    evaluator.Init();
    // Costly when n is even: a cheap and a costly evaluation together are past the share,
    // the costly one fits it alone, and so do two cheap ones.
    const QString part = NestedLengths(12) + " + " + NestedLengths(11);
    ASSERT_TRUE(evaluator.Parse("n = n + 1; if(mod(n, 2), " + part + ", " + NestedLengths(13) +
                                " + " + part + ")"));
    const int64_t cheap = Charge(evaluator);
    const int64_t costly = Charge(evaluator);
    ASSERT_LT(cheap, costly);
    ASSERT_LE(costly, CBoundedExpression::kOwnerShare);
    ASSERT_GT(cheap + costly, CBoundedExpression::kOwnerShare);
    ASSERT_LE(2 * cheap, CBoundedExpression::kOwnerShare);
    double n = 2.0;
    for (int step = 0; step < 4; ++step) {
        CountRunsOut();
        int64_t used = 0;
        for (;;) {
            evaluator.Evaluate();
            if (evaluator.IsStopped())
                break;
            ++n;
            used += int64_t(n) % 2 == 0 ? costly : cheap;
        }
        EXPECT_GT(used, 0) << step;
        EXPECT_LE(used, CBoundedExpression::kOwnerShare) << step;
    }
    EXPECT_EQ(*evaluator.GetValueList().GetAddress("n"), n);

    // An evaluation stopped by its own budget is the costliest there is: the cheap ones
    // after it wait for the common count.
    ASSERT_TRUE(evaluator.Parse("n = n + 1; if(above(n, 1), 1, " + NestedLengths(26) + ")"));
    WorkClock::StartPass();
    evaluator.Evaluate();
    ASSERT_EQ(evaluator.GetStop(), CBoundedExpression::STOP_Budget);
    EXPECT_EQ(evaluator.Evaluate(), 1.0);
    CountRunsOut();
    evaluator.Evaluate();
    EXPECT_EQ(evaluator.GetStop(), CBoundedExpression::STOP_StepSpent);
    m_Log.Take();
}

// Fills draw on a count of their own: an ordinary step that spends its count does not
// stop a fill, nor a fill that spends its count the other expressions.
TEST_F(ExpressionPassTest, FillsDrawOnACountOfTheirOwn)
{
    m_Clock.WithoutShares();
    CExpressionEvaluator fill, other;
    fill.Init();
    other.Init();
    fill.SetCount(CBoundedExpression::COUNT_Fills);
    ASSERT_TRUE(fill.Parse("1"));
    ASSERT_TRUE(other.Parse("2"));
    m_Clock.SpendExpressionWork(CBoundedExpression::GetStepLeft());
    EXPECT_EQ(fill.Evaluate(), 1.0);
    EXPECT_TRUE(other.Evaluate() == 0.0 && other.IsStopped());
    WorkClock::StartPass();
    m_Clock.SpendExpressionWork(CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills),
                                CBoundedExpression::COUNT_Fills);
    EXPECT_TRUE(fill.Evaluate() == 0.0 && fill.IsStopped());
    EXPECT_EQ(other.Evaluate(), 2.0);
    m_Log.Take();
}

// One line for a stretch of steps that run out, however they alternate with steps that
// do not; the stretch ends after kQuietSteps steps in a row without a stop, and the next
// line tells what was left out since the one before.
TEST_F(ExpressionPassTest, OneLineForEachStretchOfStepsThatRunOut)
{
    m_Clock.WithoutShares();
    const QString name = "node";
    CExpressionEvaluator evaluator;
    evaluator.Init();
    evaluator.SetOwnerName(&name);
    ASSERT_TRUE(evaluator.Parse("1"));
    const std::string line = "Expressions used up the work of this step in node node: the "
                             "rest keep their last values until the next step";
    const int quiet = CBoundedExpression::kQuietSteps;
    const struct {
        int steps;   // steps of this kind in a row
        int runsOut; // 1: every step runs out, 2: every other step (the second), 0: none
        Lines lines; // the lines they log
    } stretches[] = {
        {1, 1, {line}},
        {400, 2, {}},
        {quiet - 1, 0, {}},
        {3, 1, {}},
        {quiet, 0, {}},
        {2, 1, {line + " (since the last such line 612 evaluations were left out in 204 steps)"}},
        {quiet, 0, {}},
        {1, 1, {line + " (since the last such line 6 evaluations were left out in 2 steps)"}},
    };
    for (const auto& stretch : stretches) {
        Lines logged;
        for (int step = 0; step < stretch.steps; ++step) {
            const bool runsOut = stretch.runsOut == 1 || (stretch.runsOut == 2 && step % 2 == 1);
            if (runsOut)
                PassRunsOut();
            else
                WorkClock::StartPass();
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(evaluator.Evaluate(), runsOut ? 0.0 : 1.0);
            const Lines lines = m_Log.Take();
            logged.insert(logged.end(), lines.begin(), lines.end());
        }
        EXPECT_EQ(logged, stretch.lines) << stretch.steps << " " << stretch.runsOut;
    }
}

// Ten minutes of steps (18000) never reach the log's cap of 1250 lines: a node that runs
// out in every other step logs one line, and even the worst pattern (one step that runs
// out after each quiet second) one line a second.
TEST_F(ExpressionPassTest, TenMinutesOfStepsThatRunOutLogFarFewerLinesThanTheCap)
{
    m_Clock.WithoutShares();
    const QString name = "node";
    CExpressionEvaluator evaluator;
    evaluator.Init();
    evaluator.SetOwnerName(&name);
    ASSERT_TRUE(evaluator.Parse("1"));
    constexpr int kSteps = 18000;
    const int period = CBoundedExpression::kQuietSteps + 1;
    const struct {
        int period; // one step of each period runs out
        size_t lines;
    } patterns[] = {{2, 1}, {period, size_t(kSteps / period)}};
    for (const auto& pattern : patterns) {
        CBoundedExpression::ResetForTesting();
        CBoundedExpression::SetSharesForTesting(false);
        size_t lines = 0;
        for (int step = 0; step < kSteps; ++step) {
            if (step % pattern.period == pattern.period - 1)
                PassRunsOut();
            else
                WorkClock::StartPass();
            evaluator.Evaluate();
            lines += m_Log.Take().size();
        }
        EXPECT_EQ(lines, pattern.lines) << pattern.period;
        EXPECT_LT(lines, 1250u);
    }
}

// An end request stops the evaluations between two of them, and is not a step that ran
// out: no line.
TEST_F(ExpressionPassTest, AnEndRequestStopsEvaluationsWithoutTheLine)
{
    const QString name = "node";
    CExpressionEvaluator evaluator;
    evaluator.Init();
    evaluator.SetOwnerName(&name);
    ASSERT_TRUE(evaluator.Parse("n=n+1"));
    EXPECT_EQ(evaluator.Evaluate(), 1.0);
    WorkClock::RequestEnd();
    EXPECT_EQ(evaluator.Evaluate(), 0.0);
    EXPECT_TRUE(evaluator.IsStopped());
    EXPECT_EQ(evaluator.GetStop(), CBoundedExpression::STOP_End);
    EXPECT_EQ(*evaluator.GetValueList().GetAddress("n"), 1.0);
    EXPECT_TRUE(m_Log.Take().empty());
    WorkClock::ClearEndRequest();
    EXPECT_EQ(evaluator.Evaluate(), 2.0);
}

} // namespace
