// CloneExpression: the grid the default expression places, the aspect and centring
// rules, outputs read back from the expression, instancing an input object, the squares
// drawn in strips of 600, errors, seeded random draws, and counts that memory refuses.
#include "nodes/object/cloneexpressionnode.h"
#include "nodes/value/expressionnode.h"
#include "render/renderpoints.h"
#include "tests/nodes/object/objecttestsupport.h"
#include "tests/render/logcapture.h"
#include "tests/support/fakerender.h"
#include "tests/support/passclock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

using namespace objtest;

namespace {

class CloneExpressionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Node = Make<CCloneExpressionNode>(CCloneExpressionNode::GetNodeInfo());
        m_Stepper.frame.m_Time = 0.0f;
    }
    void SetExpression(const char* text)
    {
        auto* port = In<CPortString>(m_Node.get(), "Expression");
        port->m_Value = text;
        port->m_Changed = true;
    }
    // One step at this scene time.
    void StepAt(float time)
    {
        m_Stepper.frame.m_Time = time - m_Stepper.frame.m_Dt;
        m_Stepper.Run(m_Node.get(), 1);
    }
    const float* Translation(int i) { return m_Node->m_Records[i].m_Matrix + 12; }
    void SetInt(const char* name, int v) { In<CPortInt>(m_Node.get(), name)->m_Value = v; }

    std::unique_ptr<CCloneExpressionNode> m_Node;
    CStepper m_Stepper;
};

} // namespace

TEST_F(CloneExpressionTest, DefaultsOnAWideTargetPlaceACentredGrid)
{
    m_Stepper.frame.m_AspectRatio = m_Stepper.frame.m_PrevAspectRatio = 16.0f / 9.0f;
    const float t = 0.7f;
    StepAt(t);
    ASSERT_EQ(m_Node->m_Records.m_Count, 45); // 5 x 3 x 3
    // Before centring: x = 1..5, y + cos(t + y) / 4, z + sin(t) / 2; x runs fastest.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < 45; ++i) {
        const float* p = Translation(i);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(lo[a] + hi[a], 0.0f, 1e-5f) << a;
    // Differences between clones do not depend on the centre.
    const float* first = Translation(0);
    const float* second = Translation(1);
    const float* nextRow = Translation(5);
    EXPECT_FLOAT_EQ(second[0] - first[0], 1.0f);
    EXPECT_NEAR(nextRow[1] - first[1],
                1.0f + (std::cos(double(t) + 2) - std::cos(double(t) + 1)) / 4.0, 1e-5);
    EXPECT_NEAR(Translation(15)[2] - first[2], 1.0f, 1e-5f);
    // Untouched outputs: no rotation, unit scale, white.
    const CCloneRecord& r = m_Node->m_Records[0];
    EXPECT_FLOAT_EQ(r.m_Matrix[0], 1.0f);
    EXPECT_FLOAT_EQ(r.m_Matrix[5], 1.0f);
    EXPECT_FLOAT_EQ(r.m_Matrix[10], 1.0f);
    EXPECT_FLOAT_EQ(r.m_Color[0] + r.m_Color[1] + r.m_Color[2] + r.m_Color[3], 4.0f);
    EXPECT_EQ(Out<CPortObject>(m_Node.get(), "Object")->m_pData,
              static_cast<CPDObject*>(m_Node.get()));
}

TEST_F(CloneExpressionTest, AspectWidensXOrYAndCenterOffKeepsTheExpressionsPositions)
{
    struct Case {
        float aspect;
        bool adjust;
        int count;
    };
    const Case cases[] = {
        {0.5f, true, 3 * 6 * 3}, {1.0f, true, 27}, {2.5f, true, 7 * 3 * 3}, {2.5f, false, 27}};
    for (const Case& c : cases) {
        m_Stepper.frame.m_AspectRatio = c.aspect;
        In<CPortBool>(m_Node.get(), "AdjustForAspect")->m_Value = c.adjust;
        StepAt(1.0f);
        EXPECT_EQ(m_Node->m_Records.m_Count, c.count) << c.aspect;
    }
    In<CPortBool>(m_Node.get(), "Center")->m_Value = false;
    SetExpression("pos.x = x; pos.y = y * 2; pos.z = z + 10;");
    StepAt(1.0f);
    ASSERT_EQ(m_Node->m_Records.m_Count, 27);
    EXPECT_FLOAT_EQ(Translation(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(Translation(0)[1], 2.0f);
    EXPECT_FLOAT_EQ(Translation(26)[2], 13.0f);
    // No assignment to pos: the grid points themselves.
    SetExpression("col.r = 0.5;");
    StepAt(1.0f);
    EXPECT_FLOAT_EQ(Translation(4)[0], 2.0f);
    EXPECT_FLOAT_EQ(Translation(4)[1], 2.0f);
    EXPECT_FLOAT_EQ(Translation(4)[2], 1.0f);
    EXPECT_FLOAT_EQ(m_Node->m_Records[4].m_Color[0], 0.5f);
}

TEST_F(CloneExpressionTest, OutputsAreClampedAndTurnTheClones)
{
    In<CPortBool>(m_Node.get(), "Center")->m_Value = false;
    SetExpression("col.a = 2; col.g = -1; rot.z = 90; scale.x = 3; numx = numobjectsx; "
                  "pos.x = numobjectsy + in2;");
    In<CPortFloat>(m_Node.get(), "In2")->m_Value = 0.5f;
    StepAt(1.0f);
    const CCloneRecord& r = m_Node->m_Records[0];
    EXPECT_FLOAT_EQ(r.m_Color[3], 1.0f);
    EXPECT_FLOAT_EQ(r.m_Color[1], 0.0f);
    float p[3];
    TransformPoint(r.m_Matrix, 1, 0, 0, p);
    EXPECT_NEAR(p[0], 3.5f, 1e-5f); // (3, 0) turned by 90 degrees, moved by 3.5
    EXPECT_NEAR(p[1], 3.0f + 1.0f, 1e-5f);
}

TEST_F(CloneExpressionTest, InstancesTheInputObjectUnderEveryCloneInRecordOrder)
{
    auto leaf = Make<CLeafNode>(LeafInfo());
    auto effect = Make<CEffectNode>(EffectInfo());
    m_Stepper.nodes = {leaf.get(), effect.get()};
    CRenderQueue queue;
    queue.Reset();
    queue.GetRootItem()->m_Color[0] = 0.5f;
    queue.GetRootItem()->m_Color[1] = queue.GetRootItem()->m_Color[2] = 1.0f;

    // Nothing connected: nothing queued.
    StepAt(1.0f);
    m_Node->AddToRenderQueue(&queue, queue.GetRootList(), nullptr);
    EXPECT_TRUE(queue.GetRootItem()->m_Children.IsEmpty());

    ASSERT_TRUE(m_Node->Connect("Object", leaf.get(), "Object"));
    ASSERT_TRUE(m_Node->Connect("Effect", effect.get(), "Effect")); // not used with an object
    SetExpression("pos.x = x; pos.y = y; pos.z = z; col.g = 0.5;");
    StepAt(1.0f);
    m_Node->AddToRenderQueue(&queue, queue.GetRootList(), nullptr);
    EXPECT_EQ(leaf->m_Calls, 1);
    EXPECT_EQ(leaf->m_LastListSize, 27);
    const CRenderItemList& children = queue.GetRootItem()->m_Children;
    ASSERT_EQ(children.Count(), 27);
    int i = 0;
    for (CRenderItem* item : children) {
        for (int k = 0; k < 16; ++k)
            EXPECT_FLOAT_EQ(item->m_Matrix[k], m_Node->m_Records[i].m_Matrix[k]) << i;
        EXPECT_FLOAT_EQ(item->m_Color[0], 0.5f);
        EXPECT_FLOAT_EQ(item->m_Color[1], 0.5f);
        EXPECT_EQ(item->m_pEffect, nullptr);
        ASSERT_EQ(item->m_Children.Count(), 1);
        EXPECT_EQ(item->m_Children.First()->m_pObject, static_cast<CPDObject*>(leaf.get()));
        ++i;
    }

    // Squares instead: one drawing record with the effect.
    In<CPort>(m_Node.get(), "Object")->DisconnectAll();
    StepAt(1.0f);
    queue.Reset();
    m_Node->AddToRenderQueue(&queue, queue.GetRootList(), nullptr);
    ASSERT_EQ(queue.GetRootItem()->m_Children.Count(), 1);
    EXPECT_EQ(queue.GetRootItem()->m_Children.First()->m_pObject,
              static_cast<CPDObject*>(m_Node.get()));
}

TEST_F(CloneExpressionTest, SquaresAreDrawnInStripsOfSixHundred)
{
    testnodes::CFakeRender render;
    m_Stepper.frame.m_pRender = &render;
    In<CPortBool>(m_Node.get(), "Center")->m_Value = false;
    SetInt("NumObjectsX", 10);
    SetInt("NumObjectsY", 10);
    SetInt("NumObjectsZ", 10);
    SetExpression("pos.x = x; pos.y = y; pos.z = z; rot.z = 90; col.r = 0.5;");
    StepAt(1.0f); // the first update also makes the device objects (dirty at creation)
    ASSERT_NE(m_Node->m_DeviceObjects.m_IndexBuffer, nullptr);
    auto* ib = static_cast<testnodes::CFakeIndexBuffer*>(m_Node->m_DeviceObjects.m_IndexBuffer);
    const unsigned pattern[7] = {0, 1, 2, 3, 3, 4, 4};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(ib->Index(k), pattern[k]) << k;

    render.m_Log.m_Draws.clear();
    m_Node->Draw(&render);
    ASSERT_EQ(render.m_Log.m_Draws.size(), 2u);
    EXPECT_EQ(render.m_Log.m_Draws[0], "5 2400 3596 0");
    EXPECT_EQ(render.m_Log.m_Draws[1], "5 1600 2396 0");
    // Two different buffers, the second holding clone 600 first.
    auto* second = static_cast<testnodes::CFakeVertexBuffer*>(render.m_pVertexBuffer);
    EXPECT_NE(second, m_Node->m_DeviceObjects.m_VertexBuffer[0]);
    const SVertexPNTBTC& v = second->Vertices()[0];
    // Clone 600: x = 1, y = 1, z = 7; corner (-0.5, 0.5) turned by 90 degrees.
    EXPECT_NEAR(v.x, 1.0f - 0.5f, 1e-5f);
    EXPECT_NEAR(v.y, 1.0f - 0.5f, 1e-5f);
    EXPECT_NEAR(v.z, 7.0f, 1e-5f);
    EXPECT_EQ(v.r, 127);
    EXPECT_EQ(v.g, 255);
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.nx + v.ny + v.nz + v.tx + v.bx, 0.0f);
    m_Node->InvalidateDevice(&render);
    EXPECT_EQ(m_Node->m_DeviceObjects.m_VertexBuffer[0], nullptr);
}

TEST_F(CloneExpressionTest, AnErrorStopsTheNodeUntilTheTextChanges)
{
    CLogCapture log;
    SetExpression("pos.x = (x;");
    StepAt(1.0f);
    EXPECT_FALSE(m_Node->GetEvaluator().m_Valid);
    EXPECT_EQ(Out<CPortObject>(m_Node.get(), "Object")->m_pData, nullptr);
    EXPECT_EQ(m_Node->m_Records.m_Count, 0);
    StepAt(2.0f);
    EXPECT_EQ(Out<CPortObject>(m_Node.get(), "Object")->m_pData, nullptr);
    SetExpression("pos.x = x * 2;");
    StepAt(3.0f);
    EXPECT_TRUE(m_Node->GetEvaluator().m_Valid);
    EXPECT_EQ(m_Node->m_Records.m_Count, 27);
    EXPECT_NE(Out<CPortObject>(m_Node.get(), "Object")->m_pData, nullptr);
}

// A step whose evaluation is stopped (here: the step's expression work was spent before
// the node updates) keeps the clones of the last whole step; the next step builds anew.
TEST_F(CloneExpressionTest, AStoppedStepKeepsTheClonesOfTheLastWholeOne)
{
    testclock::CPassClock clock;
    In<CPortBool>(m_Node.get(), "Center")->m_Value = false;
    SetExpression("pos.x = x * 2 + in1; col.r = 0.5;");
    StepAt(1.0f);
    ASSERT_EQ(m_Node->m_Records.m_Count, 27);
    EXPECT_EQ(Translation(26)[0], 6.0f);

    clock.StartSpentPass();
    testnodes::SetFloat(m_Node.get(), "In1", 10.0f);
    SetInt("NumObjectsX", 4);
    StepAt(2.0f);
    ASSERT_EQ(m_Node->m_Records.m_Count, 27);
    EXPECT_EQ(Translation(26)[0], 6.0f);
    EXPECT_EQ(m_Node->m_Records[26].m_Color[0], 0.5f);
    EXPECT_NE(Out<CPortObject>(m_Node.get(), "Object")->m_pData, nullptr);

    clock.StartPass();
    StepAt(3.0f);
    ASSERT_EQ(m_Node->m_Records.m_Count, 36);
    EXPECT_EQ(Translation(35)[0], 18.0f);
}

// A CloneExpression whose grid spends the step's count does not freeze a light expression
// pulled after it: the light one waits one step, then changes in every step. Expressions
// before them have spent all of each step's count but kLeft node evaluations, and the
// grid's 10^5 clones need several times that: the grid runs the count out as a grid of
// millions would run out a whole one (the rounds and shares that keep the light one going
// look only at whether the count is spent), without the seconds per step that building
// millions of clones costs the sanitizer build.
TEST_F(CloneExpressionTest, AGridThatSpendsTheStepsCountDoesNotFreezeALightExpression)
{
    const int64_t kLeft = int64_t(1) << 18;
    testclock::CPassClock clock;
    In<CPortBool>(m_Node.get(), "AdjustForAspect")->m_Value = false;
    SetInt("NumObjectsX", 100);
    SetInt("NumObjectsY", 100);
    SetInt("NumObjectsZ", 10);
    SetExpression("pos.x = x + sin(y * 0.1 + in1) * 0.5; pos.y = y + cos(x * 0.1 + in1) * 0.5; "
                  "pos.z = z + sin(x * y * 0.01); col.r = x / 100; col.g = y / 100; "
                  "col.b = z / 10;");
    std::unique_ptr<CNode> light = testnodes::MakeNodeOf(CExpressionNode::GetNodeInfo());
    In<CPortString>(light.get(), "Expression")->SetValue("out1 = mod(time * 0.5, 1)");
    std::vector<float> values;
    for (int step = 1; step <= 3; ++step) {
        clock.StartPass();
        clock.SpendExpressionWork(CBoundedExpression::GetStepLeft() - kLeft);
        m_Stepper.Step(m_Node.get());
        if (step == 1) {
            EXPECT_LE(CBoundedExpression::GetStepLeft(), 0) << "the grid spent what was left";
        }
        const float time = m_Stepper.frame.m_Time;
        light->m_Updated = false;
        CNode::UpdateOnce(light.get(), time, &m_Stepper.frame);
        values.push_back(Out<CPortFloat>(light.get(), "Out1")->m_Value);
        if (step == 1)
            EXPECT_EQ(values.back(), 0.0f) << "the grid spent the count";
        else
            EXPECT_FLOAT_EQ(values.back(), std::fmod(time * 0.5f, 1.0f)) << step;
        m_Stepper.EndStep(m_Node.get());
        testnodes::EndPass(light.get());
    }
    EXPECT_NE(values[0], values[1]);
    EXPECT_NE(values[1], values[2]);
}

// A grid pulled after an Expression node that takes most of the step's count meets what
// the node left: it cannot finish on that and its own share, so it has its turn in the
// next step, where the node leaves the count to it. The grid changes at least every third
// step (here every other one) instead of freezing. The count is scaled down as above:
// each alone fits it, the two together do not. The string tells the steps in which the
// grid was built for the step's time.
TEST_F(CloneExpressionTest, AGridThatMeetsWhatAnExpressionLeftHasItsTurnInTheNextStep)
{
    testclock::CPassClock clock;
    In<CPortBool>(m_Node.get(), "AdjustForAspect")->m_Value = false;
    In<CPortBool>(m_Node.get(), "Center")->m_Value = false;
    SetInt("NumObjectsX", 100);
    SetInt("NumObjectsY", 100);
    SetInt("NumObjectsZ", 1);
    SetExpression("pos.x = x + sin(y * 0.1 + time) * 0.5; pos.y = y + cos(x * 0.1 + time) * 0.5;");
    // About a million node evaluations.
    std::string lengths = "1,0";
    for (int i = 0; i < 18; ++i)
        lengths = "length(" + lengths + "),0";
    lengths.resize(lengths.size() - 2);
    std::unique_ptr<CNode> costly = testnodes::MakeNodeOf(CExpressionNode::GetNodeInfo());
    In<CPortString>(costly.get(), "Expression")->SetValue(("out1 = time + " + lengths).c_str());
    // One step; what the node and the grid each charged the step's count with.
    int64_t node = 0, grid = 0;
    const auto step = [&] {
        const int64_t before = CBoundedExpression::GetStepLeft();
        costly->m_Updated = false;
        CNode::UpdateOnce(costly.get(), m_Stepper.frame.m_Time, &m_Stepper.frame);
        const int64_t between = CBoundedExpression::GetStepLeft();
        m_Stepper.Step(m_Node.get());
        m_Stepper.EndStep(m_Node.get());
        testnodes::EndPass(costly.get());
        node = before - between;
        grid = between - CBoundedExpression::GetStepLeft();
    };
    clock.StartPass();
    step();
    ASSERT_EQ(m_Node->m_Records.m_Count, 100 * 100);
    ASSERT_GT(grid, 2 * CBoundedExpression::kOwnerShare);
    ASSERT_GT(node, grid);

    // The node and half of what the grid takes past its share.
    const int64_t count = node + (grid - CBoundedExpression::kOwnerShare) / 2;
    std::string built;
    for (int s = 0; s < 6; ++s) {
        clock.StartPass();
        clock.SpendExpressionWork(CBoundedExpression::GetStepLeft() - count);
        step();
        const float time = m_Stepper.frame.m_Time;
        const float x = float(1.0 + std::sin(0.1 + double(time)) * 0.5);
        built += std::fabs(Translation(0)[0] - x) < 1e-5f ? '1' : '0';
    }
    EXPECT_TRUE(built.find("000") == std::string::npos) << built;
    EXPECT_EQ(built, "010101");
}

TEST_F(CloneExpressionTest, RandomDrawsRepeatEveryStepForTheSameSeed)
{
    In<CPortBool>(m_Node.get(), "Center")->m_Value = false;
    SetExpression("pos.x = rand(); pos.y = rand();");
    StepAt(1.0f);
    std::vector<float> first;
    for (int i = 0; i < 27; ++i)
        first.push_back(Translation(i)[0]);
    EXPECT_NE(first[0], first[1]);
    StepAt(2.0f);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(Translation(i)[0], first[size_t(i)]) << i;
    SetInt("RandomSeed", 2);
    StepAt(3.0f);
    EXPECT_NE(Translation(0)[0], first[0]);
}

TEST_F(CloneExpressionTest, CountsOfZeroOrBelowAndGridsPastTheBudgetGiveNoClones)
{
    CLogCapture log;
    auto source = std::unique_ptr<CSourceNode>(NewSource());
    m_Stepper.nodes = {source.get()};
    ASSERT_TRUE(m_Node->Connect("NumObjectsY", source.get(), "I"));
    for (int n : {0, -1, -100000}) {
        source->m_pI->m_Value = n;
        StepAt(1.0f);
        EXPECT_EQ(m_Node->m_Records.m_Count, 0) << n;
    }
    // Inside the budget: exact.
    source->m_pI->m_Value = 1000;
    StepAt(1.0f);
    EXPECT_EQ(m_Node->m_Records.m_Count, 9000);
    // 3 x 10^7 x 3 clones would need 7 GB: refused, one log line.
    source->m_pI->m_Value = 10000000;
    StepAt(1.0f);
    EXPECT_EQ(m_Node->m_Records.m_Count, 0);
    StepAt(2.0f);
    EXPECT_EQ(m_Node->m_Records.m_Count, 0);
    EXPECT_TRUE(log.Contains("CloneExpression: 3 x 10000000 x 3 clones refused")) << log.Text();
    // The product of three port maxima does not wrap.
    In<CPort>(m_Node.get(), "NumObjectsY")->DisconnectAll();
    SetInt("NumObjectsX", 10000);
    SetInt("NumObjectsY", 10000);
    SetInt("NumObjectsZ", 10000);
    StepAt(3.0f);
    EXPECT_EQ(m_Node->m_Records.m_Count, 0);
    // Nor the product of three connected maxima, which no port clamps.
    for (const char* port : {"NumObjectsX", "NumObjectsY", "NumObjectsZ"})
        ASSERT_TRUE(m_Node->Connect(port, source.get(), "I"));
    source->m_pI->m_Value = INT_MAX;
    StepAt(4.0f);
    EXPECT_EQ(m_Node->m_Records.m_Count, 0);

    // Nor connected counts whose plain 64-bit product wraps to a few clones: 7695460 x
    // 276131137 x 8681 is 2^64 + 4. The step's expression work is spent, so that a grid
    // let through as 4 clones stops before its first one instead of writing past them:
    // the clones of the step before then stay, where a refused grid leaves none.
    const int wrapping[3] = {7695460, 276131137, 8681};
    ASSERT_EQ(uint64_t(wrapping[0]) * uint64_t(wrapping[1]) * uint64_t(wrapping[2]), 4u);
    In<CPortBool>(m_Node.get(), "AdjustForAspect")->m_Value = false; // the counts as given
    testclock::CPassClock clock;
    const char* axes[3] = {"NumObjectsX", "NumObjectsY", "NumObjectsZ"};
    std::unique_ptr<CSourceNode> sources[3];
    for (int k = 0; k < 3; ++k) {
        sources[k].reset(NewSource());
        In<CPort>(m_Node.get(), axes[k])->DisconnectAll();
        ASSERT_TRUE(m_Node->Connect(axes[k], sources[k].get(), "I"));
        sources[k]->m_pI->m_Value = 2;
    }
    m_Stepper.nodes = {sources[0].get(), sources[1].get(), sources[2].get()};
    StepAt(5.0f);
    ASSERT_EQ(m_Node->m_Records.m_Count, 8);
    for (int k = 0; k < 3; ++k)
        sources[k]->m_pI->m_Value = wrapping[k];
    clock.StartSpentPass();
    StepAt(6.0f);
    ASSERT_EQ(m_Node->m_Records.m_Count, 0) << "a grid of 2^64 + 4 clones was let through";
    clock.StartPass();
    StepAt(7.0f);
    EXPECT_EQ(m_Node->m_Records.m_Count, 0);
}
