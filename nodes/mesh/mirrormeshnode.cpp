/*
 * Mirrors the upstream mesh in place. BuildInput fills target, then one CMesh::Mirror call
 * receives the three axis switches, the Selection value and both recalculation switches, in port
 * order.
 */
#include "nodes/mesh/mirrormeshnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portbool.h"
#include "ports/types/portint.h"

CNodeInfo* CMirrorMeshNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "MirrorMesh", []() -> CNode* { return new CMirrorMeshNode; });
        i->m_Desc = "Mirror the mesh";
        AddMeshInPort(i);
        i->AddInPort(new CPortBool("MirrorX", "Mirror in the X axis", false));
        i->AddInPort(new CPortBool("MirrorY", "Mirror in the Y axis", false));
        i->AddInPort(new CPortBool("MirrorZ", "Mirror in the Z axis", false));
        // Selection defaults to 1 (All), and both recalculation switches default to off, so by
        // default normals and tangents are left as Mirror leaves them.
        AddSelectionPort(i, 1);
        i->AddInPort(new CPortBool("RecalcNormals", "Recompute the normals", false));
        i->AddInPort(new CPortBool("RecalcTangents", "Recompute the tangents", false));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CMirrorMeshNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pMirrorX = static_cast<CPortBool*>(FindInPort("MirrorX"));
    m_pMirrorY = static_cast<CPortBool*>(FindInPort("MirrorY"));
    m_pMirrorZ = static_cast<CPortBool*>(FindInPort("MirrorZ"));
    m_pSelection = static_cast<CPortInt*>(FindInPort("Selection"));
    m_pRecalcNormals = static_cast<CPortBool*>(FindInPort("RecalcNormals"));
    m_pRecalcTangents = static_cast<CPortBool*>(FindInPort("RecalcTangents"));
    return true;
}

bool CMirrorMeshNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    // Without an input mesh, or on a cycle, Mirror is not called and false goes back to the
    // caller.
    if (!mesh)
        return false;
    mesh->Mirror(m_pMirrorX->m_Value, m_pMirrorY->m_Value, m_pMirrorZ->m_Value,
                 m_pSelection->m_Value, m_pRecalcNormals->m_Value, m_pRecalcTangents->m_Value);
    return true;
}
