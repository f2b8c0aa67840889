// One real draw of each game node type on the test display, read back.
#include "tests/nodes/simulation/gldraw.h"

#include "nodes/game/asteroidsnode.h"
#include "nodes/game/mazenode.h"
#include "nodes/game/pingpongnode.h"
#include "nodes/game/rollernode.h"
#include "render/camera.h"
#include "render/renderqueue.h"
#include "render/renderstates.h"
#include "renderogl/renderstatemanagerogl.h"
#include "tests/nodes/simulation/simtestsupport.h"

using namespace simtest;
using testnodes::In;

namespace {

// An object that queues nothing, for the rolling ball's Ball input.
class CEmptyObjectNode : public CNode, public CPDObject {
public:
    // The node publishes itself as its Object output on each update, so the Roller's Ball input
    // gets an object that queues nothing to draw.
    void Update(float, CFrameInfo*) override
    {
        static_cast<CPortObject*>(FindOutPort("Object"))->m_pData = this;
    }
};

class GameDrawTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // GLTest::SetUp may skip the test or fail it; returning here leaves the window unopened
        // and the frame unset.
        if (IsSkipped() || HasFatalFailure())
            return;
        Open(RM_Windowed);
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        // With culling and the depth test off, every line and quad reaches the screen whatever its
        // winding or draw order, so the pixel counts depend only on what was queued.
        states->SetCull(CULL_None);
        states->ClearFlags(RS_DepthTest);
        m_Frame.m_Dt = 1.0f / 30.0f;
        m_Frame.m_pRender = m_Render.get();
        m_Frame.m_pCamera = &m_Camera;
        // Equal current and previous aspect ratios mean the first pass sees no change of aspect,
        // which would otherwise count as a change for nodes such as Asteroids.
        m_Frame.m_AspectRatio = m_Frame.m_PrevAspectRatio = 1.0f;
    }

    void Step(CNode* node, int steps)
    {
        for (int s = 0; s < steps; ++s) {
            // Time advances by Dt before each pass, and every step is one full pass: RunPass, then
            // EndPass.
            m_Frame.m_Time += m_Frame.m_Dt;
            testnodes::RunPass(node, m_Frame.m_Time, &m_Frame);
            testnodes::EndPass(node);
        }
    }

    // The node queued under the root with the camera, the queue drawn, pixels counted.
    SLitPixels DrawQueued(CNode* node)
    {
        ClearTo(0, 0, 0);
        CRenderQueue queue;
        queue.Reset();
        // A white root item: the pixel checks expect the node's own colours (white paddle, magenta
        // ball) on screen.
        std::fill(queue.GetRootItem()->m_Color, queue.GetRootItem()->m_Color + 4, 1.0f);
        node->AddToRenderQueue(&queue, queue.GetRootList(), &m_Camera);
        queue.Draw(m_Render.get());
        // Lit pixels are counted over the whole window after the queue has drawn.
        return CountLit(m_Render->GetWidth(), m_Render->GetHeight());
    }

    CFrameInfo m_Frame;
    CCamera m_Camera;
};

} // namespace

TEST_F(GameDrawTest, PingPongBallAndPaddles)
{
    CGLVertexColourEffect effect(false);
    CEffectSource source(&effect);
    std::unique_ptr<CNode> node = Make("PingPong");
    source.ConnectTo(node.get());
    // Green set to 0 gives a magenta ball, given that red and blue stay at 1 as the check at the
    // window's centre expects.
    In<CPortColor>(node.get(), "BallCol")->m_Value[1] = 0.0f; // magenta ball
    float* size = In<CPortVector>(node.get(), "BallSize")->m_Value;
    size[0] = size[1] = 0.1f;
    Step(node.get(), 1);
    const SLitPixels lit = DrawQueued(node.get());
    // m_Begun counts the times the effect was begun; one means the node drew everything in a
    // single use of the effect.
    EXPECT_EQ(effect.m_Begun, 1);
    const int w = m_Render->GetWidth(), h = m_Render->GetHeight();
    // The ball, 0.1 across, covers the window's centre.
    EXPECT_EQ(Pixel(w / 2, h / 2), (std::vector<int>{255, 0, 255})) << "ball";
    // Paddle 1 at x = -0.5 (clip), white.
    EXPECT_EQ(Pixel(w / 4, h / 2), (std::vector<int>{255, 255, 255})) << "paddle 1";
    EXPECT_GT(lit.count, 100);
}

TEST_F(GameDrawTest, AsteroidsLinesInsideTheCentredField)
{
    CGLVertexColourEffect effect(false);
    CEffectSource source(&effect);
    std::unique_ptr<CNode> node = Make("Asteroids");
    source.ConnectTo(node.get());
    // Five steps of 1/30 s so the game has made its records and lines before the draw.
    Step(node.get(), 5);
    const SLitPixels lit = DrawQueued(node.get());
    EXPECT_GT(lit.count, 100);
    // The field 0..1 is shifted to -0.5..0.5: nothing lit near the window's edges.
    const int w = m_Render->GetWidth(), h = m_Render->GetHeight();
    // Every seventh column is sampled on the rows 5 pixels from the top and the bottom; ASSERT
    // stops at the first lit pixel.
    for (int x = 0; x < w; x += 7) {
        ASSERT_EQ(Pixel(x, 5), (std::vector<int>{0, 0, 0}));
        ASSERT_EQ(Pixel(x, h - 5), (std::vector<int>{0, 0, 0}));
    }
}

TEST_F(GameDrawTest, MazeWallsThroughItsOwnCamera)
{
    CGLVertexColourEffect effect(true);
    CEffectSource source(&effect);
    std::unique_ptr<CNode> node = Make("Maze");
    source.ConnectTo(node.get());
    Step(node.get(), 10);
    ClearTo(0, 0, 0);
    // The maze draws through its own camera, by a direct call to Render, not through the test's
    // queue.
    static_cast<CMazeNode*>(node.get())->Render(m_Render.get());
    const SLitPixels lit = CountLit(m_Render->GetWidth(), m_Render->GetHeight());
    EXPECT_EQ(effect.m_Begun, 1);
    // Inside a corridor the walls fill much of the view.
    EXPECT_GT(lit.count, m_Render->GetWidth() * m_Render->GetHeight() / 5);
    EXPECT_EQ(lit.sample, (std::array<int, 3>{255, 255, 255}));
}

TEST_F(GameDrawTest, RollerWallsAroundTheBall)
{
    CGLVertexColourEffect effect(true);
    CEffectSource source(&effect);
    // A test-only node type whose factory makes a CEmptyObjectNode; its single Object output port
    // is what the Roller's Ball input connects to below.
    std::unique_ptr<CNodeInfo> ballInfo = std::make_unique<CNodeInfo>(
        2, "TestEmptyObject", []() -> CNode* { return new CEmptyObjectNode; });
    ballInfo->AddOutPort(new CPortObject("Object", "Object"));
    ballInfo->m_BuiltIn = false;
    std::unique_ptr<CNode> ball = testnodes::MakeNodeOf(ballInfo.get());
    std::unique_ptr<CNode> node = Make("Roller");
    // The effect goes to the WallEffect input, so the pixels counted are the walls drawn with it.
    source.ConnectTo(node.get(), "WallEffect");
    ASSERT_TRUE(node->Connect("Ball", ball.get(), "Object"));
    Step(node.get(), 30);
    CRenderQueue outer;
    outer.Reset();
    // The outer queue is never drawn; it is there so that AddToRenderQueue runs, and Render below
    // draws what that call built.
    node->AddToRenderQueue(&outer, outer.GetRootList(), &m_Camera); // rebuilds its own queue
    ClearTo(0, 0, 0);
    static_cast<CRollerNode*>(node.get())->Render(m_Render.get());
    const SLitPixels lit = CountLit(m_Render->GetWidth(), m_Render->GetHeight());
    // More than zero rather than exactly one: the Roller may begin its wall effect more than once
    // in a draw.
    EXPECT_GT(effect.m_Begun, 0);
    EXPECT_GT(lit.count, 1000);
    EXPECT_EQ(lit.sample, (std::array<int, 3>{255, 255, 255}));
    // The Roller is released while the ball it is connected to, the ball's node info and the
    // effect still exist.
    node.reset();
}
