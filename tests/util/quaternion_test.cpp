/*
 * Checks the quaternion helpers against known values: the Hamilton product on the unit axes,
 * rotation from Euler angles compared element by element with the matrix that MatrixRotationEuler
 * builds, and slerp at its ends, at its middle, across a negative dot product and between nearly
 * equal inputs. Components are listed x, y, z, w, so {0, 0, 0, 1} is the identity and {0, 0, 0,
 * -1} is minus one.
 */
#include "util/quaternion.h"

#include "util/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares each component with one tolerance; the product tests pass 0, so those results must
// match exactly, which products of zeros and ones allow.
void ExpectQuatNear(const CQuaternion& a, const CQuaternion& b, float tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
    EXPECT_NEAR(a.w, b.w, tol) << what;
}

} // namespace

TEST(Quaternion, MultiplyIsTheHamiltonProduct)
{
    const CQuaternion i = {1, 0, 0, 0}, j = {0, 1, 0, 0}, k = {0, 0, 1, 0};
    ExpectQuatNear(QuaternionMultiply(i, j), k, 0, "i j = k");
    ExpectQuatNear(QuaternionMultiply(j, i), k * -1.0f, 0, "j i = -k");
    ExpectQuatNear(QuaternionMultiply(i, i), {0, 0, 0, -1}, 0, "i i = -1");
    const CQuaternion q = {0.1f, -0.7f, 0.3f, 0.6f};
    ExpectQuatNear(QuaternionMultiply(CQuaternion::Identity(), q), q, 0, "identity");

    // 0.1² + (-0.7)² + 0.3² + 0.6² = 0.01 + 0.49 + 0.09 + 0.36 = 0.95: the dot of a quaternion
    // with itself is its squared length.
    EXPECT_FLOAT_EQ(QuaternionDot(q, q), 0.01f + 0.49f + 0.09f + 0.36f);
    ExpectQuatNear(q + q - q, q, 1e-7f, "sum and difference");
}

TEST(Quaternion, EulerRotationMatchesTheEulerMatrix)
{
    // qz·qy·qx turns about X first, then Y, then Z: the same as MatrixRotationEuler.
    const float angles[][3] = {
        {0.3f, 0, 0}, {0, -1.2f, 0}, {0, 0, 2.5f}, {0.4f, -0.9f, 2.2f}, {3.0f, 1.0f, -2.0f}};
    for (const auto& a : angles) {
        float fromQuat[16], fromEuler[16];
        MatrixRotationQuaternion(fromQuat, QuaternionRotationEuler(a[0], a[1], a[2]));
        MatrixRotationEuler(fromEuler, a[0], a[1], a[2]);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(fromQuat[i], fromEuler[i], 2e-6f)
                << a[0] << " " << a[1] << " " << a[2] << " element " << i;
    }
    // 90 degrees is 1.5707964 radians as a float, so the degree form has to agree with the radian
    // form to within 1e-7.
    ExpectQuatNear(QuaternionRotationEulerDegrees(0, 0, 90),
                   QuaternionRotationEuler(0, 0, 1.5707964f), 1e-7f, "degrees");
    // A turn of 90 degrees about z has a half-angle of 45 degrees: z = sin 45° and w = cos 45°,
    // both sqrt(0.5), about 0.7071.
    ExpectQuatNear(QuaternionRotationEulerDegrees(0, 0, 90),
                   {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}, 1e-6f, "90 about z");
}

TEST(Quaternion, SlerpTakesTheShorterWay)
{
    const CQuaternion a = CQuaternion::Identity();
    const CQuaternion b = QuaternionRotationEulerDegrees(0, 0, 90);
    ExpectQuatNear(QuaternionSlerp(a, b, 0.0f), a, 1e-6f, "start");
    ExpectQuatNear(QuaternionSlerp(a, b, 1.0f), b, 1e-6f, "end");
    ExpectQuatNear(QuaternionSlerp(a, b, 0.5f), QuaternionRotationEulerDegrees(0, 0, 45), 1e-6f,
                   "half way");

    // 0 → 270 degrees about z: the dot product is negative, so the way through −90 is taken.
    const CQuaternion c = QuaternionRotationEulerDegrees(0, 0, 270);
    // Guards the premise: with a non-negative dot product this case would not reach the
    // shorter-way branch at all.
    ASSERT_LT(QuaternionDot(a, c), 0.0f);
    const CQuaternion mid = QuaternionSlerp(a, c, 0.5f);
    float m[16], expected[16];
    MatrixRotationQuaternion(m, mid);
    // Halfway between 0 and -90 degrees about z is -45 degrees, -0.7853982 radians; the long way
    // round would end at 135 degrees and give a different matrix.
    MatrixRotationEuler(expected, 0, 0, -0.7853982f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-5f) << i;

    // Nearly equal quaternions interpolate linearly (no division by a tiny sine).
    const CQuaternion near = QuaternionRotationEulerDegrees(0, 0, 0.01f);
    // A turn of 0.01 degrees leaves the dot product near 1 and the sine of the angle between the
    // inputs near 0, so the expected result is the plain average of both.
    const CQuaternion lin = QuaternionSlerp(a, near, 0.5f);
    EXPECT_TRUE(std::isfinite(lin.w));
    ExpectQuatNear(lin, a * 0.5f + near * 0.5f, 1e-7f, "linear");
}

TEST(Quaternion, MatrixOfARotation)
{
    float m[16];
    MatrixRotationQuaternion(m, CQuaternion::Identity());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}
