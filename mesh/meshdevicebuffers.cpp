/*
 * Builds the render-side index and vertex buffers of a mesh from its faces. For each cluster,
 * faces of 3 or 4 in-range corners are fanned into triangles and written to the index buffer.
 * Vertices are renumbered in order of first use, and that renumbering fixes which mesh vertices
 * fill the vertex buffer, and in what order. Both buffers are kept across calls and are recreated
 * only when their element count changes. Work arrays 0 and 1 hold the renumbering.
 */
#include "mesh/mesh.h"

#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/vertexbuffer.h"
#include "util/vector.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The counting pass and the writing pass both use this test, so the index count reserved equals
// the count written.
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

// Colour unpacks low byte first: 0x80FF2010 gives r 0x10, g 0x20, b 0xFF, a 0x80.
void WriteVertex(SVertexPNTBTC& out, const CMeshVertexA& in)
{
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
    // The bitangent is not stored per vertex; it is derived here as tangent × normal and scaled to
    // unit length.
    const CVector3 b = {t.y * n.z - t.z * n.y, t.z * n.x - t.x * n.z, t.x * n.y - t.y * n.x};
    const float r = FastInvSqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    out.bx = b.x * r;
    out.by = b.y * r;
    out.bz = b.z * r;
}

// Writes the triangles (corner 0, corner l, corner l - 1) of the cluster's faces, each
// vertex renumbered in order of first use (newIndex: -1 before; order: the old indices).
template <class TIndex>
int WriteIndices(const CMesh& mesh, int cluster, TIndex* out, int* newIndex, int* order)
{
    const int vertexCount = mesh.m_Vertices.m_Count;
    int used = 0;
    // The first reference to an old vertex takes the next new number; later references reuse it.
    // Two triangles sharing two vertices yield 4 vertex entries, not 6.
    auto put = [&](int vertex) {
        int& mapped = newIndex[vertex];
        if (mapped < 0) {
            mapped = used;
            order[used++] = vertex;
        }
        *out++ = TIndex(mapped);
    };
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f) {
        const CMeshFace& face = mesh.m_Faces[f];
        if (face.m_Cluster != cluster || !FaceIsSound(face, vertexCount))
            continue;
        // A quad (0,1,2,3) gives triangles (0,2,1) and (0,3,2); a triangle gives (0,2,1), the
        // reverse of corner order.
        for (int l = 2; l < face.m_Count; ++l) {
            put(face.m_Corners[0]);
            put(face.m_Corners[l]);
            put(face.m_Corners[l - 1]);
        }
    }
    // The count of distinct vertices used, which becomes the vertex buffer's size.
    return used;
}

} // namespace

void CMesh::CreateDeviceBuffers(CRender* render)
{
    const int clusterCount = m_Clusters.m_Count;
    if (clusterCount == 0 || !render)
        return;
    const int vertexCount = m_Vertices.m_Count;
    const int faceCount = m_Faces.m_Count;

    for (int c = 0; c < clusterCount; ++c) {
        m_Clusters[c]->m_Work[0] = 0;
        m_Clusters[c]->m_Work[1] = 0;
        // The faces of each cluster in face order (in practice the one cluster holds all).
        int64_t n = 0;
        for (int f = 0; f < faceCount; ++f) {
            const CMeshFace& face = m_Faces[f];
            if (face.m_Cluster == c && FaceIsSound(face, vertexCount))
                n += 3 * (face.m_Count - 2);
        }
        // Buffer sizes are int, so a count past INT_MAX is skipped, as is a cluster with nothing
        // to draw.
        if (n == 0 || n > INT_MAX)
            continue;

        // The index buffer is written straight from the faces; the renumbering it makes
        // decides which vertices the vertex buffer holds, so the vertices come second.
        if (m_pIndexBuffer && m_pIndexBuffer->GetCount() != int(n)) {
            m_pIndexBuffer->Release();
            m_pIndexBuffer = nullptr;
        }
        if (!m_pIndexBuffer)
            m_pIndexBuffer = render->CreateIndexBuffer(int(n), 0);
        if (!m_pIndexBuffer)
            continue;
        // Every entry must start at -1, the mark for a vertex not yet numbered.
        int* newIndex = WorkArray(0, vertexCount);
        std::fill(newIndex, newIndex + vertexCount, -1);
        int* order = WorkArray(1, vertexCount);
        void* block = m_pIndexBuffer->Lock();
        // On a failed lock the cluster is skipped and the vertex buffer is left as it was.
        if (!block)
            continue;
        const int k = m_pIndexBuffer->Is32Bit()
                          ? WriteIndices(*this, c, static_cast<uint32_t*>(block), newIndex, order)
                          : WriteIndices(*this, c, static_cast<uint16_t*>(block), newIndex, order);
        m_pIndexBuffer->Unlock();

        // The vertex count k is only known after the indices are written, which is why this buffer
        // comes second.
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
                WriteVertex(vertices[i], m_Vertices[order[i]]);
            m_pVertexBuffer->Unlock();
        }
    }

    // A mesh with no faces drops its index buffer; the vertex buffer is kept.
    if (faceCount == 0 && m_pIndexBuffer) {
        m_pIndexBuffer->Release();
        m_pIndexBuffer = nullptr;
    }
}
