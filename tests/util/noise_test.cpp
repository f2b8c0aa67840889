/*
 * Checks the noise functions. It covers the shared permutation table, known sample values, Perlin
 * noise's zeros on the lattice and its 256-cell repeat, and the eight-cell periodic variant and
 * how it indexes the table. It also covers huge and non-finite input, the continuity and bounds of
 * the simplex functions, the tiling of the tileable forms, the octave sums built on them, and that
 * none of these allocate. Most checks compare a function with itself or with another at related
 * coordinates, so they hold whatever the table contents are.
 */
#include "util/noise.h"

#include "alloccounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

TEST(Noise, PermutationTableHoldsEveryByteOnceAndRepeats)
{
    const unsigned char* p = NoisePermutationTable();
    // The first 256 entries must be a permutation of 0..255, and the next 256 repeat them, so a
    // lookup at any index up to 511 stays inside the table.
    std::set<int> seen(p, p + 256);
    EXPECT_EQ(seen.size(), 256u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(p[i], p[i + 256]) << i;
    // The two end entries pin the table's order; changing it moves every known value below.
    EXPECT_EQ(p[0], 151);
    EXPECT_EQ(p[255], 180);
}

TEST(Noise, KnownValues)
{
    struct Case {
        const char* name;
        float value;
        float expected;
    };
    // Reference values to four decimals, checked within 5e-5, so any change to the noise
    // arithmetic shows here.
    const Case cases[] = {
        {"PerlinNoise3D(3.14, 42, 7)", PerlinNoise3D(3.14f, 42.0f, 7.0f), 0.1369f},
        {"PerlinNoise3D(0.5, 0.5, 0.5)", PerlinNoise3D(0.5f, 0.5f, 0.5f), -0.25f},
        {"Noise1D(0.5)", Noise1D(0.5f), 0.4374f},
        {"SimplexNoise2D(0.5, 0.25)", SimplexNoise2D(0.5f, 0.25f), -0.5841f},
        {"SimplexNoise3D(0.5, 0.25, 0.75)", SimplexNoise3D(0.5f, 0.25f, 0.75f), 0.4619f},
        {"SimplexNoise2D(0, 0)", SimplexNoise2D(0.0f, 0.0f), 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.value, c.expected, 0.00005f) << c.name;
}

TEST(Noise, PerlinIsZeroOnTheLatticeAndMatchesItsLowerDimensions)
{
    // Every point is on the integer lattice, negative and far-off cells included, and each must
    // give exactly 0.
    const float lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-5, 7, -300}, {255, 256, -1}};
    for (const auto& p : lattice)
        EXPECT_EQ(PerlinNoise3D(p[0], p[1], p[2]), 0.0f) << p[0] << " " << p[1] << " " << p[2];

    // The lower dimensions must equal the 3D function with the missing coordinates at 0, compared
    // exactly.
    EXPECT_EQ(PerlinNoise1D(1.37f), PerlinNoise3D(1.37f, 0.0f, 0.0f));
    EXPECT_EQ(PerlinNoise2D(1.37f, -4.2f), PerlinNoise3D(1.37f, -4.2f, 0.0f));
}

TEST(Noise, PerlinRepeatsEvery256Cells)
{
    // The lattice index takes the low eight bits of the cell, negative cells included.
    EXPECT_FLOAT_EQ(PerlinNoise3D(-0.3f, 0.6f, 0.2f), PerlinNoise3D(255.7f, 0.6f, 0.2f));
}

TEST(Noise, PeriodicPerlinWrapsEveryEightCells)
{
    // The offset changes which table entries are read but not the period, so each offset wraps on
    // its own yet gives a different field.
    for (int offset : {0, 8}) {
        const float a = PerlinNoise3DPeriodic(1.3f, 2.6f, 0.45f, offset);
        EXPECT_NEAR(a, PerlinNoise3DPeriodic(9.3f, 2.6f, 0.45f, offset), 1e-5f);
        EXPECT_NEAR(a, PerlinNoise3DPeriodic(1.3f, 18.6f, 8.45f, offset), 1e-5f);
        // Continuous across the wrap: the cell 7 → 0 seam.
        EXPECT_NEAR(PerlinNoise3DPeriodic(7.9999f, 2.6f, 0.45f, offset),
                    PerlinNoise3DPeriodic(0.0f, 2.6f, 0.45f, offset), 1e-3f);
    }
    EXPECT_NE(PerlinNoise3DPeriodic(1.3f, 2.6f, 0.45f, 0),
              PerlinNoise3DPeriodic(1.3f, 2.6f, 0.45f, 8));
}

TEST(Noise, PeriodicPerlinStaysInsideTheTableForAnyCoordinateAndOffset)
{
    // Negative coordinates wrap into the same eight cells; extreme offsets and coordinates
    // must not read outside the table (the address sanitizer would stop the test).
    EXPECT_NEAR(PerlinNoise3DPeriodic(-6.7f, -5.4f, -7.55f, 0),
                PerlinNoise3DPeriodic(1.3f, 2.6f, 0.45f, 0), 1e-5f);
    // The offsets include the int limits, and the y coordinate lies millions of cells below zero;
    // the bound 1.1 is the same one used for PerlinNoise3D below.
    const int offsets[] = {-2147483647 - 1, -1000000, -9, -1, 7, 300, 2147483647};
    for (int k : offsets) {
        const float v = PerlinNoise3DPeriodic(-3.5f, -2600000.25f, 12.25f, k);
        EXPECT_LE(std::fabs(v), 1.1f) << k;
    }
    // Offsets that differ by 256 address the same table entries.
    EXPECT_EQ(PerlinNoise3DPeriodic(1.3f, 2.6f, 0.45f, 8),
              PerlinNoise3DPeriodic(1.3f, 2.6f, 0.45f, 8 - 256));
}

TEST(Noise, HugeAndNonFiniteCoordinatesDoNotCrash)
{
    // These values are beyond the int range or are not finite; only a crash or a sanitizer stop
    // fails here, so SUCCEED marks the pass.
    const float inputs[] = {1e30f, -1e30f, 3e9f, -3e9f, INFINITY, NAN};
    for (float v : inputs) {
        PerlinNoise3D(v, v, v);
        Noise1D(v);
        SimplexNoise2D(v, v);
        SimplexNoise3D(v, v, v);
    }
    SUCCEED();
}

TEST(Noise, SimplexFunctionsAreContinuousAndBounded)
{
    // The fast floor puts integer points at the far corner of the lower cell; values on
    // both sides of a lattice line must still meet.
    const float eps = 1e-4f;
    // Each pair straddles a lattice line by 1e-4 on each side and must agree within 2e-3.
    EXPECT_NEAR(Noise1D(3.0f - eps), Noise1D(3.0f + eps), 2e-3f);
    EXPECT_NEAR(SimplexNoise2D(2.0f - eps, 1.5f), SimplexNoise2D(2.0f + eps, 1.5f), 2e-3f);
    EXPECT_NEAR(SimplexNoise3D(-1.0f - eps, 0.3f, 0.7f), SimplexNoise3D(-1.0f + eps, 0.3f, 0.7f),
                2e-3f);
    // 2000 samples along a slanted line; the simplex values must stay within 1 and Perlin within
    // 1.1.
    for (int i = 0; i < 2000; ++i) {
        const float x = -50.0f + 0.0531f * i, y = 13.0f - 0.0277f * i, z = 0.0191f * i;
        ASSERT_LE(std::fabs(Noise1D(x)), 1.0f) << x;
        ASSERT_LE(std::fabs(SimplexNoise2D(x, y)), 1.0f) << x << " " << y;
        ASSERT_LE(std::fabs(SimplexNoise3D(x, y, z)), 1.0f) << x << " " << y << " " << z;
        ASSERT_LE(std::fabs(PerlinNoise3D(x, y, z)), 1.1f) << x << " " << y << " " << z;
    }
}

TEST(Noise, TileableNoiseJoinsAtTheEdges)
{
    const float w = 3.0f, h = 2.0f, d = 4.0f;
    for (float t : {0.0f, 0.37f, 1.5f, 1.99f}) {
        // The tileable forms take the period on each axis, so values at 0 and at the period must
        // match for every t across the tile.
        EXPECT_NEAR(TileableNoise2D(0.0f, t, w, h), TileableNoise2D(w, t, w, h), 1e-5f) << t;
        EXPECT_NEAR(TileableNoise2D(t, 0.0f, w, h), TileableNoise2D(t, h, w, h), 1e-5f) << t;
        EXPECT_NEAR(TileablePerlin2D(0.0f, t, w, h), TileablePerlin2D(w, t, w, h), 1e-5f) << t;
        EXPECT_NEAR(TileablePerlin2D(t, 0.0f, w, h), TileablePerlin2D(t, h, w, h), 1e-5f) << t;
        EXPECT_NEAR(TileableNoise3D(0.0f, t, 1.1f, w, h, d), TileableNoise3D(w, t, 1.1f, w, h, d),
                    1e-5f);
        EXPECT_NEAR(TileableNoise3D(t, 0.2f, 0.0f, w, h, d), TileableNoise3D(t, 0.2f, d, w, h, d),
                    1e-5f);
    }
    // Inside, the blend of four samples is not just the plain noise.
    EXPECT_NE(TileableNoise2D(1.2f, 0.7f, w, h), SimplexNoise2D(1.2f, 0.7f));
}

TEST(Noise, FractalSums)
{
    const float x = 0.3f, y = 0.8f, z = 0.55f;
    // One octave: the tileable noise with period 1 (turbulence: its absolute value).
    EXPECT_FLOAT_EQ(TileableFbm2D(x, y, 1, 2.0f, 0.5f), TileableNoise2D(x, y, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(TileableTurbulence2D(x, y, 1, 2.0f, 0.5f),
                    std::fabs(TileableNoise2D(x, y, 1.0f, 1.0f)));
    EXPECT_FLOAT_EQ(TileableFbm3D(x, y, z, 1, 2.0f, 0.5f),
                    TileableNoise3D(x, y, z, 1.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(TileableTurbulence3D(x, y, z, 1, 2.0f, 0.5f),
                    std::fabs(TileableNoise3D(x, y, z, 1.0f, 1.0f, 1.0f)));

    // Two octaves: weighted mean of both.
    const float two =
        (TileableNoise2D(x, y, 1, 1) + 0.5f * TileableNoise2D(2 * x, 2 * y, 2, 2)) / 1.5f;
    // Worked: amplitudes 1 and 0.5 sum to 1.5, and the second octave doubles both the coordinates
    // and the periods.
    EXPECT_FLOAT_EQ(TileableFbm2D(x, y, 2, 2.0f, 0.5f), two);

    // Every octave tiles the unit square / cube.
    EXPECT_NEAR(TileableFbm2D(0.0f, y, 4, 2.0f, 0.5f), TileableFbm2D(1.0f, y, 4, 2.0f, 0.5f),
                1e-5f);
    // With a frequency factor of 2 every octave has a whole-number period, so the sum still tiles
    // at 1.
    EXPECT_NEAR(TileableTurbulence3D(x, 0.0f, z, 3, 2.0f, 0.5f),
                TileableTurbulence3D(x, 1.0f, z, 3, 2.0f, 0.5f), 1e-5f);

    // No octave: 0 / 0.
    EXPECT_TRUE(std::isnan(TileableFbm2D(x, y, 0, 2.0f, 0.5f)));
    // With zero octaves the weight total is 0, and dividing by it gives NaN.
    EXPECT_TRUE(std::isnan(TileableTurbulence3D(x, y, z, 0, 2.0f, 0.5f)));
}

TEST(Noise, EvaluatesWithoutAllocating)
{
    // Counts global new calls across all eight functions, including the tileable and fractal
    // forms.
    testutil::CAllocationScope scope;
    float sink = 0.0f;
    for (int i = 0; i < 100; ++i) {
        const float x = 0.37f * i, y = 0.21f * i, z = 0.13f * i;
        sink += PerlinNoise3D(x, y, z) + PerlinNoise3DPeriodic(x, y, z, 8) + Noise1D(x) +
                SimplexNoise2D(x, y) + SimplexNoise3D(x, y, z) + TileablePerlin2D(x, y, 4, 4) +
                TileableFbm2D(x, y, 4, 2.0f, 0.5f) + TileableTurbulence3D(x, y, z, 3, 2.0f, 0.5f);
    }
    EXPECT_EQ(scope.Count(), 0);
    // Adding into sink uses every result and checks that none of them came out as NaN or infinity.
    EXPECT_TRUE(std::isfinite(sink));
}
