#pragma once
// Inline 3-vector and 3×3 helpers of the mesh code. Matrices are the 16-float row-major
// 4×4 matrices of util/matrix.h (row vectors, translation in row 3); the 3×3 helpers read
// and write only their upper-left part.
#include "util/vector.h"

#include <cmath>

inline CVector3& operator+=(CVector3& a, const CVector3& b)
{
    a.x += b.x;
    a.y += b.y;
    a.z += b.z;
    return a;
}

inline CVector3& operator*=(CVector3& a, float s)
{
    a.x *= s;
    a.y *= s;
    a.z *= s;
    return a;
}

inline float Dot(const CVector3& a, const CVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline CVector3 Cross(const CVector3& a, const CVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float LengthSq(const CVector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// 1 / sqrt(x) (exact, not the fast approximation).
inline float RSqrt(float x)
{
    return 1.0f / std::sqrt(x);
}

inline CVector3 Midpoint(const CVector3& a, const CVector3& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

// a + (b - a)·t.
inline float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

inline CVector3 Lerp(const CVector3& a, const CVector3& b, float t)
{
    return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t)};
}

// v divided by its length; a zero-length or non-finite vector gives the zero vector,
// never NaN.
inline CVector3 SafeNormalize(const CVector3& v)
{
    const float length = std::sqrt(LengthSq(v));
    if (!(length > 0.0f) || !std::isfinite(length))
        return {0, 0, 0};
    return {v.x / length, v.y / length, v.z / length};
}

// d·M3: the direction by the upper-left 3×3 part of m (no translation).
inline CVector3 TransformDirection(const CVector3& d, const float* m)
{
    return {d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
            d.x * m[2] + d.y * m[6] + d.z * m[10]};
}

// p·M with the translation row.
inline CVector3 TransformPoint(const CVector3& p, const float* m)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// Determinant of the upper-left 3×3 part, expanded along the first row.
inline float Determinant3x3(const float* m)
{
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// Inverts the upper-left 3×3 part in place (cofactors transposed over the determinant).
// False, with the matrix unchanged, when |det| < 1e-5.
inline bool Invert3x3(float* m)
{
    const float c00 = m[5] * m[10] - m[6] * m[9];
    const float c01 = -(m[4] * m[10] - m[6] * m[8]);
    const float c02 = m[4] * m[9] - m[5] * m[8];
    const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (!(std::fabs(det) >= 1e-5f))
        return false;
    const float c10 = -(m[1] * m[10] - m[2] * m[9]);
    const float c11 = m[0] * m[10] - m[2] * m[8];
    const float c12 = -(m[0] * m[9] - m[1] * m[8]);
    const float c20 = m[1] * m[6] - m[2] * m[5];
    const float c21 = -(m[0] * m[6] - m[2] * m[4]);
    const float c22 = m[0] * m[5] - m[1] * m[4];
    const float r = 1.0f / det;
    m[0] = c00 * r;
    m[1] = c10 * r;
    m[2] = c20 * r;
    m[4] = c01 * r;
    m[5] = c11 * r;
    m[6] = c21 * r;
    m[8] = c02 * r;
    m[9] = c12 * r;
    m[10] = c22 * r;
    return true;
}

// c · (b × a).
inline float TripleProduct(const CVector3& a, const CVector3& b, const CVector3& c)
{
    return Dot(c, Cross(b, a));
}
