/*
 * Registers the Cube node type and builds a box. CreateCube is given the three tessellation
 * counts, and one Transform sizes and moves the result. Each vertex then gets its UVs scaled and
 * its normal and tangent renormalised, before a full recalculation of normals and tangents.
 */
#include "nodes/mesh/cubenode.h"

#include "mesh/meshvector.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"

CNodeInfo* CCubeNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Cube", []() -> CNode* { return new CCubeNode; });
        i->m_Desc = "A cube";
        AddVectorPort(i, "Size", "Cube size", 1, 1, 1, 0.01f, 0.0001f, 10000.0f);
        i->AddInPort(new CPortFloat("ScaleU", "Scale of texture U", 1.0f, 0.01f, 0.0001f, 1000.0f));
        i->AddInPort(new CPortFloat("ScaleV", "Scale of texture V", 1.0f, 0.01f, 0.0001f, 1000.0f));
        i->AddInPort(new CPortInt("TesselateX", "Tesselation along X axis", 1, 1, 100000));
        i->AddInPort(new CPortInt("TesselateY", "Tesselation along Y axis", 1, 1, 100000));
        i->AddInPort(new CPortInt("TesselateZ", "Tesselation along Z axis", 1, 1, 100000));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CCubeNode::Init()
{
    CMeshNode::Init();
    m_pSize = static_cast<CPortVector*>(FindInPort("Size"));
    m_pScaleU = static_cast<CPortFloat*>(FindInPort("ScaleU"));
    m_pScaleV = static_cast<CPortFloat*>(FindInPort("ScaleV"));
    m_pTesselateX = static_cast<CPortInt*>(FindInPort("TesselateX"));
    m_pTesselateY = static_cast<CPortInt*>(FindInPort("TesselateY"));
    m_pTesselateZ = static_cast<CPortInt*>(FindInPort("TesselateZ"));
    return true;
}

bool CCubeNode::CreateMesh(CPDMesh* target)
{
    const float* size = m_pSize->m_Value;
    const float scaleU = m_pScaleU->m_Value;
    const float scaleV = m_pScaleV->m_Value;
    const int tx = m_pTesselateX->m_Value;
    const int ty = m_pTesselateY->m_Value;
    const int tz = m_pTesselateZ->m_Value;
    CMesh& mesh = target->m_Mesh;
    mesh.Clear();
    mesh.CreateCube(tx, ty, tz);
    // When CreateCube produced no vertices, there is nothing to place, and the empty mesh is
    // returned.
    if (mesh.m_Vertices.m_Count == 0)
        return true;
    // The 16 values scale x, y and z by Size over the tessellation count, and elements 12 to 14
    // move by minus half the size. For example, Size 2 with TesselateX 4 scales x by 0.5 and moves
    // it by -1.
    const float place[16] = {size[0] / float(tx),
                             0,
                             0,
                             0,
                             0,
                             size[1] / float(ty),
                             0,
                             0,
                             0,
                             0,
                             size[2] / float(tz),
                             0,
                             -size[0] / 2.0f,
                             -size[1] / 2.0f,
                             -size[2] / 2.0f,
                             1};
    mesh.Transform(place);
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = mesh.m_Vertices[i];
        // ScaleU and ScaleV multiply the texture coordinates directly, so a value of 2 doubles
        // every U or V.
        v.m_U = v.m_U * scaleU;
        v.m_V = v.m_V * scaleV;
        // SafeNormalize returns normals and tangents to unit length before
        // RecalcNormalsAndTangents runs on the whole mesh.
        v.m_Normal = SafeNormalize(v.m_Normal);
        v.m_Tangent = SafeNormalize(v.m_Tangent);
    }
    mesh.RecalcNormalsAndTangents();
    return true;
}
