#pragma once
// Small maths shared by the engine: 3-vector helpers, clamps, integer logarithms, a word
// hash, and differences of angles and ring positions. All pure, none allocates.
#include "util/vector.h"

#include <cstdint>

// --- 3-vectors -----------------------------------------------------------------------

// sqrt(x² + y² + z²) in float.
float Vector3Length(const CVector3& v);
float Vector3Dot(const CVector3& a, const CVector3& b);
// a × b = (a.y b.z − a.z b.y, a.z b.x − a.x b.z, a.x b.y − a.y b.x).
CVector3 Vector3Cross(const CVector3& a, const CVector3& b);
// v / |v|; a zero-length (or non-finite-length) vector gives the zero vector, never NaN.
CVector3 Vector3Normalize(const CVector3& v);

// FastInvSqrt is in util/vector.h.

// --- scalars -------------------------------------------------------------------------

inline float Square(float x)
{
    return x * x;
}

// lo when v <= lo, else hi when v >= hi, else v.
int ClampInt(int v, int lo, int hi);
// The value limited to 0..255.
int Clamp255(int v);
// The smaller of the value and 255.
unsigned Min255(unsigned v);
// The larger minus the smaller.
uint32_t AbsDiff(uint32_t a, uint32_t b);

// Hash of count 32-bit words (multiplier 0x5BD1E995, no final mixing; no words give
// 0x5BD1E995). Stable across runs and platforms.
uint32_t HashWords(const uint32_t* words, int count);

// floor(log2 n) for n >= 2, 0 below. Defined for every int.
int Log2Floor(int n);
// ceil(log2 n) for n >= 1, 0 below. Defined for every int (31 above 2^30).
int Log2Ceil(int n);

// a when t <= 0, b when t >= 1, else exp((ln b − ln a) t + ln a): an interpolation that is
// linear on a logarithmic scale (a and b positive).
float LerpLog(float a, float b, float t);

// Fractional part of x with the sign of x (x − trunc x).
float Frac(float x);

// Signed difference a − b of two angles in degrees, brought into [−180, 180]: the
// shortest turn from b to a. A difference of exactly half a turn stays positive.
float AngleDiffDegrees(float a, float b);
// The same in radians (period 6.2831855).
float AngleDiffRadians(float a, float b);
// The same with the period 1 (the difference of the fractional parts).
float FracDiff(float a, float b);

// The shortest signed step from a to b on a ring of n positions: d = b − a, d + n when
// d < −(n >> 1), d − n when d > (n >> 1), else d.
int WrapDiff(int a, int b, int n);
