#pragma once
// Random vectors drawn from the process-wide generator (g_Random). The draw order is
// fixed (x first), so the sequences other nodes see stay as they were.
#include "util/random.h"
#include "util/vector.h"

#include <cmath>

// x, y, z: three successive signed draws (RandomSignedFloat), each in [-1, 1).
inline void RandomSignedVector3(CVector3& out)
{
    out.x = g_Random.GetSignedFloat();
    out.y = g_Random.GetSignedFloat();
    out.z = g_Random.GetSignedFloat();
}

// x, y, z, w: four successive signed draws, each in [-1, 1).
inline void RandomSignedVector4(CVector4& out)
{
    out.x = g_Random.GetSignedFloat();
    out.y = g_Random.GetSignedFloat();
    out.z = g_Random.GetSignedFloat();
    out.w = g_Random.GetSignedFloat();
}

// x, y, z: three successive unsigned draws (RandomFloat), each in [0, 1].
inline void RandomVector3(CVector3& out)
{
    out.x = g_Random.GetFloat();
    out.y = g_Random.GetFloat();
    out.z = g_Random.GetFloat();
}

// A point on the unit sphere: z is a signed draw, then the angle a is an unsigned draw
// times 6.2831855; with r = sqrt(1 - z^2), x = cos(a) r and y = sin(a) r.
inline void RandomUnitVector3(CVector3& out)
{
    const float z = g_Random.GetSignedFloat();
    const float a = g_Random.GetFloat() * 6.2831855f;
    const float r = std::sqrt(1.0f - z * z);
    out.x = std::cos(a) * r;
    out.y = std::sin(a) * r;
    out.z = z;
}
