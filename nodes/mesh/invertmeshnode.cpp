/*
 * Flips the orientation of the upstream mesh in place. Faces and vertices are tested against
 * Selection separately, each by its own m_Selection, and the type record defaults Selection to 1
 * (All).
 */
#include "nodes/mesh/invertmeshnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portint.h"

CNodeInfo* CInvertMeshNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "InvertMesh", []() -> CNode* { return new CInvertMeshNode; });
        i->m_Desc = "Inverts the faces and vertex normals";
        AddMeshInPort(i);
        AddSelectionPort(i, 1);
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CInvertMeshNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pSelection = static_cast<CPortInt*>(FindInPort("Selection"));
    return true;
}

bool CInvertMeshNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    const int selection = m_pSelection->m_Value;
    for (int f = 0; f < mesh->m_Faces.m_Count; ++f) {
        if (MeshSelectionTest(selection, mesh->m_Faces[f].m_Selection))
            mesh->m_Faces[f].Flip();
    }
    // Normals are negated per vertex, not recomputed, so a vertex shared by a flipped and an
    // unflipped face follows only its own selection flag.
    for (int i = 0; i < mesh->m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = mesh->m_Vertices[i];
        if (MeshSelectionTest(selection, v.m_Selection))
            v.m_Normal = {-v.m_Normal.x, -v.m_Normal.y, -v.m_Normal.z};
    }
    return true;
}
