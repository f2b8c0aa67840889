// Ribbons: evaluation passes at the set rate, the heads the default expression places,
// history sizes across count changes, the variables the expression sees, and the sizes
// the budget refuses.
#include "nodes/object/ribbonsnode.h"
#include "tests/nodes/object/objecttestsupport.h"
#include "tests/render/logcapture.h"
#include "tests/support/passclock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace objtest;

namespace {

class RibbonsTest : public ::testing::Test {
protected:
    void SetUp() override { m_Node = Make<CRibbonsNode>(CRibbonsNode::GetNodeInfo()); }
    void SetExpression(const char* text)
    {
        auto* port = In<CPortString>(m_Node.get(), "Expression");
        port->m_Value = text;
        port->m_Changed = true;
    }
    int Points(int ribbon) { return m_Node->m_Trails.GetTrail(ribbon)->m_PointCount; }
    const STrailPoint* Newest(int ribbon)
    {
        return m_Node->m_Trails.GetTrail(ribbon)->GetLastPoint();
    }

    std::unique_ptr<CRibbonsNode> m_Node;
    CStepper m_Stepper;
};

} // namespace

TEST_F(RibbonsTest, DefaultsAddOnePointPerStepOnACircle)
{
    for (int s = 1; s <= 25; ++s) {
        m_Stepper.Run(m_Node.get(), 1);
        const float t = m_Stepper.frame.m_Time;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(Points(k), std::min(s, 21)) << s;
            const STrailPoint* p = Newest(k);
            ASSERT_NE(p, nullptr);
            const double angle = double(t) + double(k + 1) * 1.12;
            EXPECT_NEAR(p->x, std::sin(angle), 1e-5);
            EXPECT_NEAR(p->y, std::cos(angle), 1e-5);
            EXPECT_EQ(p->z, 0.0f);
            EXPECT_FLOAT_EQ(p->width, 0.1f);
            EXPECT_EQ(p->r + p->g + p->b + p->a, 4.0f);
        }
        // A ribbon needs two points: nothing is built after the first pass.
        EXPECT_EQ(m_Node->m_Trails.m_Lines.m_QuadCount, s == 1 ? 0 : 3 * (std::min(s, 21) - 1));
    }
    EXPECT_EQ(Out<CPortObject>(m_Node.get(), "Object")->m_pData,
              static_cast<CPDObject*>(m_Node.get()));
}

TEST_F(RibbonsTest, TheRateDecidesWhichStepsEvaluate)
{
    struct Case {
        float rate;
        int minPoints, maxPoints; // after 30 steps of 1/30 s
    };
    const Case cases[] = {{30.0f, 21, 21}, {120.0f, 21, 21}, {10.0f, 9, 10}, {0.0f, 0, 0}};
    for (const Case& c : cases) {
        auto node = Make<CRibbonsNode>(CRibbonsNode::GetNodeInfo());
        In<CPortFloat>(node.get(), "EvaluationsPerSec")->m_Value = c.rate;
        CStepper stepper;
        int previous = 0;
        for (int s = 0; s < 30; ++s) {
            stepper.Run(node.get(), 1);
            const int now = node->m_Trails.GetTrail(0)->m_PointCount;
            EXPECT_LE(now - previous, 1) << "at most one pass per step";
            previous = now;
        }
        EXPECT_GE(previous, c.minPoints) << c.rate;
        EXPECT_LE(previous, c.maxPoints) << c.rate;
    }
}

// A pass takes one interval off the accumulated time and keeps the rest: at 8 passes a
// second and steps of 3/32 s (both exact in binary), three steps in four evaluate.
// Dropping the remainder instead would evaluate every second step.
// An evaluation stopped (here: the step's expression work was spent before the node
// updates) ends the ribbons' loop: no point from a stopped text, and the next step adds
// points again.
TEST_F(RibbonsTest, AStoppedStepAddsNoPoints)
{
    testclock::CPassClock clock;
    m_Stepper.Run(m_Node.get(), 2);
    const int points = Points(0);
    ASSERT_GT(points, 0);
    clock.StartSpentPass();
    m_Stepper.Run(m_Node.get(), 1);
    EXPECT_EQ(Points(0), points);
    clock.StartPass();
    m_Stepper.Run(m_Node.get(), 1);
    EXPECT_EQ(Points(0), points + 1);
}

TEST_F(RibbonsTest, TheRemainderOfAnIntervalCarriesOver)
{
    In<CPortFloat>(m_Node.get(), "EvaluationsPerSec")->m_Value = 8.0f;
    m_Stepper.frame.m_Dt = 3.0f / 32.0f;
    const int expected[8] = {0, 1, 2, 3, 3, 4, 5, 6};
    for (int s = 0; s < 8; ++s) {
        m_Stepper.Run(m_Node.get(), 1);
        EXPECT_EQ(Points(0), expected[s]) << "step " << s + 1;
    }
}

TEST_F(RibbonsTest, CountChangesKeepOrEmptyTheHistories)
{
    m_Stepper.Run(m_Node.get(), 4);
    In<CPortInt>(m_Node.get(), "NumRibbons")->m_Value = 5;
    m_Stepper.Run(m_Node.get(), 1);
    EXPECT_EQ(Points(0), 5);
    EXPECT_EQ(Points(2), 5);
    EXPECT_EQ(Points(3), 1);
    EXPECT_EQ(Points(4), 1);
    In<CPortInt>(m_Node.get(), "NumPoints")->m_Value = 4;
    In<CPortInt>(m_Node.get(), "NumPoints")->m_Changed = true;
    m_Stepper.Run(m_Node.get(), 1);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(Points(k), 1) << k;
    m_Stepper.Run(m_Node.get(), 10);
    EXPECT_EQ(Points(0), 5); // NumPoints + 1
    // Fewer ribbons: the queue draws the remaining ones only.
    In<CPortInt>(m_Node.get(), "NumRibbons")->m_Value = 2;
    m_Stepper.Run(m_Node.get(), 1);
    EXPECT_EQ(m_Node->m_Trails.m_TrailCount, 2);
    EXPECT_EQ(m_Node->m_Trails.m_Lines.m_QuadCount, 2 * 4);
}

TEST_F(RibbonsTest, TheExpressionSeesItsVariables)
{
    SetExpression("perm = perm + 1; pos.x = ribbonnr; pos.y = numribbons; pos.z = perm; "
                  "width = in3 + aspect; col.r = deltatime * 30; col.g = permrand;");
    In<CPortFloat>(m_Node.get(), "In3")->m_Value = 2.0f;
    m_Stepper.frame.m_AspectRatio = 1.5f;
    m_Stepper.Run(m_Node.get(), 2);
    for (int k = 0; k < 3; ++k) {
        const STrailPoint* p = Newest(k);
        EXPECT_EQ(p->x, float(k + 1));
        EXPECT_EQ(p->y, 3.0f);
        EXPECT_EQ(p->z, float(3 + k + 1)); // perm counts across ribbons and passes
        EXPECT_FLOAT_EQ(p->width, 3.5f);
        EXPECT_NEAR(p->r, 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(p->g, float(m_Node->GetPermRand()));
    }
    auto other = Make<CRibbonsNode>(CRibbonsNode::GetNodeInfo());
    EXPECT_NE(other->GetPermRand(), m_Node->GetPermRand());
}

TEST_F(RibbonsTest, QueuesOnlyWithAnEffectAndRandomDrawsRepeatPerPass)
{
    auto effect = Make<CEffectNode>(EffectInfo());
    m_Stepper.nodes = {effect.get()};
    SetExpression("pos.x = rand(); pos.y = rand();");
    m_Stepper.Run(m_Node.get(), 3);
    CRenderQueue queue;
    queue.Reset();
    m_Node->AddToRenderQueue(&queue, queue.GetRootList(), &m_Stepper.camera);
    EXPECT_TRUE(queue.GetRootItem()->m_Children.IsEmpty());
    ASSERT_TRUE(m_Node->Connect("Effect", effect.get(), "Effect"));
    m_Stepper.Run(m_Node.get(), 1);
    m_Node->AddToRenderQueue(&queue, queue.GetRootList(), &m_Stepper.camera);
    ASSERT_EQ(queue.GetRootItem()->m_Children.Count(), 1);
    // The seed is set per pass: every pass draws the same values for ribbon 1.
    const CVolumeLineTrail* trail = m_Node->m_Trails.GetTrail(0);
    EXPECT_EQ(trail->m_Points[0].x, trail->m_Points[1].x);
    EXPECT_NE(Newest(0)->x, Newest(1)->x);
}

TEST_F(RibbonsTest, CountsPastTheBudgetOrBelowOneDrawNothing)
{
    CLogCapture log;
    auto source = std::unique_ptr<CSourceNode>(NewSource());
    m_Stepper.nodes = {source.get()};
    // 10000 ribbons of 10000 points: 10^8 trail points, refused.
    In<CPortInt>(m_Node.get(), "NumRibbons")->m_Value = 10000;
    In<CPortInt>(m_Node.get(), "NumPoints")->m_Value = 10000;
    m_Stepper.Run(m_Node.get(), 2);
    EXPECT_EQ(m_Node->m_Trails.m_TrailCount, 0);
    EXPECT_TRUE(log.Contains("Volume line trails 10000 x 10000 refused")) << log.Text();

    ASSERT_TRUE(m_Node->Connect("NumRibbons", source.get(), "I"));
    In<CPortInt>(m_Node.get(), "NumPoints")->m_Value = 20;
    In<CPortInt>(m_Node.get(), "NumPoints")->m_Changed = true;
    for (int n : {0, -5}) {
        source->m_pI->m_Value = n;
        m_Stepper.Run(m_Node.get(), 2);
        EXPECT_EQ(m_Node->m_Trails.m_TrailCount, 0);
        CRenderQueue queue;
        queue.Reset();
        m_Node->AddToRenderQueue(&queue, queue.GetRootList(), nullptr);
        EXPECT_TRUE(queue.GetRootItem()->m_Children.IsEmpty());
    }
}
