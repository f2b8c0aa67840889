/*
 * Registers the Cylinder node type and builds its output in two steps. CreateCylinder makes the
 * shape from the segment, slice and ring counts, the two ring scales and the Capped choice. One
 * Transform then sizes it by Radius and Height, and optionally moves it down by half the height.
 */
#include "nodes/mesh/cylindernode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"

CNodeInfo* CCylinderNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Cylinder", []() -> CNode* { return new CCylinderNode; });
        i->m_Desc = "A cylinder";
        i->AddInPort(new CPortFloat("Radius", "Radius", 0.5f, 0.1f, 0.0001f, 10000.0f));
        i->AddInPort(new CPortFloat("RadiusScaleTop", "Scale adjustment of top ring", 1.0f, 0.01f,
                                    -1000.0f, 1000.0f));
        i->AddInPort(new CPortFloat("RadiusScaleBottom", "Scale adjustment of bottom ring", 1.0f,
                                    0.01f, -1000.0f, 1000.0f));
        i->AddInPort(new CPortFloat("Height", "Height", 1.0f, 0.1f, 0.0001f, 10000.0f));
        i->AddInPort(new CPortInt("NumSegments", "Number of segments. Around, like cake slices", 12,
                                  3, 1000));
        i->AddInPort(new CPortInt("NumSlices", "Number of slices. Vertically from top to bottom", 1,
                                  1, 1000));
        i->AddInPort(new CPortInt("Rings", "Number of rings in top and bottom part", 1, 1, 1000));
        i->AddInPort(new CPortFloat("ScaleU", "Scale of texture U", 1.0f, 0.01f, 0.0001f, 1000.0f));
        i->AddInPort(new CPortFloat("ScaleV", "Scale of texture V", 1.0f, 0.01f, 0.0001f, 1000.0f));
        i->AddInPort(
            new CPortBool("Capped", "Put caps on the top and bottom of the cylinder", true));
        i->AddInPort(new CPortBool("Center", "Center the cylinder", true));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CCylinderNode::Init()
{
    CMeshNode::Init();
    m_pRadius = static_cast<CPortFloat*>(FindInPort("Radius"));
    m_pRadiusScaleTop = static_cast<CPortFloat*>(FindInPort("RadiusScaleTop"));
    m_pRadiusScaleBottom = static_cast<CPortFloat*>(FindInPort("RadiusScaleBottom"));
    m_pHeight = static_cast<CPortFloat*>(FindInPort("Height"));
    m_pNumSegments = static_cast<CPortInt*>(FindInPort("NumSegments"));
    m_pNumSlices = static_cast<CPortInt*>(FindInPort("NumSlices"));
    m_pRings = static_cast<CPortInt*>(FindInPort("Rings"));
    m_pScaleU = static_cast<CPortFloat*>(FindInPort("ScaleU"));
    m_pScaleV = static_cast<CPortFloat*>(FindInPort("ScaleV"));
    m_pCapped = static_cast<CPortBool*>(FindInPort("Capped"));
    m_pCenter = static_cast<CPortBool*>(FindInPort("Center"));
    return true;
}

bool CCylinderNode::CreateMesh(CPDMesh* target)
{
    const float radius = m_pRadius->m_Value;
    const float height = m_pHeight->m_Value;
    CMesh& mesh = target->m_Mesh;
    mesh.Clear();
    // The ring scales are passed through as they are, so negative values within the ports' -1000
    // to 1000 range reach CreateCylinder.
    mesh.CreateCylinder(m_pNumSegments->m_Value, m_pNumSlices->m_Value, m_pRings->m_Value,
                        m_pRadiusScaleTop->m_Value, m_pRadiusScaleBottom->m_Value,
                        m_pCapped->m_Value ? 0 : 6);
    // Read as 16 values in order: elements 0 and 10 scale x and z by Radius, element 5 scales y by
    // Height, and element 13 moves y by -Height/2 when Center is set. With Radius 0.5, Height 1
    // and Center, x and z scale by 0.5 and y moves by -0.5.
    const float place[16] = {
        radius, 0, 0, 0,      0, height, 0,
        0,      0, 0, radius, 0, 0,      m_pCenter->m_Value ? -height / 2.0f : 0.0f,
        0,      1};
    mesh.Transform(place);
    // Normals and tangents are recomputed from the transformed geometry, because Radius and Height
    // can scale the axes unequally.
    mesh.RecalcNormalsAndTangents();
    return true;
}
