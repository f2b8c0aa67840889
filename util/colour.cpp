/*
 * Implements packed-colour arithmetic: each operation splits the four bytes with Channel, computes
 * one channel at a time in 64-bit integers through PerChannel, and clamps each result to 0..255
 * before packing it back into the same byte position.
 */
#include "util/colour.h"

#include "util/safeint.h"

namespace {

uint32_t ToByte(float c)
{
    if (c >= 1.0f)
        return 255u;
    if (!(c > 0.0f))
        return 0u; // also NaN, which a plain cast would turn into anything
    // Truncates toward zero, so 0.5 gives 127, not 128.
    return uint32_t(c * 255.0f);
}

inline uint32_t Channel(uint32_t colour, int shift)
{
    return (colour >> shift) & 0xFFu;
}

// Applies op to the four channels of the inputs; op's result is kept to 0..255.
template <typename Op> uint32_t PerChannel(Op op)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The 64-bit value lets products and sums exceed 255 or drop below 0 without wrapping, so
        // the clamp sees the true result.
        int64_t v = op(shift);
        if (v < 0)
            v = 0;
        if (v > 255)
            v = 255;
        out |= uint32_t(v) << shift;
    }
    return out;
}

} // namespace

uint32_t ColorToPacked(float r, float g, float b, float a)
{
    return ToByte(r) | (ToByte(g) << 8) | (ToByte(b) << 16) | (ToByte(a) << 24);
}

uint32_t ColorMultiply(uint32_t a, uint32_t b)
{
    return PerChannel([&](int s) { return int64_t((Channel(a, s) * Channel(b, s)) >> 8); });
}

uint32_t ColorScale16(uint32_t colour, uint32_t factor)
{
    // The product is taken in 64 bits because a large factor times 255 could exceed 32 bits.
    return PerChannel(
        [&](int s) { return int64_t((uint64_t(Channel(colour, s)) * factor) >> 16); });
}

uint32_t ColorScale16(int32_t factor, uint32_t colour)
{
    return ColorScale16(colour, uint32_t(factor));
}

uint32_t ColorScale8(uint32_t colour, uint32_t factor)
{
    return PerChannel([&](int s) { return int64_t((uint64_t(Channel(colour, s)) * factor) >> 8); });
}

uint32_t ColorSubtract(uint32_t a, uint32_t b)
{
    // The subtraction is signed, so 10 − 20 gives −10, which PerChannel raises to 0.
    return PerChannel([&](int s) { return int64_t(Channel(a, s)) - Channel(b, s); });
}

uint32_t ColorMultiplyAdd(uint32_t a, uint32_t b, uint32_t c)
{
    return PerChannel(
        [&](int s) { return int64_t((Channel(a, s) * Channel(b, s)) >> 8) + Channel(c, s); });
}

uint32_t ColorLerp(uint32_t a, uint32_t b, float t)
{
    // Kept to 0..256 so that a factor outside 0..1 cannot spill into the next channel.
    const int64_t d = SafeFloatToIntClamped(double(t * 256.0f), 0, 256);
    return PerChannel([&](int s) {
        // With t = 0.5, d = 128, and channels 0 and 255 give (0 × 128 + 255 × 128) >> 8 = 127.
        return (int64_t(Channel(a, s)) * (256 - d) + int64_t(Channel(b, s)) * d) >> 8;
    });
}

uint32_t ColorScaleFloat(uint32_t colour, float s)
{
    const int64_t k = SafeFloatToIntClamped(double(s * 255.0f), 0, 255);
    return PerChannel([&](int sh) { return (int64_t(Channel(colour, sh)) * k) >> 8; });
}

uint32_t ColorScaleAlpha(uint32_t colour, float s)
{
    const int64_t k = SafeFloatToInt(double(s * 256.0f));
    int64_t alpha = (int64_t(Channel(colour, 24)) * k) >> 8;
    if (alpha > 255)
        alpha = 255;
    if (alpha < 0)
        alpha = 0;
    return (colour & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
}
