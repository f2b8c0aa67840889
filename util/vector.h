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

// Approximate 1 / sqrt(x): the bit trick 0x5f3759df - (i >> 1) and one Newton step
// (relative error below 0.2%). Normalising (x, y, z) multiplies each component by
// FastInvSqrt(x*x + y*y + z*z).
inline float FastInvSqrt(float x)
{
    int32_t i;
    std::memcpy(&i, &x, sizeof(i));
    i = 0x5f3759df - (i >> 1);
    float y;
    std::memcpy(&y, &i, sizeof(y));
    return y * (1.5f - 0.5f * x * y * y);
}
