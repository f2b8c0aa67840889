// One step of face subdivision: every selected face becomes one quad per corner around a
// new face point, with new edge points between; the old vertices move towards their
// smoothed place by the smoothness (0: plain refinement, 1: full smoothing). Unselected
// faces beside split edges are fanned into triangles so that no crack opens.
#include "mesh/mesh.h"
#include "mesh/meshbudget.h"
#include "mesh/meshvector.h"
#include "mesh/subdividework.h"
#include "util/maths.h"

#include <algorithm>
#include <climits>

namespace {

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

// SetZero, then AddScaled of the two vertices by one half each. Made in a local and
// stored once: written in place, every step would be stored and read back, as the
// destination may be one of the sources for all the compiler knows.
void EdgePoint(CMeshVertexA& out, const CMeshVertexA& a, const CMeshVertexA& b)
{
    CMeshVertexA v;
    v.SetZero();
    v.AddScaled(a, 0.5f);
    v.AddScaled(b, 0.5f);
    v.m_Selection = 0.0f;
    v.m_Scratch = 0;
    out = v;
}

// A new face of count corners written in place (unused corners 0).
void SetFace(CMeshFace& out, const CMeshFace& from, int count, int c0, int c1, int c2, int c3)
{
    out.m_Cluster = from.m_Cluster;
    out.m_Count = count;
    out.m_Selection = from.m_Selection;
    out.m_Corners[0] = c0;
    out.m_Corners[1] = c1;
    out.m_Corners[2] = c2;
    out.m_Corners[3] = c3;
}

CVector3 Divide(const CVector3& a, float d)
{
    return {a.x / d, a.y / d, a.z / d};
}

CVector3 Smoothed(const CVector3& m, const CVector3& fp, float s)
{
    return m + ((m + fp) * 0.5f - m) * s;
}

} // namespace

bool CMesh::Subdivide(float s)
{
    // 1. Welded, with smooth normals and tangents.
    Facette(1.0f);
    const int V = m_Vertices.m_Count;
    const int F = m_Faces.m_Count;
    if (F == 0 || int64_t(F) * 4 > INT_MAX)
        return false;

    if (!m_pSubdivideWork)
        m_pSubdivideWork = std::make_unique<CSubdivideWork>();
    CSubdivideWork& work = *m_pSubdivideWork;

    // 2. Position representatives.
    int* rep = work.m_Rep.SetCount(std::max(V, 1));
    if (work.m_Rep.m_Count < V)
        return false;
    BuildMapInto(rep, false);
    for (int i = 0; i < V; ++i) {
        if (rep[i] < 0)
            rep[i] = i;
    }

    // 3. Edge records in order of first encounter.
    CArray<EdgeInfo>& edges = work.m_Edges;
    edges.Reset();
    if (edges.m_Capacity < 4 * F)
        edges.SetCapacity(4 * F);
    CArray<CSubdivideEdgeKey>& keys = work.m_Keys;
    keys.Reset();
    // About one bucket per pair of representatives, keyed by a mix of both: the lookup
    // stays constant-time on large meshes. Each pair keeps its records with a free side
    // A and those with a free side B on two stacks, newest on top, so that a lookup takes
    // the most recently created matching record at once however many faces share the
    // pair (stacked copies of one mesh do).
    const int bucketCount = 1 << std::min(Log2Ceil(2 * F), 30);
    int* buckets = work.m_KeyBuckets.SetCount(bucketCount);
    int* faceEdges = work.m_FaceEdges.SetCount(4 * F);
    if (edges.m_Capacity < 4 * F || work.m_KeyBuckets.m_Count < bucketCount ||
        work.m_FaceEdges.m_Count < 4 * F)
        return false;
    std::fill(buckets, buckets + bucketCount, -1);
    auto find = [&](int r0, int r1, bool sideA) {
        const uint32_t mixed = (uint32_t(r0) * 0x9E3779B1u) ^ (uint32_t(r1) * 0x85EBCA77u);
        const uint32_t bucket = (mixed ^ (mixed >> 15)) & uint32_t(bucketCount - 1);
        int k = buckets[bucket];
        while (k >= 0 && !(keys[k].rep0 == r0 && keys[k].rep1 == r1))
            k = keys[k].next;
        if (k < 0) {
            k = keys.m_Count;
            keys.Push({r0, r1, -1, -1, buckets[bucket]});
            buckets[bucket] = k;
        }
        CSubdivideEdgeKey& key = keys[k];
        int& free = sideA ? key.freeA : key.freeB;
        if (free >= 0) {
            const int e = free;
            free = edges[e].next;
            edges[e].next = -1;
            return e;
        }
        // A new record: its other side is the free one.
        int& other = sideA ? key.freeB : key.freeA;
        EdgeInfo rec = {-1, -1, -1, -1, -1, -1, r0, r1, -1, -1, 1, other};
        other = edges.m_Count;
        edges.m_pItems[edges.m_Count] = rec; // room for 4 per face checked above
        return edges.m_Count++;
    };
    for (int j = 0; j < F; ++j) {
        const CMeshFace& face = m_Faces[j];
        if (!UsableFace(face, V))
            continue;
        const int n = face.m_Count;
        for (int g = 0; g < n; ++g) {
            const int a = face.m_Corners[g];
            const int b = face.m_Corners[g + 1 == n ? 0 : g + 1];
            const int pa = rep[a];
            const int pb = rep[b];
            int e;
            if (pa < pb) {
                e = find(pa, pb, true);
                EdgeInfo& rec = edges[e];
                rec.faceA = j;
                rec.vertexA0 = a;
                rec.vertexA1 = b;
            } else {
                e = find(pb, pa, false);
                EdgeInfo& rec = edges[e];
                rec.faceB = j;
                rec.vertexB0 = b;
                rec.vertexB1 = a;
                rec.newA = rec.newB = -1;
                rec.smooth = 1;
            }
            faceEdges[j * 4 + g] = e;
        }
    }

    // 4. Selection marks: vertices of unselected faces stay, their edges are not smoothed.
    CMeshVertexA* v = m_Vertices.m_pItems;
    for (int i = 0; i < V; ++i)
        v[i].m_Scratch = 1;
    int selectedFaces = 0;
    int64_t newVertices = 0; // one per side of each split edge, then the face points
    for (int j = 0; j < F; ++j) {
        const CMeshFace& face = m_Faces[j];
        if (!UsableFace(face, V))
            continue;
        const bool selected = face.m_Selection >= 0.5f;
        selectedFaces += selected;
        for (int g = 0; g < face.m_Count; ++g) {
            EdgeInfo& rec = edges[faceEdges[j * 4 + g]];
            if (!selected) {
                v[rep[face.m_Corners[g]]].m_Scratch = 0;
                rec.smooth = 0;
            } else if (rec.newA == -1) {
                rec.newA = rec.newB = 0;
                newVertices += (rec.faceA >= 0) + (rec.faceB >= 0);
            }
        }
    }
    if (selectedFaces == 0)
        return false;

    // The final counts, reserved once (and refused past the size budget).
    newVertices += selectedFaces;
    int64_t newFaces = 0;
    for (int j = 0; j < F; ++j) {
        const CMeshFace& face = m_Faces[j];
        if (!UsableFace(face, V))
            continue;
        if (face.m_Selection >= 0.5f) {
            newFaces += face.m_Count;
            continue;
        }
        int split = 0;
        for (int g = 0; g < face.m_Count; ++g)
            split += edges[faceEdges[j * 4 + g]].newA >= 0;
        if (split > 0)
            newFaces += face.m_Count + split - 2;
    }
    if (!MeshSizeAllowed(V + newVertices, F + newFaces, this))
        return false;
    m_Vertices.Reserve(int(newVertices));
    m_Faces.Reserve(int(newFaces));
    if (m_Vertices.m_Capacity < V + newVertices || m_Faces.m_Capacity < F + newFaces)
        return false;
    v = m_Vertices.m_pItems;
    // Room for every new vertex and face is reserved above: each is written in its slot.
    auto newVertex = [&]() -> CMeshVertexA& { return m_Vertices.m_pItems[m_Vertices.m_Count++]; };
    auto newFace = [&]() -> CMeshFace& { return m_Faces.m_pItems[m_Faces.m_Count++]; };

    // 5. Centroids and face points. Each centroid is also added to the sums of its
    // corners' representatives (the faces part of step 7).
    CVector3* centroid = work.m_Centroid.SetCount(F);
    int* facePoint = work.m_FacePoint.SetCount(F);
    CSubdivideAccumulator* acc = work.m_Acc.SetCount(std::max(V, 1));
    if (work.m_Centroid.m_Count < F || work.m_FacePoint.m_Count < F || work.m_Acc.m_Count < V)
        return false;
    std::fill(centroid, centroid + F, CVector3{0, 0, 0});
    std::fill(facePoint, facePoint + F, -1);
    std::fill(acc, acc + V, CSubdivideAccumulator{{0, 0, 0}, {0, 0, 0}, 0, 0, 1});
    for (int j = 0; j < F; ++j) {
        const CMeshFace& face = m_Faces[j];
        if (!UsableFace(face, V))
            continue;
        const int n = face.m_Count;
        CVector3 sum = {0, 0, 0};
        for (int g = 0; g < n; ++g)
            sum += v[face.m_Corners[g]].m_Pos;
        const CVector3 c = sum * (1.0f / float(n));
        centroid[j] = c;
        for (int g = 0; g < n; ++g) {
            CSubdivideAccumulator& a = acc[rep[face.m_Corners[g]]];
            a.faceSum += c;
            ++a.faces;
        }
    }
    for (int j = 0; j < F; ++j) {
        const CMeshFace& face = m_Faces[j];
        if (!UsableFace(face, V) || face.m_Selection < 0.5f)
            continue;
        const float w = 1.0f / float(face.m_Count);
        facePoint[j] = m_Vertices.m_Count;
        CMeshVertexA point;
        point.SetZero();
        for (int g = 0; g < face.m_Count; ++g)
            point.AddScaled(v[face.m_Corners[g]], w);
        point.m_Selection = 0.0f;
        point.m_Scratch = 0;
        newVertex() = point;
    }

    // 6. Edge points in record order. Each split edge's point is also added to the sums
    // of its two representatives (the edges part of step 7).
    for (int e = 0; e < edges.m_Count; ++e) {
        EdgeInfo& rec = edges[e];
        if (rec.faceA < 0 || rec.faceB < 0)
            rec.smooth = 0;
        if (rec.newA != 0)
            continue;
        CVector3 fp = {0, 0, 0};
        if (rec.faceA >= 0 && rec.faceB >= 0)
            fp = (centroid[rec.faceA] + centroid[rec.faceB]) * 0.5f;
        else
            fp = centroid[rec.faceA >= 0 ? rec.faceA : rec.faceB];
        rec.newA = rec.newB = m_Vertices.m_Count;
        CVector3 q;
        if (rec.vertexA0 == rec.vertexB0 && rec.vertexA1 == rec.vertexB1) {
            CMeshVertexA& point = newVertex();
            EdgePoint(point, v[rec.vertexA0], v[rec.vertexA1]);
            if (rec.smooth == 1)
                point.m_Pos = Smoothed(point.m_Pos, fp, s);
            q = point.m_Pos;
        } else {
            q = Midpoint(v[rec.rep0].m_Pos, v[rec.rep1].m_Pos);
            if (rec.smooth == 1)
                q = Smoothed(q, fp, s);
            if (rec.faceA >= 0) {
                CMeshVertexA& point = newVertex();
                EdgePoint(point, v[rec.vertexA0], v[rec.vertexA1]);
                point.m_Pos = q;
            }
            if (rec.faceB >= 0) {
                rec.newB = m_Vertices.m_Count;
                CMeshVertexA& point = newVertex();
                EdgePoint(point, v[rec.vertexB0], v[rec.vertexB1]);
                point.m_Pos = q;
            }
        }
        for (int r : {rec.rep0, rec.rep1}) {
            CSubdivideAccumulator& a = acc[r];
            a.edgeSum += q;
            ++a.edges;
            a.smooth &= rec.smooth;
        }
    }

    // 7. Vertex points.
    for (int i = 0; i < V; ++i) {
        const CSubdivideAccumulator& a = acc[i];
        // A vertex without split edges has nothing to move towards.
        if (v[i].m_Scratch != 1 || a.faces <= 0 || a.edges <= 0)
            continue;
        const float n = float(a.faces);
        const CVector3 P = v[i].m_Pos;
        const CVector3 Fc = Divide(a.faceSum, n);
        const CVector3 E = Divide(a.edgeSum, float(a.edges));
        if (a.smooth == 0)
            v[i].m_Pos = P + (E - P) * s;
        else
            v[i].m_Pos = P + (Divide(Fc + P * (n - 3.0f) + E * 2.0f, n) - P) * s;
    }

    // 8. Edge points of unsmoothed edges sit between the moved endpoints.
    for (int e = 0; e < edges.m_Count; ++e) {
        const EdgeInfo& rec = edges[e];
        if (rec.smooth != 0)
            continue;
        const CVector3 mid = Midpoint(v[rec.rep0].m_Pos, v[rec.rep1].m_Pos);
        if (rec.newA >= 0)
            v[rec.newA].m_Pos = mid;
        if (rec.newB >= 0)
            v[rec.newB].m_Pos = mid;
    }

    // 9. New faces.
    auto edgePoint = [&](int j, int k) {
        const EdgeInfo& rec = edges[faceEdges[j * 4 + k]];
        return rec.faceA == j ? rec.newA : rec.newB;
    };
    for (int j = 0; j < F; ++j) {
        CMeshFace face = m_Faces[j];
        if (!UsableFace(face, V))
            continue;
        const int n = face.m_Count;
        if (face.m_Selection >= 0.5f) {
            for (int c = 0; c < n; ++c) {
                const int c1 = c + 1 == n ? 0 : c + 1;
                SetFace(newFace(), face, 4, facePoint[j], edgePoint(j, c), face.m_Corners[c1],
                        edgePoint(j, c1));
            }
            m_Faces[j].m_Count = 0;
            continue;
        }
        int list[8];
        int length = 0;
        int h = -1;
        for (int k = 0; k < n; ++k) {
            list[length++] = face.m_Corners[k];
            if (edges[faceEdges[j * 4 + k]].newA >= 0) {
                h = length;
                list[length++] = edgePoint(j, k);
            }
        }
        if (h < 0)
            continue;
        for (int t = 0; t < length - 2; ++t) {
            SetFace(newFace(), face, 3, list[h], list[(h + 1 + t) % length],
                    list[(h + 2 + t) % length], 0);
        }
        m_Faces[j].m_Count = 0;
    }
    RemoveEmptyFaces();

    // 10. Vertices at one position moved together.
    for (int i = 0; i < V; ++i)
        v[i].m_Pos = v[rep[i]].m_Pos;
    return true;
}
