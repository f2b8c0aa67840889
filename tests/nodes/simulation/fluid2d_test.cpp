// Fluid2d: the fixed step, the start square, the walls, the pressure limit, grid
// changes and the size budget.
#include "nodes/simulation/fluid2dnode.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "util/colour.h"
#include "util/random.h"

#include <cmath>
#include <vector>

using namespace simtest;
using testnodes::In;

namespace {

// Makes a Fluid2d node owned by the caller's holder, sets NumParticles directly and returns the
// typed pointer.
CFluid2dNode* Fluid(std::unique_ptr<CNode>& node, int particles)
{
    node = Make("Fluid2d");
    In<CPortInt>(node.get(), "NumParticles")->m_Value = particles;
    return static_cast<CFluid2dNode*>(node.get());
}

} // namespace

TEST(Fluid2d, DefaultsStartInTheSquareFrom28_82To67_22)
{
    std::unique_ptr<CNode> holder;
    CFluid2dNode* node = Fluid(holder, 10000);
    SeedRandom(5);
    // Copying the generator just after seeding lets the test replay the same draws the node makes
    // for the start positions.
    CRandom replay = g_Random; // the start positions' draws, y then x per particle
    CStepper stepper;
    stepper.Step(node);
    ASSERT_EQ(node->m_Particles.m_Count, 10000);
    float lo = 1e9f, hi = -1e9f, moved = 0.0f;
    for (int p = 0; p < node->m_Particles.m_Count; ++p) {
        // Start coordinate = 0.02 + 0.3 x 96 + r x 0.4 x 96. With r from 0 to 1 this spans 28.82
        // to 67.22, the bounds checked below.
        const float y = 2.0f / 100 + 0.3f * 96 + replay.GetFloat() * 0.40000004f * 96;
        const float x = 2.0f / 100 + 0.3f * 96 + replay.GetFloat() * 0.40000004f * 96;
        lo = std::min({lo, x, y});
        hi = std::max({hi, x, y});
        const auto& q = node->m_Particles[p];
        moved = std::max({moved, std::fabs(q.x - x), std::fabs(q.y - y)});
    }
    EXPECT_GE(lo, 28.82f);
    EXPECT_LT(lo, 28.83f);
    EXPECT_LE(hi, 67.22f + 1e-4f);
    EXPECT_GT(hi, 67.21f);
    EXPECT_LT(moved, 5.0f); // the first step moves each particle a little
}

TEST(Fluid2d, StartPositionsDrawYThenX)
{
    std::unique_ptr<CNode> holder;
    CFluid2dNode* node = Fluid(holder, 1);
    // Zeroing the y gravity leaves only density acting on the lone particle.
    In<CPortVector>(node, "Gravity")->m_Value[1] = 0.0f;
    SeedRandom(9);
    CRandom copy = g_Random;
    // The first draw r1 gives y and the second r2 gives x, as the checks below expect.
    const float r1 = copy.GetFloat(), r2 = copy.GetFloat();
    CStepper stepper;
    stepper.Step(node);
    // A lone particle far from the walls feels only its own density: a tiny move.
    const auto& q = node->m_Particles[0];
    EXPECT_NEAR(q.y, 2.0f / 100 + 0.3f * 96 + r1 * 0.40000004f * 96, 0.05f);
    EXPECT_NEAR(q.x, 2.0f / 100 + 0.3f * 96 + r2 * 0.40000004f * 96, 0.05f);
}

TEST(Fluid2d, OneFixedStepPerThirtiethOfASecondAndBacklogAboveHalfASecondDropped)
{
    // One fixed step per 1/30 s. Two updates of 1/60 make one step with nothing left over. A 1 s
    // update steps once, and the remaining 0.9667 is dropped because it exceeds 0.5. A 0.5 s
    // update steps once and keeps 0.4667. Three updates of 0.01 add up to 0.03, less than 1/30, so
    // no step is taken.
    struct Case {
        float dt;
        int updates;
        int steps;
        float accumulator;
    } cases[] = {
        {1.0f / 60.0f, 2, 1, 0.0f}, // every second update steps
        {1.0f / 60.0f, 4, 2, 0.0f}, //
        {1.0f, 1, 1, 0.0f},         // 0.9667 left is dropped
        {0.5f, 1, 1, 0.46666666f},  // kept
        {0.01f, 3, 0, 0.03f},       // not yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        std::unique_ptr<CNode> holder;
        CFluid2dNode* node = Fluid(holder, 10);
        CStepper stepper(c.dt);
        stepper.Step(node, c.updates);
        EXPECT_EQ(node->m_StepCount, c.steps);
        EXPECT_NEAR(node->m_Accumulator, c.accumulator, 1e-5f);
    }
}

TEST(Fluid2d, ParticlesStayInsideTheWallsAndFallWithGravity)
{
    double meanY[2] = {};
    for (int run = 0; run < 2; ++run) {
        std::unique_ptr<CNode> holder;
        CFluid2dNode* node = Fluid(holder, 1500);
        In<CPortInt>(node, "GridCellsX")->m_Value = 40;
        In<CPortInt>(node, "GridCellsY")->m_Value = 30;
        // The only difference between the two runs is the sign of the y gravity; the mean height
        // must end lower in the negative run.
        In<CPortVector>(node, "Gravity")->m_Value[1] = run == 0 ? -0.03f : 0.03f;
        CStepper stepper;
        stepper.Step(node, 200);
        for (int p = 0; p < node->m_Particles.m_Count; ++p) {
            const auto& q = node->m_Particles[p];
            // For a 40 x 30 grid the walls hold particles to x in 1..38 and y in 1..28, one cell
            // in from the first edge and two from the last.
            ASSERT_GE(q.x, 1.0f);
            ASSERT_LE(q.x, 38.0f);
            ASSERT_GE(q.y, 1.0f);
            ASSERT_LE(q.y, 28.0f);
            meanY[run] += q.y / node->m_Particles.m_Count;
        }
    }
    EXPECT_LT(meanY[0], meanY[1]);
}

TEST(Fluid2d, PressureNeverExceedsTwo)
{
    const int W = 8, H = 8;
    std::vector<CFluid2dNode::SGridNode> grid(W * H);
    for (auto& n : grid)
        n = CFluid2dNode::SGridNode{1.0f, 500.0f, 0.0f, 0.0f, 0, 0, 0, 0, 1};
    for (float x : {1.0f, 2.5f, 3.75f, 6.0f})
        EXPECT_EQ(CFluid2dNode::Pressure(grid.data(), W, H, x, 3.3f), 2.0f);
    for (auto& n : grid)
        n.d = 0.25f;
    // With d at 0.25 in every node, the result is -0.75.
    EXPECT_FLOAT_EQ(CFluid2dNode::Pressure(grid.data(), W, H, 2.5f, 2.5f), -0.75f);
}

TEST(Fluid2d, LoweringTheGridPutsParticlesBackInsideIt)
{
    std::unique_ptr<CNode> holder;
    CFluid2dNode* node = Fluid(holder, 2000);
    CStepper stepper;
    stepper.Step(node, 3);
    // After shrinking the grid to 10 x 7, particles must be back inside x ≤ 8 and y ≤ 5, the same
    // wall offsets as before.
    In<CPortInt>(node, "GridCellsX")->m_Value = 10;
    In<CPortInt>(node, "GridCellsY")->m_Value = 7;
    stepper.Step(node, 3);
    for (int p = 0; p < node->m_Particles.m_Count; ++p) {
        ASSERT_LE(node->m_Particles[p].x, 8.0f);
        ASSERT_LE(node->m_Particles[p].y, 5.0f);
    }
}

TEST(Fluid2d, GridAndParticleCountsBeyondTheBudgetAreRefused)
{
    struct Case {
        const char* port;
        int value;
    } cases[] = {{"GridCellsX", 10000000}, {"NumParticles", 10000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        std::unique_ptr<CNode> holder;
        CFluid2dNode* node = Fluid(holder, 100);
        CStepper stepper;
        stepper.Step(node);
        In<CPortInt>(node, c.port)->m_Value = c.value;
        // Stepping with a value beyond the budget keeps the last state: still 100 particles, and a
        // grid no larger than 100 x 100.
        stepper.Step(node, 2);
        EXPECT_EQ(node->m_Particles.m_Count, 100); // the last state stays
        EXPECT_LE(node->m_Grid.m_Count, 100 * 100);
    }
}

TEST(Fluid2d, RecordsFollowThePrimitiveType)
{
    std::unique_ptr<CNode> holder;
    CFluid2dNode* node = Fluid(holder, 4);
    CStepper stepper;
    stepper.Step(node);
    // Mode 2 gives sized points: x is mapped as (x - 50) / 96, each point is 0.01 wide, and the
    // colour is packed from (0.5, 0.6, 1, 1).
    EXPECT_EQ(node->m_Points.m_Mode, 2);
    const SSizedPoint& p = node->m_Points.SizedPoints()[0];
    const auto& q = node->m_Particles[0];
    EXPECT_FLOAT_EQ(p.x, (q.x - 50.0f) / 96.0f);
    EXPECT_FLOAT_EQ(p.sx, 0.01f);
    EXPECT_EQ(p.color, ColorToPacked(0.5f, 0.6f, 1.0f, 1.0f));

    // PrimType 1 at an aspect of 2: streaks one step long, x scaled by the aspect.
    In<CPortInt>(node, "PrimType")->m_Value = 1;
    // Marks PrimType changed so the next step switches the records to streaks.
    In<CPortInt>(node, "PrimType")->m_Changed = true;
    stepper.m_Frame.m_AspectRatio = 2.0f;
    stepper.Step(node);
    EXPECT_EQ(node->m_Points.m_Mode, 1);
    const SLinePoint* line =
        reinterpret_cast<const SLinePoint*>(node->m_Points.m_PointData.m_pItems);
    const auto& r = node->m_Particles[0];
    // Each streak runs from the current position back one step (x - u), with both ends mapped the
    // same way and x scaled by the aspect of 2.
    EXPECT_FLOAT_EQ(line[0].x, (r.x - 50.0f) * 2.0f / 96.0f);
    EXPECT_FLOAT_EQ(line[1].x, (r.x - r.u - 50.0f) * 2.0f / 96.0f);
}

TEST(Fluid2d, NoParticlesQueueNothing)
{
    CEffectSource effect;
    std::unique_ptr<CNode> holder;
    CFluid2dNode* node = Fluid(holder, 0);
    // An effect is connected, so the empty queue is due only to there being no particles.
    effect.ConnectTo(node);
    CStepper stepper;
    stepper.Step(node, 2);
    CRenderQueue queue;
    EXPECT_EQ(QueuedRecords(node, queue), 0);
}
