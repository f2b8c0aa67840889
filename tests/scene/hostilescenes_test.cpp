// The hostile scene files the player is also run with (tests/data/hostile): what their
// update steps cost is bounded.
#include "nodes/node.h"
#include "nodes/texture/expressiontexturenode.h"
#include "nodes/texture/shadernode.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "scene/scene.h"
#include "tests/nodes/texture/memtextures.h"
#include "tests/scene/scenetestnodes.h"
#include "tests/support/fakerender.h"
#include "tests/support/passclock.h"

#include <QString>

#include <chrono>
#include <vector>

namespace {

using scenetest::SceneTest;

QString Hostile(const char* name)
{
    return QStringLiteral(GLIMRA_TEST_DATA_DIR "/hostile/") + QLatin1String(name);
}

class HostileSceneTest : public SceneTest {};

// The steady clock read a hundred times slower: every second of it counts a hundred.
double SlowNow()
{
    using namespace std::chrono;
    return 100.0 * duration<double>(steady_clock::now().time_since_epoch()).count();
}

// 400 Expression nodes chained Out2 -> In2, each text just under the budget of one
// evaluation: a step that evaluated them all would take about a minute. The step's count
// of expression work stops them part-way along the chain, at the same node on any
// machine, with one line naming the node where it ran out; the nodes after it keep their
// outputs, and the next steps go on where the chain stopped.
TEST_F(HostileSceneTest, AChainOfCostlyExpressionsStopsWithTheStepsWork)
{
    CScene scene;
    ASSERT_TRUE(scene.Load(Hostile("expression_chain.zqs")));
    CNode* last = scene.FindNode("E400");
    ASSERT_NE(last, nullptr);
    testclock::CPassClock clock;
    testnodes::CFakeRender render;
    clock.StartPass();
    scene.Update(1.0f / 30.0f, &render);
    EXPECT_EQ(CountLines("Expressions used up the work of this step in node E"), 1);
    EXPECT_EQ(CountLines("Expression aborted"), 0);
    EXPECT_EQ(static_cast<CPortFloat*>(last->FindOutPort("Out2"))->m_Value, 0.0f);
    EXPECT_GT(static_cast<CPortFloat*>(scene.FindNode("E1")->FindOutPort("Out2"))->m_Value, 0.0f);
    // Whole evaluations only: each costs about ten million node evaluations.
    int evaluated = 0;
    while (evaluated < 400 &&
           static_cast<CPortFloat*>(
               scene.FindNode(QString("E%1").arg(evaluated + 1))->FindOutPort("Out1"))
                   ->m_Value == 45.0f)
        ++evaluated;
    EXPECT_GE(evaluated, int(CBoundedExpression::kStepEvaluations / (int64_t(11) << 20)));
    EXPECT_LE(evaluated, int(CBoundedExpression::kStepEvaluations / (int64_t(8) << 20)) + 1);
}

// Expression nodes, which update at every pull, each feeding the next through all five of
// its inputs: a chain of 24 asks a step for 5^23 updates of its first node, years of work.
// The pass's count of repeated updates (here 4096) ends each step with every node updated
// along the first path, so the chain's values come through; one line tells a stretch of
// such passes, and another one a stretch after a quiet second.
TEST_F(HostileSceneTest, NodesPulledAlongManyPathsStopAtThePassesCountOfRepeats)
{
    CScene scene;
    ASSERT_NE(scene.CreateNode("Screen"), nullptr);
    const int kChain = 24;
    QString previous;
    for (int k = 0; k < kChain; ++k) {
        CNode* node = scene.CreateNode("Expression");
        ASSERT_NE(node, nullptr);
        node->FindInPort("Expression")->SetValueString("out1 = in1 + 1;");
        for (int in = 1; in <= 5 && !previous.isEmpty(); ++in)
            ASSERT_TRUE(
                scene.Connect(previous + ".Out1", node->GetName() + ".In" + QString::number(in)));
        previous = node->GetName();
    }
    ASSERT_TRUE(scene.Connect(previous + ".Out1", "Screen1.CamFov"));
    CNode::SetRepeatedUpdatesForTesting(4096);
    struct Reset {
        ~Reset() { CNode::SetRepeatedUpdatesForTesting(0); }
    } reset;
    testclock::CPassClock clock;
    testnodes::CFakeRender render;
    const std::string line = "Nodes updated at every pull were pulled again more than 4096 times "
                             "in one pass: the rest of the pass reads their outputs as they stand";
    for (int step = 0; step < 3; ++step) {
        clock.StartPass();
        scene.Update(1.0f / 30.0f, &render);
    }
    EXPECT_EQ(static_cast<CPortFloat*>(scene.FindNode(previous)->FindOutPort("Out1"))->m_Value,
              float(kChain));
    EXPECT_EQ(CountLines(line), 1);
    // The step's pass is the quiet count's last after the stretch's last refusal.
    for (unsigned pass = 1; pass < CNode::kQuietPasses; ++pass)
        clock.StartPass();
    clock.StartPass();
    scene.Update(1.0f / 30.0f, &render);
    EXPECT_EQ(CountLines(line), 1) << "within the stretch";
    for (unsigned pass = 0; pass <= CNode::kQuietPasses; ++pass)
        clock.StartPass();
    scene.Update(1.0f / 30.0f, &render);
    EXPECT_EQ(CountLines(line), 2) << "after a quiet stretch";
}

// Pictures that follow time are rebuilt in every step, the same on any machine: an
// expression texture following time and a Shader node whose expression sets its colour
// give the same steps with the work clock reading a hundred times slower (a slow or
// loaded machine), and the texture changes at every step. The scene's 1024x1024 texture
// is filled at 256x256 on a sixteenth of a step's count of the fills: the same share of
// the count a texel, so the steps are the ones the whole size takes (that the whole count
// holds a 1024x1024 texture is ExpressionTextureSizes' test), at a sixteenth of the work.
TEST_F(HostileSceneTest, ATextureFollowingTimeAndAShaderExpressionGiveTheSameStepsOnASlowClock)
{
    struct SStep {
        std::vector<unsigned char> texels;
        std::vector<float> colour;
        bool operator==(const SStep& o) const { return texels == o.texels && colour == o.colour; }
    };
    constexpr int kSteps = 5;
    constexpr int kSize = 256;
    constexpr int64_t kScale = (int64_t(1024) * 1024) / (int64_t(kSize) * kSize);
    constexpr int64_t kFillsSpent =
        CBoundedExpression::kFillEvaluations - CBoundedExpression::kFillEvaluations / kScale;
    const auto run = [&](bool slow) {
        std::vector<SStep> steps;
        WorkClock::SetNowForTesting(slow ? &SlowNow : nullptr);
        testtextures::CMemRender render;
        CScene scene;
        EXPECT_TRUE(
            scene.Load(QStringLiteral(GLIMRA_TEST_DATA_DIR "/scene/ring_1024_follows_time.zqs")));
        auto* rings = static_cast<CExpressionTextureNode*>(scene.FindNode("Rings1"));
        auto* shader = static_cast<CShaderNode*>(scene.FindNode("Shader1"));
        if (!rings || !shader)
            return steps;
        static_cast<CPortInt*>(rings->FindInPort("Width"))->m_Value = kSize;
        static_cast<CPortInt*>(rings->FindInPort("Height"))->m_Value = kSize;
        for (int i = 0; i < kSteps; ++i) {
            WorkClock::StartPass();
            testclock::CPassClock::SpendExpressionWork(kFillsSpent,
                                                       CBoundedExpression::COUNT_Fills);
            scene.Update(1.0f / 30.0f, &render);
            testtextures::CMemTexture* texture = testtextures::Mem(rings->GetTexture(&render));
            SStep step;
            if (texture)
                step.texels = texture->m_Bytes;
            step.colour.assign(shader->GetColorInput(0), shader->GetColorInput(0) + 4);
            steps.push_back(step);
        }
        WorkClock::SetNowForTesting(nullptr);
        return steps;
    };
    const std::vector<SStep> quick = run(false);
    const std::vector<SStep> slow = run(true);
    ASSERT_EQ(quick.size(), size_t(kSteps));
    ASSERT_EQ(slow.size(), size_t(kSteps));
    for (int i = 0; i < kSteps; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(quick[size_t(i)].texels.size(), size_t(kSize) * kSize * 4);
        EXPECT_TRUE(quick[size_t(i)] == slow[size_t(i)]);
        if (i > 0) {
            EXPECT_NE(quick[size_t(i)].texels, quick[size_t(i) - 1].texels);
            EXPECT_NE(quick[size_t(i)].colour, quick[size_t(i) - 1].colour);
        }
    }
    // The colour is the expression's, not the port's white.
    EXPECT_NE(quick.back().colour, std::vector<float>(4, 1.0f));
    EXPECT_EQ(CountLines("Expressions used up"), 0);
}

} // namespace
