// Once grown, the hot object nodes allocate nothing per update step and queue fill.
#include "tests/nodes/object/objectscenarios.h"
#include "tests/util/alloccounter.h"

#include <gtest/gtest.h>

using namespace objtest;

TEST(ObjectNodeAllocations, CloneExpressionOfAMeshObject)
{
    CCloneScenario scene(40, 25);
    // Three warm-up steps let the node grow its buffers first; 40 × 25 × 1 clones give 1000 queued
    // items.
    for (int s = 0; s < 3; ++s)
        scene.Step();
    EXPECT_EQ(scene.Queued(), 1000);
    // Counting starts only here, after the warm-up, so growth during warm-up is not counted.
    testutil::CAllocationScope allocations;
    for (int s = 0; s < 5; ++s)
        scene.Step();
    EXPECT_EQ(allocations.Count(), 0);
}

TEST(ObjectNodeAllocations, RibbonsWithFullHistories)
{
    CRibbonsScenario scene(50, 40);
    // 45 steps pass points + 1 = 41, so every history is full; each 40-point ribbon gives 39
    // quads, 50 × 39 = 1950.
    for (int s = 0; s < 45; ++s)
        scene.Step();
    EXPECT_EQ(scene.node->m_Trails.m_Lines.m_QuadCount, 50 * 39);
    testutil::CAllocationScope allocations;
    for (int s = 0; s < 5; ++s)
        scene.Step();
    EXPECT_EQ(allocations.Count(), 0);
}

TEST(ObjectNodeAllocations, BarsSamplingALocalInput)
{
    CBarsScenario scene(2000);
    scene.Step();
    testutil::CAllocationScope allocations;
    for (int s = 0; s < 5; ++s)
        scene.Step();
    EXPECT_EQ(allocations.Count(), 0);
    EXPECT_NEAR(scene.node->m_Lines.m_Points[2 * 1999 + 1].y, 1.0f, 1e-3f); // summed steps
}
