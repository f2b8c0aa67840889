// PingPong: the serve, the paddles' speed and the edges.
#include "nodes/game/pingpongnode.h"
#include "tests/nodes/simulation/simtestsupport.h"

#include <cmath>

using namespace simtest;
using testnodes::In;

namespace {

// Make builds the node into the caller's holder, which owns it for the test; the static_cast
// relies on the "PingPong" type producing a CPingPongNode.
CPingPongNode* PingPong(std::unique_ptr<CNode>& node)
{
    node = Make("PingPong");
    return static_cast<CPingPongNode*>(node.get());
}

} // namespace

// With AdjustForAspect on, aspect 2 moves the paddles out to ±1.0 and doubles vx to 0.4, and
// aspect 0.5 doubles vy instead. With it off, or at aspect 1, the paddles stay at ±0.5 and both
// speeds at 0.2.
TEST(PingPong, ServeFollowsTheAspectRatio)
{
    struct Case {
        float aspect;
        bool adjust;
        // These are the expected magnitudes after the first step: paddle 0 sits at -paddleX and
        // paddle 1 at +paddleX.
        float paddleX, vx, vy;
    } cases[] = {
        {2.0f, true, 1.0f, 0.4f, 0.2f},  {0.5f, true, 0.5f, 0.2f, 0.4f},
        {2.0f, false, 0.5f, 0.2f, 0.2f}, {0.5f, false, 0.5f, 0.2f, 0.2f},
        {1.0f, true, 0.5f, 0.2f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.aspect << " " << c.adjust);
        std::unique_ptr<CNode> holder;
        CPingPongNode* node = PingPong(holder);
        In<CPortBool>(node, "AdjustForAspect")->m_Value = c.adjust;
        CStepper stepper(0.0f, c.aspect);
        stepper.Step(node);
        EXPECT_FLOAT_EQ(node->m_Paddles[0].x, -c.paddleX);
        EXPECT_FLOAT_EQ(node->m_Paddles[1].x, c.paddleX);
        EXPECT_FLOAT_EQ(node->m_Ball.vx, c.vx);
        EXPECT_FLOAT_EQ(node->m_Ball.vy, c.vy);
        // The exact compare shows the serve leaves the ball at x 0 after this step.
        EXPECT_EQ(node->m_Ball.x, 0.0f);
    }
}

TEST(PingPong, PaddlesFollowAtFullSpeedTowardsThemAndHalfSpeedAway)
{
    std::unique_ptr<CNode> holder;
    CPingPongNode* node = PingPong(holder);
    CStepper stepper(0.1f);
    stepper.Step(node);
    // The ball heads right (+x): paddle 2 moves at 0.2 / s, paddle 1 at 0.1 / s.
    node->m_Ball = {};
    node->m_Ball.y = 0.4f;
    node->m_Ball.vx = 0.2f;
    node->m_Ball.vy = 0.0f;
    // Only y, vx and size are set on top of a zeroed ball, so the paddles react to one known
    // state.
    node->m_Ball.size[0] = node->m_Ball.size[1] = 0.01f;
    node->m_Paddles[0].y = node->m_Paddles[1].y = 0.0f;
    stepper.Step(node);
    // Traced with the 0.1 s step: paddle 1, which the ball leaves, moves 0.1 x 0.1 = 0.01; paddle
    // 2, which it approaches, moves 0.2 x 0.1 = 0.02.
    EXPECT_FLOAT_EQ(node->m_Paddles[0].y, 0.01f);
    EXPECT_FLOAT_EQ(node->m_Paddles[1].y, 0.02f);
    // Never past the ball's y.
    node->m_Paddles[1].y = 0.395f;
    stepper.Step(node);
    // 0.395 + 0.02 would reach 0.415, so the move is clamped to the ball's y of 0.4.
    EXPECT_FLOAT_EQ(node->m_Paddles[1].y, 0.4f);
}

TEST(PingPong, EdgesAndPaddlesTurnTheBallOnlyWhenItMovesOutwards)
{
    std::unique_ptr<CNode> holder;
    CPingPongNode* node = PingPong(holder);
    CStepper stepper(0.01f);
    stepper.Step(node);
    // Above the top edge but already moving down: keeps its direction.
    node->m_Ball.y = 0.6f;
    node->m_Ball.vy = -0.2f;
    // Moving inwards from y 0.6 keeps the sign; the next step then flips an outward vy.
    stepper.Step(node);
    EXPECT_FLOAT_EQ(node->m_Ball.vy, -0.2f);
    node->m_Ball.vy = 0.2f;
    stepper.Step(node);
    EXPECT_FLOAT_EQ(node->m_Ball.vy, -0.2f);
    // At the right paddle moving right: returned, whatever the paddle's y.
    node->m_Ball.x = 0.495f;
    node->m_Ball.vx = 0.2f;
    // The paddle is moved far from the ball to show the return does not depend on where the paddle
    // is.
    node->m_Paddles[1].y = -0.4f;
    stepper.Step(node);
    EXPECT_FLOAT_EQ(node->m_Ball.vx, -0.2f);

    // The bottom edge and the left paddle alike: beyond them, only a ball moving
    // outwards turns.
    struct Case {
        float x, y, vx, vy;
        float vxAfter, vyAfter;
    } cases[] = {
        {0.0f, -0.6f, 0.2f, 0.2f, 0.2f, 0.2f},
        {0.0f, -0.6f, 0.2f, -0.2f, 0.2f, 0.2f},
        {-0.495f, 0.0f, 0.2f, 0.0f, 0.2f, 0.0f},
        {-0.495f, 0.0f, -0.2f, 0.0f, 0.2f, 0.0f},
    };
    // The cases run on one node in turn; each one resets x, y, vx and vy, so the result does not
    // depend on the case before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.vx << " " << c.vy);
        node->m_Ball.x = c.x;
        node->m_Ball.y = c.y;
        node->m_Ball.vx = c.vx;
        node->m_Ball.vy = c.vy;
        stepper.Step(node);
        EXPECT_FLOAT_EQ(node->m_Ball.vx, c.vxAfter);
        EXPECT_FLOAT_EQ(node->m_Ball.vy, c.vyAfter);
    }
}

TEST(PingPong, TheRallyNeverEndsAndTheQuadsFollowTheGame)
{
    std::unique_ptr<CNode> holder;
    CPingPongNode* node = PingPong(holder);
    In<CPortColor>(node, "BallCol")->m_Value[1] = 0.0f;
    CStepper stepper;
    // After 3000 steps the ball is still inside ±0.52, so neither paddle ever missed it.
    stepper.Step(node, 3000);
    EXPECT_LE(std::fabs(node->m_Ball.x), 0.52f);
    EXPECT_LE(std::fabs(node->m_Ball.y), 0.52f);
    // Vertices 0 to 3 are the ball's quad, with v[0] its top-left corner at half the 0.01 size off
    // centre. Paddle 0's quad starts at v[4]. Green is 0 only on the ball because BallCol's green
    // was zeroed above.
    const SVertexPNTBTC* v = node->m_Quads.m_Vertices.m_pItems;
    EXPECT_FLOAT_EQ(v[0].x, node->m_Ball.x - 0.01f);
    EXPECT_FLOAT_EQ(v[0].y, node->m_Ball.y + 0.01f);
    EXPECT_FLOAT_EQ(v[3].u, 1.0f);
    EXPECT_FLOAT_EQ(v[3].v, 1.0f);
    EXPECT_EQ(v[0].g, 0);
    EXPECT_EQ(v[4].g, 255);
    EXPECT_FLOAT_EQ(v[4].x, node->m_Paddles[0].x - 0.01f);
}
