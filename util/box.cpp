/*
 * Keeps an axis-aligned box as two corners and offers growth, clipping, transformation and
 * overlap, distance, ray and sweep tests on it. Growth starts from the empty box that Reset sets,
 * and AddPoint, Merge and AddTransformedBox only move the corners outward. Transform and
 * AddTransformedBox rebound a box from its eight corners passed through TransformPoint. The tests
 * read m_Min and m_Max directly and do not check for an empty box first.
 */
#include "util/box.h"

#include "util/maths.h"

#include <algorithm>

namespace {

// Far beyond any coordinate, so the first point after Reset replaces both corners: min(1e30, 3) is
// 3 and max(-1e30, 3) is 3.
const float kBig = 1e30f;

// Multiplies a row vector by a row-major matrix and adds the translation in m[12..14]; with the
// identity and m[12] = 5, point (1, 2, 3) becomes (6, 2, 3).
CVector3 TransformPoint(const CVector3& p, const float* m)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// Lets the per-axis loops below share one body; any index other than 0 or 1 gives z.
inline float Axis(const CVector3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

} // namespace

void CBox::Reset()
{
    m_Min = {kBig, kBig, kBig};
    m_Max = {-kBig, -kBig, -kBig};
}

CVector3 CBox::GetCenter() const
{
    return {(m_Min.x + m_Max.x) * 0.5f, (m_Min.y + m_Max.y) * 0.5f, (m_Min.z + m_Max.z) * 0.5f};
}

CVector3 CBox::GetSize() const
{
    return m_Max - m_Min;
}

bool CBox::Contains(const CVector3& p) const
{
    return m_Min.x <= p.x && p.x <= m_Max.x && m_Min.y <= p.y && p.y <= m_Max.y && m_Min.z <= p.z &&
           p.z <= m_Max.z;
}

void CBox::AddPoint(const CVector3& p)
{
    m_Min = {std::min(m_Min.x, p.x), std::min(m_Min.y, p.y), std::min(m_Min.z, p.z)};
    m_Max = {std::max(m_Max.x, p.x), std::max(m_Max.y, p.y), std::max(m_Max.z, p.z)};
}

void CBox::Merge(const CBox& b)
{
    m_Min = {std::min(m_Min.x, b.m_Min.x), std::min(m_Min.y, b.m_Min.y),
             std::min(m_Min.z, b.m_Min.z)};
    m_Max = {std::max(m_Max.x, b.m_Max.x), std::max(m_Max.y, b.m_Max.y),
             std::max(m_Max.z, b.m_Max.z)};
}

void CBox::Intersect(const CBox& b)
{
    m_Min = {std::max(m_Min.x, b.m_Min.x), std::max(m_Min.y, b.m_Min.y),
             std::max(m_Min.z, b.m_Min.z)};
    m_Max = {std::min(m_Max.x, b.m_Max.x), std::min(m_Max.y, b.m_Max.y),
             std::min(m_Max.z, b.m_Max.z)};
}

void CBox::GetCorners(CVector3 out[8]) const
{
    const float zs[2] = {m_Min.z, m_Max.z};
    for (int i = 0; i < 2; ++i) {
        out[i * 4 + 0] = {m_Min.x, m_Min.y, zs[i]};
        out[i * 4 + 1] = {m_Max.x, m_Min.y, zs[i]};
        out[i * 4 + 2] = {m_Max.x, m_Max.y, zs[i]};
        out[i * 4 + 3] = {m_Min.x, m_Max.y, zs[i]};
    }
}

void CBox::AddTransformedBox(const CBox& b, const float* m)
{
    CVector3 corners[8];
    b.GetCorners(corners);
    for (const CVector3& c : corners)
        AddPoint(TransformPoint(c, m));
}

void CBox::Transform(const float* m)
{
    // The copy is needed because Reset clears this box before its corners are read; passing *this
    // directly would transform the empty box's corners instead.
    const CBox source = *this;
    Reset();
    AddTransformedBox(source, m);
}

float CBox::GetSurfaceArea() const
{
    const CVector3 d = GetSize();
    return 2.0f * (d.x * d.y + d.y * d.z + d.x * d.z);
}

float CBox::GetVolume() const
{
    const CVector3 d = GetSize();
    return d.x * d.y * d.z;
}

bool CBox::IsEmpty() const
{
    return m_Min.x >= m_Max.x || m_Min.y >= m_Max.y || m_Min.z >= m_Max.z;
}

bool CBox::IsValid() const
{
    return m_Max.x >= m_Min.x || m_Max.y >= m_Min.y || m_Max.z >= m_Min.z;
}

bool CBox::Overlaps(const CBox& b) const
{
    return std::max(m_Min.x, b.m_Min.x) <= std::min(m_Max.x, b.m_Max.x) &&
           std::max(m_Min.y, b.m_Min.y) <= std::min(m_Max.y, b.m_Max.y) &&
           std::max(m_Min.z, b.m_Min.z) <= std::min(m_Max.z, b.m_Max.z);
}

bool CBox::OverlapsXZ(const CBox& b) const
{
    return std::max(m_Min.x, b.m_Min.x) <= std::min(m_Max.x, b.m_Max.x) &&
           std::max(m_Min.z, b.m_Min.z) <= std::min(m_Max.z, b.m_Max.z);
}

float CBox::GetSquaredDistance(const CVector3& p) const
{
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float v = Axis(p, axis);
        const float lo = Axis(m_Min, axis);
        const float hi = Axis(m_Max, axis);
        // For the unit box and p = (2, 0.5, -1), x adds 1, y lies inside and adds 0, and z adds 1,
        // giving 2.
        if (v < lo)
            sum += (lo - v) * (lo - v);
        else if (v > hi)
            sum += (v - hi) * (v - hi);
    }
    return sum;
}

bool CBox::RayIntersect(float& distance, const CVector3& origin, const CVector3& invDir) const
{
    // Starting at 0 drops hits behind the origin, so a box wholly behind the ray ends with farT
    // below 0 and fails the final test.
    float nearT = 0.0f;
    float farT = 1e20f;
    static const int kOrder[3] = {0, 2, 1}; // x, z, y
    for (int axis : kOrder) {
        const float o = Axis(origin, axis);
        const float r = Axis(invDir, axis);
        const float lo = Axis(m_Min, axis);
        const float hi = Axis(m_Max, axis);
        // A zero inverse marks a ray parallel to this axis, which can hit only when the origin
        // already lies between the two faces.
        if (r == 0.0f) {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        // Entry and exit times for this axis; a negative r reverses them, hence the min and max
        // below.
        const float t1 = (lo - o) * r;
        const float t2 = (hi - o) * r;
        nearT = std::max(nearT, std::min(t1, t2));
        farT = std::min(farT, std::max(t1, t2));
    }
    if (nearT > farT)
        return false;
    distance = nearT;
    return true;
}

bool CBox::SweepIntersect(const CBox& b, const CVector3& velocity, float start, float end) const
{
    if (start > end)
        return false;
    for (int axis = 0; axis < 3; ++axis) {
        const float v = Axis(velocity, axis);
        const float inv = v == 0.0f ? 0.0f : 1.0f / v;
        const float lo = Axis(m_Min, axis);
        const float hi = Axis(m_Max, axis);
        const float bLo = Axis(b.m_Min, axis);
        const float bHi = Axis(b.m_Max, axis);
        if (inv == 0.0f) {
            if (bLo > hi || lo > bHi)
                return false;
            continue;
        }
        // For a positive velocity, the times at which b's leading face reaches this box's low face
        // and its trailing face leaves the high face; a negative velocity reverses them.
        float t1 = (lo - bHi) * inv;
        float t2 = (hi - bLo) * inv;
        if (inv < 0.0f)
            std::swap(t1, t2);
        start = std::max(start, t1);
        end = std::min(end, t2);
        if (start > end)
            return false;
    }
    return true;
}

bool CBox::PlaneTest(const CVector3& n, float d) const
{
    return Vector3Dot(n, GetCenter()) - d < Vector3Length(GetSize()) * 0.5f;
}
