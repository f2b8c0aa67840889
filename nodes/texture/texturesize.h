#pragma once
// What the CPU-filled texture nodes share about sizes: the shape a Width, Height and
// Depth make, the size budget every request passes first, and the names the size
// ports offer.
//
// A texture node's size ports allow 4096 on every axis, which as a volume is 2^36
// texels. Sizes are multiplied in 64 bits without wrapping (BudgetMul), and a request
// above 2^24 elements or 256 MiB is refused with one log line (then again only after a
// request that passed).
#include "util/sizebudget.h"

#include <cstdint>

struct CFrameInfo;
class CPortInt;

// The texture a Width, Height and Depth ask for: Height 1 is 1D (Width, 0, 0), else
// Depth 1 is 2D (Width, Height, 0), else 3D; 0 counts as 1. m_Dimensions is 1, 2 or 3.
struct STextureShape {
    int m_Width = 0;
    int m_Height = 0; // 0 for 1D
    int m_Depth = 0;  // 0 for 1D and 2D
    int m_Dimensions = 2;
};
STextureShape TextureShapeFor(int width, int height, int depth);

// Whether the frame's texture pool could give an A8R8G8B8 texture of this size now (true
// without a pool): a fill node the memory budget refused asks again only then.
bool PoolCouldGiveTexture(const CFrameInfo* frame, int width, int height, int depth);

class CTextureBudget {
public:
    // The player's budget of elements.
    static constexpr int64_t kPlayerElements = int64_t(1) << 24;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A texture filled on the processor in one go at the full budget (an expression per
    // texel, a simulation whose arrays are written whole) takes minutes under the fuzzers'
    // instrumentation, and a graph may refill it on every step: they look for faults in
    // what a graph does, which a 256x256 budget shows as well.
    static constexpr int64_t kMaxElements = int64_t(1) << 16;
#else
    static constexpr int64_t kMaxElements = kPlayerElements;
#endif
    // Fills made in slices (CSlicedFill) that write only the rows of a step's share take
    // the player's budget in every build: a step costs them their share, whatever the size.
    static constexpr int64_t kSlicedElements = kPlayerElements;
    static constexpr int64_t kMaxBytes = int64_t(256) << 20;

    CTextureBudget() = default;
    // A budget of maxElements elements instead of kMaxElements.
    explicit CTextureBudget(int64_t maxElements) : m_MaxElements(maxElements) {}

    // True when elements items of elementBytes bytes each fit the budget. Otherwise
    // false, and the first refusal since the last pass logs
    // "<what>: <description> refused: outside the size budget". A negative count is
    // refused the same way.
    bool Allows(const char* what, const char* description, int64_t elements, int64_t elementBytes);
    // Allows for a texture of w x h x d texels of 4 bytes (0 for height or depth counts
    // as 1; a width below 1 or a negative height or depth is refused).
    bool AllowsTexture(const char* what, int64_t w, int64_t h, int64_t d);

private:
    int64_t m_MaxElements = kMaxElements;
    bool m_Logged = false;
};

// Adds the named values "1", "2", "4" .. "4096" to a size port, starting at from.
void AddTextureSizeNames(CPortInt* port, int from = 1);

// A component value 0..1 as a byte: 255 at 1 or more, 0 at 0 or less (and for NaN),
// otherwise the value times 255 truncated toward zero.
inline uint32_t UnitToByte(float v)
{
    if (v >= 1.0f)
        return 255u;
    if (!(v > 0.0f))
        return 0u;
    return uint32_t(v * 255.0f);
}

// The texel word of bytes R, G, B, A in memory.
inline uint32_t TexelWord(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | g << 8 | b << 16 | a << 24;
}
