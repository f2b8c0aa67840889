/*
 * Holds the plumbing that all mesh nodes share. Update publishes the node as the data of its
 * output, and BuildInput lets a modifier pull its source into the caller's target. The free
 * helpers add the common ports and build copy matrices.
 */
#include "nodes/mesh/meshnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "util/matrix.h"

bool CMeshNode::Init()
{
    m_pOutMesh = static_cast<CPortMesh*>(FindOutPort("Mesh"));
    return true;
}

void CMeshNode::Update(float time, CFrameInfo*)
{
    // Set on every update, so a downstream BuildInput finds this node as m_pData from the first
    // frame on.
    if (m_pOutMesh)
        m_pOutMesh->m_pData = this;
    if (UpdateInputs(time) && m_pOutMesh)
        m_pOutMesh->m_Changed = true;
}

CMesh* CMeshNode::BuildInput(CPortMesh* input, CPDMesh* target)
{
    // m_Building breaks cycles: when A's input leads back to A, the inner A.CreateMesh finds the
    // flag set, gets null and returns false instead of recursing.
    if (!input || !input->m_pData || m_Building)
        return nullptr;
    m_Building = true;
    input->m_pData->CreateMesh(target);
    m_Building = false;
    // The source's CreateMesh result is not looked at here, so a modifier gets target's mesh even
    // when the source failed; BuildInputChecked passes that result on.
    return &target->m_Mesh;
}

bool CMeshNode::BuildInputChecked(CPortMesh* input, CPDMesh* target)
{
    if (!input || !input->m_pData || m_Building)
        return false;
    m_Building = true;
    const bool built = input->m_pData->CreateMesh(target);
    m_Building = false;
    return built;
}

CPortMesh* AddMeshInPort(CNodeInfo* info, const char* name, const char* desc)
{
    return info->AddInPort(new CPortMesh(name, desc));
}

CPortMesh* AddMeshOutPort(CNodeInfo* info)
{
    return info->AddOutPort(new CPortMesh("Mesh", "Mesh"));
}

CPortInt* AddSelectionPort(CNodeInfo* info, int value)
{
    auto* port = info->AddInPort(
        new CPortInt("Selection", "What faces to apply the effect to", value, 0, 3));
    port->AddNamedValue(0, "None");
    port->AddNamedValue(1, "All");
    port->AddNamedValue(2, "Selected");
    port->AddNamedValue(3, "Unselected");
    return port;
}

CPortVector* AddVectorPort(CNodeInfo* info, const char* name, const char* desc, float x, float y,
                           float z, float step, float minimum, float maximum)
{
    const float value[3] = {x, y, z};
    const float steps[3] = {step, step, step};
    const float minima[3] = {minimum, minimum, minimum};
    const float maxima[3] = {maximum, maximum, maximum};
    return info->AddInPort(new CPortVector(name, desc, value, steps, minima, maxima));
}

void BuildCopyMatrices(const float* scale, const float* degrees, const float* position, float* m,
                       float* n)
{
    // Degrees to radians: 90 degrees becomes about 1.5707963.
    const float k = 0.017453292f;
    MatrixRotationEuler(n, degrees[0] * k, degrees[1] * k, degrees[2] * k);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            m[row * 4 + col] = n[row * 4 + col] * scale[row];
        // Each of the first three rows is n's row times one scale component, so a scale x of 2
        // doubles row 0 only; the fourth column is zeroed, and the last row then takes the
        // position.
        m[row * 4 + 3] = 0.0f;
    }
    m[12] = position[0];
    m[13] = position[1];
    m[14] = position[2];
    m[15] = 1.0f;
}
