#pragma once
// Plain float vectors: three or four floats in x, y, z(, w) order, copied by value.
#include <cstdint>
#include <cstring>

struct CVector3 {
    float x, y, z;
};

struct CVector4 {
    float x, y, z, w;
};

inline CVector3 operator+(const CVector3& a, const CVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline CVector3 operator-(const CVector3& a, const CVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline CVector3 operator*(const CVector3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline bool operator==(const CVector3& a, const CVector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const CVector3& a, const CVector3& b)
{
    return !(a == b);
}

// Approximate 1 / sqrt(x): the bit trick 0x5f3759df - (i >> 1) and one Newton step
// (relative error below 0.2%). Normalising (x, y, z) multiplies each component by
// FastInvSqrt(x*x + y*y + z*z).
inline float FastInvSqrt(float x)
{
    int32_t i;
    std::memcpy(&i, &x, sizeof(i));
    // The subtraction wraps in unsigned: for negative inputs (−0.0 included) the signed
    // form overflows. Positive inputs give the same bits either way.
    const uint32_t bits = 0x5f3759dfu - uint32_t(i >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof(y));
    return y * (1.5f - 0.5f * x * y * y);
}
