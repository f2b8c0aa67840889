/*
 * Checks the 4x4 float matrix routines on row-major arrays applied to row vectors, with the
 * translation in elements 12 to 14. TransformPoint applies a matrix the same way, so products,
 * inverses and both rotation builders are checked by where they send points as well as by their
 * elements. MatrixMultiply(out, a, b) applies a first and then b, and may write into either
 * source. Each rotation builder equals a fixed product of single-axis rotations.
 */
#include "util/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A failure names the element as row,column of the 4x4 layout.
void ExpectMatrixNear(const float* a, const float* b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i / 4 << "," << i % 4;
}

// Row vector (x, y, z, 1) times m, as the renderer applies it.
void TransformPoint(float out[3], const float p[3], const float* m)
{
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

// kA has a translation row and its upper 3x3 block has determinant 25, so it can be inverted; kB
// has no translation.
const float kA[16] = {2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, -2, 3, 1};
const float kB[16] = {1, 2, 0, 0, 0, 1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1};

} // namespace

TEST(Matrix, IdentityAndTranspose)
{
    float m[16];
    MatrixIdentity(m);
    // Elements 0, 5, 10 and 15, every fifth index, lie on the diagonal.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;

    float t[16];
    for (int i = 0; i < 16; ++i)
        t[i] = float(i);
    // After transposing, row r column c holds what was at row c column r, which is c·4 + r.
    MatrixTranspose(t);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t[r * 4 + c], float(c * 4 + r));
}

TEST(Matrix, MultiplyAppliesTheLeftMatrixFirst)
{
    float product[16];
    MatrixMultiply(product, kA, kB);
    // Element (3, 0) = 5·1 + (−2)·0 + 3·3 + 1·0.
    EXPECT_FLOAT_EQ(product[12], 14.0f);

    const float p[3] = {1, -2, 0.5f};
    float viaA[3], viaAB[3], viaProduct[3];
    // Applying kA and then kB to a point must match applying their product, which fixes the order
    // of the factors.
    TransformPoint(viaA, p, kA);
    TransformPoint(viaAB, viaA, kB);
    TransformPoint(viaProduct, p, product);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(viaProduct[i], viaAB[i]);
}

TEST(Matrix, MultiplyMayWriteIntoEitherSource)
{
    float expected[16];
    MatrixMultiply(expected, kA, kB);

    float a[16], b[16];
    std::copy(kA, kA + 16, a);
    // Writing the output over either input must still give the exact product, so the result cannot
    // depend on writing into a source before reading it.
    MatrixMultiply(a, a, kB);
    ExpectMatrixNear(a, expected, 0.0f);

    std::copy(kB, kB + 16, b);
    MatrixMultiply(b, kA, b);
    ExpectMatrixNear(b, expected, 0.0f);

    std::copy(kA, kA + 16, a);
    MatrixMultiplyInPlace(a, kB);
    ExpectMatrixNear(a, expected, 0.0f);
}

TEST(Matrix, InverseUndoesTheMatrix)
{
    float inv[16], product[16], identity[16];
    MatrixIdentity(identity);
    MatrixInverse(inv, kA);
    MatrixMultiply(product, kA, inv);
    ExpectMatrixNear(product, identity, 1e-5f);
    MatrixMultiply(product, inv, kA);
    ExpectMatrixNear(product, identity, 1e-5f);

    float rot[16];
    MatrixRotationEuler(rot, 0.3f, -1.1f, 2.0f);
    rot[12] = 4, rot[13] = -5, rot[14] = 6;
    // Adding a translation checks that the inverse undoes the translation row too.
    MatrixInverse(inv, rot);
    MatrixMultiply(product, rot, inv);
    ExpectMatrixNear(product, identity, 1e-5f);
}

TEST(Matrix, InverseOfASingularMatrixIsNonFiniteWithoutFailing)
{
    // The second row is twice the first, so the determinant is zero.
    float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float inv[16];
    // The call returns no failure, so a singular input shows only as non-finite elements.
    MatrixInverse(inv, singular);
    bool anyNonFinite = false;
    for (float v : inv)
        anyNonFinite = anyNonFinite || !std::isfinite(v);
    EXPECT_TRUE(anyNonFinite);
}

TEST(Matrix, RotationEulerTurnsAboutXThenYThenZ)
{
    const float q = 1.5707964f; // 90 degrees
    struct Case {
        const char* name;
        float ax, ay, az;
        float p[3], expected[3];
    };
    const Case cases[] = {
        {"x turns +y towards +z", q, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {"y turns +z towards +x", 0, q, 0, {0, 0, 1}, {1, 0, 0}},
        {"z turns +x towards +y", 0, 0, q, {1, 0, 0}, {0, 1, 0}},
        // (90, 0, 90): about X leaves +x alone, then about Z it goes to +y.
        {"x first, then z", q, 0, q, {1, 0, 0}, {0, 1, 0}},
        // (90, 90, 0): +y about X to +z, then about Y to +x.
        {"x first, then y", q, q, 0, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        float m[16], out[3];
        MatrixRotationEuler(m, c.ax, c.ay, c.az);
        TransformPoint(out, c.p, m);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << c.name << " component " << i;
        // A pure rotation leaves the last column and the translation row as they are in the
        // identity.
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[12], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
    }

    // Matches the product of the elementary rotations Rx × Ry × Rz.
    const float ax = 0.4f, ay = -0.9f, az = 2.2f;
    float rx[16], ry[16], rz[16], product[16], m[16];
    MatrixRotationEuler(rx, ax, 0, 0);
    MatrixRotationEuler(ry, 0, ay, 0);
    MatrixRotationEuler(rz, 0, 0, az);
    // With row vectors, Rx × Ry × Rz applies X first, in the same order as the cases above.
    MatrixMultiply(product, rx, ry);
    MatrixMultiply(product, product, rz);
    MatrixRotationEuler(m, ax, ay, az);
    ExpectMatrixNear(m, product, 1e-6f);
}

TEST(Matrix, YawPitchRollTurnsAboutZThenXThenY)
{
    struct Case {
        const char* name;
        float ax, ay, az; // degrees
        float p[3], expected[3];
    };
    const Case cases[] = {
        {"z turns +x to +y", 0, 0, 90, {1, 0, 0}, {0, 1, 0}},
        {"x turns +y to +z", 90, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {"y turns +x to -z", 0, 90, 0, {1, 0, 0}, {0, 0, -1}},
        // (90, 0, 90): about Z to +y, then about X to +z (the other order gives +y).
        {"z first, then x", 90, 0, 90, {1, 0, 0}, {0, 0, 1}},
        // (90, 90, 0): +y about X to +z, then about Y to +x.
        {"x first, then y", 90, 90, 0, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        float m[16], out[3];
        MatrixRotationYawPitchRoll(m, c.ax, c.ay, c.az);
        TransformPoint(out, c.p, m);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << c.name << " component " << i;
        EXPECT_EQ(m[15], 1.0f);
    }

    // The product Rz × Rx × Ry of the elementary rotations.
    const float k = 0.017453292f;
    const float ax = 25.0f, ay = -50.0f, az = 130.0f;
    float rx[16], ry[16], rz[16], product[16], m[16];
    MatrixRotationEuler(rx, ax * k, 0, 0);
    MatrixRotationEuler(ry, 0, ay * k, 0);
    MatrixRotationEuler(rz, 0, 0, az * k);
    // Rz × Rx × Ry applies Z first, then X, then Y.
    MatrixMultiply(product, rz, rx);
    MatrixMultiply(product, product, ry);
    MatrixRotationYawPitchRoll(m, ax, ay, az);
    ExpectMatrixNear(m, product, 1e-6f);
}
