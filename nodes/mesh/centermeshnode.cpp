/*
 * Registers the CenterMesh node type and builds its output by building the input into the target,
 * then shifting every vertex by minus the centre of the mesh's bounding box.
 */
#include "nodes/mesh/centermeshnode.h"

#include "nodes/nodeinfo.h"

CNodeInfo* CCenterMeshNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "CenterMesh", []() -> CNode* { return new CCenterMeshNode; });
        i->m_Desc = "Center the mesh in object space";
        AddMeshInPort(i);
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CCenterMeshNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    return true;
}

bool CCenterMeshNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    // An empty mesh is returned unchanged, before its bounding box is read.
    if (mesh->m_Vertices.m_Count == 0)
        return true;
    const CBox box = mesh->GetBoundingBox();
    // The shift is minus the box centre: a box from (0, 0, 0) to (2, 4, 6) gives a shift of (-1,
    // -2, -3).
    const CVector3 shift = {(box.m_Min.x + box.m_Max.x) * -0.5f,
                            (box.m_Min.y + box.m_Max.y) * -0.5f,
                            (box.m_Min.z + box.m_Max.z) * -0.5f};
    for (int i = 0; i < mesh->m_Vertices.m_Count; ++i)
        mesh->m_Vertices[i].m_Pos = mesh->m_Vertices[i].m_Pos + shift;
    return true;
}
