/*
 * Refines part of a mesh. CreateMesh copies the input and reduces every face weight to 1 or 0
 * using the Selection test. It then calls Subdivide up to NumSteps times with Smootness and
 * recomputes normals and tangents once at the end.
 */
#include "nodes/mesh/subdividenode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"

CNodeInfo* CSubdivideNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Subdivide", []() -> CNode* { return new CSubdivideNode; });
        i->m_Desc = "Subdivide a mesh to add new polygons";
        AddMeshInPort(i);
        AddSelectionPort(i, 1);
        i->AddInPort(
            new CPortInt("NumSteps", "Number of subdivision iterations to perform.", 1, 1, 6));
        i->AddInPort(new CPortFloat("Smootness",
                                    "How much to smooth out the mesh. 1.0 for normal smoothness, "
                                    "0.0 to not smooth the mesh at all but just add polygons to it",
                                    1.0f, 0.001f, -10.0f, 10.0f));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CSubdivideNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pSelection = static_cast<CPortInt*>(FindInPort("Selection"));
    m_pNumSteps = static_cast<CPortInt*>(FindInPort("NumSteps"));
    m_pSmootness = static_cast<CPortFloat*>(FindInPort("Smootness"));
    return true;
}

bool CSubdivideNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    const int selection = m_pSelection->m_Value;
    for (int f = 0; f < mesh->m_Faces.m_Count; ++f) {
        CMeshFace& face = mesh->m_Faces[f];
        // Each face becomes fully selected or not selected at all. A face weight of 0.4, for
        // example, becomes 1 or 0 depending on the test and never stays at 0.4.
        face.m_Selection = MeshSelectionTest(selection, face.m_Selection) ? 1.0f : 0.0f;
    }
    const float smoothness = m_pSmootness->m_Value;
    // A step that refines nothing (or is refused) leaves nothing for the next one.
    for (int step = 0; step < m_pNumSteps->m_Value; ++step) {
        // A false return ends the loop, so fewer than NumSteps steps may run; the build still
        // reports success.
        if (!mesh->Subdivide(smoothness))
            break;
    }
    mesh->RecalcNormalsAndTangents();
    return true;
}
