#include "util/maths.h"

#include <cmath>

float Vector3Length(const CVector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float Vector3Dot(const CVector3& a, const CVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

CVector3 Vector3Cross(const CVector3& a, const CVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

CVector3 Vector3Normalize(const CVector3& v)
{
    const float len = Vector3Length(v);
    // A zero or non-finite length would turn the vector into NaNs or zeros of the wrong
    // kind; callers get the zero vector instead and can test for it.
    if (!(len > 0.0f) || !std::isfinite(len))
        return {0.0f, 0.0f, 0.0f};
    return {v.x / len, v.y / len, v.z / len};
}

int ClampInt(int v, int lo, int hi)
{
    if (v <= lo)
        return lo;
    if (v >= hi)
        return hi;
    return v;
}

int Clamp255(int v)
{
    if (v >= 255)
        return 255;
    if (v <= 0)
        return 0;
    return v;
}

unsigned Min255(unsigned v)
{
    return v < 255u ? v : 255u;
}

uint32_t AbsDiff(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

uint32_t HashWords(const uint32_t* words, int count)
{
    const uint32_t m = 0x5BD1E995u;
    uint32_t h = m;
    for (int i = 0; i < count; ++i) {
        uint32_t k = words[i];
        h *= m;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h ^= k;
    }
    return h;
}

// Both logarithms count in 64 bits: a 32-bit shift count would overflow before reaching
// inputs near 2^31 and never end.
int Log2Floor(int n)
{
    int k = 0;
    while ((int64_t(2) << k) <= n)
        ++k;
    return k;
}

int Log2Ceil(int n)
{
    int k = 0;
    for (int64_t v = 1; v < n; v <<= 1)
        ++k;
    return k;
}

float LerpLog(float a, float b, float t)
{
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    const float la = std::log(a);
    return std::exp((std::log(b) - la) * t + la);
}

float Frac(float x)
{
    return x - std::trunc(x);
}

namespace {

// Difference of the fractional parts of a and b (in periods), brought into [−0.5, 0.5].
// The fractional parts keep the sign of their values, so the raw difference can lie
// anywhere in (−2, 2); one step of ±1 is not always enough for angles of opposite sign.
float WrappedPeriodDiff(float a, float b)
{
    float d = Frac(a) - Frac(b);
    while (d < -0.5f)
        d += 1.0f;
    while (d > 0.5f)
        d -= 1.0f;
    return d;
}

} // namespace

float AngleDiffDegrees(float a, float b)
{
    return WrappedPeriodDiff(a / 360.0f, b / 360.0f) * 360.0f;
}

float AngleDiffRadians(float a, float b)
{
    const float period = 6.2831855f;
    return WrappedPeriodDiff(a / period, b / period) * period;
}

float FracDiff(float a, float b)
{
    return WrappedPeriodDiff(a, b);
}

int WrapDiff(int a, int b, int n)
{
    const int64_t d = int64_t(b) - a;
    const int64_t half = n >> 1;
    if (d < -half)
        return int(d + n);
    if (d > half)
        return int(d - n);
    return int(d);
}
