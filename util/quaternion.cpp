/*
 * Quaternion product, Euler-angle construction, spherical interpolation, and conversion to a
 * row-major rotation matrix with the index layout of util/matrix.h. Values are brace-initialised
 * in the order x, y, z, w, with w the scalar part. QuaternionRotationEuler builds one half-angle
 * quaternion per axis and combines them through QuaternionMultiply.
 */
#include "util/quaternion.h"

#include <cmath>

CQuaternion QuaternionMultiply(const CQuaternion& a, const CQuaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

CQuaternion QuaternionRotationEuler(float x, float y, float z)
{
    const CQuaternion qx = {std::sin(x * 0.5f), 0.0f, 0.0f, std::cos(x * 0.5f)};
    const CQuaternion qy = {0.0f, std::sin(y * 0.5f), 0.0f, std::cos(y * 0.5f)};
    const CQuaternion qz = {0.0f, 0.0f, std::sin(z * 0.5f), std::cos(z * 0.5f)};
    return QuaternionMultiply(QuaternionMultiply(qz, qy), qx);
}

CQuaternion QuaternionRotationEulerDegrees(float x, float y, float z)
{
    const float k = 0.017453292f;
    return QuaternionRotationEuler(x * k, y * k, z * k);
}

CQuaternion QuaternionSlerp(const CQuaternion& a, const CQuaternion& b, float f)
{
    // The sign of the dot product picks the shorter arc. Since q and −q are the same rotation, a
    // negative d is handled by subtracting b's term and taking the angle from −d.
    const float d = QuaternionDot(a, b);
    float s0 = 1.0f - f;
    float s1 = f;
    if (d > 0.0f) {
        // When a and b are within 0.001 of parallel, sin(theta) is near zero, so the linear
        // weights 1 − f and f are kept instead.
        if (1.0f - d > 0.001f) {
            const float theta = std::acos(d);
            const float st = std::sin(theta);
            s0 = std::sin((1.0f - f) * theta) / st;
            s1 = std::sin(f * theta) / st;
        }
        return a * s0 + b * s1;
    }
    if (1.0f + d > 0.001f) {
        const float theta = std::acos(-d);
        const float st = std::sin(theta);
        s0 = std::sin((1.0f - f) * theta) / st;
        s1 = std::sin(f * theta) / st;
    }
    return a * s0 - b * s1;
}

void MatrixRotationQuaternion(float* out, const CQuaternion& q)
{
    const float X = q.x, Y = q.y, Z = q.z, W = q.w;
    // 2(X² + W²) − 1 equals 1 − 2(Y² + Z²) only for a unit quaternion, so this diagonal assumes q
    // is normalised.
    out[0] = 2.0f * (X * X + W * W) - 1.0f;
    out[1] = 2.0f * (X * Y + Z * W);
    out[2] = 2.0f * (X * Z - Y * W);
    out[3] = 0.0f;
    out[4] = 2.0f * (X * Y - Z * W);
    out[5] = 2.0f * (Y * Y + W * W) - 1.0f;
    out[6] = 2.0f * (Y * Z + X * W);
    out[7] = 0.0f;
    out[8] = 2.0f * (X * Z + Y * W);
    out[9] = 2.0f * (Y * Z - X * W);
    out[10] = 2.0f * (Z * Z + W * W) - 1.0f;
    out[11] = 0.0f;
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    out[15] = 1.0f;
}
