// The Voronoi node: sites moved by the expression, local colours, the three layers'
// geometry, the cell fans and the frozen state after a bad expression.
#include "nodes/object/voronoinode.h"

#include "nodes/pdeffect.h"
#include "objectsimfixture.h"
#include "ports/portdata.h"
#include "render/renderqueue.h"
#include "tests/nodes/object/objecttestsupport.h"
#include "tests/support/passclock.h"

#include <cmath>
#include <cstring>

namespace {

// An Effect output to connect the layers' inputs to.
class CEffectSource : public CNode, public CPDEffect {
public:
    CEffectSource()
    {
        auto* out = new CPortEffect("Effect", "Effect");
        out->m_pOwner = this;
        out->m_pData = this;
        m_OutPorts.push_back(out);
    }
    uintptr_t Begin() override { return 0; }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override {}
    void SetColor(const float*) override {}
    void SetTransform(int, const float*) override {}
    void Commit(CRender*) override {}
};

class VoronoiNodeTest : public ObjectSimNodeTest<CVoronoiNode> {
protected:
    void Expression(const char* text)
    {
        In<CPortString>("Expression")->SetValue(text);
        In<CPortString>("Expression")->m_Changed = true;
    }
    CEffectSource m_Effect;
};

TEST_F(VoronoiNodeTest, ExpressionPlacesTheSitesAndCellsFanFromThem)
{
    In<CPortInt>("NumPoints")->m_Value = 4;
    Expression("pos.x = floor(pointnr / 2) - 0.5; pos.y = mod(pointnr, 2) - 0.5;");
    Step(0.1f);
    ASSERT_TRUE(m_N->GetEvaluator().m_Valid);
    ASSERT_EQ(m_N->GetSites().m_Count, 4);
    EXPECT_EQ(m_N->GetSites()[3].x, 0.5f);
    EXPECT_EQ(m_N->GetSites()[3].y, 0.5f);
    // Four quadrant cells: the axes, each half a bisector per neighbour pair.
    const int records = m_N->GetVoronoi().GetEdgeCount();
    EXPECT_EQ(records, 8);
    m_Render.m_Log.m_Draws.clear();
    m_N->Draw(&m_Render);
    ASSERT_EQ(m_Render.m_Log.m_Draws.size(), 1u);
    EXPECT_EQ(m_Render.m_Log.m_Draws[0], "4 24 8 0");
    // The first fan triangle starts at its site, coloured with the cell colour.
    auto* vb = static_cast<testnodes::CFakeVertexBuffer*>(m_Render.m_pVertexBuffer);
    const SVertexPNTBTC& v = vb->Vertices()[0];
    const CVoronoiEdge& e = m_N->GetVoronoi().GetEdges()[0];
    EXPECT_EQ(v.x, m_N->GetSites()[e.site].x);
    EXPECT_EQ(v.u, 0.5f);
    EXPECT_EQ(v.r, 153); // 0.6 x 255
}

TEST_F(VoronoiNodeTest, VelocitiesMoveTheSitesAndColoursArePulledPerSite)
{
    In<CPortInt>("NumPoints")->m_Value = 3;
    Expression("vel.x = 1; vel.y = pointnr;");
    Step(0.5f);
    const float x0 = m_N->GetSites()[1].x, y0 = m_N->GetSites()[1].y;
    Step(0.5f);
    EXPECT_FLOAT_EQ(m_N->GetSites()[1].x, x0 + 0.5f);
    EXPECT_FLOAT_EQ(m_N->GetSites()[1].y, y0 + 0.5f);

    // Each site pulls the colours at its own local time, its index over the last index:
    // 0, 0.5 and 1 (the source's colour is the time it was pulled at).
    std::unique_ptr<objtest::CSourceNode> source(objtest::NewSource());
    source->m_FollowTime = true;
    for (const char* port : {"LineColor", "PointColor", "CellColor"})
        ASSERT_TRUE(m_Node->Connect(port, source.get(), "C")) << port;
    Step(0.5f);
    for (int i = 0; i < 3; ++i) {
        const CVoronoiSite& site = m_N->GetSites()[i];
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(site.line[c], 0.5f * float(i)) << i;
            EXPECT_EQ(site.point[c], 0.5f * float(i)) << i;
            EXPECT_EQ(site.cell[c], 0.5f * float(i)) << i;
        }
    }
}

// An evaluation stopped (here: the step's expression work was spent before the node
// updates) ends the sites' loop: the sites not reached stay where they were instead of
// taking what the stopped text left, and the next step moves them again.
TEST_F(VoronoiNodeTest, AStoppedStepLeavesTheSitesWhereTheyWere)
{
    testclock::CPassClock clock;
    In<CPortInt>("NumPoints")->m_Value = 3;
    Expression("vel.x = 1; pos.y = 0.25;");
    Step(0.5f);
    const float x0 = m_N->GetSites()[1].x;
    EXPECT_EQ(m_N->GetSites()[1].y, 0.25f);
    clock.StartSpentPass();
    Step(0.5f);
    EXPECT_EQ(m_N->GetSites()[1].x, x0);
    clock.StartPass();
    Step(0.5f);
    EXPECT_FLOAT_EQ(m_N->GetSites()[1].x, x0 + 0.5f);
}

TEST_F(VoronoiNodeTest, LayersFollowWidthAndSize)
{
    In<CPortInt>("NumPoints")->m_Value = 2;
    Expression("pos.x = 0; pos.y = pointnr - 0.5;");
    ASSERT_TRUE(m_Node->Connect("LineEffect", &m_Effect, "Effect"));
    ASSERT_TRUE(m_Node->Connect("PointEffect", &m_Effect, "Effect"));
    Step(0.1f);
    // Thin lines at depth 0, one per record, in the record's site colour.
    EXPECT_EQ(m_N->GetLines().m_LineCount, 4);
    EXPECT_EQ(m_N->GetLines().m_Points.m_pItems[0].z, 0.0f);
    EXPECT_EQ(m_N->GetLines().m_Points.m_pItems[0].color, 0xFFB2997Fu);

    In<CPortFloat>("LineWidth")->m_Value = 0.1f;
    In<CPortFloat>("PointSize")->m_Value = 0.25f;
    Step(0.1f);
    ASSERT_EQ(m_N->GetQuads().m_QuadCount, 4);
    const SVertexPNTBTC* q = m_N->GetQuads().m_Vertices.m_pItems;
    EXPECT_EQ(q[0].z, -0.001f);
    EXPECT_NEAR(std::fabs(q[0].y - q[2].y), 0.1f, 1e-3f) << "the width across the line";
    const SSizedPoint& p = const_cast<CRenderPoints&>(m_N->GetPoints()).SizedPoints()[1];
    EXPECT_EQ(p.z, -0.001f);
    EXPECT_EQ(p.sx, 0.25f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);

    CRenderQueue queue;
    queue.Reset();
    m_Node->AddToRenderQueue(&queue, queue.GetRootList(), &m_Camera);
    // Cells (no effect), quads and points under the root item.
    EXPECT_EQ(queue.GetRootItem()->m_Children.Count(), 3);
}

TEST_F(VoronoiNodeTest, BadOrEmptyExpressionFreezesTheNode)
{
    Expression("");
    Step(0.1f);
    EXPECT_EQ(testnodes::Out<CPortObject>(m_Node.get(), "Object")->m_pData, nullptr);
    EXPECT_EQ(m_N->GetSites().m_Count, 0);
    Expression("pos.x = ;");
    Step(0.1f);
    EXPECT_FALSE(m_N->GetEvaluator().m_Valid);
    EXPECT_EQ(m_N->GetSites().m_Count, 0);
}

TEST_F(VoronoiNodeTest, OneSiteFillsTheBoxAndCountsFollowNumPoints)
{
    In<CPortInt>("NumPoints")->m_Value = 1; // only through a connection in a scene
    Expression("vel.x = 0;");
    Step(0.1f);
    EXPECT_EQ(m_N->GetVoronoi().GetEdgeCount(), 4) << "one cell, the whole box";
    In<CPortInt>("NumPoints")->m_Value = 5;
    Step(0.1f);
    const float kept = m_N->GetSites()[0].x;
    In<CPortInt>("NumPoints")->m_Value = 2;
    Step(0.1f);
    In<CPortInt>("NumPoints")->m_Value = 5;
    Step(0.1f);
    EXPECT_EQ(m_N->GetSites()[0].x, kept);
    EXPECT_EQ(m_N->GetSites().m_Count, 5);
    In<CPortInt>("NumPoints")->m_Value = -7;
    Step(0.1f);
    EXPECT_EQ(m_N->GetSites().m_Count, 0);
}

} // namespace

namespace {

TEST_F(VoronoiNodeTest, DefaultExpressionParsesAndGivesADiagram)
{
    Step(0.1f);
    EXPECT_TRUE(m_N->GetEvaluator().m_Valid);
    EXPECT_EQ(m_N->GetSites().m_Count, 20);
}

} // namespace

namespace {

// Wide borders of as many sites as a diagram may have need more quads than a batch may
// hold: the batch is refused (one log line) and no border is written or drawn that step,
// neither into a missing batch nor into the smaller one of an earlier step.
TEST_F(VoronoiNodeTest, BordersPastTheSizeBudgetAreNotWritten)
{
    ASSERT_TRUE(m_Node->Connect("LineEffect", &m_Effect, "Effect"));
    Expression("vel.x = 0;");
    In<CPortFloat>("LineWidth")->m_Value = 0.01f;
    In<CPortInt>("NumPoints")->m_Value = 3;
    Step(0.1f);
    ASSERT_GT(m_N->GetQuads().m_QuadCount, 0);
    In<CPortInt>("NumPoints")->m_Value = 2000000; // only through a connection in a scene
    Step(0.1f);
    EXPECT_EQ(m_N->GetSites().m_Count, CVoronoi::kMaxSites);
    EXPECT_GT(m_N->GetVoronoi().GetEdgeCount(), 1 << 20);
    EXPECT_EQ(m_N->GetQuads().m_QuadCount, 0);
}

} // namespace
