// Starfield and Galaxy: stars re-entering the box, fading, growth; galaxy orbits.
#include "nodes/simulation/galaxynode.h"
#include "nodes/simulation/starfieldnode.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "util/random.h"

#include <cmath>

using namespace simtest;
using testnodes::In;

namespace {

CStarfieldNode* Starfield(std::unique_ptr<CNode>& node)
{
    // The node is owned by the caller's holder. The cast relies on the factory's "Starfield"
    // record making a CStarfieldNode.
    node = Make("Starfield");
    return static_cast<CStarfieldNode*>(node.get());
}

CGalaxyNode* Galaxy(std::unique_ptr<CNode>& node)
{
    node = Make("Galaxy");
    return static_cast<CGalaxyNode*>(node.get());
}

} // namespace

TEST(Starfield, FirstUpdateMakesNumStarsPlus100AndSetsTheMode)
{
    std::unique_ptr<CNode> holder;
    CStarfieldNode* node = Starfield(holder);
    In<CPortInt>(node, "NumStars")->m_Value = 50;
    CStepper stepper;
    stepper.Step(node);
    // Fifty stars asked for give 150 made, with 100 kept in reserve. All 150 are drawn, and point
    // mode 1 follows from the default PrimType.
    EXPECT_EQ(node->m_Stars.m_Count, 150);
    EXPECT_EQ(node->m_Points.m_Mode, 1);
    EXPECT_EQ(node->m_Points.m_PointCount, 150);
    EXPECT_EQ(node->m_DrawCount, 150);
    for (int s = 0; s < node->m_Stars.m_Count; ++s) {
        const CVector3& p = node->m_Stars[s].m_Pos;
        EXPECT_LE(std::fabs(p.x), 1.0f);
        EXPECT_LE(std::fabs(p.y), 1.0f);
    }

    // Raising to the existing count or more adds up to the new value plus 100; lowering
    // keeps every star and writes only the first NumStars.
    In<CPortInt>(node, "NumStars")->m_Value = 150;
    // Step's EndPass clears changed flags, so the flag is raised by hand for the node to see the
    // new NumStars.
    In<CPortInt>(node, "NumStars")->m_Changed = true;
    stepper.Step(node);
    EXPECT_EQ(node->m_Stars.m_Count, 250);
    In<CPortInt>(node, "NumStars")->m_Value = 10;
    In<CPortInt>(node, "NumStars")->m_Changed = true;
    stepper.Step(node);
    // Lowering the count to 10 keeps all 250 stars but draws only 10 of them.
    EXPECT_EQ(node->m_Stars.m_Count, 250);
    EXPECT_EQ(node->m_DrawCount, 10);
}

TEST(Starfield, StarLeavingThroughTheNearFaceReentersAtTheFarFaceWithNewColours)
{
    std::unique_ptr<CNode> holder;
    CStarfieldNode* node = Starfield(holder);
    In<CPortInt>(node, "NumStars")->m_Value = 1;
    // With a maximum start red of 1, the start red of a re-entering star can differ from the old
    // one.
    In<CPortColor>(node, "StartColMax")->m_Value[0] = 1.0f; // start red varies
    CStepper stepper;
    stepper.Step(node);
    CStarfieldNode::SStar& star = node->m_Stars[0];
    star.m_Pos = {0.0f, 0.0f, -0.995f};
    stepper.Step(node); // moves 0.25 / 30 = 0.00833 towards -z
    EXPECT_NEAR(star.m_Pos.z, -0.995f - 0.25f / 30.0f, 1e-6f);
    const float redBefore = star.m_StartColor.r;
    stepper.Step(node); // wraps, then moves again
    // The trace runs as follows. At -0.995 - 0.00833 = -1.00333 the star is 0.00333 past the near
    // face. It re-enters at 1 - 0.00333 and moves 0.00833 in the same step, ending at about
    // 0.98833.
    EXPECT_NEAR(star.m_Pos.z, 1.0f - 0.0033333f - 0.0083333f, 1e-5f);
    EXPECT_NE(star.m_StartColor.r, redBefore);

    // The other way: out through z = 1, back in just inside z = -1.
    In<CPortVector>(node, "Dir")->m_Value[2] = -0.25f;
    star.m_Pos = {0.0f, 0.0f, 0.995f};
    // The first step takes it to 1.00333. The second wraps it to -1 + 0.00333 and moves it
    // +0.00833, ending at about -0.98833.
    stepper.Step(node, 2);
    EXPECT_NEAR(star.m_Pos.z, -1.0f + 0.0033333f + 0.0083333f, 1e-5f);

    // Exactly on a face: no wrap, the colours stay.
    star.m_Pos = {1.0f, -1.0f, 0.5f};
    const CColor end = star.m_EndColor;
    In<CPortVector>(node, "Dir")->m_Value[2] = 0.0f;
    // Positions exactly on a face are inside the box. With Dir 0 nothing moves, so x stays 1 and y
    // stays -1.
    stepper.Step(node);
    EXPECT_EQ(star.m_Pos.x, 1.0f);
    EXPECT_EQ(star.m_Pos.y, -1.0f);
    EXPECT_EQ(star.m_EndColor.g, end.g);

    // Out on every axis at once: each one wraps within the same step.
    star.m_Pos = {1.25f, -1.5f, 1.75f};
    // Each axis wraps by the box width of 2: 1.25 becomes -0.75, -1.5 becomes 0.5, and 1.75
    // becomes -0.25.
    stepper.Step(node);
    EXPECT_FLOAT_EQ(star.m_Pos.x, -0.75f);
    EXPECT_FLOAT_EQ(star.m_Pos.y, 0.5f);
    EXPECT_FLOAT_EQ(star.m_Pos.z, -0.25f);
}

TEST(Starfield, DefaultColoursFadeFromTransparentAtTheEdgeToWhiteAtTheCentre)
{
    std::unique_ptr<CNode> holder;
    CStarfieldNode* node = Starfield(holder);
    In<CPortInt>(node, "NumStars")->m_Value = 2;
    In<CPortVector>(node, "Dir")->m_Value[2] = 0.0f; // stars stand still
    In<CPortInt>(node, "PrimType")->m_Value = 0;
    CStepper stepper;
    stepper.Step(node);
    node->m_Stars[0].m_Pos = {0.0f, 0.0f, 0.0f};
    node->m_Stars[1].m_Pos = {0.8f, 0.0f, 0.6f}; // distance 1
    stepper.Step(node);
    // The point data is read as SLinePoint records, one per star in point mode.
    const SLinePoint* records =
        reinterpret_cast<const SLinePoint*>(node->m_Points.m_PointData.m_pItems);
    // A star at distance 0 is opaque white, and one at distance 1 is fully transparent.
    EXPECT_EQ(records[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(records[1].color, 0x00000000u);
    // SpaceSize scales the box: (0.8, 0, 0.6) x (2, 2, 10).
    EXPECT_FLOAT_EQ(records[1].x, 1.6f);
    EXPECT_FLOAT_EQ(records[1].z, 6.0f);
    // Dir 0: positions and colours unchanged step after step.
    stepper.Step(node, 5);
    EXPECT_EQ(node->m_Stars[1].m_Pos, (CVector3{0.8f, 0.0f, 0.6f}));
    EXPECT_EQ(records[1].color, 0x00000000u);
}

TEST(Starfield, LineModeStreaksTowardsWhereTheStarCameFrom)
{
    std::unique_ptr<CNode> holder;
    CStarfieldNode* node = Starfield(holder);
    In<CPortInt>(node, "NumStars")->m_Value = 1;
    CStepper stepper;
    stepper.Step(node);
    node->m_Stars[0].m_Pos = {0.1f, 0.2f, 0.3f};
    stepper.Step(node);
    const SLinePoint* line =
        reinterpret_cast<const SLinePoint*>(node->m_Points.m_PointData.m_pItems);
    const CVector3 p = node->m_Stars[0].m_Pos;
    EXPECT_FLOAT_EQ(line[0].z, 10.0f * p.z);
    // The streak's tail lies 0.0025 further towards +z, the side the star came from. For p.z = 0.3
    // - 0.00833, the head's z is 2.9167 and the tail's z is 2.9417.
    EXPECT_FLOAT_EQ(line[1].z, 10.0f * (p.z + 0.25f * 0.01f));
}

TEST(Galaxy, RadiusOneLaysEveryStarOnOneTurnedEllipse)
{
    std::unique_ptr<CNode> holder;
    CGalaxyNode* node = Galaxy(holder);
    In<CPortInt>(node, "NumStars")->m_Value = 200;
    CStepper stepper;
    stepper.Step(node);
    ASSERT_EQ(node->m_DrawCount, 200);
    // Point mode 2 stores sized points.
    EXPECT_EQ(node->m_Points.m_Mode, 2);
    // Undo the turn by 8 radians: the point lies on x^2 / 0.85^2 + y^2 = 1.
    const float c = std::cos(8.0f), s = std::sin(8.0f);
    for (int i = 0; i < 200; ++i) {
        const SSizedPoint& p = node->m_Points.SizedPoints()[i];
        EXPECT_FLOAT_EQ(node->m_Stars[i].m_Radius, 1.0f);
        const float X = p.x * c - p.y * s;
        const float Y = p.x * s + p.y * c;
        EXPECT_NEAR(X * X / (0.85f * 0.85f) + Y * Y, 1.0f, 1e-4f);
        EXPECT_EQ(p.color, ColorToPacked(0.5f, 0.6f, 0.9f, 1.0f));
        // Every star gets the default colour (0.5, 0.6, 0.9, 1) and size 0.1.
        EXPECT_FLOAT_EQ(p.sx, 0.1f);
    }
}

TEST(Galaxy, SpeedIsAddedOncePerUpdateAndStarsStayOnTheirOrbits)
{
    std::unique_ptr<CNode> holder;
    CGalaxyNode* node = Galaxy(holder);
    In<CPortInt>(node, "NumStars")->m_Value = 50;
    In<CPortFloat>(node, "GalaxyRadius")->m_Value = 3.0f;
    In<CPortFloat>(node, "Twisting")->m_Value = 0.0f;
    In<CPortFloat>(node, "EllipseRatio")->m_Value = 1.0f; // circles
    // The two steppers keep separate frames and step lengths, one of 1/30 s and one of 1 s.
    CStepper slow(1.0f / 30.0f), fast(1.0f);
    slow.Step(node);
    const float angle0 = node->m_Stars[7].m_Angle;
    const float radius = node->m_Stars[7].m_Radius;
    EXPECT_GE(radius, 1.0f);
    EXPECT_LE(radius, 3.0f);
    fast.Step(node, 10); // the step length does not matter
    // Ten updates add 10 * 0.002 = 0.02 radians, whatever the step length.
    EXPECT_NEAR(node->m_Stars[7].m_Angle, angle0 + 10 * 0.002f, 1e-5f);
    const SSizedPoint& p = node->m_Points.SizedPoints()[7];
    // With no twist and an ellipse ratio of 1, a star's distance from the origin equals its
    // radius.
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), radius, 1e-5f);
}

TEST(Galaxy, RadiusZeroDrawsUntwistedEllipsesInsteadOfNotANumber)
{
    std::unique_ptr<CNode> holder;
    CGalaxyNode* node = Galaxy(holder);
    In<CPortInt>(node, "NumStars")->m_Value = 20;
    In<CPortFloat>(node, "GalaxyRadius")->m_Value = 0.0f;
    CStepper stepper;
    stepper.Step(node, 3);
    for (int i = 0; i < 20; ++i) {
        const SSizedPoint& p = node->m_Points.SizedPoints()[i];
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << i;
        // Radius between 1 and 0; no turn: x = r e cos(angle).
        const CGalaxyNode::SStar& star = node->m_Stars[i];
        // With GalaxyRadius 0, no turn is applied, so x is the radius times the 0.85 ellipse ratio
        // times the cosine of the angle.
        EXPECT_FLOAT_EQ(p.x, star.m_Radius * 0.85f * std::cos(star.m_Angle));
    }
}

TEST(Galaxy, NumStarsZeroQueuesNothingAfterStarsWereDrawn)
{
    // Declared before the node's holder, so it is destroyed after the node and outlives the
    // connection.
    CEffectSource effect;
    std::unique_ptr<CNode> holder;
    CGalaxyNode* node = Galaxy(holder);
    effect.ConnectTo(node);
    CStepper stepper;
    stepper.Step(node);
    CRenderQueue queue;
    // With default settings, the galaxy queues one record below the root.
    EXPECT_EQ(QueuedRecords(node, queue), 1);
    In<CPortInt>(node, "NumStars")->m_Value = 0;
    In<CPortInt>(node, "NumStars")->m_Changed = true;
    stepper.Step(node);
    // Once NumStars drops to 0, nothing is queued, even though stars were drawn before.
    EXPECT_EQ(QueuedRecords(node, queue), 0);
}

TEST(Galaxy, SameSeedOfTheGlobalGeneratorPlacesTheSameStars)
{
    float first[2] = {};
    for (int run = 0; run < 2; ++run) {
        // Seeding the global generator before each node is made gives the same fifth star's x in
        // both runs.
        SeedRandom(77);
        std::unique_ptr<CNode> holder;
        CGalaxyNode* node = Galaxy(holder);
        In<CPortInt>(node, "NumStars")->m_Value = 5;
        CStepper stepper;
        stepper.Step(node);
        const float x = node->m_Points.SizedPoints()[4].x;
        if (run == 0)
            first[0] = x;
        else
            EXPECT_EQ(x, first[0]);
    }
}
