#include "mesh/mesh.h"

#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/vertexbuffer.h"
#include "util/vector.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

bool FaceIsSound(const CMeshFace& face, int vertexCount)
{
    if (face.m_Count < 3 || face.m_Count > 4)
        return false;
    for (int k = 0; k < face.m_Count; ++k) {
        if (face.m_Corners[k] < 0 || face.m_Corners[k] >= vertexCount)
            return false;
    }
    return true;
}

void WriteVertex(SVertexPNTBTC& out, const CMeshVertexA& in)
{
    std::memset(&out, 0, sizeof out);
    out.x = in.m_Pos.x;
    out.y = in.m_Pos.y;
    out.z = in.m_Pos.z;
    out.r = uint8_t(in.m_Color);
    out.g = uint8_t(in.m_Color >> 8);
    out.b = uint8_t(in.m_Color >> 16);
    out.a = uint8_t(in.m_Color >> 24);
    out.u = in.m_U;
    out.v = in.m_V;
    const CVector3& n = in.m_Normal;
    const CVector3& t = in.m_Tangent;
    out.nx = n.x;
    out.ny = n.y;
    out.nz = n.z;
    out.tx = t.x;
    out.ty = t.y;
    out.tz = t.z;
    const CVector3 b = {t.y * n.z - t.z * n.y, t.z * n.x - t.x * n.z, t.x * n.y - t.y * n.x};
    const float r = FastInvSqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    out.bx = b.x * r;
    out.by = b.y * r;
    out.bz = b.z * r;
}

} // namespace

void CMesh::CreateDeviceBuffers(CRender* render)
{
    const int clusterCount = m_Clusters.m_Count;
    if (clusterCount == 0 || !render)
        return;
    const int vertexCount = m_Vertices.m_Count;
    const int faceCount = m_Faces.m_Count;

    // Faces of each cluster in face order, as chains.
    std::vector<int> first(size_t(clusterCount), -1);
    std::vector<int> next(size_t(faceCount), -1);
    for (int f = faceCount - 1; f >= 0; --f) {
        const int cluster = m_Faces[f].m_Cluster;
        if (cluster < 0 || cluster >= clusterCount || !FaceIsSound(m_Faces[f], vertexCount))
            continue;
        next[size_t(f)] = first[size_t(cluster)];
        first[size_t(cluster)] = f;
    }

    std::vector<int> indices;
    std::vector<int> newIndex;
    std::vector<int> order;
    for (int c = 0; c < clusterCount; ++c) {
        m_Clusters[c]->m_Work[0] = 0;
        m_Clusters[c]->m_Work[1] = 0;
        int64_t n = 0;
        for (int f = first[size_t(c)]; f >= 0; f = next[size_t(f)])
            n += 3 * (m_Faces[f].m_Count - 2);
        if (n == 0 || n > INT_MAX)
            continue;

        // Triangles (corner 0, corner l, corner l - 1): the reverse of the face's order.
        indices.clear();
        indices.reserve(size_t(n));
        for (int f = first[size_t(c)]; f >= 0; f = next[size_t(f)]) {
            const CMeshFace& face = m_Faces[f];
            for (int l = 2; l < face.m_Count; ++l) {
                indices.push_back(face.m_Corners[0]);
                indices.push_back(face.m_Corners[l]);
                indices.push_back(face.m_Corners[l - 1]);
            }
        }

        // Renumber the vertices in order of first use.
        newIndex.assign(size_t(vertexCount), -1);
        order.clear();
        for (int& index : indices) {
            int& mapped = newIndex[size_t(index)];
            if (mapped < 0) {
                mapped = int(order.size());
                order.push_back(index);
            }
            index = mapped;
        }
        const int k = int(order.size());

        if (m_pVertexBuffer && m_pVertexBuffer->GetCount() != k) {
            m_pVertexBuffer->Release();
            m_pVertexBuffer = nullptr;
        }
        if (!m_pVertexBuffer)
            m_pVertexBuffer = render->CreateVertexBuffer(k, 0, VBF_PNTBTC);
        if (!m_pVertexBuffer)
            continue;
        if (auto* vertices = static_cast<SVertexPNTBTC*>(m_pVertexBuffer->Lock())) {
            for (int i = 0; i < k; ++i)
                WriteVertex(vertices[i], m_Vertices[order[size_t(i)]]);
            m_pVertexBuffer->Unlock();
        }

        if (m_pIndexBuffer && m_pIndexBuffer->GetCount() != int(n)) {
            m_pIndexBuffer->Release();
            m_pIndexBuffer = nullptr;
        }
        if (!m_pIndexBuffer)
            m_pIndexBuffer = render->CreateIndexBuffer(int(n), 0);
        if (!m_pIndexBuffer)
            continue;
        if (void* block = m_pIndexBuffer->Lock()) {
            if (m_pIndexBuffer->Is32Bit()) {
                auto* out = static_cast<uint32_t*>(block);
                for (size_t i = 0; i < indices.size(); ++i)
                    out[i] = uint32_t(indices[i]);
            } else {
                auto* out = static_cast<uint16_t*>(block);
                for (size_t i = 0; i < indices.size(); ++i)
                    out[i] = uint16_t(indices[i]);
            }
            m_pIndexBuffer->Unlock();
        }
    }

    if (faceCount == 0 && m_pIndexBuffer) {
        m_pIndexBuffer->Release();
        m_pIndexBuffer = nullptr;
    }
}
