/*
 * Builds a sphere mesh from scratch. CreateMesh clears the target and generates a sphere with
 * NumRings and NumSegments. It then places the sphere with one matrix that both scales it and
 * turns it, recomputes normals and tangents, and finally scales the texture coordinates.
 */
#include "nodes/mesh/spherenode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"

#include <cmath>

CNodeInfo* CSphereNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Sphere", []() -> CNode* { return new CSphereNode; });
        i->m_Desc = "A sphere";
        i->AddInPort(new CPortFloat("Radius", "Radius", 1.0f, 1.0f, 0.0001f, 10000.0f));
        i->AddInPort(new CPortInt("NumRings", "Number of rings", 32, 3, 1000));
        i->AddInPort(new CPortInt("NumSegments", "Number of segments", 32, 3, 1000));
        i->AddInPort(new CPortFloat("ScaleU", "Scale of texture U", 1.0f, 0.01f, 0.0001f, 1000.0f));
        i->AddInPort(new CPortFloat("ScaleV", "Scale of texture V", 1.0f, 0.01f, 0.0001f, 1000.0f));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CSphereNode::Init()
{
    CMeshNode::Init();
    m_pRadius = static_cast<CPortFloat*>(FindInPort("Radius"));
    m_pNumRings = static_cast<CPortInt*>(FindInPort("NumRings"));
    m_pNumSegments = static_cast<CPortInt*>(FindInPort("NumSegments"));
    m_pScaleU = static_cast<CPortFloat*>(FindInPort("ScaleU"));
    m_pScaleV = static_cast<CPortFloat*>(FindInPort("ScaleV"));
    return true;
}

bool CSphereNode::CreateMesh(CPDMesh* target)
{
    // For example, Radius 3 gives a matrix scale of 6 and a sphere of radius 3.
    const float r2 = 2.0f * m_pRadius->m_Value;
    const float scaleU = m_pScaleU->m_Value;
    const float scaleV = m_pScaleV->m_Value;
    CMesh& mesh = target->m_Mesh;
    mesh.Clear();
    mesh.CreateSphere(m_pNumRings->m_Value, m_pNumSegments->m_Value);
    // Half a turn about y, scaled to the diameter (the generator's radius is 0.5).
    const float s = float(std::sin(double(3.1415927f)));
    const float c = float(std::cos(double(3.1415927f)));
    // Entries 0 and 10 come out near -r2 and entry 5 is r2, so x and z change sign while y keeps
    // it. The last entry of 1 leaves the homogeneous part unchanged.
    const float place[16] = {r2 * c, 0, -r2 * s, 0, 0, r2, 0, 0, r2 * s, 0, r2 * c, 0, 0, 0, 0, 1};
    mesh.Transform(place);
    mesh.RecalcNormalsAndTangents();
    // UVs are rescaled only when either scale differs from 1 by more than 1e-5, so the defaults
    // skip the loop. ScaleU 2 doubles every U.
    if (!(std::fabs(scaleU - 1.0f) <= 1e-5f && std::fabs(scaleV - 1.0f) <= 1e-5f)) {
        for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
            mesh.m_Vertices[i].m_U *= scaleU;
            mesh.m_Vertices[i].m_V *= scaleV;
        }
    }
    return true;
}
