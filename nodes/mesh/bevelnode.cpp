/*
 * Registers the Bevel node type (one mesh input, an Amount float and a mesh output) and builds its
 * output by building the input into the target, then bevelling that mesh in place by Amount.
 */
#include "nodes/mesh/bevelnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"

CNodeInfo* CBevelNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Bevel", []() -> CNode* { return new CBevelNode; });
        i->m_Desc = "Bevels a mesh. Ignores any mesh selections";
        AddMeshInPort(i);
        i->AddInPort(new CPortFloat("Amount", "How much to bevel", 0.1f, 0.001f, 0.0f, 10000.0f));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CBevelNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pAmount = static_cast<CPortFloat*>(FindInPort("Amount"));
    return true;
}

bool CBevelNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    // When no input mesh could be built, the build reports failure and no bevel is applied.
    if (!mesh)
        return false;
    mesh->Bevel(m_pAmount->m_Value);
    return true;
}
