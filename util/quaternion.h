#pragma once
// CQuaternion: a rotation as (x, y, z, w), w the scalar part. The identity is (0, 0, 0, 1).

struct CQuaternion {
    float x, y, z, w;

    static CQuaternion Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};

inline CQuaternion operator+(const CQuaternion& a, const CQuaternion& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline CQuaternion operator-(const CQuaternion& a, const CQuaternion& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline CQuaternion operator*(const CQuaternion& a, float s)
{
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
// The 4-component dot product.
inline float QuaternionDot(const CQuaternion& a, const CQuaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Hamilton product a·b.
CQuaternion QuaternionMultiply(const CQuaternion& a, const CQuaternion& b);
// qz·qy·qx for angles in radians (qx = (sin(x/2), 0, 0, cos(x/2)) and so on).
CQuaternion QuaternionRotationEuler(float x, float y, float z);
// The same with the angles in degrees (factor 0.017453292).
CQuaternion QuaternionRotationEulerDegrees(float x, float y, float z);
// Spherical interpolation from a (f = 0) to b (f = 1), the shorter way round: when the
// dot product is not positive, b is taken negated. Close quaternions interpolate
// linearly. The result is not renormalised.
CQuaternion QuaternionSlerp(const CQuaternion& a, const CQuaternion& b, float f);
// The rotation matrix of q (row-vector convention) in the upper-left 3×3 of out; the
// last row and column are those of the identity.
void MatrixRotationQuaternion(float* out, const CQuaternion& q);
