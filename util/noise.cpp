/*
 * Gradient noise over one shared permutation table: the improved Perlin lattice (plain, and
 * wrapping every 8 cells), simplex noise in one, two and three dimensions, and tileable blends and
 * octave sums built on them. Each lattice function finds the cell holding the point, hashes the
 * corner cells through nested table lookups, and blends the gradients at those corners. Both
 * Perlin variants share PerlinBlend and differ only in how they pick the eight corner hashes. The
 * tileable functions weight several period-shifted samples so that opposite edges match, and the
 * fractal helpers run every octave through them. Nothing is stored between calls.
 */
#include "util/noise.h"

#include "util/safeint.h"

#include <cmath>

namespace {

// Ken Perlin's reference permutation of 0..255, twice in a row so that indices up to 511
// need no wrap.
#define GLIMRA_PERM                                                                                \
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69,   \
        142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252,  \
        219, 203, 117, 35, 11, 32, 57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, \
        68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, 60,     \
        211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1,   \
        216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86,   \
        164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118,    \
        126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, \
        213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129, 22, 39, \
        253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34,  \
        242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49,  \
        192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254,   \
        138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180

const unsigned char P[512] = {GLIMRA_PERM, GLIMRA_PERM};
#undef GLIMRA_PERM

// Lattice cells are kept within ±2^29 (NaN gives 0) so that the sums of cell numbers
// below cannot overflow; far beyond 2^24 a float has no fraction left anyway, and only
// the low eight bits reach the table.
const int kLatticeLimit = 1 << 29;

// Lattice cell of a coordinate: the true floor.
inline int Floor(float v)
{
    // Applying std::floor before the conversion sends −0.5 to cell −1, where plain truncation
    // would give 0.
    return SafeFloatToIntClamped(double(std::floor(v)), -kLatticeLimit, kLatticeLimit);
}

// Simplex lattice cell: truncation for v > 0, truncation − 1 otherwise (0 gives −1).
// Every lattice point is treated alike, so the noise stays continuous.
inline int FastFloor(float v)
{
    const int t = SafeFloatToIntClamped(double(v), -kLatticeLimit, kLatticeLimit);
    // For example, v = 2.5 gives 2, v = −2.5 gives −3, and v = −2.0 also gives −3.
    return v > 0.0f ? t : t - 1;
}

inline float Fade(float t)
{
    // This is 6t⁵ − 15t⁴ + 10t³ in Horner form. It is 0 at t = 0 and 1 at t = 1, with zero first
    // and second derivatives at both ends, so neighbouring cells join smoothly. For example, t =
    // 0.5 gives 0.5.
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

inline float Lerp(float t, float a, float b)
{
    return a + t * (b - a);
}

// Twelve cube-edge directions (four of them twice).
inline float PerlinGrad(int hash, float x, float y, float z)
{
    // For example, h = 13 picks u = y and v = z with u negated, giving −y + z.
    const int h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

inline float Grad1(int hash, float x)
{
    const int h = hash & 15;
    // The low three bits give a magnitude from 1 to 8 and bit 3 gives the sign; for example, hash
    // 13 gives −6x.
    float g = 1.0f + float(h & 7);
    if (h & 8)
        g = -g;
    return g * x;
}

inline float Grad2(int hash, float x, float y)
{
    // Gives eight gradients, (±1, ±2) and (±2, ±1) in (x, y). Bits 0 and 1 set the signs, and bit
    // 2 swaps which axis gets the factor 2.
    const int h = hash & 7;
    const float u = h < 4 ? x : y;
    const float v = h < 4 ? y : x;
    return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

// The 8 corner gradients of a Perlin cell, faded fractions (u, v, w) and offsets (x, y, z)
// from the near corner; g[c] is the hash of corner c = bx + 2 by + 4 bz.
inline float PerlinBlend(const int g[8], float x, float y, float z)
{
    const float u = Fade(x), v = Fade(y), w = Fade(z);
    const float x1 = x - 1.0f, y1 = y - 1.0f, z1 = z - 1.0f;
    // Blends along x, then y, then z with the faded weights. At a lattice point all offsets are 0,
    // so only PerlinGrad(g[0], 0, 0, 0) = 0 counts.
    return Lerp(w,
                Lerp(v, Lerp(u, PerlinGrad(g[0], x, y, z), PerlinGrad(g[1], x1, y, z)),
                     Lerp(u, PerlinGrad(g[2], x, y1, z), PerlinGrad(g[3], x1, y1, z))),
                Lerp(v, Lerp(u, PerlinGrad(g[4], x, y, z1), PerlinGrad(g[5], x1, y, z1)),
                     Lerp(u, PerlinGrad(g[6], x, y1, z1), PerlinGrad(g[7], x1, y1, z1))));
}

inline int Mod8(int v)
{
    // C++ % keeps the dividend's sign, so −3 % 8 is −3; adding 8 gives 5, the true modulo.
    const int r = v % 8;
    return r < 0 ? r + 8 : r;
}

} // namespace

const unsigned char* NoisePermutationTable()
{
    return P;
}

float PerlinNoise3D(float x, float y, float z)
{
    const int cx = Floor(x), cy = Floor(y), cz = Floor(z);
    // Only the low eight bits index the table, so the hashes repeat every 256 cells. The fractions
    // below subtract the unmasked cell, so they remain offsets from the cell's near corner.
    const int X = cx & 255, Y = cy & 255, Z = cz & 255;
    x -= float(cx);
    y -= float(cy);
    z -= float(cz);
    // P[X] + Y is at most 510, so A + 1 and AB + 1 reach at most index 511, the table's last
    // entry.
    const int A = P[X] + Y, AA = P[A] + Z, AB = P[A + 1] + Z;
    const int B = P[X + 1] + Y, BA = P[B] + Z, BB = P[B + 1] + Z;
    // The order matches PerlinBlend's corner numbering: B steps x, the second index of each pair
    // steps y, and the + 1 steps z.
    const int g[8] = {P[AA], P[BA], P[AB], P[BB], P[AA + 1], P[BA + 1], P[AB + 1], P[BB + 1]};
    return PerlinBlend(g, x, y, z);
}

float PerlinNoise1D(float x)
{
    // Samples the line y = z = 0, so every integer x gives 0.
    return PerlinNoise3D(x, 0.0f, 0.0f);
}

float PerlinNoise2D(float x, float y)
{
    return PerlinNoise3D(x, y, 0.0f);
}

float PerlinNoise3DPeriodic(float x, float y, float z, int offset)
{
    const int cx = Floor(x), cy = Floor(y), cz = Floor(z);
    // Near and far lattice coordinates wrap every 8 cells. Negative cells are wrapped into
    // 0..7 as well, and the shifted coordinates are kept to the table, so no offset can
    // index outside it; for non-negative cells and offsets up to 248 nothing changes.
    const int n[3] = {Mod8(cx), Mod8(cy), Mod8(cz)};
    const int k = offset & 255; // the same modulo 256, without overflow
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = (n[a] + k) & 255;
        // For example, n = 7 and k = 8 give lo = 15 and hi = 0 + 8 = 8. The cell after 7 therefore
        // reuses cell 0's hashes, and the lattice repeats.
        hi[a] = (((n[a] + 1) % 8) + k) & 255;
    }
    x -= float(cx);
    y -= float(cy);
    z -= float(cz);
    int g[8];
    for (int c = 0; c < 8; ++c) {
        const int X = (c & 1) ? hi[0] : lo[0];
        const int Y = (c & 2) ? hi[1] : lo[1];
        const int Z = (c & 4) ? hi[2] : lo[2];
        // X is at most 255 and each inner sum is at most 510, so every lookup stays within the 512
        // entries.
        g[c] = P[P[P[X] + Y] + Z];
    }
    return PerlinBlend(g, x, y, z);
}

float Noise1D(float x)
{
    // The point lies between two lattice points. Each contributes (1 − d²)⁴ times its gradient,
    // where d is its distance from the point.
    const int i0 = FastFloor(x);
    const int i1 = i0 + 1;
    const float x0 = x - float(i0);
    const float x1 = x0 - 1.0f;

    float t0 = 1.0f - x0 * x0;
    t0 *= t0;
    const float n0 = t0 * t0 * Grad1(P[i0 & 255], x0);

    float t1 = 1.0f - x1 * x1;
    t1 *= t1;
    const float n1 = t1 * t1 * Grad1(P[i1 & 255], x1);

    return 0.395f * (n0 + n1);
}

float SimplexNoise2D(float x, float y)
{
    const float F2 = 0.3660254f;
    const float G2 = 0.21132487f;

    // F2 skews (x, y) so that the simplex cells become unit squares, with (i, j) naming the
    // square. t moves that square's corner back into unskewed space, so x0 and y0 are offsets from
    // the first corner.
    const float s = (x + y) * F2;
    const int i = FastFloor(x + s);
    const int j = FastFloor(y + s);
    const float t = float(i + j) * G2;
    const float x0 = x - (float(i) - t);
    const float y0 = y - (float(j) - t);

    int i1, j1;
    // x0 > y0 puts the point in the triangle whose middle corner is (1, 0); otherwise, ties
    // included, the middle corner is (0, 1).
    if (x0 > y0) {
        i1 = 1;
        j1 = 0;
    } else {
        i1 = 0;
        j1 = 1;
    }
    // The middle corner is (i1, j1) cells away plus one unskew of G2; the far corner (1, 1) is two
    // unskews away, hence 2 × G2.
    const float x1 = x0 - float(i1) + G2;
    const float y1 = y0 - float(j1) + G2;
    const float x2 = x0 - 1.0f + 2.0f * G2;
    const float y2 = y0 - 1.0f + 2.0f * G2;

    const int ii = i & 255;
    const int jj = j & 255;

    float n = 0.0f;
    // A corner contributes only while t = 0.5 − d² is positive, and (t²)² falls to zero at that
    // radius, so farther corners are skipped.
    float t0 = 0.5f - x0 * x0 - y0 * y0;
    if (t0 > 0.0f) {
        t0 *= t0;
        // ii, jj and every table value are at most 255, so even ii + 1 + P[jj + 1] is at most 511.
        n += t0 * t0 * Grad2(P[ii + P[jj]], x0, y0);
    }
    float t1 = 0.5f - x1 * x1 - y1 * y1;
    if (t1 > 0.0f) {
        t1 *= t1;
        n += t1 * t1 * Grad2(P[ii + i1 + P[jj + j1]], x1, y1);
    }
    float t2 = 0.5f - x2 * x2 - y2 * y2;
    if (t2 > 0.0f) {
        t2 *= t2;
        n += t2 * t2 * Grad2(P[ii + 1 + P[jj + 1]], x2, y2);
    }
    return 40.0f * n;
}

float SimplexNoise3D(float x, float y, float z)
{
    // F3 and G3 have the same skew and unskew roles as F2 and G2 in 2D.
    const float F3 = 0.33333334f;
    const float G3 = 0.16666667f;

    const float s = (x + y + z) * F3;
    const int i = FastFloor(x + s);
    const int j = FastFloor(y + s);
    const int k = FastFloor(z + s);
    const float t = float(i + j + k) * G3;
    const float x0 = x - (float(i) - t);
    const float y0 = y - (float(j) - t);
    const float z0 = z - (float(k) - t);

    int i1, j1, k1, i2, j2, k2;
    // Ranks x0, y0 and z0: the second corner steps along the largest offset, and the third along
    // the two largest. For example, (0.5, 0.2, 0.3) takes the middle branch, giving (1, 0, 0) and
    // (1, 0, 1).
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }

    const float x1 = x0 - float(i1) + G3;
    const float y1 = y0 - float(j1) + G3;
    const float z1 = z0 - float(k1) + G3;
    const float x2 = x0 - float(i2) + 2.0f * G3;
    const float y2 = y0 - float(j2) + 2.0f * G3;
    const float z2 = z0 - float(k2) + 2.0f * G3;
    // −1 + 0.5 is −1 + 3 × G3 written out, because the far corner (1, 1, 1) is three unskews away.
    const float x3 = x0 - 1.0f + 0.5f;
    const float y3 = y0 - 1.0f + 0.5f;
    const float z3 = z0 - 1.0f + 0.5f;

    const int ii = i & 255;
    const int jj = j & 255;
    const int kk = k & 255;

    float n = 0.0f;
    // Unlike the 2D case, the squared radius of each corner's reach is 0.6 here.
    float t0 = 0.6f - x0 * x0 - y0 * y0 - z0 * z0;
    if (t0 > 0.0f) {
        t0 *= t0;
        n += t0 * t0 * PerlinGrad(P[ii + P[jj + P[kk]]], x0, y0, z0);
    }
    float t1 = 0.6f - x1 * x1 - y1 * y1 - z1 * z1;
    if (t1 > 0.0f) {
        t1 *= t1;
        n += t1 * t1 * PerlinGrad(P[ii + i1 + P[jj + j1 + P[kk + k1]]], x1, y1, z1);
    }
    float t2 = 0.6f - x2 * x2 - y2 * y2 - z2 * z2;
    if (t2 > 0.0f) {
        t2 *= t2;
        n += t2 * t2 * PerlinGrad(P[ii + i2 + P[jj + j2 + P[kk + k2]]], x2, y2, z2);
    }
    float t3 = 0.6f - x3 * x3 - y3 * y3 - z3 * z3;
    if (t3 > 0.0f) {
        t3 *= t3;
        n += t3 * t3 * PerlinGrad(P[ii + 1 + P[jj + 1 + P[kk + 1]]], x3, y3, z3);
    }
    return 32.0f * n;
}

namespace {

template <float (*N)(float, float)> float Tileable2D(float x, float y, float w, float h)
{
    // A bilinear blend of four samples, each shifted by a period and weighted by its distance to
    // the opposite edge. At x = 0 only the unshifted pair counts, and at x = w only the pair
    // shifted by −w, which samples the same points, so the edges match. For example, x = w/2 and y
    // = h/2 weight all four samples by 1/4.
    return (N(x, y) * (w - x) * (h - y) + N(x - w, y) * x * (h - y) + N(x - w, y - h) * x * y +
            N(x, y - h) * (w - x) * y) /
           (w * h);
}

// Gives PerlinNoise3D the two-argument signature that Tileable2D's template parameter requires.
float Perlin2DAtZ0(float x, float y)
{
    return PerlinNoise3D(x, y, 0.0f);
}

template <bool Turbulence>
float Fractal2D(float x, float y, int octaves, float lacunarity, float gain)
{
    // f is the current octave's frequency and g its weight; weights accumulates the divisor.
    float f = 1.0f, g = 1.0f, total = 0.0f, weights = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // Passing the period f with coordinates scaled by f makes every octave repeat over the
        // unit square. For example, lacunarity 2, gain 0.5 and 3 octaves give frequencies 1, 2 and
        // 4 with weights 1, 0.5 and 0.25, and the total is divided by 1.75.
        const float v = TileableNoise2D(x * f, y * f, f, f);
        total += (Turbulence ? std::fabs(v) : v) * g;
        weights += g;
        f *= lacunarity;
        g *= gain;
    }
    // With octaves ≤ 0 the loop never runs, so this is 0 / 0, which is NaN.
    return total / weights;
}

template <bool Turbulence>
float Fractal3D(float x, float y, float z, int octaves, float lacunarity, float gain)
{
    float f = 1.0f, g = 1.0f, total = 0.0f, weights = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        const float v = TileableNoise3D(x * f, y * f, z * f, f, f, f);
        total += (Turbulence ? std::fabs(v) : v) * g;
        weights += g;
        f *= lacunarity;
        g *= gain;
    }
    return total / weights;
}

} // namespace

float TileablePerlin2D(float x, float y, float w, float h)
{
    return Tileable2D<Perlin2DAtZ0>(x, y, w, h);
}

float TileableNoise2D(float x, float y, float w, float h)
{
    return Tileable2D<SimplexNoise2D>(x, y, w, h);
}

float TileableNoise3D(float x, float y, float z, float w, float h, float d)
{
    // The trilinear counterpart of Tileable2D over eight samples. Bits a, b and e of c choose
    // whether x, y and z are shifted by a period; a shifted axis is weighted by the coordinate
    // itself, and an unshifted one by the distance to the far edge.
    float sum = 0.0f;
    for (int c = 0; c < 8; ++c) {
        const int a = c & 1, b = (c >> 1) & 1, e = (c >> 2) & 1;
        const float n = SimplexNoise3D(a ? x - w : x, b ? y - h : y, e ? z - d : z);
        sum += n * (a ? x : w - x) * (b ? y : h - y) * (e ? z : d - z);
    }
    // For any point the weights sum to w·h·d, so this division makes them sum to 1.
    return sum / (w * h * d);
}

float TileableFbm2D(float x, float y, int octaves, float lacunarity, float gain)
{
    return Fractal2D<false>(x, y, octaves, lacunarity, gain);
}

float TileableTurbulence2D(float x, float y, int octaves, float lacunarity, float gain)
{
    return Fractal2D<true>(x, y, octaves, lacunarity, gain);
}

float TileableFbm3D(float x, float y, float z, int octaves, float lacunarity, float gain)
{
    return Fractal3D<false>(x, y, z, octaves, lacunarity, gain);
}

float TileableTurbulence3D(float x, float y, float z, int octaves, float lacunarity, float gain)
{
    return Fractal3D<true>(x, y, z, octaves, lacunarity, gain);
}
