/*
 * Moves mesh vertices by random offsets. Init caches the input ports by name. CreateMesh copies
 * the input mesh into the target, re-seeds m_Random from RandomSeed, displaces each vertex that
 * passes the Selection test, and recomputes normals and tangents at the end. Because the seed is
 * reset on every build, equal inputs give equal offsets.
 */
#include "nodes/mesh/randomizenode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"

#include <memory>

CNodeInfo* CRandomizeNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Randomize", []() -> CNode* { return new CRandomizeNode; });
        i->m_Desc = "Randomize the vertices of a mesh";
        AddMeshInPort(i);
        AddSelectionPort(i, 1);
        auto* direction =
            i->AddInPort(new CPortInt("Direction", "In what direction to randomize in", 0, 0, 1));
        direction->AddNamedValue(0, "3d");
        direction->AddNamedValue(1, "Along normal");
        i->AddInPort(
            new CPortFloat("Amount", "Randomization distance", 1.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortInt("RandomSeed", "Random seed", 1, 1, 100000));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CRandomizeNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pSelection = static_cast<CPortInt*>(FindInPort("Selection"));
    m_pDirection = static_cast<CPortInt*>(FindInPort("Direction"));
    m_pAmount = static_cast<CPortFloat*>(FindInPort("Amount"));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    return true;
}

bool CRandomizeNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    const int selection = m_pSelection->m_Value;
    const int direction = m_pDirection->m_Value;
    const float amount = m_pAmount->m_Value;
    // A non-negative entry names the vertex whose position this one shares. The array is freed
    // with delete[] on return.
    std::unique_ptr<int[]> map(mesh->BuildPositionMap());
    m_Random.Seed(uint32_t(m_pRandomSeed->m_Value));
    for (int i = 0; i < mesh->m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = mesh->m_Vertices[i];
        // Such a vertex takes the named vertex's current position, with no selection test and no
        // draws. So a named vertex with a lower index passes on its already displaced position.
        if (map[i] >= 0) {
            v.m_Pos = mesh->m_Vertices[map[i]].m_Pos;
            continue;
        }
        if (!MeshSelectionTest(selection, v.m_Selection))
            continue;
        // Along normal costs one draw per vertex and 3d costs three, in x, y, z order. For
        // example, a draw of -0.5 with Amount 2 in 3d mode moves the vertex 1 unit on that axis.
        // The normals used are the input's.
        if (direction == 1) {
            const float r = m_Random.GetSignedFloat() * amount;
            v.m_Pos = v.m_Pos + v.m_Normal * r;
        } else {
            v.m_Pos.x += m_Random.GetSignedFloat() * amount;
            v.m_Pos.y += m_Random.GetSignedFloat() * amount;
            v.m_Pos.z += m_Random.GetSignedFloat() * amount;
        }
    }
    mesh->RecalcNormalsAndTangents();
    return true;
}
