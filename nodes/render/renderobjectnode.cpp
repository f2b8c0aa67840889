/*
 * RenderObject node: it queues itself as a delegate with its upstream chain below, and separately
 * fills its own queue with one root record carrying a scale-rotate-translate matrix and the Col
 * colour, under which the connected object node queues its records. Render draws the upstream
 * delegate first, then the own queue. When the Object input is disconnected, the own queue is kept
 * until the scene's node-removal count moves.
 */
#include "nodes/render/renderobjectnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/render/renderchain.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portvector.h"
#include "render/render.h"
#include "scene/frameinfo.h"
#include "util/matrix.h"

#include <cstring>

namespace {
constexpr float kDegToRad = 0.017453292f;
}

CNodeInfo* CRenderObjectNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(1, "RenderObject", []() -> CNode* { return new CRenderObjectNode; });
        i->m_Desc = "Renders a single object at a location";
        i->AddInPort(NewRenderPort());
        i->AddInPort(new CPortObject("Object", "The object to render"));
        const float white[4] = {1, 1, 1, 1};
        const float lo[4] = {0, 0, 0, 0};
        const float hi[4] = {1, 1, 1, 1};
        i->AddInPort(new CPortColor("Col", "Object color", white, lo, hi));
        const float zero[3] = {0, 0, 0};
        const float one[3] = {1, 1, 1};
        const float step[3] = {0.1f, 0.1f, 0.1f};
        const float scaleStep[3] = {0.01f, 0.01f, 0.01f};
        const float vlo[3] = {-10000, -10000, -10000};
        const float vhi[3] = {10000, 10000, 10000};
        i->AddInPort(new CPortVector("Pos", "Object position", zero, step, vlo, vhi));
        i->AddInPort(new CPortVector("Rot", "Object rotation", zero, step, vlo, vhi));
        i->AddInPort(new CPortVector("Scale", "Object scale", one, scaleStep, vlo, vhi));
        i->AddOutPort(NewRenderPort());
        return i;
    }();
    return info;
}

bool CRenderObjectNode::Init()
{
    m_pRenderIn = static_cast<CPortRender*>(FindInPort("Render"));
    m_pObject = static_cast<CPortObject*>(FindInPort("Object"));
    m_pCol = static_cast<CPortColor*>(FindInPort("Col"));
    m_pPos = static_cast<CPortVector*>(FindInPort("Pos"));
    m_pRot = static_cast<CPortVector*>(FindInPort("Rot"));
    m_pScale = static_cast<CPortVector*>(FindInPort("Scale"));
    m_pRenderOut = static_cast<CPortRender*>(FindOutPort("Render"));
    m_OncePerStep = false;
    return true;
}

void CRenderObjectNode::Update(float, CFrameInfo* frame)
{
    m_pRenderOut->m_pData = this;
    UpdateInputs(frame ? frame->m_Time : 0.0f);
}

void CRenderObjectNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                         CCamera* camera)
{
    // When unconnected, the node adds no record of its own to the scene's queue, but the own queue
    // below is still handled.
    if (m_pRenderIn->IsConnected())
        QueueRenderDelegate(this, m_pRenderIn, queue, instances, camera);

    // Without frame info the removal count is taken as 0.
    const unsigned removals = m_pFrame ? m_pFrame->m_NodesRemoved : 0;
    if (!m_pObject->IsConnected()) {
        // The records of a connection that has gone are kept, unless a node left the
        // scene since: the object they point at may be gone with it.
        if (m_QueueFilled && removals != m_QueuedAtRemovals) {
            m_Queue.Reset();
            m_QueueFilled = false;
        }
        return;
    }
    // Each fill starts from an empty queue, so records of earlier frames never pile up.
    m_Queue.Reset();
    CRenderItem* root = m_Queue.GetRootItem();
    float matrix[16];
    MatrixIdentity(matrix);
    // Scale multiplies rows 0 to 2 of the identity, one axis per row: Scale (2,1,1) leaves m[0] =
    // 2 and the other diagonal entries at 1.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col)
            matrix[row * 4 + col] *= m_pScale->m_Value[row];
    }
    float rotation[16];
    // Rot is given in degrees and converted per axis; 90 becomes about 1.5708 radians.
    MatrixRotationEuler(rotation, m_pRot->m_Value[0] * kDegToRad, m_pRot->m_Value[1] * kDegToRad,
                        m_pRot->m_Value[2] * kDegToRad);
    MatrixMultiplyInPlace(matrix, rotation);
    // The position overwrites the translation row (elements 12 to 14) after the multiply, so it is
    // neither scaled nor rotated.
    matrix[12] = m_pPos->m_Value[0];
    matrix[13] = m_pPos->m_Value[1];
    matrix[14] = m_pPos->m_Value[2];
    std::memcpy(root->m_Matrix, matrix, sizeof(matrix));
    std::memcpy(root->m_Color, m_pCol->m_Value, sizeof(root->m_Color));
    // The object node's records go under the single root record, with the camera the scene passed
    // in.
    if (CNode* source = m_pObject->GetSourceNode())
        CNode::AddToRenderQueueGuarded(source, &m_Queue, m_Queue.GetRootList(), camera);
    // The stored count lets the disconnected branch above tell whether the kept records may still
    // point at live data.
    m_QueuedAtRemovals = removals;
    m_QueueFilled = true;
}

void CRenderObjectNode::Render(CRender* render)
{
    // The upstream chain is drawn before the object.
    if (CPDRender* upstream = GetUpstream(m_pRenderIn))
        upstream->RenderGuarded(render);
    // The own queue is drawn even with Object unconnected, using the records kept from the last
    // fill.
    m_Queue.Draw(render);
}
