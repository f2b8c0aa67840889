// The Expression node: variables, parsing on change, persistent values, seeding
// and errors.
#include "nodes/value/expressionnode.h"
#include "nodes/value/signalgeneratornode.h"
#include "tests/expr/logcapture.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/passclock.h"
#include "util/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace testnodes;

namespace {

struct ExpressionNodeTest : public ::testing::Test {
    void SetUp() override
    {
        m_Frame.m_Time = 12.5f;
        m_Frame.m_Dt = 1.0f / 30.0f;
        m_Frame.m_AspectRatio = 1.6f;
        m_Node = MakeNodeOf(CExpressionNode::GetNodeInfo());
    }
    void SetText(const char* text)
    {
        In<CPortString>(m_Node.get(), "Expression")->SetValue(QString::fromLatin1(text));
    }
    // One pass pulling the node at time; returns Out1.
    float Pull(float time = 0.0f)
    {
        RunPass(m_Node.get(), time, &m_Frame);
        const float out = OutFloat(m_Node.get(), "Out1");
        EndPass(m_Node.get());
        return out;
    }

    CLogCapture m_Log;
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

} // namespace

TEST_F(ExpressionNodeTest, DefaultTextIsHalfTheSineOfThePullTime)
{
    EXPECT_FALSE(m_Node->m_OncePerStep);
    for (float t : {0.0f, 0.5f, 1.3f, -2.0f}) {
        EXPECT_NEAR(Pull(t), std::sin(double(t)) / 2, 1e-6) << t;
        EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 0.0f);
        EXPECT_EQ(OutFloat(m_Node.get(), "Out3"), 0.0f);
    }
    EXPECT_TRUE(m_Log.Take().empty());
}

TEST_F(ExpressionNodeTest, VariablesComeFromInputsAndTheFrame)
{
    struct {
        const char* text;
        float expected;
    } table[] = {
        {"out1=in1+in2*10+in5*100", 3.0f + 40.0f - 100.0f},
        {"out1=time", 0.3f},           // the pull time
        {"out1=scenetime", 12.5f},     // the frame's time
        {"out1=deltatime", 1.0f / 30}, // the step, also for a local pull
        {"out1=aspect", 1.6f},
        {"out2=7;out3=in4", 0.0f}, // unassigned outputs are 0
    };
    SetFloat(m_Node.get(), "In1", 3.0f);
    SetFloat(m_Node.get(), "In2", 4.0f);
    SetFloat(m_Node.get(), "In5", -1.0f);
    SetFloat(m_Node.get(), "In4", 2.5f);
    for (const auto& c : table) {
        SetText(c.text);
        EXPECT_NEAR(Pull(0.3f), c.expected, 1e-5f) << c.text;
    }
    EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 7.0f);
    EXPECT_EQ(OutFloat(m_Node.get(), "Out3"), 2.5f);
}

TEST_F(ExpressionNodeTest, ConnectedInputIsNotClamped)
{
    std::unique_ptr<CNode> source = MakeNodeOf(CSignalGeneratorNode::GetNodeInfo());
    In<CPortInt>(source.get(), "WaveformType")->m_Value = 5; // constant: the offset
    SetFloat(source.get(), "Offset", 3.0f);
    ASSERT_TRUE(m_Node->Connect("In1", source.get(), "Value"));
    SetText("out1=in1*2");
    EXPECT_EQ(Pull(), 6.0f);
    In<CPortFloat>(source.get(), "Offset")->m_Value = 20000.0f; // beyond In1's limits
    source->m_Updated = false;
    EXPECT_EQ(Pull(), 40000.0f);
}

TEST_F(ExpressionNodeTest, PersistentValuesSurviveUpdatesAndResetOnEdit)
{
    SetText("out1=perm;perm=perm+1;a=a+1;out2=a");
    for (float expected : {0.0f, 1.0f, 2.0f, 3.0f}) {
        EXPECT_EQ(Pull(), expected);
        EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), expected + 1.0f);
    }
    SetText("out1=perm;perm=perm+1;a=a+1;out2=a ");
    EXPECT_EQ(Pull(), 0.0f);
    EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 1.0f);
}

TEST_F(ExpressionNodeTest, PermrandIsDrawnOnceForTheNodesLife)
{
    SeedRandom(77);
    CRandom expect(77);
    std::unique_ptr<CNode> node = MakeNodeOf(CExpressionNode::GetNodeInfo());
    const double drawn = static_cast<CExpressionNode*>(node.get())->GetPermRand();
    EXPECT_EQ(drawn, double(expect.GetFloat()));
    m_Node = std::move(node);
    SetText("out1=permrand;permrand=5");
    EXPECT_EQ(Pull(), float(drawn));
    EXPECT_EQ(Pull(), 5.0f); // assignable, but...
    SetText("out1=permrand");
    EXPECT_EQ(Pull(), float(drawn)); // ...every parse restores the drawn value
    EXPECT_GE(drawn, 0.0);
    EXPECT_LE(drawn, 1.0);
}

TEST_F(ExpressionNodeTest, RandIsReseededBeforeEveryEvaluation)
{
    SetText("out1=rand()");
    const float first = Pull();
    EXPECT_EQ(Pull(), first);
    EXPECT_EQ(Pull(0.7f), first);
    In<CPortInt>(m_Node.get(), "RandomSeed")->m_Value = 2;
    const float other = Pull();
    EXPECT_NE(other, first);
    EXPECT_EQ(Pull(), other);
}

TEST_F(ExpressionNodeTest, ParseErrorLogsOnceAndZeroesUntilTheTextChanges)
{
    SetText("out1=2;out2=(1");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Pull(), 0.0f);
        EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 0.0f);
    }
    EXPECT_EQ(m_Log.Take(), std::vector<std::string>{"Unmatched Parenthesis"});
    SetText("");
    EXPECT_EQ(Pull(), 0.0f);
    EXPECT_TRUE(m_Log.Take().empty()); // an empty text is no error
    SetText("out1=2");
    EXPECT_EQ(Pull(), 2.0f);
}

TEST_F(ExpressionNodeTest, EvaluationErrorKeepsThatUpdatesValuesThenZeroes)
{
    SetText("out2=5;out1=1/in1");
    SetFloat(m_Node.get(), "In1", 0.0f);
    EXPECT_EQ(Pull(), 0.0f);
    EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 5.0f); // assigned before the error
    EXPECT_EQ(m_Log.Take(), std::vector<std::string>{"Divide by zero"});
    SetFloat(m_Node.get(), "In1", 4.0f);
    EXPECT_EQ(Pull(), 0.0f); // stays off until the text changes
    EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 0.0f);
    EXPECT_TRUE(m_Log.Take().empty());
    SetText("out2=5;out1=1/in1 ");
    EXPECT_EQ(Pull(), 0.25f);
}

std::string NestedLengths(int depth)
{
    std::string lengths = "1,0";
    for (int i = 0; i < depth; ++i)
        lengths = "length(" + lengths + "),0";
    lengths.resize(lengths.size() - 2);
    return lengths;
}

class ExpressionNodePassTest : public ExpressionNodeTest {
protected:
    // Pulls as a node that pulls once per item (a Voronoi site, a particle) does.
    void PullsInOnePass(int pulls)
    {
        m_Node->m_Updated = false;
        for (int i = 0; i < pulls; ++i)
            CNode::UpdateOnce(m_Node.get(), float(i), &m_Frame);
        EndPass(m_Node.get());
    }

    testclock::CPassClock m_Clock;
};

// Each pull has a budget of its own: thirty pulls in one pass of a text of about a
// million node evaluations (three times the budget together) all run whole. Past the
// step's count of expression work the pulls stop at once, the outputs keep their values,
// and the next step evaluates again.
TEST_F(ExpressionNodePassTest, EveryPullRunsWholeUntilTheStepsWorkIsSpent)
{
    m_Node->m_Name = "E";
    SetText(("out2 = perm; perm = perm + 1; out1 = " + NestedLengths(19)).c_str());
    Pull();
    PullsInOnePass(30);
    EXPECT_EQ(OutFloat(m_Node.get(), "Out1"), 1.0f);
    EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 30.0f);
    EXPECT_TRUE(m_Log.Take().empty());

    WorkClock::StartPass();
    PullsInOnePass(2);
    EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 32.0f);
    m_Clock.SpendExpressionWork(CBoundedExpression::GetStepLeft());
    PullsInOnePass(3);
    EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 32.0f) << "stopped: the outputs stay";
    EXPECT_EQ(OutFloat(m_Node.get(), "Out1"), 1.0f);
    EXPECT_EQ(m_Log.Take(), std::vector<std::string>{"Expressions used up the work of this step "
                                                     "in node E: the rest keep their last "
                                                     "values until the next step"});

    WorkClock::StartPass();
    PullsInOnePass(1);
    EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 33.0f) << "the next pass evaluates again";
}

// A text past its own budget is stopped, not found at fault: one line, the outputs keep
// what the last whole evaluation gave, and the node evaluates on.
TEST_F(ExpressionNodeTest, ATextPastItsBudgetKeepsTheOutputsAndTheNodeWorking)
{
    SetText("out1 = 3; out2 = 4");
    EXPECT_EQ(Pull(), 3.0f);
    SetText(("out1 = 5; out2 = " + NestedLengths(26)).c_str());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Pull(), 3.0f);
        EXPECT_EQ(OutFloat(m_Node.get(), "Out2"), 4.0f);
    }
    EXPECT_EQ(m_Log.Take(), std::vector<std::string>{"Expression aborted"});
    EXPECT_TRUE(static_cast<CExpressionNode*>(m_Node.get())->GetEvaluator().m_Valid);
    SetText("out1 = 6");
    EXPECT_EQ(Pull(), 6.0f);
}

// Expression nodes chained Out2 -> In2, pulled from the last: the step's count runs out
// part-way along the chain, at the same node whatever the clock reads. The nodes before
// evaluate, the rest keep last step's outputs, and one line names the node where it ran
// out. The next step goes on where it stopped: the nodes served leave the count to the
// rest.
TEST_F(ExpressionNodePassTest, AChainStopsWhereTheStepsWorkRunsOutWithOneLine)
{
    m_Clock.WithoutShares();
    constexpr int kNodes = 12;
    std::vector<std::unique_ptr<CNode>> chain;
    for (int i = 0; i < kNodes; ++i) {
        chain.push_back(MakeNodeOf(CExpressionNode::GetNodeInfo()));
        chain.back()->m_Name = QString("E%1").arg(i);
        In<CPortString>(chain.back().get(), "Expression")
            ->SetValue("perm = perm + 1; out1 = perm; out2 = in2 + 1");
        if (i > 0) {
            ASSERT_TRUE(chain.back()->Connect("In2", chain[size_t(i) - 1].get(), "Out2"));
        }
    }
    const auto pass = [&] {
        WorkClock::StartPass();
        RunPass(chain.back().get(), 0.0f, &m_Frame);
        for (auto& node : chain)
            EndPass(node.get());
    };
    const auto outs = [&] {
        std::vector<float> values;
        for (auto& node : chain)
            values.push_back(OutFloat(node.get(), "Out1"));
        return values;
    };
    pass();
    EXPECT_EQ(outs(), std::vector<float>(kNodes, 1.0f));
    EXPECT_EQ(OutFloat(chain.back().get(), "Out2"), float(kNodes));
    const int64_t spent = CBoundedExpression::kStepEvaluations - CBoundedExpression::GetStepLeft();
    ASSERT_EQ(spent % kNodes, 0);
    const int64_t each = spent / kNodes;

    // Four evaluations and one node evaluation left: the fifth starts, the sixth not. A
    // clock that races changes nothing.
    m_Clock.SetTick(100.0);
    WorkClock::StartPass();
    m_Clock.SpendExpressionWork(CBoundedExpression::GetStepLeft() - 4 * each - 1);
    RunPass(chain.back().get(), 0.0f, &m_Frame);
    for (auto& node : chain)
        EndPass(node.get());
    const int evaluated = 5;
    std::vector<float> expected(kNodes, 1.0f);
    std::fill(expected.begin(), expected.begin() + evaluated, 2.0f);
    EXPECT_EQ(outs(), expected);
    const std::string line = "Expressions used up the work of this step in node E" +
                             std::to_string(evaluated) +
                             ": the rest keep their last values until the next step";
    EXPECT_EQ(m_Log.Take(), std::vector<std::string>{line});

    m_Clock.SetTick(0.0);
    pass();
    EXPECT_EQ(outs(), std::vector<float>(kNodes, 2.0f)) << "the rest, and only the rest";
    pass();
    EXPECT_EQ(outs(), std::vector<float>(kNodes, 3.0f)) << "a new round: all of them";
    EXPECT_TRUE(m_Log.Take().empty()) << "one stretch, one line";
}

// Twelve costly Expression nodes pulled before a light one spend the step's count: the
// light one waits one step (its cost is not known yet), then changes in every step, on
// its own share when the costly ones took the count and on the count when they left it
// to it.
TEST_F(ExpressionNodePassTest, ALightNodeAfterTwelveCostlyOnesChangesInEveryStep)
{
    std::vector<std::unique_ptr<CNode>> costly;
    // About nine million node evaluations each, just within one evaluation's budget:
    // together past the step's count.
    const std::string text =
        "perm = perm + 1; out1 = perm; out2 = " + NestedLengths(21) + " + " + NestedLengths(17);
    for (int i = 0; i < 12; ++i) {
        costly.push_back(MakeNodeOf(CExpressionNode::GetNodeInfo()));
        costly.back()->m_Name = QString("Costly%1").arg(i);
        In<CPortString>(costly.back().get(), "Expression")->SetValue(text.c_str());
    }
    std::unique_ptr<CNode> light = MakeNodeOf(CExpressionNode::GetNodeInfo());
    light->m_Name = "Light";
    In<CPortString>(light.get(), "Expression")->SetValue("out1 = mod(time * 0.5, 1)");
    std::vector<float> values;
    for (int step = 1; step <= 3; ++step) {
        const float time = float(step) / 30.0f;
        WorkClock::StartPass();
        for (auto& node : costly)
            RunPass(node.get(), time, &m_Frame);
        RunPass(light.get(), time, &m_Frame);
        values.push_back(OutFloat(light.get(), "Out1"));
        if (step == 1) {
            EXPECT_LE(CBoundedExpression::GetStepLeft(), 0) << "the costly ones spent the count";
            EXPECT_EQ(values.back(), 0.0f) << "a text whose cost is not known waits";
        } else {
            EXPECT_FLOAT_EQ(values.back(), std::fmod(time * 0.5f, 1.0f)) << step;
        }
        for (auto& node : costly)
            EndPass(node.get());
        EndPass(light.get());
    }
    EXPECT_NE(values[0], values[1]);
    EXPECT_NE(values[1], values[2]);
    // The costly ones left the count to the light one in the second step, and went on in
    // the third.
    EXPECT_EQ(OutFloat(costly.front().get(), "Out1"), 2.0f);
    EXPECT_EQ(m_Log.Take(), std::vector<std::string>{"Expressions used up the work of this step "
                                                     "in node Light: the rest keep their last "
                                                     "values until the next step"});
}
