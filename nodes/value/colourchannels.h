#pragma once
// Shared by the colour nodes: the final clamp of a computed colour channel.

// 0 for a value at most 0, 1 for a value at least 1, else the value (NaN stays NaN).
inline float ClampColorChannel(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v >= 1.0f)
        return 1.0f;
    return v;
}
