/*
 * Pins which draws the random vector helpers use and in what order, with a separate CRandom seeded
 * like the process-wide generator as the reference. It then checks over many draws that components
 * stay in their ranges, that unit vectors have length one and that nothing allocates, and that
 * FastInvSqrt stays close to 1/sqrt(x).
 */
#include "util/randomvector.h"

#include "alloccounter.h"

#include <gtest/gtest.h>

#include <cmath>

// The signed conversion: the raw draw read as int32 and scaled by 2^-31, so 0x80000000 gives -1.
static float Signed(uint32_t raw)
{
    return float(int32_t(raw)) * 0x1p-31f;
}
// The unsigned conversion: the raw draw scaled by 2^-32, so 0xFFFFFFFF rounds to exactly 1.0.
static float Unsigned(uint32_t raw)
{
    return float(raw) * 0x1p-32f;
}

TEST(RandomVector, VectorsTakeSuccessiveDrawsInComponentOrder)
{
    CRandom ref(42);
    uint32_t raw[14];
    for (uint32_t& r : raw)
        r = ref.Next();

    // SeedRandom(42) has to put the global generator in the same state as ref, so that the i-th
    // global draw equals raw[i].
    SeedRandom(42);
    CVector3 s3;
    RandomSignedVector3(s3);
    CVector4 s4;
    RandomSignedVector4(s4);
    CVector3 u3;
    RandomVector3(u3);
    CVector3 unit;
    RandomUnitVector3(unit);
    const float f = RandomSignedFloat();

    EXPECT_EQ(s3.x, Signed(raw[0]));
    EXPECT_EQ(s3.y, Signed(raw[1]));
    EXPECT_EQ(s3.z, Signed(raw[2]));
    EXPECT_EQ(s4.x, Signed(raw[3]));
    EXPECT_EQ(s4.y, Signed(raw[4]));
    EXPECT_EQ(s4.z, Signed(raw[5]));
    EXPECT_EQ(s4.w, Signed(raw[6]));
    EXPECT_EQ(u3.x, Unsigned(raw[7]));
    EXPECT_EQ(u3.y, Unsigned(raw[8]));
    EXPECT_EQ(u3.z, Unsigned(raw[9]));

    // The unit vector uses two draws: z is signed in [-1, 1], the angle runs 0 to 2π from the
    // unsigned draw, and x and y lie on a circle of radius sqrt(1 - z²), which keeps the length at
    // one.
    const float z = Signed(raw[10]);
    const float a = Unsigned(raw[11]) * 6.2831855f;
    const float r = std::sqrt(1.0f - z * z);
    EXPECT_EQ(unit.z, z);
    EXPECT_EQ(unit.x, std::cos(a) * r);
    EXPECT_EQ(unit.y, std::sin(a) * r);
    EXPECT_EQ(f, Signed(raw[12]));
}

TEST(RandomVector, RangesHoldOverManyDraws)
{
    SeedRandom(3);
    testutil::CAllocationScope allocations;
    for (int i = 0; i < 5000; ++i) {
        CVector3 s;
        RandomSignedVector3(s);
        for (float c : {s.x, s.y, s.z}) {
            EXPECT_GE(c, -1.0f);
            EXPECT_LE(c, 1.0f);
        }
        CVector3 u;
        RandomVector3(u);
        for (float c : {u.x, u.y, u.z}) {
            EXPECT_GE(c, 0.0f);
            EXPECT_LE(c, 1.0f);
        }
        CVector3 unit;
        RandomUnitVector3(unit);
        const float len = std::sqrt(unit.x * unit.x + unit.y * unit.y + unit.z * unit.z);
        EXPECT_NEAR(len, 1.0f, 1e-5f);
    }
    EXPECT_EQ(allocations.Count(), 0);
}

TEST(RandomVector, FastInvSqrtApproximatesTheInverseRoot)
{
    // A relative error below 0.2% is required across twelve orders of magnitude of input.
    for (float x : {0.25f, 1.0f, 2.0f, 3.0f, 100.0f, 12345.678f, 1e-6f, 1e6f})
        EXPECT_NEAR(FastInvSqrt(x) * std::sqrt(x), 1.0f, 0.002f) << x;
    // Values of the magic-constant approximation that results depend on.
    EXPECT_NEAR(FastInvSqrt(1.0f), 0.998307f, 1e-6f);
    EXPECT_NEAR(FastInvSqrt(4.0f), 0.499154f, 1e-6f);
}
