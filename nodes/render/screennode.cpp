/*
 * Screen node: owns a camera rebuilt on each Update from its camera inputs and passes it to the
 * frame info. When queuing, it hands this camera to its upstream chain. At draw time it sets its
 * viewport, then its camera, then draws the upstream delegate. With the Render input unconnected
 * it queues nothing, and drawing only sets the viewport.
 */
#include "nodes/render/screennode.h"

#include "nodes/nodeinfo.h"
#include "nodes/render/renderchain.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portrect.h"
#include "ports/types/portvector.h"
#include "render/render.h"
#include "scene/frameinfo.h"
#include "util/matrix.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

// p × m for a point (row vector, translation row included).
CVector3 TransformPoint(const CVector3& p, const float* m)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

CVector3 VectorValue(const CPortVector* port)
{
    return {port->m_Value[0], port->m_Value[1], port->m_Value[2]};
}

} // namespace

CNodeInfo* CScreenNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(1, "Screen", []() -> CNode* { return new CScreenNode; });
        i->m_Desc = "A part of the screen that we should render everything to";
        i->AddInPort(NewRenderPort());
        // The default viewport spans 0,0 to 1,1; width and height may go up to 2.
        const float viewport[4] = {0, 0, 1, 1};
        const float viewportStep[4] = {0.01f, 0.01f, 0.02f, 0.02f};
        const float viewportMin[4] = {0, 0, 0, 0};
        const float viewportMax[4] = {1, 1, 2, 2};
        i->AddInPort(new CPortRect("Viewport", "Viewport", viewport, viewportStep, viewportMin,
                                   viewportMax));
        const float step[3] = {0.1f, 0.1f, 0.1f};
        const float lo[3] = {-10000, -10000, -10000};
        const float hi[3] = {10000, 10000, 10000};
        const float camPos[3] = {0, 0, -2};
        const float camRot[3] = {0, 0, 0};
        i->AddInPort(new CPortVector("CamPos", "Camera position", camPos, step, lo, hi));
        i->AddInPort(new CPortVector("CamRot", "Camera rotation", camRot, step, lo, hi));
        i->AddInPort(new CPortFloat("CamFov", "Camera FOV", 45.0f, 1.0f, 0.1f, 179.0f));
        i->AddInPort(new CPortFloat("CamNear", "Camera near plane", 0.1f, 1.0f, 0.01f, 100000.0f));
        i->AddInPort(new CPortFloat("CamFar", "Camera far plane", 1000.0f, 1.0f, 0.01f, 100000.0f));
        i->AddInPort(new CPortBool("ScaleByAspect",
                                   "Adjust the size of any rendered objects depending on the "
                                   "aspect of the screen.",
                                   false));
        i->AddOutPort(NewRenderPort());
        return i;
    }();
    return info;
}

bool CScreenNode::Init()
{
    m_pRenderIn = static_cast<CPortRender*>(FindInPort("Render"));
    m_pViewport = static_cast<CPortRect*>(FindInPort("Viewport"));
    m_pCamPos = static_cast<CPortVector*>(FindInPort("CamPos"));
    m_pCamRot = static_cast<CPortVector*>(FindInPort("CamRot"));
    m_pCamFov = static_cast<CPortFloat*>(FindInPort("CamFov"));
    m_pCamNear = static_cast<CPortFloat*>(FindInPort("CamNear"));
    m_pCamFar = static_cast<CPortFloat*>(FindInPort("CamFar"));
    m_pScaleByAspect = static_cast<CPortBool*>(FindInPort("ScaleByAspect"));
    m_pRenderOut = static_cast<CPortRender*>(FindOutPort("Render"));
    // These defaults match the port defaults (45, 0.1, 1000) and look down +z from the origin
    // until the first Update.
    m_Camera.SetProjection(45.0f, 0.1f, 1000.0f, CAMERA_Perspective);
    m_Camera.LookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    return true;
}

void CScreenNode::Update(float time, CFrameInfo* frame)
{
    m_pRenderOut->m_pData = this;

    // The camera inputs are pulled before use; the remaining inputs wait for UpdateInputs at the
    // end.
    m_pCamFov->Pull(time);
    m_pCamNear->Pull(time);
    m_pCamFar->Pull(time);
    m_Camera.m_Fov = m_pCamFov->m_Value;
    m_Camera.m_Near = m_pCamNear->m_Value;
    m_Camera.m_Far = m_pCamFar->m_Value;
    // Equal planes would give a zero depth range, so far is moved 0.01 beyond near: near = far = 5
    // gives far = 5.01.
    if (m_Camera.m_Far == m_Camera.m_Near)
        m_Camera.m_Far = m_Camera.m_Near + 0.01f;

    m_pCamRot->Pull(time);
    float rotation[16];
    MatrixRotationEuler(rotation, m_pCamRot->m_Value[0] * kDegToRad,
                        m_pCamRot->m_Value[1] * kDegToRad, m_pCamRot->m_Value[2] * kDegToRad);
    // Forward and up are the +z and +y axes turned by the rotation; with all angles 0 they stay
    // (0,0,1) and (0,1,0).
    const CVector3 forward = TransformPoint({0, 0, 1}, rotation);
    const CVector3 up = TransformPoint({0, 1, 0}, rotation);

    // Pulled twice: a source updated on every pull moves between the two reads.
    m_pCamPos->Pull(time);
    // The target is one unit along forward from the first position read: the default (0,0,-2) with
    // no rotation looks at (0,0,-1).
    const CVector3 target = VectorValue(m_pCamPos) + forward;
    m_pCamPos->Pull(time);
    const CVector3 eye = VectorValue(m_pCamPos);
    m_Camera.LookAt(eye, target, up);

    // The frame info receives the camera before the aspect scaling below.
    if (frame)
        frame->SetCamera(&m_Camera);
    // The value of the previous pass: the pull below comes after (scenes rely on it).
    if (m_pScaleByAspect->m_Value && frame) {
        // With ScaleByAspect set, the first three elements of m_View are each multiplied by the
        // frame's aspect ratio; an aspect of 1.5 makes each of them 1.5 times larger.
        for (int i = 0; i < 3; ++i)
            m_Camera.m_View[i] *= frame->m_AspectRatio;
    }
    // Without frame info, the update time stands in for the frame time.
    UpdateInputs(frame ? frame->m_Time : time);
}

bool CScreenNode::RestoreDevice(CRender*)
{
    return true;
}

void CScreenNode::InvalidateDevice(CRender*) {}

void CScreenNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera*)
{
    if (!m_pRenderIn->IsConnected())
        return;
    // Upstream nodes queue with this node's camera instead of the incoming one.
    QueueRenderDelegate(this, m_pRenderIn, queue, instances, &m_Camera);
}

void CScreenNode::Render(CRender* render)
{
    // The viewport is set even when there is no upstream link.
    render->SetViewport(m_pViewport->m_X.m_Value, m_pViewport->m_Y.m_Value,
                        m_pViewport->m_W.m_Value, m_pViewport->m_H.m_Value);
    if (CPDRender* upstream = GetUpstream(m_pRenderIn)) {
        // The camera is set only when there is an upstream delegate to draw with it.
        render->SetCamera(m_Camera);
        upstream->RenderGuarded(render);
    }
}
