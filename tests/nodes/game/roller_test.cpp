// Roller: the track segments, the physics world's lifetime and a long ride.
#include "nodes/game/rollernode.h"
#include "render/rendergrass.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "util/random.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

using namespace simtest;
using testnodes::In;

namespace {

CRollerNode* Roller(std::unique_ptr<CNode>& node)
{
    node = Make("Roller");
    return static_cast<CRollerNode*>(node.get());
}

float Dist(const CVector3& a, const CVector3& b)
{
    const CVector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace

TEST(RollerSegment, IndexTableOfTheTwoWallStrips)
{
    CRollerSegment segment;
    const int32_t* t = segment.m_Indices;
    EXPECT_EQ((std::vector<int>{t[0], t[1], t[2]}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ((std::vector<int>{t[3], t[4], t[5]}), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ((std::vector<int>{t[54], t[55], t[56]}), (std::vector<int>{20, 21, 22}));
    EXPECT_EQ((std::vector<int>{t[105], t[106], t[107]}), (std::vector<int>{38, 37, 39}));
    EXPECT_EQ(segment.m_pBody, nullptr);
}

TEST(RollerSegment, BuildChainsPointsAndKeepsWidthAndSlopeInBounds)
{
    SeedRandom(123);
    CRenderGrass grass;
    CVector3 pos = {0.0f, 5.0f, 0.0f}, dir = {0.0f, -1.0f, 0.0f};
    float width = 3.0f;
    SRollerGrassParams params;
    std::vector<std::unique_ptr<CRollerSegment>> segments;
    for (int s = 0; s < 300; ++s) {
        const CVector3 startPos = pos, startDir = dir;
        const float startWidth = width;
        segments.push_back(std::make_unique<CRollerSegment>());
        CRollerSegment& seg = *segments.back();
        seg.m_pCluster = grass.AddCluster();
        seg.Build(pos, dir, width, params);
        // The first point is the old track end; the track end is the last point.
        EXPECT_EQ(seg.m_Points[0].pos, startPos);
        EXPECT_EQ(seg.m_Points[0].dir, startDir);
        EXPECT_EQ(seg.m_Points[0].width, startWidth);
        EXPECT_EQ(seg.m_Points[9].pos, pos);
        EXPECT_EQ(seg.m_Points[9].width, width);
        for (const auto& p : seg.m_Points) {
            ASSERT_GE(p.width, 3.0f);
            ASSERT_LE(p.width, 10.0f);
            ASSERT_NEAR(Dist(p.dir, {0, 0, 0}), 1.0f, 1e-5f);
        }
        // Each turn keeps the path falling by at least 0.01, or is the reverse turn,
        // taken without a test when the turn itself would not fall so: the reverse turn's
        // mirror image about the previous direction is that turn.
        for (int k = 1; k < 10; ++k) {
            const CVector3 p = seg.m_Points[k - 1].dir, d = seg.m_Points[k].dir;
            if (double(-d.y) >= 0.01)
                continue;
            const float along = p.x * d.x + p.y * d.y + p.z * d.z;
            const float mirroredY = 2.0f * along * p.y - d.y;
            EXPECT_LT(-mirroredY, 0.01f + 1e-4f) << s << " " << k;
        }
        ASSERT_NE(seg.m_pBody, nullptr);
        // Straws only on flat intervals, 7 each.
        int flat = 0;
        for (int k = 0; k < 9; ++k) {
            const CVector3 m = CRollerSegment::Side(seg.m_Points[k].dir);
            flat += std::fabs(m.y) > 0.75f ? 1 : 0;
        }
        EXPECT_EQ(seg.m_pCluster->m_Straws.m_Count, 7 * flat);
    }
    segments.clear();
}

TEST(RollerSegment, AFlatSegmentHas63StrawsOnItsFloor)
{
    CRenderGrass grass;
    CRollerSegment seg;
    seg.m_pCluster = grass.AddCluster();
    // Heading straight down: the side vectors are (1, 0): steep, no straws.
    CVector3 pos = {0, 0, 0}, dir = {0, -1, 0};
    float width = 3.0f;
    SRollerGrassParams params;
    SeedRandom(8);
    seg.Build(pos, dir, width, params);
    // A path along +x, turning at most 40.5 degrees: |m.y| stays above 0.75.
    for (int tries = 0; tries < 50; ++tries) {
        pos = {0, 0, 0};
        dir = {1, -0.0001f, 0};
        width = 3.0f;
        seg.Build(pos, dir, width, params);
        bool allFlat = true;
        for (int k = 0; k < 9; ++k)
            allFlat &= std::fabs(CRollerSegment::Side(seg.m_Points[k].dir).y) > 0.75f;
        if (allFlat) {
            EXPECT_EQ(seg.m_pCluster->m_Straws.m_Count, 63);
            // The floor is the minus wall for a path along +x: straws stand below the path.
            const CGrassStraw& s = seg.m_pCluster->m_Straws[0];
            EXPECT_LT(s.m_Base.y, seg.m_Points[0].pos.y);
            EXPECT_GE(s.m_Base.z, -2.0f);
            EXPECT_LE(s.m_Base.z, 2.0f);
            EXPECT_FLOAT_EQ(s.m_Tip.y - s.m_Base.y, 2.0f * s.m_Height);
            return;
        }
    }
    FAIL() << "no flat segment";
}

TEST(Roller, AScaledStepOfAHundredThousandthDoesNothing)
{
    std::unique_ptr<CNode> holder;
    CRollerNode* node = Roller(holder);
    In<CPortFloat>(node, "TimeScale")->m_Value = 0.00001f / (1.0f / 30.0f) * 0.999f;
    CStepper stepper;
    stepper.Step(node, 3);
    EXPECT_EQ(node->GetActiveCount(), 0);
    EXPECT_EQ(node->GetBallPosition(), (CVector3{0.0f, 5.0f, 0.0f}));
    In<CPortFloat>(node, "TimeScale")->m_Value = 0.000011f * 30.0f;
    stepper.Step(node);
    EXPECT_GT(node->GetActiveCount(), 0);
}

// Updates of 1/12 s: five physics steps of 1/60 s each, the most that one update takes,
// so the ride's 20000 physics steps (over five minutes) cost 4000 rebuilds of the grass
// and the walls.
TEST(Roller, ARideOfTwentyThousandPhysicsStepsStaysOnItsTrack)
{
    SeedRandom(2024);
    std::unique_ptr<CNode> holder;
    CRollerNode* node = Roller(holder);
    CStepper stepper(5.0f / 60.0f);
    float lowest = 5.0f;
    for (int s = 0; s < 4000; ++s) {
        const CVector3 p0 = node->GetBallPosition();
        stepper.Step(node);
        const CVector3 p1 = node->GetBallPosition();
        ASSERT_GE(Dist(node->m_TrackPos, p0), 55.0f) << s;
        ASSERT_NE(node->GetFirstSegment(), nullptr);
        ASSERT_LT(Dist(node->GetFirstSegment()->m_Points[0].pos, p0), 65.0f) << s;
        ASSERT_NEAR(p1.z, 0.0f, 0.05f) << s;
        // Inside the corridor: near some path point, within its half width.
        float nearest = 1e9f, halfWidth = 0.0f;
        for (CRollerSegment* seg = node->GetFirstSegment(); seg; seg = seg->m_pNext)
            for (const auto& p : seg->m_Points) {
                const float d = Dist({p1.x, p1.y, 0.0f}, p.pos);
                if (d < nearest) {
                    nearest = d;
                    halfWidth = p.width / 2.0f;
                }
            }
        ASSERT_LT(nearest, halfWidth + 1.0f) << s;
        lowest = std::min(lowest, p1.y);
        ASSERT_LE(node->GetActiveCount(), 40) << s;
    }
    EXPECT_LT(lowest, -1000.0f); // it keeps falling
}

TEST(Roller, AHugeTimeScaleTakesAtMostFiveSubSteps)
{
    std::unique_ptr<CNode> holder;
    CRollerNode* node = Roller(holder);
    In<CPortFloat>(node, "TimeScale")->m_Value = 100.0f;
    CStepper stepper;
    stepper.Step(node);
    // From rest, five steps of 1/60 s under gravity 10: v = 10 x 5 / 60.
    const btVector3 v = node->m_pBall->getLinearVelocity();
    EXPECT_NEAR(v.y(), -10.0f * 5.0f / 60.0f, 0.01f);
}

TEST(Roller, WidthAndAdjustForAspectChangeNothing)
{
    CVector3 end[2];
    for (int run = 0; run < 2; ++run) {
        SeedRandom(31);
        std::unique_ptr<CNode> holder;
        CRollerNode* node = Roller(holder);
        if (run == 1) {
            In<CPortFloat>(node, "Width")->m_Value = 50.0f;
            In<CPortBool>(node, "AdjustForAspect")->m_Value = false;
        }
        CStepper stepper;
        stepper.Step(node, 50);
        end[run] = node->GetBallPosition();
    }
    EXPECT_EQ(end[0], end[1]);
}

TEST(Roller, TheWallBatchHoldsFortyFiveQuadsASegmentAndRoomForFifty)
{
    std::unique_ptr<CNode> holder;
    CRollerNode* node = Roller(holder);
    CStepper stepper;
    stepper.Step(node);
    const int active = node->GetActiveCount();
    EXPECT_EQ(node->m_Walls.m_QuadCount, 45 * active);
    EXPECT_EQ(node->m_Walls.m_RenderBufferQuads, 50 * active);
    EXPECT_GE(node->m_Walls.m_Vertices.m_Capacity, 200 * active);
    // The first quad: the minus wall face of the first interval.
    const CRollerSegment* seg = node->GetFirstSegment();
    const CVector3 m = CRollerSegment::Side(seg->m_Points[0].dir);
    const SVertexPNTBTC& v = node->m_Walls.m_Vertices[0];
    EXPECT_FLOAT_EQ(v.x, seg->m_Points[0].pos.x - m.x * 1.5f);
    EXPECT_FLOAT_EQ(v.z, -2.0f);
    EXPECT_FLOAT_EQ(v.nx, -m.x);
    // The camera looks from 30 units in front of the ball.
    EXPECT_NEAR(node->m_Camera.m_Eye.z, node->GetBallPosition().z - 30.0f, 1e-4f);
}
