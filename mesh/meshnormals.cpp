// Shading vectors and whole-mesh transforms: vertex normals and tangents shared over
// position groups, faceting, transforms with correct normals and winding, mirroring,
// appending meshes and the cluster bookkeeping appending needs.
#include "mesh/mesh.h"
#include "mesh/meshvector.h"

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A face whose corner count is 3 or 4 and whose corners lie inside the mesh.
bool FaceUsable(const CMeshFace& face, int vertexCount)
{
    if (face.m_Count < 3 || face.m_Count > 4)
        return false;
    for (int k = 0; k < face.m_Count; ++k) {
        if (face.m_Corners[k] < 0 || face.m_Corners[k] >= vertexCount)
            return false;
    }
    return true;
}

// Divides by the length; zero (or non-finite) lengths give the zero vector.
CVector3 DivideByLength(const CVector3& v)
{
    return SafeNormalize(v);
}

} // namespace

bool MeshSelectionTest(int mode, float weight)
{
    switch (mode) {
    case 0:
        return false;
    case 2:
        return weight >= 0.5f;
    case 3:
        return weight < 0.5f;
    default:
        return true;
    }
}

void CMesh::CalcNormals(const int* map)
{
    const int n = m_Vertices.m_Count;
    CMeshVertexA* v = m_Vertices.m_pItems;
    for (int i = 0; i < n; ++i)
        v[i].m_Normal = {0, 0, 0};
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        const CMeshFace& face = m_Faces[f];
        if (!FaceUsable(face, n))
            continue;
        const int count = face.m_Count;
        // The cross product at each corner k of (p[k] - p[k+1]) and (p[k+1] - p[k+2]),
        // indices wrapping, added in corner order. The corners stay in registers: copied
        // into a small array on the stack they were stored and read back in pieces of
        // other sizes, which stalls every face.
        const CVector3 p0 = v[face.m_Corners[0]].m_Pos;
        const CVector3 p1 = v[face.m_Corners[1]].m_Pos;
        const CVector3 p2 = v[face.m_Corners[2]].m_Pos;
        CVector3 sum = {0, 0, 0};
        if (count == 3) {
            sum += Cross(p0 - p1, p1 - p2);
            sum += Cross(p1 - p2, p2 - p0);
            sum += Cross(p2 - p0, p0 - p1);
        } else {
            const CVector3 p3 = v[face.m_Corners[3]].m_Pos;
            sum += Cross(p0 - p1, p1 - p2);
            sum += Cross(p1 - p2, p2 - p3);
            sum += Cross(p2 - p3, p3 - p0);
            sum += Cross(p3 - p0, p0 - p1);
        }
        const float l2 = LengthSq(sum);
        if (l2 != 0.0f) {
            // A face too large for float gives an infinite length: it adds nothing
            // rather than NaN.
            if (!std::isfinite(l2))
                continue;
            sum *= 1.0f / std::sqrt(l2);
        }
        for (int k = 0; k < count; ++k) {
            const int c = face.m_Corners[k];
            const int r = map && map[c] >= 0 ? map[c] : c;
            v[r].m_Normal += sum;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!map || map[i] < 0)
            v[i].m_Normal = DivideByLength(v[i].m_Normal);
        else
            v[i].m_Normal = v[map[i]].m_Normal;
    }
}

void CMesh::CalcTangents(const int* map)
{
    const int n = m_Vertices.m_Count;
    CMeshVertexA* v = m_Vertices.m_pItems;
    for (int i = 0; i < n; ++i) {
        v[i].m_Tangent = {0, 0, 0};
        v[i].m_TangentW = 1.0f;
    }
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        const CMeshFace& face = m_Faces[f];
        if (!FaceUsable(face, n))
            continue;
        const int count = face.m_Count;
        for (int j = 0; j < count; ++j) {
            const int ia = face.m_Corners[j];
            const int ib = face.m_Corners[j + 1 == count ? 0 : j + 1];
            CMeshVertexA& a = v[ia];
            CMeshVertexA& b = v[ib];
            const CVector3 d = a.m_Pos - b.m_Pos;
            const float l2 = LengthSq(d);
            // A zero-length (or overflowing) edge has no direction to give.
            if (!(l2 > 0.0f) || !std::isfinite(l2))
                continue;
            const float c = (a.m_U - b.m_U) / l2;
            const CVector3 t = d * c;
            // Unlike the normals, each edge feeds the two vertices it joins, not their
            // groups: a grouped vertex then takes its representative's tangent, which holds
            // only the representative's own edges (on a seam, one side's).
            a.m_Tangent += t;
            b.m_Tangent += t;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!map || map[i] < 0)
            v[i].m_Tangent = DivideByLength(v[i].m_Tangent);
        else
            v[i].m_Tangent = v[map[i]].m_Tangent;
    }
}

void CMesh::RecalcNormals()
{
    CalcNormals(BuildPositionNormalMapInWork());
}

void CMesh::RecalcTangents()
{
    CalcTangents(BuildPositionNormalMapInWork());
}

void CMesh::RecalcNormalsAndTangents()
{
    const int* map = BuildPositionNormalMapInWork();
    CalcNormals(map);
    CalcTangents(map);
}

CVector3 CMesh::FaceNormal(int f) const
{
    const CMeshFace& face = m_Faces[f];
    const int count = face.m_Count;
    CVector3 n = {0, 0, 0};
    if (!FaceUsable(face, m_Vertices.m_Count))
        return n;
    for (int i = 0; i < count; ++i) {
        const CVector3& cur = m_Vertices[face.m_Corners[i]].m_Pos;
        const CVector3& prev = m_Vertices[face.m_Corners[(i + count - 1) % count]].m_Pos;
        n.x += (prev.y - cur.y) * (prev.z + cur.z);
        n.y += (prev.z - cur.z) * (prev.x + cur.x);
        n.z += (prev.x - cur.x) * (prev.y + cur.y);
    }
    return DivideByLength(n);
}

void CMesh::Transform(const float* m)
{
    float normalMatrix[16];
    for (int i = 0; i < 16; ++i)
        normalMatrix[i] = m[i];
    const float det = Determinant3x3(m);
    // A flattening matrix has no inverse: its own 3×3 part turns the normals then.
    Invert3x3(normalMatrix);
    const float* nm = normalMatrix;
    const bool flip = det < 0.0f;
    for (int i = 0; i < m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = m_Vertices[i];
        v.m_Pos = TransformPoint(v.m_Pos, m);
        const CVector3 n = v.m_Normal;
        v.m_Normal = DivideByLength({nm[0] * n.x + nm[1] * n.y + nm[2] * n.z,
                                     nm[4] * n.x + nm[5] * n.y + nm[6] * n.z,
                                     nm[8] * n.x + nm[9] * n.y + nm[10] * n.z});
        v.m_Tangent = DivideByLength(TransformDirection(v.m_Tangent, m));
        if (flip)
            v.m_Normal = {-v.m_Normal.x, -v.m_Normal.y, -v.m_Normal.z};
    }
    if (flip) {
        for (int f = 0; f < m_Faces.m_Count; ++f)
            m_Faces[f].Flip();
    }
}

void CMesh::TransformUV(const float* m)
{
    for (int i = 0; i < m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = m_Vertices[i];
        const float u = v.m_U;
        const float w = v.m_V;
        v.m_U = u * m[0] + w * m[4] + m[12];
        v.m_V = u * m[1] + w * m[5] + m[13];
    }
}

void CMesh::AppendMesh(const CMesh& src, const float* m, const float* n, const CVector3* scale)
{
    // Appending a mesh to itself reads what it writes: append a copy instead.
    if (&src == this) {
        CMesh copy;
        copy.Copy(*this);
        AppendMesh(copy, m, n, scale);
        return;
    }
    const int vertexBase = m_Vertices.m_Count;
    const int faceBase = m_Faces.m_Count;
    const int clusterBase = m_Clusters.m_Count;
    const int64_t vertexTotal = int64_t(vertexBase) + src.m_Vertices.m_Count;
    const int64_t faceTotal = int64_t(faceBase) + src.m_Faces.m_Count;
    if (vertexTotal > INT_MAX || faceTotal > INT_MAX)
        return;

    if (m_Vertices.m_Capacity < vertexTotal)
        m_Vertices.SetCapacity(int(vertexTotal));
    if (m_Faces.m_Capacity < faceTotal)
        m_Faces.SetCapacity(int(faceTotal));
    if (m_Vertices.m_Capacity < vertexTotal || m_Faces.m_Capacity < faceTotal)
        return;

    CMeshVertexA* out = m_Vertices.AddN(src.m_Vertices.m_Count);
    const CMeshVertexA* in = src.m_Vertices.m_pItems;
    for (int i = 0; i < src.m_Vertices.m_Count; ++i) {
        out[i] = in[i];
        if (m && n) {
            out[i].m_Pos = TransformPoint(in[i].m_Pos, m);
            out[i].m_Normal = TransformDirection(in[i].m_Normal, n);
            out[i].m_Tangent = TransformDirection(in[i].m_Tangent, n);
        }
    }

    const bool flip = scale && scale->x * scale->y * scale->z < 0.0f;
    CMeshFace* faces = m_Faces.AddN(src.m_Faces.m_Count);
    for (int f = 0; f < src.m_Faces.m_Count; ++f) {
        CMeshFace face = src.m_Faces[f];
        face.m_Cluster += clusterBase;
        for (int k = 0; k < 4; ++k)
            face.m_Corners[k] += vertexBase;
        if (flip)
            face.Flip();
        faces[f] = face;
    }

    // With one cluster named by the faces already here, the rebuild would keep it and
    // point the appended faces at it: done directly, without walking the earlier faces
    // (appending many copies stays linear).
    if (clusterBase == 1 && faceBase > 0 && m_Faces[0].m_Cluster == 0) {
        for (int f = faceBase; f < m_Faces.m_Count; ++f)
            m_Faces[f].m_Cluster = 0;
        return;
    }
    if (m_Clusters.m_Capacity < src.m_Clusters.m_Count)
        m_Clusters.SetCapacity(src.m_Clusters.m_Count);
    for (int c = 0; c < src.m_Clusters.m_Count; ++c)
        AddCluster();
    RebuildClusters();
}

void CMesh::RebuildClusters()
{
    const int clusterCount = m_Clusters.m_Count;
    for (int c = 0; c < clusterCount; ++c)
        m_Clusters[c]->m_Discard = 1;
    CMeshCluster* kept = nullptr;
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        CMeshFace& face = m_Faces[f];
        const int c = face.m_Cluster;
        if (!kept && c >= 0 && c < clusterCount) {
            kept = m_Clusters[c];
            kept->m_Discard = 0;
        }
        face.m_Cluster = 0;
    }
    for (int c = clusterCount - 1; c >= 0; --c) {
        if (m_Clusters[c]->m_Discard)
            delete m_Clusters[c];
    }
    m_Clusters.Reset();
    if (kept) {
        m_Clusters.Push(kept);
    } else if (m_Faces.m_Count > 0) {
        // Faces that named no existing cluster still need one to be drawn in.
        AddCluster();
    }
}

void CMesh::Facette(float s)
{
    if (s >= 0.99999f) {
        for (int i = 0; i < m_Vertices.m_Count; ++i) {
            m_Vertices[i].m_Normal = {0, 0, 0};
            m_Vertices[i].m_Tangent = {0, 0, 0};
        }
        Weld();
        RecalcNormalsAndTangents();
        return;
    }
    // NaN blends nothing: the flat normals.
    if (!(s == s))
        s = 0.0f;

    // Every face corner gets a vertex of its own, in face and corner order.
    int64_t corners = 0;
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        if (FaceUsable(m_Faces[f], m_Vertices.m_Count))
            corners += m_Faces[f].m_Count;
    }
    if (corners > INT_MAX)
        return;
    CArray<CMeshVertexA> unshared;
    unshared.SetCapacity(int(corners));
    if (unshared.m_Capacity < corners)
        return;
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        CMeshFace& face = m_Faces[f];
        if (!FaceUsable(face, m_Vertices.m_Count)) {
            face.m_Count = 0;
            continue;
        }
        for (int k = 0; k < face.m_Count; ++k) {
            unshared.Push(m_Vertices[face.m_Corners[k]]);
            face.m_Corners[k] = unshared.m_Count - 1;
        }
    }
    // Faces that could not be unshared are dropped rather than left pointing anywhere.
    RemoveEmptyFaces();
    m_Vertices = std::move(unshared);

    {
        std::unique_ptr<int[]> map(BuildPositionMap());
        CalcNormals(map.get());
    }
    for (int k = 0; k < m_Vertices.m_Count; ++k) {
        CMeshVertexA& v = m_Vertices[k];
        v.m_Tangent = v.m_Normal;
        v.m_Normal.x = float(k);
    }
    std::unique_ptr<int[]> map(BuildPositionNormalMap());
    CalcNormals(map.get());
    for (int k = 0; k < m_Vertices.m_Count; ++k) {
        CMeshVertexA& v = m_Vertices[k];
        const CVector3 flat = v.m_Normal;
        const CVector3 smooth = v.m_Tangent;
        v.m_Normal = {flat.x + (smooth.x - flat.x) * s, flat.y + (smooth.y - flat.y) * s,
                      flat.z + (smooth.z - flat.z) * s};
    }
    CalcTangents(map.get());
}

void CMesh::Mirror(bool x, bool y, bool z, int selection, bool recalcNormals, bool recalcTangents)
{
    const float sx = x ? -1.0f : 1.0f;
    const float sy = y ? -1.0f : 1.0f;
    const float sz = z ? -1.0f : 1.0f;
    const bool flip = sx * sy * sz < 0.0f;
    for (int i = 0; i < m_Vertices.m_Count; ++i) {
        CMeshVertexA& v = m_Vertices[i];
        if (!MeshSelectionTest(selection, v.m_Selection))
            continue;
        v.m_Pos = {v.m_Pos.x * sx, v.m_Pos.y * sy, v.m_Pos.z * sz};
        if (flip)
            v.m_Normal = {v.m_Normal.x * sx, v.m_Normal.y * sy, v.m_Normal.z * sz};
    }
    if (flip) {
        for (int f = 0; f < m_Faces.m_Count; ++f) {
            if (MeshSelectionTest(selection, m_Faces[f].m_Selection))
                m_Faces[f].Flip();
        }
    }
    if (recalcNormals)
        RecalcNormals();
    if (recalcTangents)
        RecalcTangents();
}

CBox CMesh::GetBoundingBox() const
{
    CBox box;
    for (int i = 0; i < m_Vertices.m_Count; ++i)
        box.AddPoint(m_Vertices[i].m_Pos);
    return box;
}
