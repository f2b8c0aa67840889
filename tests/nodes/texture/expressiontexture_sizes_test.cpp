// ExpressionTexture at the sizes an ordinary scene uses: a texture of 1024x1024 that
// follows time is whole in every update step, and two such textures of the dearest text
// take turns. A fill's work is counted per texel, so a texture of a sixteenth of the
// texels on a sixteenth of the step's count takes the steps of the full size.
#include "memtextures.h"
#include "ringstext.h"

#include "nodes/texture/expressiontexturenode.h"
#include "ports/portdata.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/passclock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testnodes;
using namespace testtextures;

namespace {

std::unique_ptr<CNode> MakeRings(int size)
{
    std::unique_ptr<CNode> node = MakeNodeOf(CExpressionTextureNode::GetNodeInfo());
    In<CPortInt>(node.get(), "Width")->m_Value = size;
    In<CPortInt>(node.get(), "Height")->m_Value = size;
    In<CPortString>(node.get(), "Expression")->m_Value = kRings;
    return node;
}

// Fills the node's texture in the update step under way with In1 at in1; the texture's
// bytes when the fill was whole in it, none when it was not. The node keeps the frame
// until its next update: the frame outlives it.
std::vector<unsigned char> StepOf(CNode* node, CFrameInfo* frame, float in1)
{
    SetFloat(node, "In1", in1);
    In<CPortFloat>(node, "In1")->m_Changed = true;
    RunPass(node, 0.0f, frame);
    EndPass(node);
    auto* texture = static_cast<CExpressionTextureNode*>(node);
    if (texture->IsFilling())
        return {};
    return Mem(texture->GetTexture(frame->m_pRender))->m_Bytes;
}

// The size of the textures below, and the fills' count that stands for the whole count
// at 1024x1024: a sixteenth of it, the rest spent at the start of every step.
constexpr int kSize = 256;
constexpr int64_t kScale = (int64_t(1024) * 1024) / (int64_t(kSize) * kSize);
constexpr int64_t kFillsSpent =
    CBoundedExpression::kFillEvaluations - CBoundedExpression::kFillEvaluations / kScale;
static_assert(CBoundedExpression::kFillEvaluations % kScale == 0, "the count scales exactly");

// A 1024x1024 texture of a text of up to 256 node evaluations a texel, with In1 changing
// in every step (as a time that drives it), is whole in every step, and is what a fill in
// one go gives. The owners' shares are off: the step's count of the fills holds it alone.
// Filled at 256x256 on a sixteenth of the count, which holds it exactly when the whole
// count holds 1024x1024.
TEST(ExpressionTextureSizes, A1024TextureOfUpTo256EvaluationsATexelIsWholeInEveryStep)
{
    testclock::CPassClock clock;
    clock.WithoutShares();
    CMemRender render;
    CFrameInfo frame;
    frame.m_pRender = &render;
    {
        // What a texel of the text costs, as a one-texel fill counts it: the text is what
        // it claims to be.
        std::unique_ptr<CNode> texel = MakeRings(1);
        WorkClock::StartPass();
        const int64_t before = CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills);
        ASSERT_FALSE(StepOf(texel.get(), &frame, 0.0f).empty());
        const int64_t perTexel =
            before - CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills);
        ASSERT_GE(perTexel, 240);
        ASSERT_LE(perTexel, 256);
    }
    std::unique_ptr<CNode> node = MakeRings(kSize);
    std::vector<unsigned char> last;
    for (int step = 0; step < 2; ++step) {
        WorkClock::StartPass();
        testclock::CPassClock::SpendExpressionWork(kFillsSpent, CBoundedExpression::COUNT_Fills);
        const std::vector<unsigned char> texels = StepOf(node.get(), &frame, 0.75f * float(step));
        ASSERT_EQ(texels.size(), size_t(kSize) * kSize * 4) << "whole in step " << step;
        EXPECT_NE(texels, last) << step;
        last = texels;
    }
    // The same inputs filled in one go, without a step's count.
    WorkClock::SetNowForTesting(nullptr);
    std::unique_ptr<CNode> oneGo = MakeRings(kSize);
    SetFloat(oneGo.get(), "In1", 0.75f);
    RunPass(oneGo.get(), 0.0f, &frame);
    EXPECT_TRUE(
        last ==
        Mem(static_cast<CExpressionTextureNode*>(oneGo.get())->GetTexture(&render))->m_Bytes);
}

// Two textures of the dearest text, with In1 following time (four times the scene time
// at 30 steps a second), share the fills' count: each alone fits it, the two together do
// not. They take turns: the second starts on what the first left and cannot finish, so
// the first leaves the count to it in the next step, and each changes at least every
// third step (here every other one). Filled at 256x256 on a sixteenth of the count, as
// above. Each string tells the steps in which a texture changed.
TEST(ExpressionTextureSizes, TwoTexturesOfTheDearestTextEachChangeAtLeastEveryThirdStep)
{
    testclock::CPassClock clock;
    CMemRender render;
    CFrameInfo frame;
    frame.m_pRender = &render;
    std::unique_ptr<CNode> nodes[2] = {MakeRings(kSize), MakeRings(kSize)};
    std::vector<unsigned char> last[2];
    std::string changed[2];
    for (int step = 0; step < 6; ++step) {
        WorkClock::StartPass();
        testclock::CPassClock::SpendExpressionWork(kFillsSpent, CBoundedExpression::COUNT_Fills);
        for (std::unique_ptr<CNode>& node : nodes) {
            SetFloat(node.get(), "In1", 4.0f * float(step) / 30.0f);
            In<CPortFloat>(node.get(), "In1")->m_Changed = true;
            RunPass(node.get(), 0.0f, &frame);
        }
        for (int i = 0; i < 2; ++i) {
            EndPass(nodes[i].get());
            const CTexturePtr texture =
                static_cast<CExpressionTextureNode*>(nodes[i].get())->GetTexture(&render);
            const std::vector<unsigned char> texels =
                texture ? Mem(texture)->m_Bytes : std::vector<unsigned char>();
            changed[i] += texels != last[i] ? '1' : '0';
            last[i] = texels;
        }
    }
    for (const std::string& steps : changed)
        EXPECT_TRUE(steps.find("000") == std::string::npos) << steps;
    EXPECT_EQ(changed[0], "101010");
    EXPECT_EQ(changed[1], "010101");
}

} // namespace
