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
