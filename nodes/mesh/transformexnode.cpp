/*
 * Applies a scale, rotation and position to one vertex attribute and stores the result in another.
 * ReadComponent turns the chosen attribute into a CVector3. CreateMesh transforms that vector as a
 * point, using the matrix from BuildCopyMatrices, for each vertex that passes the Selection test.
 * WriteComponent then stores the result in the output attribute. Both component ports default to
 * UV, so by default texture coordinates are transformed in place.
 */
#include "nodes/mesh/transformexnode.h"

#include "mesh/meshvector.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "util/colour.h"

namespace {

// These are the values of the two component ports. AddComponentPort names all of them except
// COMP_Unnamed, but the port range 0 to 5 still accepts 4.
enum EComponent {
    COMP_Position = 0,
    COMP_Normal = 1,
    COMP_Tangent = 2,
    COMP_UV = 3,
    COMP_Unnamed = 4, // reads (0, 0, 0), writes nothing
    COMP_Color = 5,
};

CPortInt* AddComponentPort(CNodeInfo* info, const char* name, const char* desc)
{
    auto* port = info->AddInPort(new CPortInt(name, desc, COMP_UV, 0, 5));
    port->AddNamedValue(COMP_Position, "Position");
    port->AddNamedValue(COMP_Normal, "Normal");
    port->AddNamedValue(COMP_Tangent, "Tangent");
    port->AddNamedValue(COMP_UV, "UV");
    port->AddNamedValue(COMP_Color, "Color");
    return port;
}

CVector3 ReadComponent(const CMeshVertexA& v, int component)
{
    switch (component) {
    case COMP_Position:
        return v.m_Pos;
    case COMP_Normal:
        return v.m_Normal;
    case COMP_Tangent:
        return v.m_Tangent;
    case COMP_UV:
        return {v.m_U, v.m_V, 0.0f};
    case COMP_Color:
        // Unpacks the low three bytes as x, y and z in the range 0 to 1 and ignores the top byte.
        // For example, 0x00FF8000 gives (0, 128/255, 1).
        return {float(v.m_Color & 0xFF) / 255.0f, float((v.m_Color >> 8) & 0xFF) / 255.0f,
                float((v.m_Color >> 16) & 0xFF) / 255.0f};
    default:
        return {0, 0, 0};
    }
}

void WriteComponent(CMeshVertexA& v, int component, const CVector3& value)
{
    switch (component) {
    case COMP_Position:
        v.m_Pos = value;
        break;
    case COMP_Normal:
        v.m_Normal = value;
        break;
    case COMP_Tangent:
        v.m_Tangent = value;
        break;
    case COMP_UV:
        // The z value is dropped, so a position written here keeps only its x and y.
        v.m_U = value.x;
        v.m_V = value.y;
        break;
    case COMP_Color:
        // The fourth channel is always written as 0, whatever the vertex held before.
        v.m_Color = ColorToPacked(value.x, value.y, value.z, 0.0f);
        break;
    default:
        break;
    }
}

} // namespace

CNodeInfo* CTransformExNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "TransformEx", []() -> CNode* { return new CTransformExNode; });
        i->m_Desc = "Transforms one type of mesh components to another type. Like from position "
                    "to texture coordinates";
        AddVectorPort(i, "Pos", "Position of mesh", 0, 0, 0, 0.1f, -10000.0f, 10000.0f);
        AddVectorPort(i, "Rot", "Rotation of mesh", 0, 0, 0, 0.1f, -10000.0f, 10000.0f);
        AddVectorPort(i, "Scale", "Scale of mesh", 1, 1, 1, 0.1f, -10000.0f, 10000.0f);
        AddSelectionPort(i, 1);
        AddComponentPort(i, "InputComponent", "Source component to apply the transformation to");
        AddComponentPort(i, "OutputComponent", "Destination component to set");
        AddMeshInPort(i);
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CTransformExNode::Init()
{
    CMeshNode::Init();
    m_pPos = static_cast<CPortVector*>(FindInPort("Pos"));
    m_pRot = static_cast<CPortVector*>(FindInPort("Rot"));
    m_pScale = static_cast<CPortVector*>(FindInPort("Scale"));
    m_pSelection = static_cast<CPortInt*>(FindInPort("Selection"));
    m_pInputComponent = static_cast<CPortInt*>(FindInPort("InputComponent"));
    m_pOutputComponent = static_cast<CPortInt*>(FindInPort("OutputComponent"));
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    return true;
}

bool CTransformExNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    float m[16];
    float n[16];
    BuildCopyMatrices(m_pScale->m_Value, m_pRot->m_Value, m_pPos->m_Value, m, n);
    const int selection = m_pSelection->m_Value;
    const int input = m_pInputComponent->m_Value;
    const int output = m_pOutputComponent->m_Value;
    const float w = 1.0f;
    for (int i = 0; i < mesh->m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = mesh->m_Vertices[i];
        if (!MeshSelectionTest(selection, v.m_Selection))
            continue;
        const CVector3 value = ReadComponent(v, input);
        // The vector is transformed as a point, so Pos also offsets normals and tangents, and
        // nothing renormalises them.
        const CVector3 t = TransformPoint(value, m);
        // With w at 1, the blend value + (t - value) * w equals t. Example: Position to UV with
        // Scale (0.5, 0.5, 1) and Rot and Pos at 0 turns a vertex at (2, 4, 0) into U 1 and V 2.
        WriteComponent(v, output, value + (t - value) * w);
    }
    return true;
}
