/*
 * Merges the connected input meshes into the target. CreateMesh makes two passes. The first builds
 * each input into its own data and sums the vertex and face counts. The second clears the target
 * and appends every input with the same matrices. Normals and tangents are recomputed only when
 * the scale or rotation differs from identity.
 */
#include "nodes/mesh/transformmeshnode.h"

#include "mesh/meshbudget.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portvector.h"

#include <cmath>

CNodeInfo* CTransformMeshNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(3, "TransformMesh", []() -> CNode* { return new CTransformMeshNode; });
        i->m_Desc = "Transforms and combines 1 to 5 meshes using the same transformation";
        AddVectorPort(i, "Pos", "Position of mesh", 0, 0, 0, 0.1f, -10000.0f, 10000.0f);
        AddVectorPort(i, "Rot", "Rotation of mesh", 0, 0, 0, 0.1f, -10000.0f, 10000.0f);
        AddVectorPort(i, "Scale", "Scale of mesh", 1, 1, 1, 0.1f, -10000.0f, 10000.0f);
        AddMeshInPort(i, "Mesh1", "Mesh 1");
        AddMeshInPort(i, "Mesh2", "Mesh 2");
        AddMeshInPort(i, "Mesh3", "Mesh 3");
        AddMeshInPort(i, "Mesh4", "Mesh 4");
        AddMeshInPort(i, "Mesh5", "Mesh 5");
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CTransformMeshNode::Init()
{
    CMeshNode::Init();
    m_pPos = static_cast<CPortVector*>(FindInPort("Pos"));
    m_pRot = static_cast<CPortVector*>(FindInPort("Rot"));
    m_pScale = static_cast<CPortVector*>(FindInPort("Scale"));
    const char* names[5] = {"Mesh1", "Mesh2", "Mesh3", "Mesh4", "Mesh5"};
    for (int k = 0; k < 5; ++k)
        m_pMeshes[k] = static_cast<CPortMesh*>(FindInPort(names[k]));
    return true;
}

bool CTransformMeshNode::CreateMesh(CPDMesh* target)
{
    // The sums are 64-bit, so five large inputs cannot wrap before the budget check.
    int64_t vertices = 0;
    int64_t faces = 0;
    for (CPortMesh* input : m_pMeshes) {
        if (!input || !input->IsConnected() || !input->m_pData)
            continue;
        // Each input rebuilds its own mesh.
        if (!BuildInputChecked(input, input->m_pData))
            return false;
        vertices += input->m_pData->m_Mesh.m_Vertices.m_Count;
        faces += input->m_pData->m_Mesh.m_Faces.m_Count;
    }
    // If no input has any vertices, the function returns before touching the target.
    if (vertices == 0)
        return true;
    CMesh& mesh = target->m_Mesh;
    // Over the size budget, the output becomes an empty mesh and the build still reports success.
    if (!MeshSizeAllowed(vertices, faces, &mesh)) {
        mesh.Clear();
        return true;
    }
    // Capacity is only ever grown, once for the combined total, before Clear runs.
    if (mesh.m_Vertices.m_Capacity < vertices)
        mesh.m_Vertices.SetCapacity(int(vertices));
    if (mesh.m_Faces.m_Capacity < faces)
        mesh.m_Faces.SetCapacity(int(faces));

    float m[16];
    float n[16];
    const float* scale = m_pScale->m_Value;
    const float* rot = m_pRot->m_Value;
    BuildCopyMatrices(scale, rot, m_pPos->m_Value, m, n);
    const CVector3 scaleVector = {scale[0], scale[1], scale[2]};
    mesh.Clear();
    for (CPortMesh* input : m_pMeshes) {
        if (!input || !input->IsConnected() || !input->m_pData)
            continue;
        mesh.AppendMesh(input->m_pData->m_Mesh, m, n, &scaleVector);
    }
    const bool unitScale = std::fabs(scale[0] - 1.0f) <= 1e-5f &&
                           std::fabs(scale[1] - 1.0f) <= 1e-5f &&
                           std::fabs(scale[2] - 1.0f) <= 1e-5f;
    // Pure translation keeps normals valid, so the recompute is skipped when all scales are within
    // 1e-5 of 1 and the squared rotation length is at most 1e-5. For example, Rot (0.001, 0.002,
    // 0) gives 5e-6 and skips it.
    if (unitScale && rot[0] * rot[0] + rot[1] * rot[1] + rot[2] * rot[2] <= 1e-5f)
        return true;
    mesh.RecalcNormalsAndTangents();
    return true;
}
