#pragma once
// Float-to-int conversion for values that feed an index, a count or a size.
// A plain cast of NaN or of a value outside the int range is undefined; these never are.
#include <climits>

// NaN gives 0; values beyond the int range clamp to INT_MIN / INT_MAX; everything else
// truncates toward zero, as a cast would.
inline int SafeFloatToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(v);
}

// SafeFloatToInt, then clamped to lo..hi (lo <= hi expected; lo wins otherwise).
inline int SafeFloatToIntClamped(double v, int lo, int hi)
{
    int i = SafeFloatToInt(v);
    if (i > hi)
        i = hi;
    if (i < lo)
        i = lo;
    return i;
}
