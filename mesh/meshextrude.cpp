// Extrusion: every selected face is detached from its neighbours (its boundary vertices
// copied), moved, scaled about its centre and shifted in texture space, and joined to its
// old place by rings of wall quads. The walls become the selection.
#include "mesh/mesh.h"
#include "mesh/meshbudget.h"
#include "mesh/meshvector.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct Island {
    int firstFace, lastFace;
    int firstEdge, edgeCount;
    int moveHead;
    CVector3 centre;
    CVector3 normal;
};

struct IslandEdge {
    int start, end;
    int newStart, newEnd;
    int cluster;
};

bool UsableFace(const CMeshFace& face, int vertexCount)
{
    if (face.m_Count < 3 || face.m_Count > 4)
        return false;
    for (int k = 0; k < face.m_Count; ++k) {
        if (face.m_Corners[k] < 0 || face.m_Corners[k] >= vertexCount)
            return false;
    }
    return true;
}

} // namespace

bool CMesh::Extrude(int steps, int flags, const CVector3& centrePoint, float localScale,
                    float offsetU, float offsetV, float amount)
{
    const int N = steps < 1 ? 1 : steps;
    const int mode = (flags >> 1) & 3;
    const int V = m_Vertices.m_Count;
    const int F = m_Faces.m_Count;

    // 1. Adjacency and position representatives.
    std::unique_ptr<int[]> adjacent(BuildEdges());
    std::unique_ptr<int[]> rep(BuildPositionMap());
    for (int i = 0; i < V; ++i) {
        if (rep[i] < 0)
            rep[i] = i;
    }

    // 2. Every selected face its own island.
    std::vector<int> faceIsland(size_t(F), -1);
    std::vector<Island> islands;
    for (int f = 0; f < F; ++f) {
        CMeshFace& face = m_Faces[f];
        if (face.m_Selection < 0.5f || !UsableFace(face, V))
            continue;
        // Its weight becomes 0 with every old face's at the end (step 6), not here: a
        // refusal below must leave the mesh as it was.
        faceIsland[size_t(f)] = int(islands.size());
        islands.push_back({f, f, -1, 0, -1, {0, 0, 0}, {0, 0, 0}});
    }

    // 3. Island geometry: centre, normal, boundary edges in chain order.
    std::vector<IslandEdge> edges;
    // Per-vertex work in the mesh's work arrays (kept between calls: no fresh pages).
    int* mark = WorkArray(0, V);
    std::fill(mark, mark + V, -1);
    int* vertexLink = WorkArray(1, V);
    std::vector<std::vector<int>> interior(islands.size());
    for (size_t n = 0; n < islands.size(); ++n) {
        Island& island = islands[n];
        const int index = int(n);
        const CMeshFace& face = m_Faces[island.firstFace];
        CVector3 posSum = {0, 0, 0};
        CVector3 normalSum = {0, 0, 0};
        int count = 0;
        int vertexHead = -1;
        for (int c = 0; c < face.m_Count; ++c) {
            const int vi = face.m_Corners[c];
            if (mark[size_t(vi)] == index)
                continue;
            mark[size_t(vi)] = index;
            posSum += m_Vertices[vi].m_Pos;
            normalSum += m_Vertices[vi].m_Normal;
            ++count;
            vertexLink[size_t(vi)] = vertexHead;
            vertexHead = vi;
        }
        island.centre = posSum * (1.0f / float(count));
        // A zero normal sum gives no direction: such an island does not move along it.
        island.normal = SafeNormalize(normalSum);

        island.firstEdge = int(edges.size());
        const int f = island.firstFace;
        for (int c = 0; c < face.m_Count; ++c) {
            const int other = adjacent[size_t(f) * 4 + c];
            if (other >= 0 && faceIsland[size_t(other / 4)] == index)
                continue;
            edges.push_back({face.m_Corners[c], face.m_Corners[c + 1 == face.m_Count ? 0 : c + 1],
                             -1, -1, face.m_Cluster});
            ++island.edgeCount;
        }
        IslandEdge* e = edges.data() + island.firstEdge;
        for (int s = 1; s < island.edgeCount - 1; ++s) {
            for (int j = s + 1; j < island.edgeCount; ++j) {
                if (rep[e[j].start] == rep[e[s - 1].end]) {
                    std::swap(e[s], e[j]);
                    break;
                }
            }
        }
        for (int s = 0; s < island.edgeCount; ++s) {
            mark[size_t(e[s].start)] = -1;
            mark[size_t(e[s].end)] = -1;
        }
        // Vertices still marked lie inside the island (none on a face whose edges all
        // border other faces): they move as they are.
        island.moveHead = -1;
        for (int vi = vertexHead; vi >= 0; vi = vertexLink[size_t(vi)]) {
            if (mark[size_t(vi)] == index)
                interior[n].push_back(vi);
        }
    }

    // 4. Final counts, within the size budget.
    const int64_t boundary = int64_t(edges.size());
    const int64_t newVertices =
        BudgetAdd(BudgetMul(BudgetMul(2, int64_t(N) + 1), boundary), 2 * boundary);
    const int64_t newFaces = BudgetMul(N, boundary);
    if (!MeshSizeAllowed(BudgetAdd(V, newVertices), BudgetAdd(F, newFaces), this))
        return false;
    m_Vertices.Reserve(int(newVertices));
    m_Faces.Reserve(int(newFaces));
    if (m_Vertices.m_Capacity - V < newVertices || m_Faces.m_Capacity - F < newFaces)
        return false;
    const int capacity = m_Vertices.m_Capacity;
    mark = WorkArray(0, capacity);
    std::fill(mark, mark + capacity, -1);
    int* moveLink = WorkArray(1, capacity);
    int* remap = WorkArray(2, capacity);
    std::fill(remap, remap + capacity, -1);

    // 5. Per island: boundary copies, the move, the walls, the face remap.
    for (size_t n = 0; n < islands.size(); ++n) {
        Island& island = islands[n];
        const int index = int(n);
        IslandEdge* e = edges.data() + island.firstEdge;
        // Interior vertices start the move list, the boundary copies join at its head.
        int moveHead = -1;
        for (int vi : interior[n]) {
            moveLink[size_t(vi)] = moveHead;
            moveHead = vi;
        }
        for (int s = 0; s < island.edgeCount; ++s) {
            for (int side = 0; side < 2; ++side) {
                const int vi = side == 0 ? e[s].start : e[s].end;
                int copy;
                if (mark[size_t(vi)] == index) {
                    copy = m_Vertices[vi].m_Scratch;
                } else {
                    mark[size_t(vi)] = index;
                    CMeshVertexA c = m_Vertices[vi];
                    c.m_Normal = m_Vertices[rep[vi]].m_Normal;
                    c.m_Scratch = -1;
                    copy = m_Vertices.m_Count;
                    m_Vertices.Push(c);
                    m_Vertices[vi].m_Scratch = copy;
                    moveLink[size_t(copy)] = moveHead;
                    moveHead = copy;
                }
                (side == 0 ? e[s].newStart : e[s].newEnd) = copy;
            }
        }

        for (int vi = moveHead; vi >= 0; vi = moveLink[size_t(vi)]) {
            CMeshVertexA& vertex = m_Vertices[vi];
            const CVector3 before = vertex.m_Pos;
            vertex.m_Pos = island.centre + (before - island.centre) * localScale;
            if (mode == 0)
                vertex.m_Pos = vertex.m_Pos + island.normal * amount;
            else if (mode == 1)
                vertex.m_Pos = vertex.m_Pos + vertex.m_Normal * amount;
            else if (mode == 2)
                // A vertex at the centre point has no direction and does not move.
                vertex.m_Pos = vertex.m_Pos + SafeNormalize(before - centrePoint) * amount;
            vertex.m_U += offsetU;
            vertex.m_V += offsetV;
        }

        for (int s = 0; s < island.edgeCount; ++s) {
            m_Vertices[e[s].start].m_Scratch = e[s].newStart;
            m_Vertices[e[s].end].m_Scratch = e[s].newEnd;
            remap[size_t(e[s].start)] = index;
            remap[size_t(e[s].end)] = index;
            const int base = m_Vertices.m_Count;
            const int ends[2][2] = {{e[s].start, e[s].newStart}, {e[s].end, e[s].newEnd}};
            for (int l = 0; l <= N; ++l) {
                const float t = float(l) / float(N);
                for (int m = 0; m < 2; ++m) {
                    const CMeshVertexA& a = m_Vertices[ends[m][0]];
                    const CMeshVertexA& b = m_Vertices[ends[m][1]];
                    CMeshVertexA w;
                    w.m_Pos = Lerp(a.m_Pos, b.m_Pos, t);
                    w.m_U = Lerp(a.m_U, b.m_U, t);
                    w.m_V = Lerp(a.m_V, b.m_V, t);
                    w.m_U2 = Lerp(a.m_U2, b.m_U2, t);
                    w.m_V2 = Lerp(a.m_V2, b.m_V2, t);
                    w.m_Normal = {float(index), float(s), float(2 * l + m)};
                    m_Vertices.Push(w);
                }
            }
            for (int i = 0; i < N; ++i) {
                CMeshFace wall(4);
                wall.m_Cluster = e[s].cluster;
                wall.m_Corners[0] = base + 2 * i + 2;
                wall.m_Corners[1] = base + 2 * i;
                wall.m_Corners[2] = base + 2 * i + 1;
                wall.m_Corners[3] = base + 2 * i + 3;
                m_Faces.Push(wall);
            }
        }

        CMeshFace& face = m_Faces[island.firstFace];
        for (int c = 0; c < face.m_Count; ++c) {
            const int vi = face.m_Corners[c];
            if (remap[size_t(vi)] == index)
                face.m_Corners[c] = m_Vertices[vi].m_Scratch;
        }
    }

    // 6. The walls are the new selection.
    for (int i = 0; i < m_Vertices.m_Count; ++i)
        m_Vertices[i].m_Selection = 0.0f;
    for (int f = 0; f < m_Faces.m_Count; ++f)
        m_Faces[f].m_Selection = f < F ? 0.0f : 1.0f;

    // 7.
    RecalcNormalsAndTangents();
    return true;
}
