/*
 * Reshapes the normals of the upstream mesh. BuildInput fills target, then CMesh::Facette blends
 * the normals by the Smootness value, which the port limits to 0..1.
 */
#include "nodes/mesh/facettenode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"

CNodeInfo* CFacetteNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Facette", []() -> CNode* { return new CFacetteNode; });
        i->m_Desc = "Adjusts the normals of the mesh to be like a jewel or like a soft ball";
        AddMeshInPort(i);
        // Init looks this port up by this exact spelling, so the two strings must change together.
        i->AddInPort(new CPortFloat("Smootness",
                                    "How much to align the normals to the faces.\n0.0=Like a "
                                    "diamond.\n1.0=Like a fluffy ball",
                                    1.0f, 0.01f, 0.0f, 1.0f));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CFacetteNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pSmootness = static_cast<CPortFloat*>(FindInPort("Smootness"));
    return true;
}

bool CFacetteNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    // With no input mesh, or on a cycle, nothing is built and the node reports failure.
    if (!mesh)
        return false;
    mesh->Facette(m_pSmootness->m_Value);
    return true;
}
