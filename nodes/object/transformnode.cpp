/*
 * Builds one local matrix per update from the Pos, Rot and Scale ports and, when queued, hangs a
 * new record under each instance for every connected object input. Update must run before
 * AddToRenderQueue, because the queue step reads m_Matrix as the last update left it. Update also
 * points the output port's data at this node. Each new record carries the local matrix combined
 * with the instance matrix and the instance colour multiplied by Color, and the source node queues
 * its own items beneath that record.
 */
#include "nodes/object/transformnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portvector.h"
#include "scene/frameinfo.h"
#include "util/matrix.h"

#include <cstring>

CNodeInfo* CTransformNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Transform", []() -> CNode* { return new CTransformNode; });
        i->m_Desc = "Transforms and combines 1 to 5 objects using the same transformation";
        i->AddInPort(MakeObjectVectorPort("Pos", "Position of object", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort("Rot", "Rotation of object", 0, 0, 0));
        i->AddInPort(MakeObjectVectorPort("Scale", "Scale of object", 1, 1, 1));
        i->AddInPort(MakeObjectColorPort("Color", "Color of object", 1, 1, 1, 1));
        // Five object inputs named Object1 to Object5; Init looks them up by the same names, so
        // the two loops must agree.
        for (int k = 1; k <= 5; ++k)
            i->AddInPort(new CPortObject(QString("Object%1").arg(k), QString("Object %1").arg(k)));
        i->AddOutPort(MakeObjectPort());
        return i;
    }();
    return info;
}

bool CTransformNode::Init()
{
    MatrixIdentity(m_Matrix);
    m_pPos = static_cast<CPortVector*>(FindInPort("Pos"));
    m_pRot = static_cast<CPortVector*>(FindInPort("Rot"));
    m_pScale = static_cast<CPortVector*>(FindInPort("Scale"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    for (int k = 0; k < 5; ++k)
        m_pObjects[k] = FindInPort(QString("Object%1").arg(k + 1));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    return true;
}

void CTransformNode::Update(float time, CFrameInfo* frame)
{
    (void)frame;
    UpdateInputs(time);
    MatrixIdentity(m_Matrix);
    MatrixRotationEuler(m_Matrix, m_pRot->m_Value[0] * kDegreesToRadians,
                        m_pRot->m_Value[1] * kDegreesToRadians,
                        m_pRot->m_Value[2] * kDegreesToRadians);
    // Scales row r of the rotation by Scale[r] and leaves the translation row for below; Scale
    // (2,1,1) doubles the length of the first row only.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_Matrix[4 * r + c] *= m_pScale->m_Value[r];
    m_Matrix[12] = m_pPos->m_Value[0];
    m_Matrix[13] = m_pPos->m_Value[1];
    m_Matrix[14] = m_pPos->m_Value[2];
    m_pObject->m_pData = this;
}

void CTransformNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                      CCamera* camera)
{
    if (!instances || instances->IsEmpty())
        return;
    for (CRenderItem* instance : *instances) {
        for (CPort* input : m_pObjects) {
            CNode* source = GetInputSourceNode(input);
            // Unconnected inputs are skipped. Once the queue reports full, every remaining input
            // is skipped too, so a full queue drops objects instead of failing.
            if (!source || queue->CheckFull())
                continue;
            CRenderItem* item = queue->AllocItem();
            for (int c = 0; c < 4; ++c)
                item->m_Color[c] = instance->m_Color[c] * m_pColor->m_Value[c];
            MatrixMultiply(item->m_Matrix, m_Matrix, instance->m_Matrix);
            // The source queues under a one-item list holding the new record; the list's contents,
            // the new record included, then move into the instance's children.
            CRenderItemList temporary;
            temporary.Append(item);
            CNode::AddToRenderQueueGuarded(source, queue, &temporary, camera);
            instance->m_Children.MoveAllFrom(temporary);
        }
    }
}
