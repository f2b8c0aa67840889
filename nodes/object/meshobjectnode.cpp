/*
 * Registers the MeshObject node type and turns its Effect and Mesh inputs into drawing records
 * under each instance given to AddToRenderQueue. Init caches the three ports by name, so it must
 * run before Update or AddToRenderQueue dereferences them. Update publishes the node as the Object
 * output's data and marks a changed mesh for rebuilding.
 */
#include "nodes/object/meshobjectnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "nodes/pdmesh.h"
#include "ports/portdata.h"
#include "scene/frameinfo.h"

#include <cstring>

CNodeInfo* CMeshObjectNode::GetNodeInfo()
{
    // Built once, on the first call, as a function-local static; every later call returns the same
    // info.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "MeshObject", []() -> CNode* { return new CMeshObjectNode; });
        i->m_Desc = "A simple object formed by a mesh and an effect";
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddInPort(new CPortMesh("Mesh", "Mesh"));
        i->AddOutPort(MakeObjectPort());
        return i;
    }();
    return info;
}

bool CMeshObjectNode::Init()
{
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    return true;
}

void CMeshObjectNode::Update(float time, CFrameInfo* frame)
{
    m_pObject->m_pData = this;
    UpdateInputs(frame ? frame->m_Time : time);
    // Only a connected mesh with data that reports a change this step is marked; an unchanged mesh
    // keeps its flag as it was.
    if (m_pMesh->IsConnected() && m_pMesh->m_pData && m_pMesh->m_Changed)
        m_pMesh->m_pData->m_Rebuild = true;
}

void CMeshObjectNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                       CCamera* camera)
{
    CPDEffect* effect = m_pEffect->m_pData;
    CPDMesh* mesh = m_pMesh->m_pData;
    // Without an effect, a mesh or an instance list nothing is queued, so every record made here
    // holds both.
    if (!effect || !mesh || !instances)
        return;
    for (CRenderItem* instance : *instances) {
        CRenderItem* item = queue->AllocItem();
        std::memcpy(item->m_Matrix, instance->m_Matrix, sizeof(item->m_Matrix));
        std::memcpy(item->m_Color, instance->m_Color, sizeof(item->m_Color));
        item->m_pEffect = effect;
        item->m_pMesh = mesh;
        item->m_pCamera = camera;
        instance->m_Children.Append(item);
    }
}
