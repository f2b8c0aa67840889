/*
 * Row-major 4×4 float matrix helpers: identity, in-place transpose, inverse by cofactors, product,
 * and two Euler-angle rotation builders. Every function works on caller-owned arrays of 16 floats
 * and allocates nothing. MatrixMultiply builds its result in a local array before copying it out,
 * which is what lets MatrixMultiplyInPlace pass one array as both destination and source. The two
 * rotation builders take different angle units and compose the axes in different orders. Both
 * write all 16 elements, so out needs no prior setup.
 */
#include "util/matrix.h"

#include <cmath>
#include <cstring>

void MatrixIdentity(float* m)
{
    // Indices 0, 5, 10 and 15 are the only multiples of 5 below 16, which are the diagonal
    // elements (r, r) at r × 5.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void MatrixTranspose(float* m)
{
    for (int r = 0; r < 4; ++r) {
        // Starting c at r + 1 visits each above-diagonal pair once; starting at 0 would swap every
        // pair twice and leave m unchanged.
        for (int c = r + 1; c < 4; ++c) {
            const float t = m[r * 4 + c];
            m[r * 4 + c] = m[c * 4 + r];
            m[c * 4 + r] = t;
        }
    }
}

void MatrixInverse(float* dst, const float* s)
{
    // Cofactor C(r, c) of each element, written straight into its transposed place
    // (the adjugate): inv[c * 4 + r] = C(r, c).
    float inv[16];
    // inv[0] is C(0, 0): the 3×3 determinant of s without row 0 and column 0, expanded along its
    // first column (elements 5, 9, 13).
    inv[0] = s[5] * s[10] * s[15] - s[5] * s[11] * s[14] - s[9] * s[6] * s[15] +
             s[9] * s[7] * s[14] + s[13] * s[6] * s[11] - s[13] * s[7] * s[10];
    // inv[4] is C(0, 1): the minor without row 0 and column 1, negated because 0 + 1 is odd.
    inv[4] = -s[4] * s[10] * s[15] + s[4] * s[11] * s[14] + s[8] * s[6] * s[15] -
             s[8] * s[7] * s[14] - s[12] * s[6] * s[11] + s[12] * s[7] * s[10];
    inv[8] = s[4] * s[9] * s[15] - s[4] * s[11] * s[13] - s[8] * s[5] * s[15] +
             s[8] * s[7] * s[13] + s[12] * s[5] * s[11] - s[12] * s[7] * s[9];
    inv[12] = -s[4] * s[9] * s[14] + s[4] * s[10] * s[13] + s[8] * s[5] * s[14] -
              s[8] * s[6] * s[13] - s[12] * s[5] * s[10] + s[12] * s[6] * s[9];
    // C(1, 0) is stored at index 1 rather than 4 because the adjugate is transposed: row 1, column
    // 0 of s lands at row 0, column 1.
    inv[1] = -s[1] * s[10] * s[15] + s[1] * s[11] * s[14] + s[9] * s[2] * s[15] -
             s[9] * s[3] * s[14] - s[13] * s[2] * s[11] + s[13] * s[3] * s[10];
    inv[5] = s[0] * s[10] * s[15] - s[0] * s[11] * s[14] - s[8] * s[2] * s[15] +
             s[8] * s[3] * s[14] + s[12] * s[2] * s[11] - s[12] * s[3] * s[10];
    inv[9] = -s[0] * s[9] * s[15] + s[0] * s[11] * s[13] + s[8] * s[1] * s[15] -
             s[8] * s[3] * s[13] - s[12] * s[1] * s[11] + s[12] * s[3] * s[9];
    inv[13] = s[0] * s[9] * s[14] - s[0] * s[10] * s[13] - s[8] * s[1] * s[14] +
              s[8] * s[2] * s[13] + s[12] * s[1] * s[10] - s[12] * s[2] * s[9];
    inv[2] = s[1] * s[6] * s[15] - s[1] * s[7] * s[14] - s[5] * s[2] * s[15] + s[5] * s[3] * s[14] +
             s[13] * s[2] * s[7] - s[13] * s[3] * s[6];
    inv[6] = -s[0] * s[6] * s[15] + s[0] * s[7] * s[14] + s[4] * s[2] * s[15] -
             s[4] * s[3] * s[14] - s[12] * s[2] * s[7] + s[12] * s[3] * s[6];
    inv[10] = s[0] * s[5] * s[15] - s[0] * s[7] * s[13] - s[4] * s[1] * s[15] +
              s[4] * s[3] * s[13] + s[12] * s[1] * s[7] - s[12] * s[3] * s[5];
    inv[14] = -s[0] * s[5] * s[14] + s[0] * s[6] * s[13] + s[4] * s[1] * s[14] -
              s[4] * s[2] * s[13] - s[12] * s[1] * s[6] + s[12] * s[2] * s[5];
    inv[3] = -s[1] * s[6] * s[11] + s[1] * s[7] * s[10] + s[5] * s[2] * s[11] -
             s[5] * s[3] * s[10] - s[9] * s[2] * s[7] + s[9] * s[3] * s[6];
    inv[7] = s[0] * s[6] * s[11] - s[0] * s[7] * s[10] - s[4] * s[2] * s[11] + s[4] * s[3] * s[10] +
             s[8] * s[2] * s[7] - s[8] * s[3] * s[6];
    inv[11] = -s[0] * s[5] * s[11] + s[0] * s[7] * s[9] + s[4] * s[1] * s[11] - s[4] * s[3] * s[9] -
              s[8] * s[1] * s[7] + s[8] * s[3] * s[5];
    inv[15] = s[0] * s[5] * s[10] - s[0] * s[6] * s[9] - s[4] * s[1] * s[10] + s[4] * s[2] * s[9] +
              s[8] * s[1] * s[6] - s[8] * s[2] * s[5];

    // Expansion along row 0: element (0, c) times its cofactor, stored at inv[c * 4].
    const float det = s[0] * inv[0] + s[1] * inv[4] + s[2] * inv[8] + s[3] * inv[12];
    // A singular s gives det 0 and an infinite invDet, so each entry becomes ±inf or NaN (0 ×
    // inf). For example, the identity gives det 1 and an inverse equal to s.
    const float invDet = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        dst[i] = inv[i] * invDet;
}

void MatrixMultiply(float* dst, const float* a, const float* b)
{
    // t holds the product so that dst may alias a or b, because every element of a and b is read
    // before memcpy overwrites dst.
    float t[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Element (i, j) is row i of a dotted with column j of b. For example, if a is a
            // translation (row 3 = tx, ty, tz, 1) and b is the identity, t equals a.
            t[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                           a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
        }
    }
    std::memcpy(dst, t, sizeof t);
}

void MatrixMultiplyInPlace(float* a, const float* b)
{
    // This relies on MatrixMultiply's temporary; writing straight into a would overwrite rows that
    // are still being read.
    MatrixMultiply(a, a, b);
}

void MatrixRotationEuler(float* out, float x, float y, float z)
{
    // Sines and cosines in double, rounded to float; the products stay in float.
    const float sx = float(std::sin(double(x))), cx = float(std::cos(double(x)));
    const float sy = float(std::sin(double(y))), cy = float(std::cos(double(y)));
    const float sz = float(std::sin(double(z))), cz = float(std::cos(double(z)));
    // Rows 0 to 2 are the images of the X, Y and Z axes. For example, x = y = 0 and z = π/2 give
    // row 0 = (0, 1, 0), so +X turns to +Y.
    out[0] = cy * cz;
    out[1] = cy * sz;
    out[2] = -sy;
    out[3] = 0.0f;
    out[4] = sx * sy * cz - cx * sz;
    out[5] = sx * sy * sz + cx * cz;
    out[6] = sx * cy;
    out[7] = 0.0f;
    out[8] = cx * sy * cz + sx * sz;
    out[9] = cx * sy * sz - sx * cz;
    out[10] = cx * cy;
    out[11] = 0.0f;
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    out[15] = 1.0f;
}

void MatrixRotationYawPitchRoll(float* out, float x, float y, float z)
{
    // Converts degrees to radians; for example, 90 becomes about 1.5707963.
    const float k = 0.017453292f;
    x *= k;
    y *= k;
    z *= k;
    const float sx = float(std::sin(double(x))), cx = float(std::cos(double(x)));
    const float sy = float(std::sin(double(y))), cy = float(std::cos(double(y)));
    const float sz = float(std::sin(double(z))), cz = float(std::cos(double(z)));
    // Same layout as MatrixRotationEuler, but these are the rows of Rz × Rx × Ry. For example, x =
    // 90 alone gives row 1 ≈ (0, 0, 1) and row 2 ≈ (0, −1, 0), so +Y turns to +Z.
    out[0] = cz * cy + sz * sx * sy;
    out[1] = sz * cx;
    out[2] = sz * sx * cy - cz * sy;
    out[3] = 0.0f;
    out[4] = cz * sx * sy - sz * cy;
    out[5] = cz * cx;
    out[6] = cz * sx * cy + sz * sy;
    out[7] = 0.0f;
    out[8] = cx * sy;
    out[9] = -sx;
    out[10] = cx * cy;
    out[11] = 0.0f;
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    out[15] = 1.0f;
}
