#pragma once
// Colours: RGBA floats (normally 0..1) and packed 32-bit colours.
//
// A packed vertex colour is 0xAABBGGRR: red in the lowest byte, alpha in the highest, so
// in memory the bytes read R, G, B, A. The channel arithmetic below treats all four bytes
// alike (except ColorScaleAlpha), so it works on any byte order.
#include <cstdint>

struct CColor {
    float r, g, b, a;
};

// Float colour to packed 0xAABBGGRR: per component 255 when >= 1, 0 when <= 0 (and for
// NaN), else component × 255 truncated toward zero.
uint32_t ColorToPacked(float r, float g, float b, float a);
inline uint32_t ColorToPacked(const CColor& c)
{
    return ColorToPacked(c.r, c.g, c.b, c.a);
}
// The texture code's name for the same conversion.
inline uint32_t PackColorRGBA32(float r, float g, float b, float a)
{
    return ColorToPacked(r, g, b, a);
}
inline uint32_t PackColorRGBA32(const CColor& c)
{
    return ColorToPacked(c.r, c.g, c.b, c.a);
}

// Per channel (a_c × b_c) >> 8 (255 × 255 gives 254).
uint32_t ColorMultiply(uint32_t a, uint32_t b);
// Per channel (c × factor) >> 16; factor is 16.16 fixed point in 0..65536.
uint32_t ColorScale16(uint32_t colour, uint32_t factor);
// The same with the factor first.
uint32_t ColorScale16(int32_t factor, uint32_t colour);
// Per channel (c × factor) >> 8; factor in 0..256.
uint32_t ColorScale8(uint32_t colour, uint32_t factor);
// Per channel a_c + b_c, limited to 255. Inline: vertex blending adds a colour per vertex.
inline uint32_t ColorAdd(uint32_t a, uint32_t b)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t v = ((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu);
        out |= (v > 255u ? 255u : v) << shift;
    }
    return out;
}
// Per channel a_c − b_c, limited below at 0.
uint32_t ColorSubtract(uint32_t a, uint32_t b);
// Per channel ((a_c × b_c) >> 8) + c_c, limited to 255.
uint32_t ColorMultiplyAdd(uint32_t a, uint32_t b, uint32_t c);
// d = trunc(t × 256) (t in 0..1; kept to 0..256); per channel (a_c (256 − d) + b_c d) >> 8.
uint32_t ColorLerp(uint32_t a, uint32_t b, float t);
// k = trunc(s × 255) (s in 0..1; kept to 0..255); per channel (c k) >> 8 (s = 1 turns 255
// into 254).
uint32_t ColorScaleFloat(uint32_t colour, float s);
// Alpha = (alpha × trunc(s × 256)) >> 8 limited to 0..255; red, green and blue unchanged.
uint32_t ColorScaleAlpha(uint32_t colour, float s);
