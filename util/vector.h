#pragma once
// Plain float vectors: no constructors, so they stay aggregates and copy as bytes.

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
