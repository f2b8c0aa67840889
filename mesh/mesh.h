#pragma once
// The mesh data model: rich vertices, polygons of three or four corners, draw
// clusters, and CMesh, the container every mesh output carries.
//
// Geometry uses row vectors: p' = p × M with a row-major 4×4 float matrix whose
// last row holds the translation; a direction uses the upper-left 3×3 part only.
// Packed colours are 0xAABBGGRR (red in the lowest byte).
#include "mesh/array.h"
#include "util/vector.h"

#include <cstdint>

class CIndexBuffer;
class CRender;
class CVertexBuffer;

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
    void SetZero();
    // Exactly equal position, u, v, colour, normal, tangent, tangent w, uv2 and tag
    // (a NaN equals nothing); selection and scratch are not compared.
    bool Equals(const CMeshVertexA& other) const;
    // Hash of position, normal x and y, u and v (bit patterns; +0 and -0 differ).
    uint32_t Hash() const;
    // this += other × t for position, normal, tangent w, u, v and uv2; the colour
    // gains other's colour scaled by t (channels clamped at 255). The tangent,
    // selection, tag and scratch stay; the normal is not renormalised.
    void AddScaled(const CMeshVertexA& other, float t);
    // Position by m (with translation), normal by n's 3×3 part, tangent by m's 3×3
    // part; both directions normalised (a zero-length one stays zero).
    void Transform(const float* m, const float* n);
};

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

// One draw group, owned by its mesh.
struct CMeshCluster {
    int32_t m_Discard = 0;      // set only while clusters are being rebuilt
    int32_t m_Work[2] = {0, 0}; // reset by the device-buffer builder; read by nothing
    int32_t m_Reserved = 0;
};

class CMesh {
public:
    CMesh() = default;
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
};
