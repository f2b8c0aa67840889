// The hostile scene files the player is also run with (tests/data/hostile): what their
// update steps cost is bounded.
#include "nodes/node.h"
#include "ports/types/portfloat.h"
#include "scene/scene.h"
#include "tests/scene/scenetestnodes.h"
#include "tests/support/fakerender.h"
#include "tests/support/passclock.h"

#include <QString>

namespace {

using scenetest::SceneTest;

QString Hostile(const char* name)
{
    return QStringLiteral(GLIMRA_TEST_DATA_DIR "/hostile/") + QLatin1String(name);
}

class HostileSceneTest : public SceneTest {};

// 400 Expression nodes chained Out2 -> In2, each text just under the budget of one
// evaluation: a step that evaluated them all would take about a minute. The step's
// expression time (on a clock that moves with every read) stops them part-way along the
// chain, with one line naming the node where it ran out; the nodes after it keep their
// outputs.
TEST_F(HostileSceneTest, AChainOfCostlyExpressionsStopsWithTheStepsTime)
{
    CScene scene;
    ASSERT_TRUE(scene.Load(Hostile("expression_chain.zqs")));
    CNode* last = scene.FindNode("E400");
    ASSERT_NE(last, nullptr);
    testclock::CPassClock clock;
    clock.SetTick(WorkClock::kExpressionSeconds / 100);
    testnodes::CFakeRender render;
    for (int step = 0; step < 3; ++step) {
        clock.StartPass();
        scene.Update(1.0f / 30.0f, &render);
    }
    EXPECT_EQ(CountLines("Expressions ran out of time for this step in node E"), 1);
    EXPECT_EQ(CountLines("Expression aborted"), 0);
    EXPECT_EQ(static_cast<CPortFloat*>(last->FindOutPort("Out2"))->m_Value, 0.0f);
    EXPECT_GT(static_cast<CPortFloat*>(scene.FindNode("E1")->FindOutPort("Out2"))->m_Value, 0.0f);
}

} // namespace
