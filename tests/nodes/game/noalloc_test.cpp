// Once a node has grown to its ports' sizes, its update steps allocate nothing.
#include "render/camera.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "tests/util/alloccounter.h"

using namespace simtest;

TEST(SimulationAndGameAllocations, StepsAfterGrowthAllocateNothing)
{
    // The Roller builds Bullet bodies for every new segment and Lightning's storage
    // follows the largest shapes met so far; both are measured by the benchmarks.
    for (const char* type : {"Starfield", "Galaxy", "Fluid2d", "PingPong", "Asteroids", "Maze"}) {
        SCOPED_TRACE(type);
        CEffectSource effect;
        std::unique_ptr<CNode> node = Make(type);
        for (CPort* port : node->m_InPorts)
            if (port->m_Type == EPT_Effect)
                effect.ConnectTo(node.get(), port->m_Name.toUtf8().constData());
        CStepper stepper;
        stepper.Step(node.get(), 3);
        CRenderQueue queue;
        CCamera camera;
        QueuedRecords(node.get(), queue, &camera);
        const testutil::CAllocationScope allocations;
        for (int s = 0; s < 30; ++s) {
            stepper.Step(node.get());
            QueuedRecords(node.get(), queue, &camera);
        }
        EXPECT_EQ(allocations.Count(), 0);
    }
}
