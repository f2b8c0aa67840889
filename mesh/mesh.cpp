/*
 * Holds the vertex transform, the face winding flip and CMesh's cluster ownership. Clusters are
 * heap objects pushed by AddCluster and deleted by Clear and the destructor. Copy copies the
 * vertex and face arrays, then appends as many clusters as the other mesh has.
 */
#include "mesh/mesh.h"

#include "mesh/subdividework.h"
#include "util/colour.h"
#include "util/safeint.h"

#include <cmath>
#include <cstring>

namespace {

CVector3 Direction3x3(const CVector3& d, const float* m)
{
    // Uses only the upper-left 3×3 (m[12..14] ignored), so directions are not translated. For
    // example, d = (1,0,0) yields (m[0], m[1], m[2]).
    return {d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
            d.x * m[2] + d.y * m[6] + d.z * m[10]};
}

CVector3 Normalised(const CVector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated test so a NaN length also yields the zero vector.
    if (!(length > 0.0f))
        return {0, 0, 0};
    return {v.x / length, v.y / length, v.z / length};
}

} // namespace

void CMeshVertexA::Transform(const float* m, const float* n)
{
    const CVector3 p = m_Pos;
    m_Pos = {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
             p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
             p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
    m_Normal = Normalised(Direction3x3(m_Normal, n));
    m_Tangent = Normalised(Direction3x3(m_Tangent, m));
}

void CMeshFace::Flip()
{
    if (m_Count == 3) {
        // Corners a,b,c become c,b,a. Faces of any other count, such as emptied ones, stay
        // unchanged.
        std::swap(m_Corners[0], m_Corners[2]);
    } else if (m_Count == 4) {
        std::swap(m_Corners[0], m_Corners[3]);
        std::swap(m_Corners[1], m_Corners[2]);
    }
}

CMesh::CMesh() = default;

CMesh::~CMesh()
{
    for (int i = m_Clusters.m_Count - 1; i >= 0; --i)
        delete m_Clusters[i];
}

void CMesh::Clear()
{
    for (int i = m_Clusters.m_Count - 1; i >= 0; --i)
        delete m_Clusters[i];
    // Reset follows the deletes so the array keeps no dangling pointers.
    m_Clusters.Reset();
    m_Faces.Reset();
    m_Vertices.Reset();
}

void CMesh::CopyClusters(const CMesh& other)
{
    const int count = other.m_Clusters.m_Count;
    // Growing once up front keeps the pushes below from reallocating repeatedly.
    if (m_Clusters.m_Capacity < count)
        m_Clusters.SetCapacity(count);
    for (int i = 0; i < count; ++i)
        AddCluster();
}

void CMesh::Copy(const CMesh& other)
{
    if (&other != this) {
        m_Vertices.Copy(other.m_Vertices);
        m_Faces.Copy(other.m_Faces);
    }
    CopyClusters(other);
}

bool CMesh::IsEmpty() const
{
    return m_Clusters.m_Count == 0 && m_Vertices.m_Count == 0 && m_Faces.m_Count == 0;
}

void CMesh::AddCluster()
{
    m_Clusters.Push(new CMeshCluster);
}
