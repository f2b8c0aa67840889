/*
 * Builds a torus or torus knot mesh from scratch. GetNodeInfo declares fourteen input ports and a
 * mesh output, and Init caches each port by name. CreateMesh clears the target, passes every port
 * value to CMesh::CreateTorus in one call, and recomputes normals and tangents. No input mesh is
 * read, so the output depends only on the port values.
 */
#include "nodes/mesh/torusnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"

CNodeInfo* CTorusNode::GetNodeInfo()
{
    // Built on the first call only; a function-local static is initialised once, even when several
    // callers arrive together.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Torus", []() -> CNode* { return new CTorusNode; });
        i->m_Desc = "A torus. Can also be twisted into a knot";
        i->AddInPort(new CPortInt("SubAxis", "Subdivisions axis", 256, 3, 1000));
        i->AddInPort(new CPortInt("SubHeight", "Subdivisions height", 16, 3, 1000));
        // Radius and Thickness both have a lower bound of 0.01, so neither can be set to zero
        // through the port.
        i->AddInPort(new CPortFloat("Radius", "Radius", 2.0f, 0.01f, 0.01f, 1000.0f));
        i->AddInPort(new CPortFloat("Thickness", "Thickness", 0.2f, 0.01f, 0.01f, 1000.0f));
        i->AddInPort(new CPortFloat("Arc", "The arc of the torus. Not used by PQ torus", 1.0f,
                                    0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortFloat("Phase", "Phase of the torus (Rotation)", 0.0f, 0.01f, -1000.0f,
                                    1000.0f));
        i->AddInPort(new CPortFloat("ScaleU", "Scale of texture U. Along one ring segment", 2.0f,
                                    0.01f, 0.0001f, 1000.0f));
        i->AddInPort(new CPortFloat("ScaleV", "Scale of texture V. Around the torus", 10.0f, 0.01f,
                                    0.0001f, 1000.0f));
        i->AddInPort(new CPortBool("IsPQTorus",
                                   "Toggle if the torus is a PQ torus. If false P, Q, ClumpOffset "
                                   "& ClumpScale values are ignored",
                                   false));
        i->AddInPort(new CPortFloat("P",
                                    "P. Make sure IsPQTorus is set to true to enable this value",
                                    1.0f, 0.01f, -1000.0f, 1000.0f));
        i->AddInPort(new CPortFloat("Q",
                                    "Q. Make sure IsPQTorus is set to true to enable this value",
                                    0.0f, 0.01f, -1000.0f, 1000.0f));
        i->AddInPort(new CPortInt("Clumps", "Number of clones to create", 0, 0, 1000));
        i->AddInPort(new CPortFloat("ClumpOffset", "Offset of the clumps. Only used by PQ torus",
                                    0.0f, 0.1f, -10000.0f, 10000.0f));
        // The default 0 lies below the minimum and stays: the knot's tube keeps a constant
        // thickness until a value is set.
        i->AddInPort(new CPortFloat("ClumpScale", "Scale of a clumps. Only used by PQ torus", 0.0f,
                                    0.01f, 0.01f, 1000.0f));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CTorusNode::Init()
{
    // Each lookup uses the exact name given in GetNodeInfo, so renaming a port means changing both
    // strings.
    CMeshNode::Init();
    m_pSubAxis = static_cast<CPortInt*>(FindInPort("SubAxis"));
    m_pSubHeight = static_cast<CPortInt*>(FindInPort("SubHeight"));
    m_pRadius = static_cast<CPortFloat*>(FindInPort("Radius"));
    m_pThickness = static_cast<CPortFloat*>(FindInPort("Thickness"));
    m_pArc = static_cast<CPortFloat*>(FindInPort("Arc"));
    m_pPhase = static_cast<CPortFloat*>(FindInPort("Phase"));
    m_pScaleU = static_cast<CPortFloat*>(FindInPort("ScaleU"));
    m_pScaleV = static_cast<CPortFloat*>(FindInPort("ScaleV"));
    m_pIsPQTorus = static_cast<CPortBool*>(FindInPort("IsPQTorus"));
    m_pP = static_cast<CPortFloat*>(FindInPort("P"));
    m_pQ = static_cast<CPortFloat*>(FindInPort("Q"));
    m_pClumps = static_cast<CPortInt*>(FindInPort("Clumps"));
    m_pClumpOffset = static_cast<CPortFloat*>(FindInPort("ClumpOffset"));
    m_pClumpScale = static_cast<CPortFloat*>(FindInPort("ClumpScale"));
    return true;
}

bool CTorusNode::CreateMesh(CPDMesh* target)
{
    CMesh& mesh = target->m_Mesh;
    mesh.Clear();
    // The argument order differs from the port order: Arc comes first, and IsPQTorus, ScaleU and
    // ScaleV come last. A new port must go at the matching position in CreateTorus's parameters.
    mesh.CreateTorus(m_pArc->m_Value, m_pSubAxis->m_Value, m_pSubHeight->m_Value, m_pPhase->m_Value,
                     m_pP->m_Value, m_pQ->m_Value, m_pRadius->m_Value, m_pThickness->m_Value,
                     m_pClumps->m_Value, m_pClumpOffset->m_Value, m_pClumpScale->m_Value,
                     m_pIsPQTorus->m_Value, m_pScaleU->m_Value, m_pScaleV->m_Value);
    // Recomputed after generation so that normals and tangents follow the final geometry.
    mesh.RecalcNormalsAndTangents();
    return true;
}
