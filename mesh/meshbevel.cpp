// Bevelling: every face shrinks inside its own plane by a distance from each of its hard
// edges (those across which the vertex normals differ), a quad strip fills each hard
// edge and a polygon closes each corner where three or more shrunk corners meet.
#include "mesh/mesh.h"
#include "mesh/meshbudget.h"
#include "mesh/meshvector.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A chain of corners around one position (see step 5).
struct Chain {
    int first;  // a path's first corner; any corner of a ring
    int length; // corners in the chain
    bool ring;  // closed: the last corner steps back to the first
};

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
    if (!MeshSizeAllowed(m_Vertices.m_Count + corners * 6, int64_t(F) + corners * 3, this))
        return;
    auto step = [&](int id) { return adj[PrevEdge(id)]; };
    auto hard = [&](int id) { return (hardNext[size_t(id >> 2)] >> (id & 3)) & 1; };

    // The corners around one position, stepping across each corner's previous edge, form a
    // chain. A step is one-to-one (edges pair off), so every chain is a closed ring or an
    // open path that starts after a border and ends before one. Knowing the chains, the
    // walks below visit each corner a bounded number of times, however many faces meet at
    // one position (the apex of a cone).
    const int slots = F * 4;
    std::vector<int> pred(size_t(slots), -1);
    for (int j = 0; j < F; ++j) {
        for (int k = 0; k < m_Faces[j].m_Count; ++k) {
            const int next = step(j * 4 + k);
            if (next >= 0)
                pred[size_t(next)] = j * 4 + k;
        }
    }
    std::vector<int> chainOf(size_t(slots), -1);
    std::vector<int> place(size_t(slots), 0); // index along the chain from its first corner
    std::vector<Chain> chains;
    auto label = [&](int first, bool ring) {
        const int id = int(chains.size());
        int length = 0;
        for (int c = first; c >= 0 && chainOf[size_t(c)] < 0; c = step(c)) {
            chainOf[size_t(c)] = id;
            place[size_t(c)] = length++;
        }
        chains.push_back({first, length, ring});
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Paths from the corners that nothing steps to, then the rings that are left.
        for (int j = 0; j < F; ++j) {
            for (int k = 0; k < m_Faces[j].m_Count; ++k) {
                const int id = j * 4 + k;
                if (chainOf[size_t(id)] < 0 && (pass == 1 || pred[size_t(id)] < 0))
                    label(id, pass == 1);
            }
        }
    }

    // Room for what steps 5 to 8 add, reserved at once rather than grown by doubling
    // (each growth copies every vertex): about one corner vertex per hard corner, four
    // vertices and a face per edge strip, a vertex per corner of a ring and its fill.
    int64_t moreVertices = 0;
    int64_t moreFaces = 0;
    for (int j = 0; j < F; ++j) {
        const int n = m_Faces[j].m_Count;
        const int mask = hardNext[size_t(j)] | hardPrev[size_t(j)];
        for (int k = 0; k < n; ++k) {
            const int id = j * 4 + k;
            const int k1 = k + 1 == n ? 0 : k + 1;
            moreVertices += hard(id);
            if (adj[id] > id && ((mask >> k) & 1) && ((mask >> k1) & 1)) {
                moreVertices += 4;
                ++moreFaces;
            }
        }
    }
    for (const Chain& chain : chains) {
        if (chain.ring && chain.length >= 3) {
            moreVertices += chain.length;
            moreFaces += chain.length - 2;
        }
    }
    m_Vertices.Reserve(int(std::min(moreVertices, corners * 6)));
    m_Faces.Reserve(int(std::min(moreFaces, corners * 3)));

    // 5. New corner vertices. Every vertex with a hard corner starts a walk there, in
    // vertex order; a corner keeps the vertex of the last walk that reaches it. A walk
    // would only add vertices that no corner keeps (and that the final weld drops) where a
    // later walk reaches the same corners, so each walk covers only the sectors no later
    // walk reaches: on a ring the walk of the last start alone, on a path each walk up to
    // the next start of a later one.
    const int V0 = m_Vertices.m_Count;
    std::vector<int> startAt(size_t(slots), -1);
    for (int i = 0; i < V0; ++i) {
        if (m_Vertices[i].m_Scratch != -1)
            startAt[size_t(m_Vertices[i].m_Scratch)] = i;
    }
    std::vector<char> overtaken(size_t(slots), 0);
    for (const Chain& chain : chains) {
        int last = -1;
        for (int c = chain.first, n = 0; n < chain.length; c = step(c), ++n) {
            const int start = startAt[size_t(c)];
            if (start >= 0 && !chain.ring)
                overtaken[size_t(c)] = last > start;
            last = std::max(last, start);
        }
        for (int c = chain.first, n = 0; chain.ring && n < chain.length; c = step(c), ++n)
            overtaken[size_t(c)] = startAt[size_t(c)] >= 0 && startAt[size_t(c)] < last;
    }
    for (int i = 0; i < V0; ++i) {
        const int s = m_Vertices[i].m_Scratch;
        if (s == -1 || overtaken[size_t(s)])
            continue;
        const CVector3 P = m_Vertices[i].m_Pos;
        // Corners from s to the walk's end: around the ring, or to the path's border.
        const Chain& chain = chains[size_t(chainOf[size_t(s)])];
        const int count = chain.ring ? chain.length : chain.length - place[size_t(s)];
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
                // A later walk starts here and decides every corner from here on.
                if (startAt[size_t(c)] > i)
                    break;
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

    // 8. Corner fills, made by the lowest-index face around each position: only a closed
    // ring of corners gets one, from the corners of its lowest face.
    std::vector<int> lowestFace(chains.size(), -1);
    for (size_t r = 0; r < chains.size(); ++r) {
        int lowest = F;
        for (int c = chains[r].first, n = 0; chains[r].ring && n < chains[r].length;
             c = step(c), ++n)
            lowest = std::min(lowest, c >> 2);
        lowestFace[r] = lowest;
    }
    std::vector<int> seen(size_t(m_Vertices.m_Count), -1); // the last fill that took a vertex
    CArray<int> around;
    for (int j = 0; j < F; ++j) {
        for (int k = 0; k < m_Faces[j].m_Count; ++k) {
            const int start = j * 4 + k;
            const int r = chainOf[size_t(start)];
            if (!chains[size_t(r)].ring || lowestFace[size_t(r)] != j)
                continue;
            around.Reset();
            for (int c = start, n = 0; n < chains[size_t(r)].length; c = step(c), ++n) {
                const int v = EdgeVertex(c);
                if (seen[size_t(v)] != start) {
                    seen[size_t(v)] = start;
                    around.Push(v);
                }
            }
            const int L = around.m_Count;
            if (L < 3)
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
