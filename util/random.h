#pragma once
// CRandom: Marsaglia's xorshift generator with 128 bits of state, and the
// process-wide instance that everything without a generator of its own draws from.
//
// The sequence a seed produces is part of what a scene looks like, so seeding, the
// step and the float conversions are fixed bit for bit. Main thread only: the
// process-wide instance has no lock. Nothing here allocates.
#include <cstdint>

// The seed that generators without one of their own take: the low 32 bits of the
// calendar time in seconds. The environment variable GLIMRA_RANDOM_SEED (a decimal
// number up to 4294967295) replaces the clock, so that two runs of the program draw
// the same numbers; any other text there is ignored.
uint32_t ClockSeed();

class CRandom {
public:
    // Seeded with ClockSeed().
    CRandom();
    constexpr explicit CRandom(uint32_t seed) { Seed(seed); }

    constexpr void Seed(uint32_t seed)
    {
        uint32_t v = Mix(seed ^ 0x92D68CA2u);
        x = v;
        v = Mix(v) ^ 0x32378FC7u;
        y = v;
        v = Mix(v) ^ 0xD55F8767u;
        z = v;
        v = Mix(v) ^ 0x104AA1ADu;
        w = v;
    }

    // One step; returns the new w.
    uint32_t Next()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    // In [0, 1]: the step converted to float and scaled by 2^-32 in single precision.
    // The 128 largest raw values round to 2^32 and give exactly 1.0.
    float GetFloat() { return float(Next()) * 0x1p-32f; }

    // The step read as a signed integer times 2^-31, in single precision: in [-1, 1)
    // but for the few largest raw values, which round up to exactly 1.0.
    float GetSignedFloat() { return float(int32_t(Next())) * 0x1p-31f; }

    // Truncation of GetFloat() * n (single precision). For n > 0 the result lies in
    // [0, n - 1] and can index n entries; for n < 0 in [n + 1, 0]; 0 for n = 0.
    int GetInt(int n) { return ScaleToInt(GetFloat(), n); }

    // Shared by GetInt and RandomInt: keeps the draw of exactly 1.0 inside the range.
    static int ScaleToInt(float unit, int n)
    {
        const float f = unit * float(n);
        if (n > 0 && f >= float(n))
            return n - 1;
        if (n < 0 && f <= float(n))
            return n + 1;
        return int(f);
    }

    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    uint32_t w = 0;

private:
    static constexpr uint32_t Mix(uint32_t v)
    {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        return v;
    }
};

// The process-wide generator. It is usable from the very start (constant-initialised)
// and is seeded from the clock before main runs; the application seeds it again.
extern CRandom g_Random;

inline void SeedRandom(uint32_t seed)
{
    g_Random.Seed(seed);
}

// As CRandom::GetFloat, on the process-wide generator: in [0, 1].
inline float RandomFloat()
{
    return g_Random.GetFloat();
}

// As CRandom::GetInt, on the process-wide generator.
inline int RandomInt(int n)
{
    return g_Random.GetInt(n);
}

// a + GetFloat() * (b - a) in single precision; with a > b the result lies in [b, a].
inline float RandomRange(float a, float b)
{
    return a + g_Random.GetFloat() * (b - a);
}

// One signed draw of the process-wide generator, as CRandom::GetSignedFloat.
inline float RandomSignedFloat()
{
    return g_Random.GetSignedFloat();
}
