/*
 * Sets selection weights on a mesh's vertices or faces. CreateMesh copies the input mesh and
 * re-seeds the generator. It then computes one value per vertex from the chosen shape and keeps it
 * in m_Values. For vertex output, it merges that value into the vertex weight according to Logic.
 * For face outputs, a second pass counts each face's corners whose kept value is at least 0.5 and
 * sets face weights from that count. Random draws run in vertex order or face order, so equal
 * inputs give equal selections.
 */
#include "nodes/mesh/selectmeshnode.h"

#include "mesh/meshvector.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "util/matrix.h"

CNodeInfo* CSelectMeshNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "SelectMesh", []() -> CNode* { return new CSelectMeshNode; });
        i->m_Desc = "Select faces and vertices in a mesh where further operations should be "
                    "applied to.\n\nNote:Only uses vertex position to calculate Touched/Enclosed "
                    "face";
        AddMeshInPort(i);
        auto* type = i->AddInPort(new CPortInt("SelectionType", "The selection type", 4, 0, 4));
        type->AddNamedValue(0, "Cube");
        type->AddNamedValue(1, "Sphere");
        type->AddNamedValue(2, "Vertex");
        type->AddNamedValue(3, "Face");
        type->AddNamedValue(4, "All");
        AddVectorPort(i, "Pos", "The selection objects postion (For type cube or spehere)", 0, 0, 0,
                      0.1f, -10000.0f, 10000.0f);
        AddVectorPort(i, "Rot", "The selection objects rotation (For type cube or spehere)", 0, 0,
                      0, 0.1f, -10000.0f, 10000.0f);
        AddVectorPort(i, "Scale", "The selection objects scale (For type cube or spehere)", 1, 1, 1,
                      0.01f, -10000.0f, 10000.0f);
        auto* logic = i->AddInPort(new CPortInt(
            "Logic", "The logic to apply to change the current selection on the mesh", 1, 0, 2));
        logic->AddNamedValue(0, "Clear");
        logic->AddNamedValue(1, "Assign");
        logic->AddNamedValue(2, "Set");
        i->AddInPort(new CPortBool("Invert", "Invert the selection login", false));
        auto* output = i->AddInPort(new CPortInt("Output", "What to select", 1, 0, 2));
        output->AddNamedValue(0, "Vertex");
        output->AddNamedValue(1, "Touched face");
        output->AddNamedValue(2, "Enclosed face");
        i->AddInPort(new CPortFloat("RandomFactor",
                                    "The chance that a included primitive will actually get "
                                    "picked. 0=None get included, 1=All get included",
                                    1.0f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortInt("RandomSeed",
                                  "Random seed to be used by the rand() and srand() functions", 1,
                                  1, 100000));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CSelectMeshNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pSelectionType = static_cast<CPortInt*>(FindInPort("SelectionType"));
    m_pPos = static_cast<CPortVector*>(FindInPort("Pos"));
    m_pRot = static_cast<CPortVector*>(FindInPort("Rot"));
    m_pScale = static_cast<CPortVector*>(FindInPort("Scale"));
    m_pLogic = static_cast<CPortInt*>(FindInPort("Logic"));
    m_pInvert = static_cast<CPortBool*>(FindInPort("Invert"));
    m_pOutput = static_cast<CPortInt*>(FindInPort("Output"));
    m_pRandomFactor = static_cast<CPortFloat*>(FindInPort("RandomFactor"));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    return true;
}

bool CSelectMeshNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    const int type = m_pSelectionType->m_Value;
    const int logic = m_pLogic->m_Value;
    const int output = m_pOutput->m_Value;
    const bool invert = m_pInvert->m_Value;
    const float factor = m_pRandomFactor->m_Value;
    m_Random.Seed(uint32_t(m_pRandomSeed->m_Value));

    // Converts Rot from degrees to radians before building the rotation matrix.
    const float k = 0.017453292f;
    float r[16];
    MatrixRotationEuler(r, m_pRot->m_Value[0] * k, m_pRot->m_Value[1] * k, m_pRot->m_Value[2] * k);
    const CVector3 pos = {m_pPos->m_Value[0], m_pPos->m_Value[1], m_pPos->m_Value[2]};
    const float* scale = m_pScale->m_Value;
    // These are the first three rows of the rotation. A Dot with each gives the offset's
    // coordinate along that axis, and dividing by Scale maps the box or ball to unit size.
    // Example: Rot 0, Pos 0, Scale (2, 1, 1) and a vertex at (1.5, 0, 0) give x = 0.75, which is
    // inside the cube.
    const CVector3 row0 = {r[0], r[1], r[2]};
    const CVector3 row1 = {r[4], r[5], r[6]};
    const CVector3 row2 = {r[8], r[9], r[10]};

    const int vertexCount = mesh->m_Vertices.m_Count;
    float* values = m_Values.SetCount(vertexCount);
    // If the working array could not reach the vertex count, the build stops here and reports
    // success with the copied mesh left as it is.
    if (vertexCount > 0 && m_Values.m_Count != vertexCount)
        return true;
    // Face type: each vertex starts at 0 and takes the weight of a selected face it is a corner
    // of. When several faces share the vertex, the last face in order wins, not the largest
    // weight. Only the first four corners are read.
    if (type == 3) {
        for (int i = 0; i < vertexCount; ++i)
            values[i] = 0.0f;
        for (int f = 0; f < mesh->m_Faces.m_Count; ++f) {
            const CMeshFace& face = mesh->m_Faces[f];
            if (!(face.m_Selection > 0.0f))
                continue;
            for (int c = 0; c < face.m_Count && c < 4; ++c) {
                const int v = face.m_Corners[c];
                if (v >= 0 && v < vertexCount)
                    values[v] = face.m_Selection;
            }
        }
    }

    for (int i = 0; i < vertexCount; ++i) {
        CMeshVertexA& vertex = mesh->m_Vertices[i];
        const CVector3 d = vertex.m_Pos - pos;
        const float x = Dot(row0, d) / scale[0];
        const float y = Dot(row1, d) / scale[1];
        const float z = Dot(row2, d) / scale[2];
        float value = 0.0f;
        switch (type) {
        case 0:
            value = x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f && z >= -1.0f && z <= 1.0f
                        ? 1.0f
                        : 0.0f;
            break;
        case 1:
            value = x * x + y * y + z * z <= 1.0f ? 1.0f : 0.0f;
            break;
        case 2:
            value = vertex.m_Selection;
            break;
        case 3:
            value = values[i];
            break;
        case 4:
            value = 1.0f;
            break;
        default:
            break;
        }
        // Invert flips every shape's value. For example, a vertex weight of 0.3 under type Vertex
        // becomes 0.7.
        if (invert)
            value = 1.0f - value;
        // The value is stored before the random thinning, so the face pass sees the unthinned
        // shape.
        values[i] = value;
        if (output != 0)
            continue;
        // Only vertex output draws here, one draw per vertex. A draw above RandomFactor zeroes the
        // value; Clear and Assign then leave the weight unchanged, while Set writes 0.
        if (m_Random.GetFloat() > factor)
            value = 0.0f;
        const float w = vertex.m_Selection;
        // Clear subtracts and clamps at 0, Assign adds and clamps at 1, and Set replaces. Example
        // with weight 0.8 and value 0.5: Clear gives 0.3, Assign gives 1.0 and Set gives 0.5.
        switch (logic) {
        case 0:
            vertex.m_Selection = w - value > 0.0f ? w - value : 0.0f;
            break;
        case 1:
            vertex.m_Selection = w + value < 1.0f ? w + value : 1.0f;
            break;
        case 2:
            vertex.m_Selection = value;
            break;
        default:
            break;
        }
    }

    if (output == 1 || output == 2) {
        for (int f = 0; f < mesh->m_Faces.m_Count; ++f) {
            CMeshFace& face = mesh->m_Faces[f];
            int inside = 0;
            for (int c = 0; c < face.m_Count && c < 4; ++c) {
                const int v = face.m_Corners[c];
                if (v >= 0 && v < vertexCount && values[v] >= 0.5f)
                    ++inside;
            }
            // Touched needs any corner at 0.5 or more; Enclosed needs the count to equal the
            // face's corner count. A triangle with two such corners is picked as touched but not
            // as enclosed.
            bool picked = output == 1 ? inside > 0 : inside == face.m_Count;
            // One draw is taken per face whether or not the face was picked, so the draw sequence
            // does not depend on the shape.
            if (m_Random.GetFloat() > factor)
                picked = false;
            // Clear and Assign change only picked faces, while Set writes every face and sets
            // unpicked ones to 0.
            switch (logic) {
            case 0:
                if (picked)
                    face.m_Selection = 0.0f;
                break;
            case 1:
                if (picked)
                    face.m_Selection = 1.0f;
                break;
            case 2:
                face.m_Selection = picked ? 1.0f : 0.0f;
                break;
            default:
                break;
            }
        }
    }
    return true;
}
