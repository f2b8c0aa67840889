// Bevelling: every face shrinks inside its own plane by a distance from each of its hard
// edges (those across which the vertex normals differ), a quad strip fills each hard
// edge and a polygon closes each corner where three or more shrunk corners meet.
#include "mesh/mesh.h"
#include "mesh/meshbudget.h"
#include "mesh/meshvector.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Exact comparison; a NaN component counts as different.
bool Differs(const CVector3& a, const CVector3& b)
{
    return !(a.x == b.x && a.y == b.y && a.z == b.z);
}

} // namespace

void CMesh::Bevel(float a)
{
    // Only faces of 3 or 4 corners inside the mesh take part; others are dropped.
    for (int f = 0; f < m_Faces.m_Count; ++f) {
        CMeshFace& face = m_Faces[f];
        bool usable = face.m_Count == 3 || face.m_Count == 4;
        for (int k = 0; usable && k < face.m_Count; ++k)
            usable = face.m_Corners[k] >= 0 && face.m_Corners[k] < m_Vertices.m_Count;
        if (!usable)
            face.m_Count = 0;
    }
    RemoveEmptyFaces();

    // 1.
    RecalcNormalsAndTangents();
    Weld();
    const int F = m_Faces.m_Count;
    if (F == 0)
        return;
    std::unique_ptr<int[]> adj(BuildEdges());

    // 2.
    const CBox box = GetBoundingBox();
    const float size = std::max(box.m_Max.x - box.m_Min.x,
                                std::max(box.m_Max.y - box.m_Min.y, box.m_Max.z - box.m_Min.z));
    const float eps = size * 1e-6f;
    for (int i = 0; i < m_Vertices.m_Count; ++i)
        m_Vertices[i].m_Scratch = -1;

    // 3. Hard edges.
    std::vector<int> hardNext(size_t(F), 0);
    std::vector<int> hardPrev(size_t(F), 0);
    std::vector<int> slot(size_t(F) * 4, -1);
    std::vector<CVector3> normal;
    normal.resize(size_t(F));
    for (int j = 0; j < F; ++j) {
        CMeshFace& face = m_Faces[j];
        face.m_Selection = 0.0f;
        normal[size_t(j)] = FaceNormal(j);
        for (int k = 0; k < face.m_Count; ++k) {
            const int id = j * 4 + k;
            const int v = face.m_Corners[k];
            slot[size_t(id)] = v;
            const int X = adj[id];
            const int Y = adj[PrevEdge(id)];
            if (X < 0 || Y < 0)
                continue;
            if (Differs(m_Vertices[EdgeEndVertex(X)].m_Normal, m_Vertices[v].m_Normal)) {
                hardNext[size_t(j)] |= 1 << k;
                m_Vertices[v].m_Scratch = id;
            }
            if (Differs(m_Vertices[EdgeVertex(Y)].m_Normal, m_Vertices[v].m_Normal))
                hardPrev[size_t(j)] |= 1 << k;
        }
    }

    // 4. Amount 0: only mark the vertices on hard edges.
    if (a == 0.0f) {
        for (int i = 0; i < m_Vertices.m_Count; ++i)
            m_Vertices[i].m_Selection = 0.0f;
        for (int j = 0; j < F; ++j) {
            for (int k = 0; k < m_Faces[j].m_Count; ++k) {
                if (hardPrev[size_t(j)] & (1 << k))
                    m_Vertices[m_Faces[j].m_Corners[k]].m_Selection = 1.0f;
            }
        }
        return;
    }

    // Room for every vertex and face the steps below can add.
    const int64_t corners = int64_t(F) * 4;
    if (!MeshSizeAllowed(m_Vertices.m_Count + corners * 6, int64_t(F) + corners * 3))
        return;
    const int walkLimit = F * 4 + 1;
    auto step = [&](int id) { return adj[PrevEdge(id)]; };
    auto hard = [&](int id) { return (hardNext[size_t(id >> 2)] >> (id & 3)) & 1; };

    // 5. New corner vertices.
    for (int i = 0; i < m_Vertices.m_Count; ++i) {
        const int s = m_Vertices[i].m_Scratch;
        if (s == -1)
            continue;
        const CVector3 P = m_Vertices[i].m_Pos;
        int count = 0;
        for (int c = s;;) {
            ++count;
            c = step(c);
            if (c < 0 || c == s || count > walkLimit)
                break;
        }
        bool haveHard = false;
        int D = -1;
        CVector3 A = {0, 0, 0}, Fn = {0, 0, 0};
        float dA = 0, dF = 0;
        int c = s;
        for (int visited = 0; visited <= count && c >= 0; ++visited, c = step(c)) {
            if (!hard(c))
                continue;
            const CVector3 nH = normal[size_t(c >> 2)];
            const CVector3 Q = m_Vertices[EdgeEndVertex(c)].m_Pos;
            if (haveHard) {
                CVector3 C = SafeNormalize(Cross(P - Q, Fn));
                float dC = Dot(C, P) - a;
                if (std::fabs(Dot(A, C)) >= 0.996f) {
                    C = P - Q;
                    dC = Dot(C, P);
                }
                CMeshVertexA corner = m_Vertices[EdgeVertex(c)];
                corner.m_Scratch = -1;
                const float det = Dot(Fn, Cross(A, C));
                if (std::fabs(det) > 1e-20f) {
                    // The point on all three planes (Cramer's rule).
                    const float d = Dot(A, Cross(Fn, C));
                    const CVector3 x =
                        (Cross(Fn, C) * dA + Cross(C, A) * dF + Cross(A, Fn) * dC) * (1.0f / d);
                    if (std::isfinite(x.x) && std::isfinite(x.y) && std::isfinite(x.z))
                        corner.m_Pos = x;
                } else {
                    corner.m_Pos = P;
                }
                const int index = m_Vertices.m_Count;
                m_Vertices.Push(corner);
                for (int e = D, guard = 0; e >= 0 && e != c && guard <= count; e = step(e), ++guard)
                    slot[size_t(e)] = index;
            }
            haveHard = true;
            D = c;
            A = SafeNormalize(Cross(Q - P, nH));
            dA = Dot(A, P) - a;
            Fn = nH;
            dF = Dot(nH, P);
        }
    }

    // 6.
    for (int j = 0; j < F; ++j) {
        for (int k = 0; k < m_Faces[j].m_Count; ++k)
            m_Faces[j].m_Corners[k] = slot[size_t(j) * 4 + k];
    }

    // 7. Edge strips.
    for (int j = 0; j < F; ++j) {
        const int n = m_Faces[j].m_Count;
        const int mask = hardNext[size_t(j)] | hardPrev[size_t(j)];
        for (int k = 0; k < n; ++k) {
            const int id = j * 4 + k;
            const int m = adj[id];
            const int k1 = k + 1 == n ? 0 : k + 1;
            if (m <= id || !((mask >> k) & 1) || !((mask >> k1) & 1))
                continue;
            const int src[4] = {EdgeEndVertex(m), EdgeVertex(m), m_Faces[j].m_Corners[k1],
                                m_Faces[j].m_Corners[k]};
            const int lo03 = std::min(src[3], src[0]), hi03 = std::max(src[3], src[0]);
            const int lo12 = std::min(src[2], src[1]), hi12 = std::max(src[2], src[1]);
            const int base = m_Vertices.m_Count;
            for (int q = 0; q < 4; ++q) {
                CMeshVertexA v = m_Vertices[src[q]];
                v.m_Normal = q == 0 || q == 3 ? CVector3{2.0f, float(lo03), float(hi03)}
                                              : CVector3{2.0f, float(lo12), float(hi12)};
                m_Vertices.Push(v);
            }
            CMeshFace strip(4);
            strip.m_Cluster = m_Faces[j].m_Cluster;
            strip.m_Selection = 1.0f;
            for (int q = 0; q < 4; ++q)
                strip.m_Corners[q] = base + q;
            m_Faces.Push(strip);
        }
    }

    // 8. Corner fills, made by the lowest-index face around each position.
    CArray<int> around;
    for (int j = 0; j < F; ++j) {
        for (int k = 0; k < m_Faces[j].m_Count; ++k) {
            const int start = j * 4 + k;
            around.Reset();
            bool closed = false;
            int c = start;
            for (int guard = 0; guard <= walkLimit; ++guard) {
                const int v = EdgeVertex(c);
                if (!around.Find(v))
                    around.Push(v);
                c = step(c);
                if (c < 0 || (c >> 2) < j)
                    break;
                if (c == start) {
                    closed = true;
                    break;
                }
            }
            const int L = around.m_Count;
            if (!closed || L < 3)
                continue;
            const int base = m_Vertices.m_Count;
            for (int t = 0; t < L; ++t) {
                CMeshVertexA v = m_Vertices[around[t]];
                v.m_Normal = {3.0f, float(t), float(k)};
                m_Vertices.Push(v);
            }
            const int cluster = m_Faces[j].m_Cluster;
            if (L <= 4) {
                CMeshFace fill(L);
                fill.m_Cluster = cluster;
                fill.m_Selection = 1.0f;
                for (int t = 0; t < L; ++t)
                    fill.m_Corners[t] = base + t;
                m_Faces.Push(fill);
            } else {
                for (int t = 0; t < L - 2; ++t) {
                    CMeshFace tri(3);
                    tri.m_Cluster = cluster;
                    tri.m_Selection = 1.0f;
                    tri.m_Corners[0] = base;
                    tri.m_Corners[1] = base + t + 1;
                    tri.m_Corners[2] = base + t + 2;
                    m_Faces.Push(tri);
                }
            }
        }
    }

    // 9.
    WeldByDistance(eps);
    RemoveDegenerateFaces();
    RecalcNormalsAndTangents();
}
