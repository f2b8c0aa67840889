#include "util/random.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

TEST(Random, SeedZeroGivesTheKnownStateAndSequence)
{
    CRandom rnd(0);
    EXPECT_EQ(rnd.x, 0x2B1F4D63u);
    EXPECT_EQ(rnd.y, 0xA6ED44BDu);
    EXPECT_EQ(rnd.z, 0x147914E7u);
    EXPECT_EQ(rnd.w, 0xFA12BC98u);

    CRandom copy = rnd;
    EXPECT_EQ(rnd.Next(), 0x2BB782ECu);
    EXPECT_EQ(rnd.Next(), 0xE7B3E38Bu);
    EXPECT_EQ(rnd.Next(), 0x3BB10DB6u);

    EXPECT_FLOAT_EQ(copy.GetFloat(), 0.17076892f);
    EXPECT_FLOAT_EQ(copy.GetFloat(), 0.90508866f);
    EXPECT_FLOAT_EQ(copy.GetFloat(), 0.23317038f);
}

TEST(Random, SeedOneGivesTheKnownFirstValue)
{
    CRandom rnd(1);
    EXPECT_EQ(rnd.Next(), 0x18C634E0u);

    // Reseeding an existing generator starts the same sequence again.
    rnd.Seed(1);
    EXPECT_EQ(rnd.Next(), 0x18C634E0u);
}

TEST(Random, CopiesAndEqualSeedsContinueTheSameSequence)
{
    CRandom a(12345), b(12345);
    for (int i = 0; i < 10; ++i)
        a.Next();
    for (int i = 0; i < 10; ++i)
        b.Next();
    CRandom copy = a;
    for (int i = 0; i < 100; ++i) {
        const uint32_t v = a.Next();
        EXPECT_EQ(b.Next(), v);
        EXPECT_EQ(copy.Next(), v);
    }
}

// The float conversions are fixed bit for bit: raw value -> nearest float -> times
// 2^-32 (or, signed, times 2^-31). A generator whose state is set by hand returns a
// chosen raw value from Next: with x = y = z = 0 the step returns w ^ (w >> 19).
static CRandom WithNextValue(uint32_t raw)
{
    // Find w with w ^ (w >> 19) == raw: invert the xorshift (19 > 16, so one pass).
    const uint32_t w = raw ^ (raw >> 19);
    CRandom rnd(0);
    rnd.x = rnd.y = rnd.z = 0;
    rnd.w = w;
    return rnd;
}

TEST(Random, FloatConversionsAtTheEdges)
{
    struct Case {
        uint32_t raw;
        float unsignedValue;
        float signedValue;
    };
    const Case cases[] = {
        {0u, 0.0f, 0.0f},
        {1u, 0x1p-32f, 0x1p-31f},
        {0x80000000u, 0.5f, -1.0f},
        {0xFFFFFFFFu, 1.0f, -0x1p-31f},
        {4294967168u, 1.0f, -128 * 0x1p-31f}, // the smallest raw value giving 1.0
        {4294967167u, 0.99999994f, -129 * 0x1p-31f},
        {0x7FFFFFFFu, 0.5f, 1.0f}, // signed rounding reaches 1.0 too
    };
    for (const Case& c : cases) {
        CRandom a = WithNextValue(c.raw);
        CRandom probe = a;
        ASSERT_EQ(probe.Next(), c.raw);
        CRandom b = a;
        EXPECT_EQ(a.GetFloat(), c.unsignedValue) << std::hex << c.raw;
        EXPECT_EQ(b.GetSignedFloat(), c.signedValue) << std::hex << c.raw;
    }
}

TEST(Random, GetIntStaysBelowNAlsoWhenTheDrawIsOne)
{
    struct Case {
        uint32_t raw;
        int n;
        int expected;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 10, 9}, // GetFloat gives exactly 1.0
        {4294967168u, 1, 0},
        {0xFFFFFFFFu, 0, 0},
        {0xFFFFFFFFu, -10, -9}, // negative n: in (n, 0]
        {0x80000000u, 10, 5},
        {0x80000000u, -10, -5},
        {0x80000000u, 3, 1}, // 0.5 * 3 = 1.5 truncates to 1
        {0u, 7, 0},
        {0xFFFFFFFFu, 2147483647, 2147483646},
    };
    for (const Case& c : cases) {
        CRandom rnd = WithNextValue(c.raw);
        EXPECT_EQ(rnd.GetInt(c.n), c.expected) << std::hex << c.raw << std::dec << " n=" << c.n;
    }
}

TEST(Random, GetIntRangesOverManyDraws)
{
    CRandom rnd(7);
    for (int n : {1, 2, 3, 10, 1000, -1, -5}) {
        for (int i = 0; i < 2000; ++i) {
            const int v = rnd.GetInt(n);
            if (n > 0) {
                EXPECT_GE(v, 0);
                EXPECT_LT(v, n);
            } else {
                EXPECT_LE(v, 0);
                EXPECT_GT(v, n);
            }
        }
    }
}

TEST(Random, ProcessWideFunctionsDrawFromOneSeededGenerator)
{
    SeedRandom(0);
    EXPECT_FLOAT_EQ(RandomFloat(), 0.17076892f);
    EXPECT_EQ(RandomInt(100), int(0.90508866f * 100.0f));
    const float r = RandomRange(2.0f, 4.0f);
    EXPECT_FLOAT_EQ(r, 2.0f + 0.23317038f * 2.0f);

    SeedRandom(0);
    CRandom reference(0);
    for (int i = 0; i < 3; ++i)
        reference.Next();
    SeedRandom(0);
    for (int i = 0; i < 3; ++i)
        g_Random.Next();
    EXPECT_EQ(g_Random.Next(), reference.Next());

    SeedRandom(0);
    EXPECT_EQ(RandomSignedFloat(), float(int32_t(0x2BB782ECu)) * 0x1p-31f);
}

TEST(Random, RandomRangeWithReversedBoundsStaysBetweenThem)
{
    SeedRandom(99);
    for (int i = 0; i < 1000; ++i) {
        const float v = RandomRange(5.0f, -3.0f);
        EXPECT_LE(v, 5.0f);
        EXPECT_GE(v, -3.0f);
    }
}

TEST(Random, DefaultConstructionSeedsFromTheCalendarSecond)
{
    const uint32_t before = uint32_t(std::time(nullptr));
    CRandom rnd;
    const uint32_t after = uint32_t(std::time(nullptr));
    const CRandom a(before), b(after);
    EXPECT_TRUE(rnd.w == a.w || rnd.w == b.w);
    EXPECT_TRUE(rnd.x == a.x || rnd.x == b.x);
}

// GLIMRA_RANDOM_SEED names the seed in place of the clock; anything but a plain decimal
// number that fits 32 bits leaves the clock in charge.
TEST(Random, ClockSeedTakesAFixedSeedFromTheEnvironment)
{
    const QByteArray saved = qgetenv("GLIMRA_RANDOM_SEED");
    const bool wasSet = qEnvironmentVariableIsSet("GLIMRA_RANDOM_SEED");
    struct SCase {
        const char* text;
        bool fixed;
        uint32_t seed;
    };
    const SCase cases[] = {
        {"12345", true, 12345u},  {"0", true, 0u},  {"4294967295", true, 4294967295u},
        {"4294967296", false, 0}, {"-1", false, 0}, {" 7", false, 0},
        {"7x", false, 0},         {"", false, 0},   {"99999999999999999999999", false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        qputenv("GLIMRA_RANDOM_SEED", c.text);
        const uint32_t before = uint32_t(std::time(nullptr));
        const uint32_t seed = ClockSeed();
        const uint32_t after = uint32_t(std::time(nullptr));
        if (c.fixed)
            EXPECT_EQ(seed, c.seed);
        else
            EXPECT_TRUE(seed >= before && seed <= after) << seed;
    }
    // A generator without a seed of its own draws what one seeded by hand draws.
    qputenv("GLIMRA_RANDOM_SEED", "20261214");
    CRandom fromEnvironment;
    CRandom byHand(20261214u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fromEnvironment.Next(), byHand.Next());
    if (wasSet)
        qputenv("GLIMRA_RANDOM_SEED", saved);
    else
        qunsetenv("GLIMRA_RANDOM_SEED");
}
