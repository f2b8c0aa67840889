/*
 * Checks how float colours are packed into 32-bit words and the per-channel arithmetic on packed
 * words. The Rgba helper builds the expected words with red in the low byte, the same layout
 * ColorToPacked gives. Each arithmetic case compares a packed result against such a word, so the
 * cases record the truncation and saturation each function applies.
 */
#include "util/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
// Red goes in bits 0 to 7 and alpha in bits 24 to 31; a channel above 255 would spill into the
// next one.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}
} // namespace

TEST(Colour, ToPackedPutsRedInTheLowByte)
{
    // Channels are scaled by 255 and truncated, so 0.5 gives 127, and they are clamped, so 2.0
    // gives 255.
    const uint32_t packed = ColorToPacked(1.0f, 0.5f, 0.0f, 2.0f);
    unsigned char bytes[4];
    std::memcpy(bytes, &packed, 4);
    // Memory order R, G, B, A on the little-endian targets we build for.
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 127);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 255);
    // Read as an integer, alpha sits in the top byte and red in the bottom one.
    EXPECT_EQ(packed, 0xFF007FFFu);

    // Negative input and NaN become 0, 0.999 × 255 = 254.7 truncates to 254, and 0.0039 × 255 =
    // 0.99 truncates to 0.
    EXPECT_EQ(ColorToPacked(CColor{-1.0f, 0.999f, 0.0039f, NAN}), Rgba(0, 254, 0, 0));
    EXPECT_EQ(PackColorRGBA32(0.2f, 0.4f, 0.6f, 0.8f), ColorToPacked(0.2f, 0.4f, 0.6f, 0.8f));
    EXPECT_EQ(PackColorRGBA32(CColor{1, 1, 1, 1}), 0xFFFFFFFFu);
}

TEST(Colour, ChannelArithmetic)
{
    // Two channels of 200 add to 400, which must saturate at 255 rather than carry.
    const uint32_t c200 = Rgba(200, 200, 200, 200);
    struct Case {
        const char* name;
        uint32_t value, expected;
    };
    // Multiply gives a·b/256 truncated, so 128·128 gives 64, 64·255 gives 63 and 255·255 gives
    // 254. The scale factors use 65536 or 256 as one, so 200 at 32768 gives 100. The float scale
    // results fit the factor being turned into a weight of factor·255 that is limited to 255,
    // which is why 1.0 maps 255 to 254.
    const Case cases[] = {
        {"add saturates", ColorAdd(c200, c200), 0xFFFFFFFFu},
        {"add", ColorAdd(Rgba(1, 2, 3, 4), Rgba(10, 20, 30, 40)), Rgba(11, 22, 33, 44)},
        {"add at 256 neither carries nor wraps",
         ColorAdd(Rgba(255, 128, 1, 0), Rgba(1, 128, 255, 0)), Rgba(255, 255, 255, 0)},
        {"subtract never wraps", ColorSubtract(Rgba(10, 200, 0, 255), Rgba(20, 100, 1, 255)),
         Rgba(0, 100, 0, 0)},
        {"multiply 255*255", ColorMultiply(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFEFEFEFEu},
        {"multiply", ColorMultiply(Rgba(128, 64, 0, 255), Rgba(128, 255, 9, 2)),
         Rgba(64, 63, 0, 1)},
        {"multiply-add saturates", ColorMultiplyAdd(c200, c200, c200), 0xFFFFFFFFu},
        {"multiply-add", ColorMultiplyAdd(Rgba(128, 0, 0, 0), Rgba(128, 0, 0, 0), Rgba(1, 2, 3, 4)),
         Rgba(65, 2, 3, 4)},
        {"scale16 half", ColorScale16(Rgba(200, 100, 50, 255), 32768u), Rgba(100, 50, 25, 127)},
        {"scale16 one", ColorScale16(Rgba(200, 100, 50, 255), 65536u), Rgba(200, 100, 50, 255)},
        {"scale16 factor first", ColorScale16(32768, Rgba(200, 100, 50, 255)),
         Rgba(100, 50, 25, 127)},
        {"scale8", ColorScale8(Rgba(200, 100, 50, 255), 64u), Rgba(50, 25, 12, 63)},
        {"scale8 one", ColorScale8(0xFFFFFFFFu, 256u), 0xFFFFFFFFu},
        {"lerp 0", ColorLerp(Rgba(0, 100, 200, 255), Rgba(255, 0, 100, 0), 0.0f),
         Rgba(0, 100, 200, 255)},
        {"lerp 1", ColorLerp(Rgba(0, 100, 200, 255), Rgba(255, 0, 100, 0), 1.0f),
         Rgba(255, 0, 100, 0)},
        {"lerp half", ColorLerp(Rgba(0, 100, 200, 255), Rgba(255, 0, 100, 0), 0.5f),
         Rgba(127, 50, 150, 127)},
        {"lerp beyond 1 stays in its channels",
         ColorLerp(Rgba(0, 100, 200, 255), Rgba(255, 0, 100, 0), 3.0f), Rgba(255, 0, 100, 0)},
        {"lerp NaN", ColorLerp(Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8), NAN), Rgba(1, 2, 3, 4)},
        {"scale float 1 turns 255 into 254", ColorScaleFloat(0xFFFFFFFFu, 1.0f), 0xFEFEFEFEu},
        {"scale float half", ColorScaleFloat(Rgba(200, 100, 0, 255), 0.5f), Rgba(99, 49, 0, 126)},
        {"scale float beyond 1", ColorScaleFloat(0xFFFFFFFFu, 5.0f), 0xFEFEFEFEu},
        {"scale alpha half", ColorScaleAlpha(Rgba(1, 2, 3, 200), 0.5f), Rgba(1, 2, 3, 100)},
        {"scale alpha limited", ColorScaleAlpha(Rgba(1, 2, 3, 200), 4.0f), Rgba(1, 2, 3, 255)},
        {"scale alpha negative", ColorScaleAlpha(Rgba(1, 2, 3, 200), -1.0f), Rgba(1, 2, 3, 0)},
    };
    // Both words print in hex, so the wrong channel can be read byte by byte.
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected)
            << c.name << std::hex << " got 0x" << c.value << " want 0x" << c.expected;
}
