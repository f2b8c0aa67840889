#pragma once
// An ExpressionTexture text as a scene author writes it, at the dearest a 1024x1024
// texture that follows time may be: the size test and the texture benchmark fill it.
namespace testtextures {

// Rings around centres that in1 moves, as a scene author writes them: up to 256 node
// evaluations a texel, the most that a texture of 1024x1024 following time may take.
inline const char* const kRings =
    "a = x - 0.5 - 0.2 * sin(in1); b = y - 0.5 - 0.2 * cos(in1); d = sqrt(a * a + b * b);"
    "col.r = (0.5 + 0.5 * sin(d * 40 - in1 * 3)) * clamp(1 - 2 * d, 0, 1);"
    "a = x - 0.3 + 0.1 * cos(in1 * 2); b = y - 0.6; d = sqrt(a * a + b * b);"
    "col.g = (0.5 + 0.5 * sin(d * 30 + in1)) * clamp(1 - 3 * d, 0, 1);"
    "a = x - 0.7; b = y - 0.4 + 0.1 * sin(in1 * 3); d = sqrt(a * a + b * b);"
    "col.b = (0.5 + 0.5 * sin(d * 50 - in1 * 2)) * clamp(1 - 3 * d, 0, 1);"
    "a = x - 0.5 + 0.3 * sin(in1 * 0.5); b = y - 0.5 + 0.3 * cos(in1 * 0.7);"
    "d = sqrt(a * a + b * b); e = (0.5 + 0.5 * sin(d * 60 + in1 * 4)) * clamp(1 - 4 * d, 0, 1);"
    "col.r = max(col.r, e); col.g = max(col.g, e * 0.5); col.b = max(col.b, e * 0.25);"
    "g = (a * a - b * b) * 4; col.g = clamp(col.g + 0.1 * sin(g * 20 + in1), 0, 1);"
    "col.b = clamp(col.b + 0.1 * cos(g * 30 - in1), 0, 1);"
    "col.a = max(max(col.r, col.g), col.b);";

} // namespace testtextures
