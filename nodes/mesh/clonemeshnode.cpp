/*
 * Registers the CloneMesh node type and builds NumClones copies of the input, first built into the
 * node's own m_Scratch mesh. Copy i is scaled, turned and moved by i times the per-clone changes
 * through BuildCopyMatrices, then appended with AppendMesh.
 */
#include "nodes/mesh/clonemeshnode.h"

#include "mesh/meshbudget.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"

CNodeInfo* CCloneMeshNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "CloneMesh", []() -> CNode* { return new CCloneMeshNode; });
        i->m_Desc = "Clones a mesh";
        i->AddInPort(new CPortInt("NumClones", "Number of clones to create", 2, 1, 1000));
        AddVectorPort(i, "PosChange", "Change in position per cloned mesh", 0, 1, 0, 0.1f,
                      -10000.0f, 10000.0f);
        AddVectorPort(i, "RotChange", "Change in rotation per cloned mesh", 0, 0, 0, 0.1f,
                      -10000.0f, 10000.0f);
        AddVectorPort(i, "ScaleChange", "Change in scale per cloned mesh", 0, 0, 0, 0.1f, -10000.0f,
                      10000.0f);
        AddMeshInPort(i);
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CCloneMeshNode::Init()
{
    CMeshNode::Init();
    m_pNumClones = static_cast<CPortInt*>(FindInPort("NumClones"));
    m_pPosChange = static_cast<CPortVector*>(FindInPort("PosChange"));
    m_pRotChange = static_cast<CPortVector*>(FindInPort("RotChange"));
    m_pScaleChange = static_cast<CPortVector*>(FindInPort("ScaleChange"));
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    return true;
}

bool CCloneMeshNode::CreateMesh(CPDMesh* target)
{
    if (!m_pMesh->m_pData)
        return false;
    m_Scratch.m_Mesh.Clear();
    if (!BuildInputChecked(m_pMesh, &m_Scratch))
        return false;
    const CMesh& source = m_Scratch.m_Mesh;
    CMesh& mesh = target->m_Mesh;
    mesh.Clear();
    const int count = m_pNumClones->m_Value;
    // The port's minimum is 1, but a zero or negative count gives an empty mesh.
    if (count <= 0)
        return true;
    // Copies of an empty mesh still cost a loop step each: they count as one element.
    const int64_t vertices =
        BudgetMul(count, source.m_Vertices.m_Count > 0 ? source.m_Vertices.m_Count : 1);
    const int64_t faces = BudgetMul(count, source.m_Faces.m_Count);
    if (!MeshSizeAllowed(vertices, faces, &mesh))
        return true;
    if (mesh.m_Vertices.m_Capacity < vertices)
        mesh.m_Vertices.SetCapacity(int(vertices));
    if (mesh.m_Faces.m_Capacity < faces)
        mesh.m_Faces.SetCapacity(int(faces));

    const float* pos = m_pPosChange->m_Value;
    const float* rot = m_pRotChange->m_Value;
    const float* grow = m_pScaleChange->m_Value;
    bool mirrored = false;
    float m[16];
    float n[16];
    // Copy 0 is the input unchanged (scale 1, no turn, no move). With ScaleChange (0.5, 0, 0),
    // copy 2 gets scale (2, 1, 1); with RotChange (0, 0, 10), it gets a z rotation of 20.
    for (int i = 0; i < count; ++i) {
        const float f = float(i);
        const float s[3] = {1.0f + grow[0] * f, 1.0f + grow[1] * f, 1.0f + grow[2] * f};
        const float a[3] = {rot[0] * f, rot[1] * f, rot[2] * f};
        const float p[3] = {pos[0] * f, pos[1] * f, pos[2] * f};
        BuildCopyMatrices(s, a, p, m, n);
        const CVector3 scale = {s[0], s[1], s[2]};
        // An odd number of negative scale axes mirrors the copy, so normals and tangents are
        // recomputed once, after all copies.
        if (s[0] * s[1] * s[2] < 0.0f)
            mirrored = true;
        mesh.AppendMesh(source, m, n, &scale);
    }
    if (mirrored)
        mesh.RecalcNormalsAndTangents();
    return true;
}
