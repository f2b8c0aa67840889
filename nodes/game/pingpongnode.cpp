/*
 * Runs a self-playing pong game as a node. Each Update pulls colours and sizes from the input
 * ports and works out the field's extent, stretched to the aspect ratio when asked. It serves
 * again when the field changes, moves the paddles towards the ball, bounces and moves the ball,
 * and then rewrites the three quads in m_Quads. AddToRenderQueue queues those quads only while an
 * effect is connected. Init must run before Update, because Update dereferences the port pointers
 * that Init caches.
 */
#include "nodes/game/pingpongnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/simulation/portmakers.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "scene/frameinfo.h"
#include "util/colour.h"

#include <algorithm>

namespace {

CPortVector* SizePort(const char* name, const char* description)
{
    // One helper gives the ball and both paddles identical ranges, with bounds of ±10000 on each
    // axis.
    return new CPortVector(name, description, {0.01f, 0.01f, 0.01f}, {0.001f, 0.001f, 0.01f},
                           {-10000.0f, -10000.0f, -10000.0f}, {10000.0f, 10000.0f, 10000.0f});
}

// Four vertices of a quad centred on (cx, cy) with half-extents (sx, sy), facing -z.
SVertexPNTBTC* WriteQuad(SVertexPNTBTC* out, float cx, float cy, float sx, float sy, uint32_t color)
{
    const CVector3 n = {0.0f, 0.0f, -1.0f}, t = {1.0f, 0.0f, 0.0f}, b = {0.0f, -1.0f, 0.0f};
    // The corners go top-left, bottom-left, top-right, bottom-right, with u running along x and v
    // running down y.
    SetVertexPNTBTC(out[0], {cx - sx, cy + sy, 0.0f}, color, 0.0f, 0.0f, n, t, b);
    SetVertexPNTBTC(out[1], {cx - sx, cy - sy, 0.0f}, color, 0.0f, 1.0f, n, t, b);
    SetVertexPNTBTC(out[2], {cx + sx, cy + sy, 0.0f}, color, 1.0f, 0.0f, n, t, b);
    SetVertexPNTBTC(out[3], {cx + sx, cy - sy, 0.0f}, color, 1.0f, 1.0f, n, t, b);
    // Returning the advanced pointer lets Update chain the three quads into one buffer.
    return out + 4;
}

} // namespace

CNodeInfo* CPingPongNode::GetNodeInfo()
{
    // This is a function-local static, so the record is built once, on the first call, even when
    // several threads ask for it.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(8, "PingPong", []() -> CNode* { return new CPingPongNode; });
        i->m_Desc = "A autoplaying ping pong game";
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddInPort(
            new CPortFloat("Width", "Width of playing field", 1.0f, 0.01f, 0.0001f, 100000.0f));
        i->AddInPort(
            new CPortFloat("Height", "Height of playing field", 1.0f, 0.01f, 0.0001f, 100000.0f));
        i->AddInPort(MakeColorPort("BallCol", "Color of the ball", 1, 1, 1, 1));
        i->AddInPort(MakeColorPort("Paddle1Col", "Color of paddle 1", 1, 1, 1, 1));
        i->AddInPort(MakeColorPort("Paddle2Col", "Color of paddle 2", 1, 1, 1, 1));
        i->AddInPort(SizePort("BallSize", "Size of the ball"));
        i->AddInPort(SizePort("Paddle1Size", "Size of paddle 1"));
        i->AddInPort(SizePort("Paddle2Size", "Size of paddle 2"));
        i->AddInPort(new CPortBool(
            "AdjustForAspect", "Adjust the width and height depending on the screen aspect", true));
        i->AddOutPort(new CPortObject("Object", "Object"));
        return i;
    }();
    return info;
}

CPingPongNode::~CPingPongNode()
{
    // The buffers go with the node (the render context is current on the main thread).
    m_Quads.m_DeviceObjects[0].Release();
}

bool CPingPongNode::Init()
{
    // The names must match those registered in GetNodeInfo exactly, because Update dereferences
    // these pointers without checking them.
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pWidth = static_cast<CPortFloat*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortFloat*>(FindInPort("Height"));
    m_pBallCol = static_cast<CPortColor*>(FindInPort("BallCol"));
    m_pPaddleCol[0] = static_cast<CPortColor*>(FindInPort("Paddle1Col"));
    m_pPaddleCol[1] = static_cast<CPortColor*>(FindInPort("Paddle2Col"));
    m_pBallSize = static_cast<CPortVector*>(FindInPort("BallSize"));
    m_pPaddleSize[0] = static_cast<CPortVector*>(FindInPort("Paddle1Size"));
    m_pPaddleSize[1] = static_cast<CPortVector*>(FindInPort("Paddle2Size"));
    m_pAdjustForAspect = static_cast<CPortBool*>(FindInPort("AdjustForAspect"));
    m_pOut = static_cast<CPortObject*>(FindOutPort("Object"));
    m_PaddleSpeed = 0.2f;
    // There are three quads (the ball and two paddles) of four vertices each, so a capacity of 12
    // is exactly what Update writes every frame.
    m_Quads.m_RenderBufferQuads = 3;
    m_Quads.m_Vertices.SetCapacity(12);
    m_Quads.m_QuadCount = 3;
    return true;
}

bool CPingPongNode::RestoreDevice(CRender* render)
{
    // Fails without a render instead of passing null on.
    return render && m_Quads.RestoreDevice(render);
}

void CPingPongNode::InvalidateDevice(CRender* render)
{
    if (render)
        m_Quads.InvalidateDevice(render);
}

void CPingPongNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);
    // Without frame info nothing moves (dt is 0) and the field is treated as square.
    const float dt = frame ? frame->m_Dt : 0.0f;
    const float aspect = frame ? frame->m_AspectRatio : 1.0f;
    const float prevAspect = frame ? frame->m_PrevAspectRatio : 1.0f;

    std::copy(m_pBallCol->m_Value, m_pBallCol->m_Value + 4, m_Ball.color);
    std::copy(m_pBallSize->m_Value, m_pBallSize->m_Value + 3, m_Ball.size);
    for (int p = 0; p < 2; ++p) {
        std::copy(m_pPaddleCol[p]->m_Value, m_pPaddleCol[p]->m_Value + 4, m_Paddles[p].color);
        std::copy(m_pPaddleSize[p]->m_Value, m_pPaddleSize[p]->m_Value + 3, m_Paddles[p].size);
    }

    const bool adjust = m_pAdjustForAspect->m_Value;
    float W = m_pWidth->m_Value;
    float H = m_pHeight->m_Value;
    // Only the long side is stretched. At aspect 16/9 with Width 1, W becomes about 1.78 and H
    // stays 1; at aspect 0.5 with Height 1, H becomes 2.
    if (adjust) {
        if (aspect > 1.0f)
            W = m_pWidth->m_Value * aspect;
        else
            H = m_pHeight->m_Value / aspect;
    }

    // Serves again from the centre. The paddles go to the left and right edges, and the ball's
    // speed is scaled along the stretched axis, so at aspect 2 it moves 0.4 across per second
    // against 0.2 vertically.
    if (aspect != prevAspect || m_pWidth->m_Changed || m_pHeight->m_Changed ||
        m_pAdjustForAspect->m_Changed) {
        m_Paddles[0].x = -W / 2.0f;
        m_Paddles[0].y = 0.0f;
        m_Paddles[1].x = W / 2.0f;
        m_Paddles[1].y = 0.0f;
        m_Ball.vx = 0.2f;
        m_Ball.vy = 0.2f;
        if (adjust) {
            if (aspect > 1.0f)
                m_Ball.vx = 0.2f * aspect;
            else
                m_Ball.vy = 0.2f / aspect;
        }
        m_Ball.x = 0.0f;
        m_Ball.y = 0.0f;
    }

    for (SPaddle& paddle : m_Paddles) {
        // A paddle moves at full speed while the ball heads its way (a positive dot product of
        // velocity and paddle position) and at half speed otherwise. At speed 0.2 and dt 0.02 that
        // is 0.004 or 0.002 per frame.
        float step = m_PaddleSpeed * dt;
        if (!(m_Ball.vx * paddle.x + m_Ball.vy * paddle.y > 0.0f))
            step *= 0.5f;
        // Clamping to the ball's y keeps the paddle from overshooting and jittering around it.
        if (paddle.y < m_Ball.y)
            paddle.y = std::min(paddle.y + step, m_Ball.y);
        else
            paddle.y = std::max(paddle.y - step, m_Ball.y);
    }

    // The velocity test flips only a ball still moving outward, so a ball already past the edge is
    // not flipped back and forth on later frames.
    if (m_Ball.y > H / 2.0f && m_Ball.vy > 0.0f)
        m_Ball.vy = -m_Ball.vy;
    if (m_Ball.y < -H / 2.0f && m_Ball.vy < 0.0f)
        m_Ball.vy = -m_Ball.vy;

    // Only x is tested, so the paddle returns the ball whatever its y. Sizes are half-extents, so
    // contact happens when the facing edges overlap.
    if (m_Paddles[0].x + m_Paddles[0].size[0] > m_Ball.x - m_Ball.size[0] && m_Ball.vx < 0.0f)
        m_Ball.vx = -m_Ball.vx;
    if (m_Ball.x + m_Ball.size[0] > m_Paddles[1].x - m_Paddles[1].size[0] && m_Ball.vx > 0.0f)
        m_Ball.vx = -m_Ball.vx;

    // Bounces are decided on the old position, and only then does the ball move one step.
    m_Ball.x += m_Ball.vx * dt;
    m_Ball.y += m_Ball.vy * dt;

    // Writes 12 vertices in the order ball, paddle 1, paddle 2, which fills the capacity set in
    // Init.
    SVertexPNTBTC* out = m_Quads.m_Vertices.GetData();
    out = WriteQuad(
        out, m_Ball.x, m_Ball.y, m_Ball.size[0], m_Ball.size[1],
        ColorToPacked(m_Ball.color[0], m_Ball.color[1], m_Ball.color[2], m_Ball.color[3]));
    for (const SPaddle& paddle : m_Paddles)
        out = WriteQuad(
            out, paddle.x, paddle.y, paddle.size[0], paddle.size[1],
            ColorToPacked(paddle.color[0], paddle.color[1], paddle.color[2], paddle.color[3]));
    // Publishes the node itself as the object on the output port every frame.
    m_pOut->m_pData = static_cast<CPDObject*>(this);
}

void CPingPongNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                     CCamera* camera)
{
    // While the Effect input is unconnected nothing is queued, although the quads are still
    // rewritten in Update.
    if (m_pEffect->IsConnected())
        m_Quads.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData, -1);
}
