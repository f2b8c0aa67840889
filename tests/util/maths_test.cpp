/*
 * Checks the numeric helpers: float-to-int conversion, vector functions, clamps, a word hash,
 * integer logarithms, logarithmic interpolation, angle and ring differences, and atomic counters.
 * Each test feeds boundary inputs, so the expectations record the exact edge behaviour. That
 * covers truncation toward zero, saturation at the int limits, zero instead of NaN, and which side
 * wins at exactly half a turn.
 */
#include "util/atomic.h"
#include "util/maths.h"
#include "util/safeint.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>
#include <vector>

TEST(SafeFloatToInt, NanAndOutOfRangeValues)
{
    struct Case {
        double v;
        int expected;
    };
    // Conversion truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN of either sign gives
    // 0, values beyond the int range saturate, and 2147483646.5 shows that the top of the range is
    // not rounded up.
    const Case cases[] = {
        {NAN, 0},
        {-NAN, 0},
        {2.9, 2},
        {-2.9, -2},
        {1e10, INT_MAX},
        {-1e10, INT_MIN},
        {INFINITY, INT_MAX},
        {-INFINITY, INT_MIN},
        {2147483647.0, INT_MAX},
        {-2147483648.0, INT_MIN},
        {2147483646.5, 2147483646},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeFloatToInt(c.v), c.expected) << c.v;

    // NaN maps to the low bound; other values are truncated and then clamped to the bounds.
    EXPECT_EQ(SafeFloatToIntClamped(NAN, 1, 10), 1);
    EXPECT_EQ(SafeFloatToIntClamped(7.8, 1, 10), 7);
    EXPECT_EQ(SafeFloatToIntClamped(1e20, 1, 10), 10);
    EXPECT_EQ(SafeFloatToIntClamped(-1e20, 1, 10), 1);
}

TEST(Maths, VectorFunctions)
{
    EXPECT_FLOAT_EQ(Vector3Length({3.0f, 4.0f, 12.0f}), 13.0f);
    EXPECT_FLOAT_EQ(Vector3Dot({1, 2, 3}, {4, -5, 6}), 12.0f);
    const CVector3 c = Vector3Cross({1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(c, (CVector3{0, 0, 1}));
    const CVector3 n = Vector3Normalize({0.0f, 3.0f, -4.0f});
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.z, -0.8f);
    // Zero-length (or non-finite) vectors normalise to zero, never to NaN.
    EXPECT_EQ(Vector3Normalize({0, 0, 0}), (CVector3{0, 0, 0}));
    EXPECT_EQ(Vector3Normalize({INFINITY, 0, 0}), (CVector3{0, 0, 0}));
    EXPECT_EQ(Vector3Normalize({NAN, 1, 0}), (CVector3{0, 0, 0}));
}

TEST(Maths, FastInvSqrtTakesNegativeAndNonFiniteInputs)
{
    // No meaningful result, but the bit arithmetic must not overflow (the sanitizer
    // build stops on signed overflow); −0.0 has the most negative bit pattern.
    for (float x : {-0.0f, -1.0f, -3.4e38f, -INFINITY, INFINITY, NAN})
        FastInvSqrt(x);
    // Zero must give a finite result even though its true inverse square root is infinite.
    EXPECT_TRUE(std::isfinite(FastInvSqrt(0.0f)));
}

TEST(Maths, ClampsAndDifferences)
{
    EXPECT_EQ(ClampInt(-5, 0, 10), 0);
    EXPECT_EQ(ClampInt(15, 0, 10), 10);
    EXPECT_EQ(ClampInt(7, 0, 10), 7);
    EXPECT_EQ(Clamp255(300), 255);
    EXPECT_EQ(Clamp255(-3), 0);
    EXPECT_EQ(Clamp255(128), 128);
    EXPECT_EQ(Min255(1000u), 255u);
    EXPECT_EQ(Min255(12u), 12u);
    // The larger value minus the smaller, 0xFFFFFFFF - 3, so unsigned inputs never wrap.
    EXPECT_EQ(AbsDiff(3u, 0xFFFFFFFFu), 0xFFFFFFFCu);
    EXPECT_EQ(AbsDiff(10u, 4u), 6u);
    EXPECT_FLOAT_EQ(Square(-3.0f), 9.0f);
}

TEST(Maths, HashWords)
{
    // No words hash to the multiplier constant itself, and with a count of zero a null pointer is
    // accepted.
    EXPECT_EQ(HashWords(nullptr, 0), 0x5BD1E995u);
    // One word by hand: h = m·m; k = ((w·m) ^ ((w·m) >> 24))·m; h ^= k.
    const uint32_t m = 0x5BD1E995u;
    const uint32_t w = 0x12345678u;
    uint32_t k = w * m;
    k ^= k >> 24;
    k *= m;
    EXPECT_EQ(HashWords(&w, 1), (m * m) ^ k);
    // Order matters.
    const uint32_t ab[2] = {1, 2}, ba[2] = {2, 1};
    EXPECT_NE(HashWords(ab, 2), HashWords(ba, 2));
}

TEST(Maths, IntegerLogarithms)
{
    struct Case {
        int n, floorLog, ceilLog;
    };
    // Negative numbers and zero give 0 for both logs. Log2Ceil rounds up, so 9 gives 4, and
    // INT_MAX, just under 2^31, gives 31.
    const Case cases[] = {
        {INT_MIN, 0, 0},   {-5, 0, 0},
        {0, 0, 0},         {1, 0, 0},
        {2, 1, 1},         {3, 1, 2},
        {8, 3, 3},         {9, 3, 4},
        {1 << 29, 29, 29}, {(1 << 30) - 1, 29, 30},
        {1 << 30, 30, 30}, {(1 << 30) + 1, 30, 31},
        {INT_MAX, 30, 31},
    };
    // The inputs at and above 2^30 never ended with 32-bit shifts.
    for (const Case& c : cases) {
        EXPECT_EQ(Log2Floor(c.n), c.floorLog) << c.n;
        EXPECT_EQ(Log2Ceil(c.n), c.ceilLog) << c.n;
    }
}

TEST(Maths, LerpLog)
{
    // t is clamped to [0, 1], so -1 gives the first end and 1.5 the second; at 0.5 the result is
    // the geometric mean, sqrt(2 · 200) = 20.
    EXPECT_FLOAT_EQ(LerpLog(2.0f, 200.0f, -1.0f), 2.0f);
    EXPECT_FLOAT_EQ(LerpLog(2.0f, 200.0f, 1.5f), 200.0f);
    EXPECT_NEAR(LerpLog(2.0f, 200.0f, 0.5f), 20.0f, 1e-4f);
    // The ends are exact: exp(log(b)) alone would give 200.000015 and 6.99999952.
    EXPECT_EQ(LerpLog(2.0f, 200.0f, 1.0f), 200.0f);
    EXPECT_EQ(LerpLog(2.0f, 7.0f, 1.0f), 7.0f);
    EXPECT_EQ(LerpLog(0.3f, 7.0f, 0.0f), 0.3f);
}

TEST(Maths, AngleAndRingDifferences)
{
    // Frac keeps the sign of its input, so -2.75 gives -0.75, not 0.25.
    EXPECT_FLOAT_EQ(Frac(2.75f), 0.75f);
    EXPECT_FLOAT_EQ(Frac(-2.75f), -0.75f);

    struct Case {
        float a, b, expected;
    };
    // The result is a - b brought into the half turn: 45 - 315 = -270 becomes +90, and 10 - 350 =
    // -340 becomes 20.
    const Case degrees[] = {
        {45, 315, 90},
        {315, 45, -90},
        {540, 0, 180},
        {10, 350, 20},
        {0, 0, 0},
        // Opposite signs: the fractional parts lie 1.8 turns apart, which one step of a
        // whole turn does not bring into the half turn.
        {-324, 324, 72},
        {324, -324, -72},
        {-700, 700, 40},
    };
    for (const Case& c : degrees)
        EXPECT_NEAR(AngleDiffDegrees(c.a, c.b), c.expected, 1e-3f) << c.a << " " << c.b;

    // Radians follow the same rule; -5.9 - 5.9 = -11.8 needs two whole turns added, giving 4π -
    // 11.8.
    EXPECT_NEAR(AngleDiffRadians(0.25f, 6.2831855f - 0.25f), 0.5f, 1e-5f);
    EXPECT_NEAR(AngleDiffRadians(-5.9f, 5.9f), 2.0f * 6.2831855f - 11.8f, 1e-4f);
    // FracDiff wraps a - b into half a unit, so 0.125 - 0.875 = -0.75 becomes 0.25.
    EXPECT_FLOAT_EQ(FracDiff(0.125f, 0.875f), 0.25f);
    EXPECT_FLOAT_EQ(FracDiff(3.875f, 0.125f), -0.25f);

    struct Ring {
        int a, b, n, expected;
    };
    // WrapDiff gives b - a, the opposite order to the angle functions, brought into half the ring:
    // 350 to 10 on 360 is +20, and 0 to 181 is -179.
    const Ring rings[] = {
        {350, 10, 360, 20},
        {10, 350, 360, -20},
        {0, 180, 360, 180},
        {0, 181, 360, -179},
        {3, 5, 8, 2},
        {7, 0, 8, 1},
        {0, 7, 8, -1},
        // Exactly half the ring either way stays as it is.
        {180, 0, 360, -180},
        {4, 0, 8, -4},
        {0, 4, 8, 4},
    };
    for (const Ring& r : rings)
        EXPECT_EQ(WrapDiff(r.a, r.b, r.n), r.expected) << r.a << " " << r.b << " " << r.n;
}

TEST(Maths, AtomicCountersAcrossThreads)
{
    int32_t counter = 0;
    // Both atomic operations return the value after the change.
    EXPECT_EQ(AtomicIncrement(&counter), 1);
    EXPECT_EQ(AtomicDecrement(&counter), 0);
    EXPECT_EQ(AtomicDecrement(&counter), -1);

    counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Odd threads add and remove in pairs, so only the two even threads change the total, 2 ×
        // 20000.
        threads.emplace_back([&counter, t] {
            for (int i = 0; i < 20000; ++i) {
                if (t % 2 == 0)
                    AtomicIncrement(&counter);
                else
                    AtomicIncrement(&counter), AtomicDecrement(&counter);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}
