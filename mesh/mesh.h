#pragma once
// The mesh data model: rich vertices, polygons of three or four corners, draw
// clusters, and CMesh, the container every mesh output carries.
//
// Geometry uses row vectors: p' = p × M with a row-major 4×4 float matrix whose
// last row holds the translation; a direction uses the upper-left 3×3 part only.
// Packed colours are 0xAABBGGRR (red in the lowest byte).
#include "mesh/array.h"
#include "util/box.h"
#include "util/colour.h"
#include "util/safeint.h"
#include "util/vector.h"

#include <cstdint>
#include <cstring>
#include <memory>

class CIndexBuffer;
class CRender;
class CVertexBuffer;
struct CSubdivideWork;

// One vertex; a plain record copied by value.
struct CMeshVertexA {
    CVector3 m_Pos{0, 0, 0};
    CVector3 m_Normal{0, 0, 1};
    CVector3 m_Tangent{0, 1, 0};
    float m_TangentW = 1.0f; // set to 1 whenever tangents are recomputed; not sent to the GPU
    float m_U = 0.0f;
    float m_V = 0.0f;
    float m_U2 = 0.0f; // second coordinate pair: copied, compared, interpolated; not sent
    float m_V2 = 0.0f;
    uint32_t m_Color = 0xFFFFFFFFu;
    int16_t m_Tag = -1;       // copied and compared; never given another value
    float m_Selection = 0.0f; // selected when >= 0.5
    int32_t m_Scratch = 0;    // working field of the welding operations

    CMeshVertexA() = default;
    CMeshVertexA(const CVector3& position, float u, float v) : m_Pos(position), m_U(u), m_V(v) {}

    // Every field 0 (colour too), tag -1: the start of a weighted sum of AddScaled.
    // Inline, as AddScaled.
    void SetZero();
    // Exactly equal position, u, v, colour, normal, tangent, tangent w, uv2 and tag
    // (a NaN equals nothing); selection and scratch are not compared. Inline, as the
    // welds compare and hash every vertex.
    bool Equals(const CMeshVertexA& other) const;
    // Hash of position, normal x and y, u and v (bit patterns; +0 and -0 differ).
    uint32_t Hash() const;
    // this += other × t for position, normal, tangent w, u, v and uv2; the colour
    // gains other's colour scaled by t (channels clamped at 255). The tangent,
    // selection, tag and scratch stay; the normal is not renormalised.
    // Inline: the refinements blend every new vertex from several.
    void AddScaled(const CMeshVertexA& other, float t);
    // Position by m (with translation), normal by n's 3×3 part, tangent by m's 3×3
    // part; both directions normalised (a zero-length one stays zero).
    void Transform(const float* m, const float* n);
};

namespace meshdetail {
inline uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

constexpr uint32_t kHashM = 0x5bd1e995u;

inline uint32_t HashMix(uint32_t k)
{
    const uint32_t km = k * kHashM;
    return (km ^ (km >> 24)) * kHashM;
}
} // namespace meshdetail

inline bool CMeshVertexA::Equals(const CMeshVertexA& o) const
{
    return m_Pos == o.m_Pos && m_U == o.m_U && m_V == o.m_V && m_Color == o.m_Color &&
           m_Normal == o.m_Normal && m_Tangent == o.m_Tangent && m_TangentW == o.m_TangentW &&
           m_U2 == o.m_U2 && m_V2 == o.m_V2 && m_Tag == o.m_Tag;
}

inline uint32_t CMeshVertexA::Hash() const
{
    using meshdetail::FloatBits;
    using meshdetail::HashMix;
    using meshdetail::kHashM;
    uint32_t h = (HashMix(FloatBits(m_Pos.x)) ^ 0x286a90b9u) * kHashM;
    h = (HashMix(FloatBits(m_Pos.y)) ^ h) * kHashM;
    h = (HashMix(FloatBits(m_Pos.z)) ^ h) * kHashM;
    h = (HashMix(FloatBits(m_Normal.x)) ^ h) * kHashM;
    h = HashMix(FloatBits(m_Normal.y)) ^ h;
    return h ^ FloatBits(m_U) ^ FloatBits(m_V);
}

inline void CMeshVertexA::SetZero()
{
    m_Pos = {0, 0, 0};
    m_Normal = {0, 0, 0};
    m_Tangent = {0, 0, 0};
    m_TangentW = 0.0f;
    m_U = m_V = m_U2 = m_V2 = 0.0f;
    m_Color = 0;
    m_Tag = -1;
    m_Selection = 0.0f;
    m_Scratch = 0;
}

inline void CMeshVertexA::AddScaled(const CMeshVertexA& o, float t)
{
    m_Pos = m_Pos + o.m_Pos * t;
    m_Normal = m_Normal + o.m_Normal * t;
    m_TangentW += o.m_TangentW * t;
    m_U += o.m_U * t;
    m_V += o.m_V * t;
    m_U2 += o.m_U2 * t;
    m_V2 += o.m_V2 * t;

    // 16.16 fixed-point scale of every channel of the other colour.
    const uint32_t c = uint32_t(SafeFloatToInt(double(t * 65536.0f)));
    const uint32_t a = (o.m_Color >> 24) & 0xFF;
    const uint32_t b = (o.m_Color >> 16) & 0xFF;
    const uint32_t g = (o.m_Color >> 8) & 0xFF;
    const uint32_t r = o.m_Color & 0xFF;
    const uint32_t scaled = (((a * c) & 0xffff0000u) << 8) + ((b * c) & 0xffff0000u) +
                            (((g * c) >> 8) & 0xffff00u) + ((r * c) >> 16);
    m_Color = ColorAdd(m_Color, scaled);
}

// One polygon: a triangle or a quad (corner count 0 marks an emptied face).
struct CMeshFace {
    int32_t m_Cluster = 0;
    int32_t m_Count = 0;
    float m_Selection = 0.0f; // selected when >= 0.5
    int32_t m_Corners[4] = {0, 0, 0, 0};

    CMeshFace() = default;
    explicit CMeshFace(int count) : m_Count(count) {}

    // Reverses the winding: a triangle swaps corners 0 and 2, a quad 0/3 and 1/2.
    void Flip();
};

// Whether an element of this selection weight takes part under a "Selection" mode:
// 0 None never, 2 Selected at weight >= 0.5, 3 Unselected below 0.5, 1 All and any
// other value always.
bool MeshSelectionTest(int mode, float weight);

// Edge records of the adjacency table: an edge id is face × 4 + corner.
struct CMeshTempEdge {
    int32_t m_Edge;
    int32_t m_Low;  // lower representative vertex index
    int32_t m_High; // higher representative vertex index
};

// Bucket of a grid cell for welding by distance (wrapping 32-bit arithmetic).
uint32_t CellHash(int x, int y, int z);

// One draw group, owned by its mesh.
struct CMeshCluster {
    int32_t m_Discard = 0;      // set only while clusters are being rebuilt
    int32_t m_Work[2] = {0, 0}; // reset by the device-buffer builder; read by nothing
    int32_t m_Reserved = 0;
};

class CMesh {
public:
    CMesh();
    // Deletes every cluster; the buffer slots are not touched.
    ~CMesh();
    CMesh(const CMesh&) = delete;
    CMesh& operator=(const CMesh&) = delete;

    // Deletes every cluster and empties the vertex and face arrays, keeping their storage.
    void Clear();
    // Appends as many new empty clusters as other has.
    void CopyClusters(const CMesh& other);
    // Copies other's vertices and faces (unless other is this mesh), then its
    // cluster count (CopyClusters). Callers clear this mesh first.
    void Copy(const CMesh& other);
    // No cluster, no vertex and no face.
    bool IsEmpty() const;
    void AddCluster();
    int GetClusterCount() const { return m_Clusters.m_Count; }

    // --- vertex sharing and welding (meshweld.cpp) -----------------------------------
    // Maps give one entry per vertex: -1 for the first vertex (in index order) of its
    // group, else the index of that first vertex. The caller frees them (delete[]).
    // Groups vertices whose positions are exactly equal.
    int* BuildPositionMap();
    // Groups vertices whose positions and normals are both exactly equal.
    int* BuildPositionNormalMap();
    // Merges vertices equal in every attribute (CMeshVertexA::Equals) and drops
    // vertices no face uses; the first vertex of each group survives.
    void Weld();
    // Snaps each vertex onto an earlier one closer than distance, then Weld. A negative
    // distance snaps within its absolute value; 0 (or NaN) snaps nothing and is Weld
    // alone.
    void WeldByDistance(float distance);
    // For each edge id (4 per face) the edge of another face between the same two
    // position groups, or -1. Caller frees it (delete[]).
    int* BuildEdges();
    // Two corners at exactly equal positions.
    bool IsFaceDegenerate(int face) const;
    // Drops degenerate faces, keeping the order of the rest.
    void RemoveDegenerateFaces();
    // Drops faces of corner count 0; the last face moves into each hole.
    void RemoveEmptyFaces();
    // Sum over faces of (corner count - 2).
    int GetTriangleCount() const;

    int NextEdge(int id) const
    {
        const int face = id >> 2;
        const int count = m_Faces[face].m_Count;
        return ((id & 3) + 1) % count + face * 4;
    }
    int PrevEdge(int id) const
    {
        const int face = id >> 2;
        const int count = m_Faces[face].m_Count;
        return ((id & 3) + count - 1) % count + face * 4;
    }
    int EdgeVertex(int id) const { return m_Faces[id >> 2].m_Corners[id & 3]; }
    int EdgeEndVertex(int id) const { return EdgeVertex(NextEdge(id)); }
    CMeshFace& EdgeFace(int id) { return m_Faces[id >> 2]; }
    CMeshVertexA& EdgeVertexRecord(int id) { return m_Vertices[EdgeVertex(id)]; }

    // --- normals, tangents, transforms (meshnormals.cpp) -----------------------------
    // Vertex normals: each face's unit corner-order normal added once per corner to the
    // group of the map (null: every vertex its own group); zero sums give zero normals.
    void CalcNormals(const int* map);
    // Vertex tangents along increasing u from the face edges; tangent w becomes 1. Each
    // edge adds to the two vertices it joins; a vertex the map groups under another takes
    // that representative's tangent. Zero-length edges add nothing.
    void CalcTangents(const int* map);
    // The two above with a position-normal map built and freed around them.
    void RecalcNormals();
    void RecalcTangents();
    void RecalcNormalsAndTangents();
    // Newell's normal of the face, unit length (zero for a zero-area face).
    CVector3 FaceNormal(int face) const;
    // Positions by m; normals by the inverse transpose (renormalised); tangents by the
    // 3×3 part (renormalised); a mirroring matrix reverses every face and its normals.
    void Transform(const float* m);
    // (u, v) := (u·m00 + v·m10 + m30, u·m01 + v·m11 + m31).
    void TransformUV(const float* m);
    // Appends src (vertices, faces, clusters). With m: positions by m, normals and
    // tangents by n's 3×3 part (not renormalised); m and n go together. A scale whose
    // product is negative reverses the appended faces. Ends with RebuildClusters.
    // Refused (nothing appended) when the counts would pass the int range.
    void AppendMesh(const CMesh& src, const float* m = nullptr, const float* n = nullptr,
                    const CVector3* scale = nullptr);
    // Keeps one cluster (none without faces) and points every face at it.
    void RebuildClusters();
    // Smooth normals (smoothing >= 0.99999, welded) or normals blended from the flat
    // face normals (0) towards the smooth ones, with every face corner unshared.
    void Facette(float smoothing);
    // Mirrors the vertices that pass the selection test in the chosen axes; an odd
    // number of axes also mirrors their normals and reverses the selected faces.
    void Mirror(bool x, bool y, bool z, int selection, bool recalcNormals, bool recalcTangents);
    // Bounds of the vertex positions (the empty box for no vertex).
    CBox GetBoundingBox() const;

    // --- topology (meshsubdivide.cpp, meshextrude.cpp, meshbevel.cpp) ---------------
    // Refines the selected faces once (each into one quad per corner) and moves the old
    // vertices towards their smoothed place by smoothness (0 none, 1 full; other values
    // extrapolate). Always welds and smooths the normals first. False when nothing was
    // refined: no face selected, or the result would pass the size budget (one log line).
    bool Subdivide(float smoothness);
    // Pushes every selected face out as its own island, joined to its old place by steps
    // rings of wall quads (at least one). flags bits 1-2: 0 along the island normal, 1
    // along each vertex normal, 2 away from centre, 3 no move. The walls end selected.
    // False (mesh unchanged) when the result would pass the size budget.
    bool Extrude(int steps, int flags, const CVector3& centre, float localScale, float offsetU,
                 float offsetV, float amount);

    // Chamfers the hard edges (vertex normals differ across them) by amount: faces shrink
    // inside their planes, strips fill the edges and polygons the corners; the new faces
    // end selected. Amount 0 only selects the vertices on hard edges.
    void Bevel(float amount);

    // --- generators (meshgenerators.cpp) ---------------------------------------------
    // Each appends one cluster and writes its vertices and faces from vertex 0: call on
    // an empty mesh. Counts below the shape's limits, or past the size budget (one log
    // line), build nothing.
    void CreatePlane(int w, int h);
    void CreateCube(int a, int b, int c);
    void CreateSphere(int around, int bands);
    void CreateTorus(float arc, int around, int tube, float phase, float p, float q, float radius,
                     float thickness, int clumps, float clumpOffset, float clumpScale, bool knot,
                     float scaleU, float scaleV);
    void CreateDisc(float inner, float outer, int segments, float phase, bool doubleSided,
                    float scaleU, float scaleV);
    void CreateCylinder(int segments, int slices, int rings, float scaleTop, float scaleBottom,
                        int flags);

    // Builds into the two buffer slots one static VBF_PNTBTC vertex buffer of the
    // vertices the faces use and one index buffer of the faces as triangles (corner
    // order reversed), per cluster with faces. A buffer already in a slot is reused
    // when it holds exactly the count needed, otherwise released and replaced. A mesh
    // without faces loses its index buffer. Faces whose corners or cluster lie outside
    // the mesh are left out.
    void CreateDeviceBuffers(CRender* render);

    // In/out slots of the device-buffer builder; not owned.
    CVertexBuffer* m_pVertexBuffer = nullptr;
    CIndexBuffer* m_pIndexBuffer = nullptr;
    CArray<CMeshVertexA> m_Vertices;
    CArray<CMeshFace> m_Faces;
    CArray<CMeshCluster*> m_Clusters; // the clusters are owned

    // Working storage of the welds, the maps the recomputations build and the buffer
    // builder: kept between calls so that rebuilding a mesh of the same size allocates
    // nothing. Contents are meaningless between operations; never copied.
    CArray<int> m_Work[5];
    // Work array slot (0..4) with count entries, left as they are.
    int* WorkArray(int slot, int count) { return m_Work[slot].SetCount(count > 0 ? count : 1); }
    // The tables of Subdivide, made on its first call and kept (never copied) likewise.
    std::unique_ptr<CSubdivideWork> m_pSubdivideWork;

private:
    // A position-normal map in work slot 2 (valid until the next use of the slot).
    int* BuildPositionNormalMapInWork();
    // The position (and normal) map written into out (one entry per vertex); the bucket
    // heads live in work slot 3.
    void BuildMapInto(int* out, bool withNormal);
};
