// Every port of the simulation node types at its extremes and NaN through a
// connection: bounded storage, no crash, no leak.
#include "nodes/simulation/fluid2dnode.h"
#include "nodes/simulation/galaxynode.h"
#include "nodes/simulation/grassnode.h"
#include "nodes/simulation/lightningnode.h"
#include "nodes/simulation/starfieldnode.h"
#include "tests/nodes/simulation/meshsource.h"
#include "tests/nodes/simulation/portextremes.h"

using namespace simtest;

namespace {

// 1 << 24 = 16,777,216, the upper bound for every count and capacity checked below.
constexpr int kBudget = 1 << 24;

} // namespace

TEST(SimulationExtremes, Starfield)
{
    // The third argument is a hook that receives the node (Grass uses it to connect a mesh), null
    // when unused; the lambda is the check the helper calls with the node.
    DriveEveryPortToItsExtremes("Starfield", 3, nullptr, [](CNode* node) {
        auto* n = static_cast<CStarfieldNode*>(node);
        EXPECT_LE(n->m_Stars.m_Count, kBudget);
        // The number of stars drawn never exceeds the number stored.
        EXPECT_LE(n->m_DrawCount, n->m_Stars.m_Count);
    });
}

TEST(SimulationExtremes, Galaxy)
{
    DriveEveryPortToItsExtremes("Galaxy", 3, nullptr, [](CNode* node) {
        auto* n = static_cast<CGalaxyNode*>(node);
        EXPECT_LE(n->m_Stars.m_Capacity, kBudget);
        EXPECT_LE(n->m_DrawCount, n->m_Points.m_PointCount);
    });
}

TEST(SimulationExtremes, Lightning)
{
    DriveEveryPortToItsExtremes("Lightning", 2, nullptr, [](CNode* node) {
        auto* n = static_cast<CLightningNode*>(node);
        EXPECT_LE(n->m_Points.m_Capacity, kBudget);
        EXPECT_LE(n->m_Lines.m_Vertices.m_Capacity, kBudget);
    });
}

TEST(SimulationExtremes, Fluid2d)
{
    DriveEveryPortToItsExtremes("Fluid2d", 3, nullptr, [](CNode* node) {
        auto* n = static_cast<CFluid2dNode*>(node);
        EXPECT_LE(n->m_Grid.m_Capacity, kBudget);
        EXPECT_LE(n->m_Particles.m_Capacity, kBudget);
        // Under every extreme, each particle stays at 1 or more on both axes.
        for (int p = 0; p < n->m_Particles.m_Count; ++p) {
            ASSERT_GE(n->m_Particles[p].x, 1.0f);
            ASSERT_GE(n->m_Particles[p].y, 1.0f);
        }
    });
}

TEST(SimulationExtremes, Grass)
{
    // The info and the source node live for the whole drive, since the hook captures them by
    // reference.
    std::unique_ptr<CNodeInfo> info = CMeshSourceNode::MakeInfo();
    std::unique_ptr<CNode> source = testnodes::MakeNodeOf(info.get());
    DriveEveryPortToItsExtremes(
        "Grass", 3, [&](CNode* node) { node->Connect("Mesh", source.get(), "Mesh"); },
        [](CNode* node) {
            auto* n = static_cast<CGrassNode*>(node);
            ASSERT_NE(n->m_Grass.GetFirstCluster(), nullptr);
            // Every extreme still leaves the first cluster with 10 straws.
            EXPECT_EQ(n->m_Grass.GetFirstCluster()->m_Straws.m_Count, 10);
        });
}
