/*
 * Removes the faces that pass the selection test by compacting the face array in place; BuildInput
 * first has the upstream node fill target, and the type record defaults Selection to 2.
 */
#include "nodes/mesh/deletefacesnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portint.h"

CNodeInfo* CDeleteFacesNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "DeleteFaces", []() -> CNode* { return new CDeleteFacesNode; });
        i->m_Desc = "Removes the specific polygon faces";
        AddMeshInPort(i);
        AddSelectionPort(i, 2);
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CDeleteFacesNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pSelection = static_cast<CPortInt*>(FindInPort("Selection"));
    return true;
}

bool CDeleteFacesNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    const int selection = m_pSelection->m_Value;
    int kept = 0;
    // Stable compaction: kept never passes f, so each write lands on a slot already read; faces A,
    // B, C with only B passing the test leave A, C and a count of 2.
    for (int f = 0; f < mesh->m_Faces.m_Count; ++f) {
        if (!MeshSelectionTest(selection, mesh->m_Faces[f].m_Selection))
            mesh->m_Faces[kept++] = mesh->m_Faces[f];
    }
    mesh->m_Faces.m_Count = kept;
    return true;
}
