/*
 * Merges nearby vertices. CreateMesh copies the input mesh, calls WeldByDistance with Epsilon, and
 * recomputes normals and tangents on the result.
 */
#include "nodes/mesh/weldnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"

CNodeInfo* CWeldNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Weld", []() -> CNode* { return new CWeldNode; });
        i->m_Desc = "Weld together various parts of a mesh";
        AddMeshInPort(i);
        i->AddInPort(new CPortFloat("Epsilon",
                                    "Largest distance apart where two vertices should be welded",
                                    0.1f, 0.001f, 0.0f, 10000.0f));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CWeldNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pEpsilon = static_cast<CPortFloat*>(FindInPort("Epsilon"));
    return true;
}

bool CWeldNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    // Epsilon ranges from 0 to 10000. Welding runs before the recompute, so the normals follow the
    // merged vertices.
    mesh->WeldByDistance(m_pEpsilon->m_Value);
    mesh->RecalcNormalsAndTangents();
    return true;
}
