// The Shatter node: crack patterns of both layouts, pieces and their texture
// coordinates, the shared layout toggle, the phases of a cycle and batched drawing.
#include "nodes/object/shatternode.h"

#include "objectsimfixture.h"

#include <cmath>

namespace {

using ShatterTest = ObjectSimNodeTest<CShatterNode>;

TEST_F(ShatterTest, FourPointsGiveTheSquaresTrianglesInBothLayouts)
{
    In<CPortInt>("NumPoints")->m_Value = 4;
    struct SCase {
        int previousToggle; // the toggle before the build; the build flips it
        int pieces;
    };
    // Scattered: the two triangles of the corners; rings: the centre joined to the four
    // corners (m = 0, no ring points).
    const SCase cases[] = {{1, 2}, {0, 4}};
    for (const SCase& c : cases) {
        CShatterNode::s_LayoutToggle = c.previousToggle;
        m_N->BuildPieces();
        EXPECT_EQ(CShatterNode::s_LayoutToggle, 1 - c.previousToggle);
        ASSERT_EQ(m_N->GetPieces().m_Count, c.pieces);
        double area = 0;
        for (int i = 0; i < c.pieces; ++i) {
            const CShatterPiece& p = m_N->GetPieces()[i];
            const float* a = p.corner[0].home;
            const float* b = p.corner[1].home;
            const float* d = p.corner[2].home;
            area += std::fabs((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])) / 2;
            for (const CShatterVertex& v : p.corner) {
                EXPECT_FLOAT_EQ(v.u, (v.home[0] + 3.0f) / 6.0f);
                EXPECT_FLOAT_EQ(v.v, (v.home[1] + 3.0f) / 6.0f);
                EXPECT_EQ(v.home[2], 0.0f);
            }
            EXPECT_GE(p.delay, 0.0f);
            EXPECT_LE(p.delay, 1.0f);
        }
        EXPECT_NEAR(area, 36.0, 1e-4) << "the pieces tile the square";
    }
}

TEST_F(ShatterTest, LayoutsAlternateAcrossNodes)
{
    CShatterNode::s_LayoutToggle = -1;
    std::unique_ptr<CNode> other = testnodes::MakeNodeOf(CShatterNode::GetNodeInfo());
    auto* second = static_cast<CShatterNode*>(other.get());
    testnodes::In<CPortInt>(other.get(), "NumPoints")->m_Value = 20;
    In<CPortInt>("NumPoints")->m_Value = 20;
    m_N->BuildPieces();
    const int first = CShatterNode::s_LayoutToggle;
    ASSERT_TRUE(first == 0 || first == 1);
    second->BuildPieces();
    EXPECT_EQ(CShatterNode::s_LayoutToggle, 1 - first);
    m_N->BuildPieces();
    EXPECT_EQ(CShatterNode::s_LayoutToggle, first);
}

TEST_F(ShatterTest, ScatteredPatternOfManyPoints)
{
    CShatterNode::s_LayoutToggle = 1;
    In<CPortInt>("NumPoints")->m_Value = 300;
    m_N->BuildPieces();
    // n points in general position with a 4-corner hull: 2n - 2 - 4 triangles, less a
    // few slivers along the border that the finite super-triangle misses.
    EXPECT_NEAR(m_N->GetPieces().m_Count, 2 * 300 - 6, 12);
    EXPECT_LE(m_N->GetPieces().m_Count, 2 * 300 - 6);
}

TEST_F(ShatterTest, CycleRestsFallsAndGlidesBack)
{
    CShatterNode::s_LayoutToggle = 1; // the first pattern is scattered
    In<CPortInt>("NumPoints")->m_Value = 50;
    In<CPortFloat>("ShatterDelay")->m_Value = 1;
    In<CPortFloat>("ShatterTime")->m_Value = 3;
    In<CPortFloat>("RebuildTime")->m_Value = 1;
    In<CPortFloat>("RebuildTimeVar")->m_Value = 0;
    Step(1.0f / 30); // builds the pattern, clock back to 0
    ASSERT_GT(m_N->GetPieces().m_Count, 0);
    EXPECT_EQ(m_N->GetShatterClock(), 0.0f);
    auto maxOffset = [this] {
        float worst = 0;
        for (int i = 0; i < m_N->GetPieces().m_Count; ++i)
            for (const CShatterVertex& v : m_N->GetPieces()[i].corner)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::fabs(v.cur[k] - v.home[k]));
        return worst;
    };
    for (int i = 0; i < 25; ++i)
        Step(1.0f / 30);
    EXPECT_LT(maxOffset(), 1e-5f) << "resting";
    for (int i = 0; i < 85; ++i)
        Step(1.0f / 30);
    EXPECT_GT(maxOffset(), 0.5f) << "falling";
    float lowest = 0;
    for (int i = 0; i < m_N->GetPieces().m_Count; ++i)
        for (const CShatterVertex& v : m_N->GetPieces()[i].corner)
            lowest = std::min(lowest, v.cur[1]);
    EXPECT_GE(lowest, -3.0f - 0.2f) << "the floor holds (the edge constraints may nudge)";
    const float fallen = maxOffset();
    for (int i = 0; i < 34; ++i)
        Step(1.0f / 30);
    EXPECT_LT(maxOffset(), fallen * 0.1f) << "gliding back";
    int steps = 0;
    while (m_N->GetShatterClock() > 0.05f && steps++ < 10)
        Step(1.0f / 30);
    EXPECT_LT(m_N->GetShatterClock(), 0.05f) << "a new pattern after the rebuild time";
    EXPECT_LT(maxOffset(), 1e-5f);
}

// The floor at y = -3 during the fall, on one piece placed by hand: flat in the x-z plane
// and moving as a whole, so that its three corners meet the floor together and the edge
// constraints have nothing to correct. A fast, deep contact rewrites the previous
// position so that the next step moves up at half the speed and along x at a quarter;
// a shallow or a slow one only clamps.
TEST_F(ShatterTest, FloorBouncesFastContactsAndClampsSlowOnes)
{
    struct SCase {
        const char* name;
        float y, vx, vy; // height of the piece and its motion per step
        bool bounce;
    };
    const SCase cases[] = {
        {"fast and deep", -2.875f, 0.5f, -0.25f, true},
        {"shallow", -2.999f, 0.5f, -0.0025f, false},
        {"slow, already below", -3.1f, 0.0f, -0.002f, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        In<CPortInt>("NumPoints")->m_Value = 4;
        In<CPortFloat>("ShatterDelay")->m_Value = 0;
        In<CPortFloat>("ShatterTime")->m_Value = 100;
        float* g = In<CPortVector>("Gravity")->m_Value;
        g[0] = g[1] = g[2] = 0.0f;
        Step(1.0f / 30); // builds the pattern
        ASSERT_GT(m_N->GetPieces().m_Count, 0);
        // The node's own pieces; only the test's hand placement writes through this.
        CShatterPiece& piece = const_cast<CShatterPiece&>(m_N->GetPieces()[0]);
        const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}}; // x, z
        for (int k = 0; k < 3; ++k) {
            CShatterVertex& v = piece.corner[k];
            v.cur[0] = corners[k][0];
            v.cur[1] = c.y;
            v.cur[2] = corners[k][1];
            v.prev[0] = v.cur[0] - c.vx;
            v.prev[1] = c.y - c.vy;
            v.prev[2] = v.cur[2];
        }
        piece.rest[0] = 1; // A-B
        piece.rest[1] = 2; // B-C
        piece.rest[2] = 1; // C-A
        Step(1.0f / 30);   // falling: motion damped by 0.995, no gravity
        const float dx = c.vx * 0.995f, dy = c.vy * 0.995f;
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const CShatterVertex& v = piece.corner[k];
            EXPECT_NEAR(v.cur[0], corners[k][0] + dx, 1e-5f);
            EXPECT_EQ(v.cur[1], -3.0f);
            if (c.bounce) {
                EXPECT_NEAR(v.cur[0] - v.prev[0], 0.25f * dx, 1e-5f);
                EXPECT_NEAR(v.cur[1] - v.prev[1], -0.5f * dy, 1e-5f) << "up at half speed";
            } else {
                EXPECT_NEAR(v.prev[0], corners[k][0], 1e-5f) << "the last position";
                EXPECT_NEAR(v.prev[1], c.y, 1e-5f);
            }
            EXPECT_NEAR(v.prev[2], corners[k][1], 1e-5f);
        }
    }
}

TEST_F(ShatterTest, DrawsInBatchesAndNothingWithoutBuffers)
{
    CShatterNode::s_LayoutToggle = 1;
    In<CPortInt>("NumPoints")->m_Value = 1200; // about 2390 pieces: three batches
    m_N->BuildPieces();
    m_N->Draw(&m_Render);
    EXPECT_TRUE(m_Render.m_Log.m_Draws.empty());
    ASSERT_TRUE(m_N->RestoreDevice(&m_Render));
    m_N->Draw(&m_Render);
    const int pieces = m_N->GetPieces().m_Count;
    ASSERT_GT(pieces, 2000);
    ASSERT_EQ(m_Render.m_Log.m_Draws.size(), 3u);
    EXPECT_EQ(m_Render.m_Log.m_Draws[0], "4 3000 1000 0");
    const int rest = pieces - 2000;
    EXPECT_EQ(m_Render.m_Log.m_Draws[2],
              "4 " + std::to_string(3 * rest) + " " + std::to_string(rest) + " 0");
    const auto* index = static_cast<testnodes::CFakeIndexBuffer*>(m_Render.m_pIndexBuffer);
    EXPECT_EQ(index->Index(2999), 2999u);
}

} // namespace
