// Grass: one straw per mesh vertex, the straws' start shape, rebuild rules.
#include "nodes/simulation/grassnode.h"
#include "tests/nodes/simulation/meshsource.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "util/random.h"

#include <cmath>

using namespace simtest;
using testnodes::In;

namespace {

// Each test gets a test mesh source node wired into the Grass node's Mesh input; Step runs the
// grass node once per call and then ends the source's pass, so the source is updated again on the
// next call.
struct GrassFixture : public ::testing::Test {
    void SetUp() override
    {
        // Held as a member and declared first, so the info outlives the source node it creates.
        m_Info = CMeshSourceNode::MakeInfo();
        // MakeNodeOf hands back a generic node, released and cast because the info's factory only
        // ever creates a CMeshSourceNode.
        m_Source.reset(
            static_cast<CMeshSourceNode*>(testnodes::MakeNodeOf(m_Info.get()).release()));
        m_Holder = Make("Grass");
        m_Node = static_cast<CGrassNode*>(m_Holder.get());
        // Without this connection the grass node has no mesh and builds no cluster (see the last
        // test), so SetUp stops here.
        ASSERT_TRUE(m_Node->Connect("Mesh", m_Source.get(), "Mesh"));
    }
    // The grass node goes before the source it is connected to.
    void TearDown() override
    {
        m_Holder.reset();
        m_Source.reset();
    }
    // Null until a step has built grass from a mesh.
    CGrassCluster* Cluster() { return m_Node->m_Grass.GetFirstCluster(); }
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // Cleared before every step so the source's Mesh output is produced again in that
            // step.
            m_Source->m_Updated = false;
            m_Stepper.Step(m_Node);
            testnodes::EndPass(m_Source.get());
        }
    }

    std::unique_ptr<CNodeInfo> m_Info;
    std::unique_ptr<CMeshSourceNode> m_Source;
    std::unique_ptr<CNode> m_Holder;
    CGrassNode* m_Node = nullptr;
    CStepper m_Stepper;
};

} // namespace

// 25 vertices along x, all with normal +z and both variances at zero, so every straw's height and
// width are the port values.
TEST_F(GrassFixture, OneStrawPerVertexAlongItsNormal)
{
    m_Source->m_VertexCount = 25;
    m_Source->m_Normal = {0.0f, 0.0f, 1.0f};
    In<CPortFloat>(m_Node, "HeightVar")->m_Value = 0.0f;
    In<CPortFloat>(m_Node, "WidthVar")->m_Value = 0.0f;
    SeedRandom(11);
    // A copy of the generator right after seeding, used to replay the draws the build makes for
    // the first straw.
    CRandom replay = g_Random;
    Step();
    ASSERT_NE(Cluster(), nullptr);
    ASSERT_EQ(Cluster()->m_Straws.m_Count, 25);
    // The first straw as built (the simulation step moved it a little since).
    replay.GetFloat();
    replay.GetFloat();
    const float alpha = replay.GetFloat() * 360.0f * 0.017453292f;
    const CGrassStraw& s = Cluster()->m_Straws[0];
    // With the variances at zero, height 0.25 gives HeightSq 0.25 x 0.25 = 0.0625, and Height2Sq
    // 0.25 is (2 x 0.25) squared.
    EXPECT_FLOAT_EQ(s.m_Height, 0.25f);
    EXPECT_FLOAT_EQ(s.m_Width, 0.02f);
    EXPECT_FLOAT_EQ(s.m_HeightSq, 0.0625f);
    EXPECT_FLOAT_EQ(s.m_Height2Sq, 0.25f);
    // The base sits on vertex 0 at x = 0, and the anchor lies one height against the normal: 0 -
    // 0.25 on z.
    EXPECT_EQ(s.m_Anchor, (CVector3{0.0f, 0.0f, -0.25f}));
    EXPECT_EQ(s.m_Base, (CVector3{0.0f, 0.0f, 0.0f}));
    // The side vector is (cos a, -sin a) for the replayed angle a.
    EXPECT_FLOAT_EQ(s.m_Side.x, std::cos(alpha));
    EXPECT_FLOAT_EQ(s.m_Side.y, -std::sin(alpha));
    // The tip starts about two heights along the normal (2 x 0.25 = 0.5); the tolerance covers the
    // one simulation step.
    EXPECT_NEAR(s.m_Tip.z, 0.5f, 0.05f);
    EXPECT_EQ(s.m_Color.g, 0.9f);
}

// An empty mesh still yields a cluster, with zero straws but storage already reserved.
TEST_F(GrassFixture, AMeshWithoutVerticesGivesAnEmptyClusterWithRoomForEight)
{
    m_Source->m_VertexCount = 0;
    Step();
    ASSERT_NE(Cluster(), nullptr);
    EXPECT_EQ(Cluster()->m_Straws.m_Count, 0);
    EXPECT_GE(Cluster()->m_Straws.m_Capacity, 8);
}

TEST_F(GrassFixture, SegmentsAloneKeepTheStrawsAndTheirMotion)
{
    // Three steps so the straws have moved before the tip of straw 3 is recorded.
    Step(3);
    const CVector3 tip = Cluster()->m_Straws[3].m_Tip;
    // Cleared so the check below shows that the Segments change alone marked the device buffers.
    m_Node->m_DeviceDirty = 0;
    In<CPortInt>(m_Node, "Segments")->m_Value = 5;
    In<CPortInt>(m_Node, "Segments")->m_Changed = true;
    Step();
    EXPECT_NE(m_Node->m_DeviceDirty, 0u);         // buffers made again
    EXPECT_NE(Cluster()->m_Straws[3].m_Tip, tip); // simulated on, not rebuilt
    EXPECT_EQ(m_Node->m_Grass.m_Segments, 5);

    // A shape port rebuilds from the vertices.
    In<CPortFloat>(m_Node, "Height")->m_Value = 1.0f;
    In<CPortFloat>(m_Node, "HeightVar")->m_Value = 0.0f;
    In<CPortFloat>(m_Node, "Height")->m_Changed = true;
    Step();
    EXPECT_FLOAT_EQ(Cluster()->m_Straws[3].m_Height, 1.0f);
}

// The mesh source's default normal is +y, so height -0.5 puts the anchor at +0.5 on y and the
// middle below the vertex.
TEST_F(GrassFixture, NegativeHeightPutsTheStrawAgainstTheNormal)
{
    In<CPortFloat>(m_Node, "Height")->m_Value = -0.5f;
    In<CPortFloat>(m_Node, "HeightVar")->m_Value = 0.0f;
    Step();
    EXPECT_FLOAT_EQ(Cluster()->m_Straws[0].m_Anchor.y, 0.5f);
    EXPECT_LT(Cluster()->m_Straws[0].m_Middle.y, 0.0f);
}

// No Mesh connection: two steps build no cluster and the Object output is never filled.
TEST(Grass, WithoutAMeshNothingIsSimulatedAndTheOutputStaysEmpty)
{
    std::unique_ptr<CNode> node = Make("Grass");
    CStepper stepper;
    stepper.Step(node.get(), 2);
    EXPECT_EQ(static_cast<CGrassNode*>(node.get())->m_Grass.GetFirstCluster(), nullptr);
    EXPECT_EQ(static_cast<CPortObject*>(node->FindOutPort("Object"))->m_pData, nullptr);
}
