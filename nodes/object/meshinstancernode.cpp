#include "nodes/object/meshinstancernode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "nodes/pdmesh.h"
#include "nodes/renderdevice.h"
#include "ports/portdata.h"
#include "ports/types/portint.h"
#include "render/renderlines.h"
#include "scene/frameinfo.h"
#include "util/sizebudget.h"

CNodeInfo* CMeshInstancerNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(2, "MeshInstancer", []() -> CNode* { return new CMeshInstancerNode; });
        i->m_Desc = "A mesh object is rendered as specific number of instances. All work is "
                    "handled in the shader so can render a lot of instances.";
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddInPort(new CPortMesh("Mesh", "Mesh"));
        i->AddInPort(new CPortInt("NumInstances", "Number of instances", 1000, 1, 1000000000));
        i->AddOutPort(MakeObjectPort());
        return i;
    }();
    return info;
}

bool CMeshInstancerNode::Init()
{
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pNumInstances = static_cast<CPortInt*>(FindInPort("NumInstances"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    return true;
}

void CMeshInstancerNode::Update(float time, CFrameInfo* frame)
{
    m_pObject->m_pData = this;
    UpdateInputs(frame ? frame->m_Time : time);
    CPDMesh* mesh = m_pMesh->m_pData;
    if (m_pMesh->IsConnected() && mesh &&
        (m_pMesh->m_Changed || !mesh->m_DeviceObjects[0].m_pVertexBuffer))
        mesh->m_Rebuild = true;
}

void CMeshInstancerNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                          CCamera* camera)
{
    CPDEffect* effect = m_pEffect->m_pData;
    if (!effect || !instances)
        return;
    QueueDrawingRecords(queue, instances, camera, effect, this);
}

void CMeshInstancerNode::Draw(CRender* render)
{
    CPDMesh* mesh = m_pMesh->m_pData;
    // A connected count is not clamped to the port's minimum: 0 or below draws the mesh
    // once, without instancing, as a count of 1 does.
    const int count = m_pNumInstances->m_Value < 1 ? 1 : m_pNumInstances->m_Value;
    if (!mesh)
        return;
    // Each instance is a full draw of the mesh on the GPU: a count past the size budget
    // (the port allows 10^9) is refused rather than stalling the device.
    if (!FitsSizeBudget(count, 0)) {
        if (!m_SizeLogged)
            CLog::Log("MeshInstancer: %d instances refused", count);
        m_SizeLogged = true;
        return;
    }
    mesh->Draw(render, count);
}
