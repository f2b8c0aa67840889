/*
 * Displaces the upstream mesh's vertices by fractal simplex noise. Each selected vertex's position
 * is scaled by Freqency, shifted by Offset and sampled over several octaves, each at a higher
 * frequency and with its amplitude multiplied by Gain. A position map keeps coincident vertices
 * together, and normals and tangents are recomputed at the end.
 */
#include "nodes/mesh/noisemeshnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "util/noise.h"

#include <memory>

namespace {

// Octaves only a connection can ask for beyond the port's 16 sample coordinates far past
// the noise's resolution; the loop is bounded so such a value cannot stall a frame.
constexpr int kMaxOctaves = 64;

} // namespace

CNodeInfo* CNoiseMeshNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "NoiseMesh", []() -> CNode* { return new CNoiseMeshNode; });
        i->m_Desc = "Applies a (simplex) noise to the mesh vertices";
        AddMeshInPort(i);
        AddSelectionPort(i, 1);
        AddVectorPort(i, "Freqency", "Noise freqency", 1, 1, 1, 0.01f, 0.0f, 10000.0f);
        AddVectorPort(i, "Amplify", "Amplification of the noise", 0.1f, 0.1f, 0.1f, 0.01f,
                      -10000.0f, 10000.0f);
        i->AddInPort(new CPortInt("Octaves", "Number of octaves of noise to sum up", 1, 1, 16));
        AddVectorPort(i, "Offset", "Offset of the noise", 0, 0, 0, 0.01f, -10000.0f, 10000.0f);
        i->AddInPort(new CPortFloat("Gain", "Amount to apply to the amplification for each octave",
                                    0.5f, 0.01f, 0.0f, 1000.0f));
        AddMeshOutPort(i);
        return i;
    }();
    return info;
}

bool CNoiseMeshNode::Init()
{
    CMeshNode::Init();
    m_pMesh = static_cast<CPortMesh*>(FindInPort("Mesh"));
    m_pSelection = static_cast<CPortInt*>(FindInPort("Selection"));
    m_pFreqency = static_cast<CPortVector*>(FindInPort("Freqency"));
    m_pAmplify = static_cast<CPortVector*>(FindInPort("Amplify"));
    m_pOctaves = static_cast<CPortInt*>(FindInPort("Octaves"));
    m_pOffset = static_cast<CPortVector*>(FindInPort("Offset"));
    m_pGain = static_cast<CPortFloat*>(FindInPort("Gain"));
    return true;
}

bool CNoiseMeshNode::CreateMesh(CPDMesh* target)
{
    CMesh* mesh = BuildInput(m_pMesh, target);
    if (!mesh)
        return false;
    const int selection = m_pSelection->m_Value;
    const float* freq = m_pFreqency->m_Value;
    const float* amp = m_pAmplify->m_Value;
    const float* offset = m_pOffset->m_Value;
    const float gain = m_pGain->m_Value;
    // Clamps only from above; with Octaves 0 or below, no octave runs and d stays zero, so
    // positions stay put although normals are still recomputed.
    const int octaves = m_pOctaves->m_Value < kMaxOctaves ? m_pOctaves->m_Value : kMaxOctaves;
    // The array from BuildPositionMap is owned here and released with delete[] on every return
    // path.
    std::unique_ptr<int[]> map(mesh->BuildPositionMap());
    for (int i = 0; i < mesh->m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = mesh->m_Vertices[i];
        // A mapped vertex copies the other vertex's position instead of getting noise of its own,
        // and it skips the selection test.
        if (map[i] >= 0) {
            v.m_Pos = mesh->m_Vertices[map[i]].m_Pos;
            continue;
        }
        if (!MeshSelectionTest(selection, v.m_Selection))
            continue;
        CVector3 p = {offset[0] + v.m_Pos.x * freq[0], offset[1] + v.m_Pos.y * freq[1],
                      offset[2] + v.m_Pos.z * freq[2]};
        CVector3 a = {amp[0], amp[1], amp[2]};
        CVector3 d = {0, 0, 0};
        for (int o = 0; o < octaves; ++o) {
            d.x += SimplexNoise3D(p.x, p.y, p.z) * a.x;
            // Sampling the same noise at points shifted by a constant gives y and z values that
            // differ from x's at the same vertex.
            d.y += SimplexNoise3D(float(double(p.x) + 123.45), float(double(p.y) + 123.45),
                                  float(double(p.z) + 123.45)) *
                   a.y;
            d.z += SimplexNoise3D(float(double(p.x) + 456.78), float(double(p.y) + 456.78),
                                  float(double(p.z) + 456.78)) *
                   a.z;
            // The offset part of p is scaled too; with Amplify 0.1 and Gain 0.5, three octaves add
            // 0.1, 0.05 and 0.025 times their noise.
            p = p * 2.1362815f;
            a = a * gain;
        }
        v.m_Pos = {v.m_Pos.x + d.x, v.m_Pos.y + d.y, v.m_Pos.z + d.z};
    }
    mesh->RecalcNormalsAndTangents();
    return true;
}
