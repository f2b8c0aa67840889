#pragma once
// The size budget of one request: counts that ports or files allow can overflow 32-bit
// sizes or exhaust memory. A single request above 2^24 elements or 256 MiB is refused
// (the caller logs one line the first time and keeps an empty result or its previous
// state). Inside the budget nothing changes.

#include <cstdint>

constexpr int64_t kSizeBudgetElements = int64_t(1) << 24;
constexpr int64_t kSizeBudgetBytes = int64_t(256) << 20;

// Saturating 64-bit arithmetic for counts built from port values: INT64_MAX when the
// result does not fit, which no budget allows.
inline int64_t BudgetMul(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_mul_overflow(a, b, &r) ? INT64_MAX : r;
}
inline int64_t BudgetAdd(int64_t a, int64_t b)
{
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? INT64_MAX : r;
}

// True when `elements` items of `itemBytes` bytes each fit the budget; negative counts
// never fit. The arithmetic is 64-bit, so a product of two port maxima cannot wrap.
inline bool FitsSizeBudget(int64_t elements, int64_t itemBytes)
{
    if (elements < 0 || itemBytes < 0)
        return false;
    if (elements > kSizeBudgetElements)
        return false;
    return elements * itemBytes <= kSizeBudgetBytes;
}
