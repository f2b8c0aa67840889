/*
 * Generates a disc or ring into the CPDMesh that asked for it. The radii are put in order, the
 * target's mesh is cleared, CreateDisc builds the geometry from the port values, and normals and
 * tangents are recomputed. No mesh input is read, so any earlier content of target is replaced.
 */
#include "nodes/mesh/discnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"

#include <utility>

CNodeInfo* CDiscNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Disc", []() -> CNode* { return new CDiscNode; });
        i->m_Desc = "Creates a disc mesh";
        i->AddInPort(
            new CPortFloat("OuterRadius", "Radius of the outer ring", 1.0f, 0.1f, 0.0f, 10000.0f));
        i->AddInPort(
            new CPortFloat("InnerRadius", "Radius of the inner ring", 0.0f, 0.1f, 0.0f, 10000.0f));
        i->AddInPort(new CPortInt("NumSegments", "Number of segments", 32, 3, 1000));
        i->AddInPort(new CPortBool("DoubleSided", "Create faces on both sides of the disk", false));
        i->AddInPort(new CPortFloat("Phase", "The rotational phase of the vertices", 0.0f, 0.01f,
                                    -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("ScaleU", "Scale of texture U", 1.0f, 0.01f, 0.0001f, 1000.0f));
        i->AddInPort(new CPortFloat("ScaleV", "Scale of texture V", 1.0f, 0.01f, 0.0001f, 1000.0f));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CDiscNode::Init()
{
    CMeshNode::Init();
    m_pOuterRadius = static_cast<CPortFloat*>(FindInPort("OuterRadius"));
    m_pInnerRadius = static_cast<CPortFloat*>(FindInPort("InnerRadius"));
    m_pNumSegments = static_cast<CPortInt*>(FindInPort("NumSegments"));
    m_pDoubleSided = static_cast<CPortBool*>(FindInPort("DoubleSided"));
    m_pPhase = static_cast<CPortFloat*>(FindInPort("Phase"));
    m_pScaleU = static_cast<CPortFloat*>(FindInPort("ScaleU"));
    m_pScaleV = static_cast<CPortFloat*>(FindInPort("ScaleV"));
    return true;
}

bool CDiscNode::CreateMesh(CPDMesh* target)
{
    float outer = m_pOuterRadius->m_Value;
    float inner = m_pInnerRadius->m_Value;
    // Swapped radii are accepted: OuterRadius 0.5 with InnerRadius 2 builds from 0.5 out to 2.
    if (inner > outer)
        std::swap(inner, outer);
    CMesh& mesh = target->m_Mesh;
    // The target may be shared along a modifier chain, so it is emptied before building.
    mesh.Clear();
    mesh.CreateDisc(inner, outer, m_pNumSegments->m_Value, m_pPhase->m_Value,
                    m_pDoubleSided->m_Value, m_pScaleU->m_Value, m_pScaleV->m_Value);
    // Runs last so that normals and tangents follow the vertices CreateDisc made.
    mesh.RecalcNormalsAndTangents();
    return true;
}
