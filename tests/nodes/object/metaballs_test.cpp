// The Metaballs node: surfaces of one and two balls (closed, at the iso distance, drawn
// once), the ball motion limits and the grid budgets.
#include "nodes/object/metaballsnode.h"

#include "objectsimfixture.h"
#include "tests/render/logcapture.h"
#include "tests/support/budgetfill.h"
#include "util/memorybudget.h"

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

class MetaballsTest : public ObjectSimNodeTest<CMetaballsNode> {
protected:
    // Balls placed by hand, standing still; grid and threshold as given.
    void Place(const std::vector<std::array<float, 3>>& positions, int grid, float threshold)
    {
        In<CPortInt>("NumBalls")->m_Value = int(positions.size());
        In<CPortInt>("GridSize")->m_Value = grid;
        In<CPortFloat>("Threshold")->m_Value = threshold;
        In<CPortFloat>("Speed")->m_Value = 0;
        Step(0.0f);
        for (size_t i = 0; i < positions.size(); ++i) {
            CMetaball& b = m_N->GetBalls()[i];
            for (int k = 0; k < 3; ++k) {
                b.pos[k] = positions[i][k];
                b.vel[k] = 0;
                b.target[k] = positions[i][k];
            }
            b.timer = 1000;
        }
        m_Render.m_Log.m_Draws.clear(); // the step made the buffers
    }
};

TEST_F(MetaballsTest, OneBallGivesAClosedSphereAtTheIsoRadius)
{
    Place({{0.01f, 0.02f, 0.03f}}, 24, 20);
    m_N->Draw(&m_Render);
    const int triangles = DrawnTriangles();
    EXPECT_GT(triangles, 50);
    // The last batch's vertices lie at 1 / sqrt(20) from the ball (within a cell).
    auto* vb = static_cast<testnodes::CFakeVertexBuffer*>(m_Render.m_pVertexBuffer);
    const float* v = reinterpret_cast<const float*>(vb->m_Bytes.data());
    const float r = 1.0f / std::sqrt(20.0f);
    for (int i = 0; i < 30; ++i) {
        const float* p = v + 9 * i;
        const float d =
            std::sqrt((p[0] - 0.01f) * (p[0] - 0.01f) + (p[1] - 0.02f) * (p[1] - 0.02f) +
                      (p[2] - 0.03f) * (p[2] - 0.03f));
        EXPECT_NEAR(d, r, 2.0f / 24);
        // The normal points out of the ball.
        EXPECT_GT(p[3] * (p[0] - 0.01f) + p[4] * (p[1] - 0.02f) + p[5] * (p[2] - 0.03f), 0.0f);
    }
}

TEST_F(MetaballsTest, TwoBallsInOnePlaceMatchOneBallAtHalfTheThreshold)
{
    Place({{0.1f, 0.0f, 0.0f}}, 30, 20);
    m_N->Draw(&m_Render);
    const int one = DrawnTriangles();
    Remake();
    Place({{0.1f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}}, 30, 40);
    m_N->Draw(&m_Render);
    EXPECT_EQ(DrawnTriangles(), one) << "the second ball's start cell is already done";
}

TEST_F(MetaballsTest, TwoSeparateBallsGiveTwoSurfaces)
{
    Place({{-0.5f, 0.0f, 0.0f}}, 40, 20);
    m_N->Draw(&m_Render);
    const int one = DrawnTriangles();
    Remake();
    Place({{-0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}}, 40, 20);
    m_N->Draw(&m_Render);
    const int two = DrawnTriangles();
    // The far ball adds 1 to the field: nearly the same sphere twice.
    EXPECT_NEAR(two, 2 * one, one / 5);
    EXPECT_GT(two, one);
}

TEST_F(MetaballsTest, TouchingBallsGiveOneClosedSurfaceDrawnOnce)
{
    Place({{-0.12f, 0.0f, 0.0f}, {0.12f, 0.0f, 0.0f}}, 30, 20);
    m_N->Draw(&m_Render);
    // Small enough for one batch: the whole surface is in the last buffers.
    ASSERT_EQ(m_Render.m_Log.m_Draws.size(), 1u);
    const int triangles = DrawnTriangles();
    ASSERT_GT(triangles, 100);
    auto* vb = static_cast<testnodes::CFakeVertexBuffer*>(m_Render.m_pVertexBuffer);
    auto* ib = static_cast<testnodes::CFakeIndexBuffer*>(m_Render.m_pIndexBuffer);
    const float* v = reinterpret_cast<const float*>(vb->m_Bytes.data());
    // Neighbouring cells compute a shared edge point from different origins: compare
    // positions to 1e-5.
    using Point = std::array<long, 3>;
    auto at = [&](int i) {
        const float* p = v + 9 * ib->Index(i);
        return Point{std::lround(p[0] * 1e5f), std::lround(p[1] * 1e5f), std::lround(p[2] * 1e5f)};
    };
    // Every directed side once, and its reverse once: closed, consistently wound, and
    // no cell polygonised twice (a repeated triangle would repeat its sides).
    std::map<std::pair<Point, Point>, int> sides;
    for (int t = 0; t < triangles; ++t)
        for (int k = 0; k < 3; ++k)
            ++sides[{at(3 * t + k), at(3 * t + (k + 1) % 3)}];
    for (const auto& [side, count] : sides) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(sides.count({side.second, side.first}), 1u);
    }
}

TEST_F(MetaballsTest, BallsStayInsideAndSlowerThanTheLimit)
{
    In<CPortInt>("NumBalls")->m_Value = 10;
    In<CPortInt>("GridSize")->m_Value = 10;
    In<CPortFloat>("Speed")->m_Value = 1000;
    for (int i = 0; i < 200; ++i)
        Step(0.1f);
    EXPECT_EQ(m_N->GetBallCount(), 10);
    for (int i = 0; i < 10; ++i) {
        const CMetaball& b = m_N->GetBalls()[i];
        const float v2 = b.vel[0] * b.vel[0] + b.vel[1] * b.vel[1] + b.vel[2] * b.vel[2];
        EXPECT_LE(v2, 0.04f + 1e-6f);
        for (float p : b.pos) {
            EXPECT_GE(p, 0.2f - 1.0f - 1e-6f);
            EXPECT_LE(p, 1.0f - 0.2f + 1e-6f);
        }
    }
    // Lowering and raising the count keeps the first balls.
    const CMetaball first = m_N->GetBalls()[0];
    In<CPortInt>("NumBalls")->m_Value = 3;
    In<CPortInt>("NumBalls")->m_Changed = true;
    In<CPortFloat>("Speed")->m_Value = 0;
    Step(0.0f);
    EXPECT_EQ(m_N->GetBallCount(), 3);
    EXPECT_EQ(m_N->GetBalls()[0].pos[0], first.pos[0]);
}

TEST_F(MetaballsTest, GridSizesFollowTheBudget)
{
    struct SCase {
        int grid;
        int expected;
    };
    // 10000 would need 10^12 grid points: refused, the previous grid stays.
    const SCase cases[] = {{50, 50}, {255, 255}, {256, 255}, {10000, 255}, {2, 2}, {0, 2}};
    for (const SCase& c : cases) {
        In<CPortInt>("GridSize")->m_Value = c.grid;
        In<CPortInt>("GridSize")->m_Changed = true;
        Step(0.0f);
        EXPECT_EQ(m_N->GetGridSize(), c.expected) << c.grid;
    }
}

// A node's own grids are given back for the grids that replace them: a node whose grids
// take most of the memory left changes its grid size to one of about the same bytes,
// or asks for the same size again, without a refusal.
TEST_F(MetaballsTest, ANewGridSizeReusesTheNodesOwnGrids)
{
    const auto bytes = [](int grid) {
        return int64_t(grid + 1) * (grid + 1) * (grid + 1) * CMetaballsNode::kGridBytesPerEntry;
    };
    CLogCapture log;
    In<CPortInt>("GridSize")->m_Value = 60;
    Step(0.0f);
    ASSERT_EQ(m_N->GetGridSize(), 60);
    // Beside the node's grids a quarter of them is left.
    testbudget::CBudgetFill fill(bytes(60) / 4);
    for (const int grid : {60, 61, 60, 59}) {
        In<CPortInt>("GridSize")->m_Value = grid;
        In<CPortInt>("GridSize")->m_Changed = true;
        Step(0.0f);
        EXPECT_EQ(m_N->GetGridSize(), grid);
        EXPECT_LE(MemoryBudget::HeldBytes(), kMemoryBudgetBytes);
    }
    EXPECT_EQ(log.Text().find("refused"), std::string::npos) << log.Text();
    // A size that needs more than the node's grids and the quarter is refused.
    In<CPortInt>("GridSize")->m_Value = 70;
    In<CPortInt>("GridSize")->m_Changed = true;
    Step(0.0f);
    EXPECT_EQ(m_N->GetGridSize(), 59);
    EXPECT_TRUE(testbudget::RefusedOnce(
        log.Text(), "Metaballs: grid size 70 refused: above the memory budget of the scene"));
}

// Grids of many nodes share the memory budget across the scene: with room for two grids
// of 60 cells, the others keep what they had (none, or the small grid one had), each logs
// one line however often it asks again, and all grow once memory is free.
TEST(MetaballsMemoryTest, ManyGridsStayWithinTheMemoryBudget)
{
    const int64_t large = int64_t(61) * 61 * 61 * CMetaballsNode::kGridBytesPerEntry;
    const std::string line =
        "Metaballs: grid size 60 refused: above the memory budget of the scene";
    CLogCapture log;
    testnodes::CFakeRender render;
    CFrameInfo frame;
    frame.m_pRender = &render;
    auto step = [&](CNode* node) {
        frame.m_Dt = 0.1f;
        frame.m_Time += 0.1f;
        testnodes::RunPass(node, frame.m_Time, &frame);
        testnodes::EndPass(node);
        node->FrameFinished();
    };
    const int64_t before = MemoryBudget::PoolBytes();
    std::vector<std::unique_ptr<CNode>> nodes;
    for (int i = 0; i < 6; ++i) {
        nodes.push_back(testnodes::MakeNodeOf(CMetaballsNode::GetNodeInfo()));
        testnodes::In<CPortInt>(nodes.back().get(), "GridSize")->m_Value = i == 5 ? 8 : 60;
    }
    auto* last = static_cast<CMetaballsNode*>(nodes.back().get());
    step(last); // a small grid before memory runs short
    ASSERT_EQ(last->GetGridSize(), 8);
    testnodes::In<CPortInt>(last, "GridSize")->m_Value = 60;
    {
        testbudget::CBudgetFill fill(2 * large + large / 2);
        for (int round = 0; round < 3; ++round)
            for (auto& node : nodes) {
                step(node.get());
                EXPECT_LE(MemoryBudget::HeldBytes(), kMemoryBudgetBytes);
            }
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(static_cast<CMetaballsNode*>(nodes[size_t(i)].get())->GetGridSize(),
                      i < 2 ? 60 : (i == 5 ? 8 : 0))
                << i;
        // The grids held count: two large ones and the small one (beside the balls).
        EXPECT_GE(MemoryBudget::PoolBytes() - before,
                  2 * large + int64_t(9) * 9 * 9 * CMetaballsNode::kGridBytesPerEntry);
    }
    const std::string text = log.Text();
    size_t lines = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << "one line for each refused node: " << text;

    for (auto& node : nodes)
        step(node.get());
    for (auto& node : nodes)
        EXPECT_EQ(static_cast<CMetaballsNode*>(node.get())->GetGridSize(), 60);
    for (auto& node : nodes)
        node->InvalidateDevice(&render);
    nodes.clear();
    EXPECT_EQ(MemoryBudget::PoolBytes(), before) << "the grids are given back with the nodes";
}

TEST_F(MetaballsTest, ThresholdBelowTwentyActsAsTwenty)
{
    In<CPortFloat>("Threshold")->m_Value = 5;
    Step(0.0f);
    EXPECT_EQ(m_N->GetIsoLevel(), 20.0f);
}

TEST_F(MetaballsTest, NothingIsDrawnWithoutBuffers)
{
    Step(0.0f);
    m_N->InvalidateDevice(&m_Render);
    m_N->Draw(&m_Render);
    EXPECT_TRUE(m_Render.m_Log.m_Draws.empty());
}

} // namespace
