// ExpressionTexture at the sizes an ordinary scene uses: a texture of 1024x1024 that
// follows time is whole in every update step. A program of its own: its fills are the
// largest a step holds, and take a while under the sanitizers.
#include "memtextures.h"
#include "ringstext.h"

#include "nodes/texture/expressiontexturenode.h"
#include "ports/portdata.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/passclock.h"

#include <gtest/gtest.h>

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

// A 1024x1024 texture of a text of up to 256 node evaluations a texel, with In1 changing
// in every step (as a time that drives it), is whole in every step, and is what a fill in
// one go gives. The owners' shares are off: the step's count of the fills holds it alone.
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
    std::unique_ptr<CNode> node = MakeRings(1024);
    std::vector<unsigned char> last;
    for (int step = 0; step < 2; ++step) {
        WorkClock::StartPass();
        const std::vector<unsigned char> texels = StepOf(node.get(), &frame, 0.75f * float(step));
        ASSERT_EQ(texels.size(), size_t(1024) * 1024 * 4) << "whole in step " << step;
        EXPECT_NE(texels, last) << step;
        last = texels;
    }
    // The same inputs filled in one go, without a step's count.
    WorkClock::SetNowForTesting(nullptr);
    std::unique_ptr<CNode> oneGo = MakeRings(1024);
    SetFloat(oneGo.get(), "In1", 0.75f);
    RunPass(oneGo.get(), 0.0f, &frame);
    EXPECT_TRUE(
        last ==
        Mem(static_cast<CExpressionTextureNode*>(oneGo.get())->GetTexture(&render))->m_Bytes);
}

} // namespace
