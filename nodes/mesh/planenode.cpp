/*
 * Builds a plane into target. CreatePlane makes the raw grid, and a Double plane gets a turned
 * copy appended. One matrix then scales, rotates and centres every vertex, and the texture
 * coordinates are rescaled last.
 */
#include "nodes/mesh/planenode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"

#include <cmath>

CNodeInfo* CPlaneNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "Plane", []() -> CNode* { return new CPlaneNode; });
        i->m_Desc = "A 2d plane";
        i->AddInPort(new CPortFloat("Width", "Width", 1.0f, 0.01f, 0.0001f, 1000.0f));
        i->AddInPort(new CPortFloat("Height", "Height", 1.0f, 0.01f, 0.0001f, 1000.0f));
        i->AddInPort(new CPortInt("TesselateW", "Width tessellation", 1, 1, 100000));
        i->AddInPort(new CPortInt("TesselateH", "Height tessellation", 1, 1, 100000));
        i->AddInPort(new CPortFloat("ScaleU", "Scale of texture U", 1.0f, 0.01f, 0.0001f, 1000.0f));
        i->AddInPort(new CPortFloat("ScaleV", "Scale of texture V", 1.0f, 0.01f, 0.0001f, 1000.0f));
        auto* type =
            i->AddInPort(new CPortInt("PlaneType", "Invert or double the plane faces", 0, 0, 2));
        type->AddNamedValue(0, "Normal");
        type->AddNamedValue(1, "Invert");
        type->AddNamedValue(2, "Double");
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CPlaneNode::Init()
{
    CMeshNode::Init();
    m_pWidth = static_cast<CPortFloat*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortFloat*>(FindInPort("Height"));
    m_pTesselateW = static_cast<CPortInt*>(FindInPort("TesselateW"));
    m_pTesselateH = static_cast<CPortInt*>(FindInPort("TesselateH"));
    m_pScaleU = static_cast<CPortFloat*>(FindInPort("ScaleU"));
    m_pScaleV = static_cast<CPortFloat*>(FindInPort("ScaleV"));
    m_pPlaneType = static_cast<CPortInt*>(FindInPort("PlaneType"));
    return true;
}

bool CPlaneNode::CreateMesh(CPDMesh* target)
{
    const float width = m_pWidth->m_Value;
    const float height = m_pHeight->m_Value;
    const int tw = m_pTesselateW->m_Value;
    const int th = m_pTesselateH->m_Value;
    const float scaleU = m_pScaleU->m_Value;
    const float scaleV = m_pScaleV->m_Value;
    const int type = m_pPlaneType->m_Value;
    CMesh& mesh = target->m_Mesh;
    mesh.Clear();
    mesh.CreatePlane(tw, th);
    // An empty grid returns success with an empty mesh and skips the transforms.
    if (mesh.m_Vertices.m_Count == 0)
        return true;

    if (type == 2) {
        // A second sheet turned half round the z axis onto the first: it faces the other way.
        CMesh copy;
        copy.Copy(mesh);
        // Read as rows applied to (x, y, z, 1), this sends (x, y, z) to (tw - x, -y, z).
        const float turn[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, float(tw), 0, 0, 1};
        copy.Transform(turn);
        mesh.AppendMesh(copy);
    }

    // s and c are the sine and cosine of about minus a quarter turn: s is about -1, and c is close
    // to but not exactly 0.
    const float s = float(std::sin(double(-1.5707964f)));
    const float c = float(std::cos(double(-1.5707964f)));
    // Grid units to world units: Width 2 with TesselateW 4 gives sx 0.5.
    const float sx = width / float(tw);
    float sy = height / float(th);
    float ty = -height / 2.0f;
    float f = 1.0f;
    // Invert negates both rows that carry the grid's y and z, and it moves the y offset to
    // +height/2.
    if (type == 1) {
        f = -1.0f;
        sy = -sy;
        ty = height / 2.0f;
    }
    // Ignoring the tiny c, x' = sx·x - width/2, y' = sy·z + ty and z' = -f·y, so the grid's z
    // becomes the height; Height 1, TesselateH 2 and z 2 give y' = 0.5.
    const float place[16] = {sx, 0, 0, 0, 0, f * c, f * s, 0, 0, -s * sy, c * sy, 0, -width / 2.0f,
                             ty, 0, 1};
    mesh.Transform(place);
    for (int i = 0; i < mesh.m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = mesh.m_Vertices[i];
        v.m_U = v.m_U * scaleU;
        // V is flipped before scaling: V 0.25 with ScaleV 2 becomes 1.5.
        v.m_V = (1.0f - v.m_V) * scaleV;
    }
    return true;
}
