#pragma once
// Port prototypes that the simulation and game node types build alike: vectors and
// colours with one minimum and maximum for every component, and the primitive-type
// port of the point-drawing nodes.
#include "ports/types/portcolor.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"

inline CPortVector* MakeVectorPort(const QString& name, const QString& description, float x,
                                   float y, float z, float minimum, float maximum, float step)
{
    return new CPortVector(name, description, {x, y, z}, {step, step, step},
                           {minimum, minimum, minimum}, {maximum, maximum, maximum});
}

// Components limited to 0 .. 1.
inline CPortColor* MakeColorPort(const QString& name, const QString& description, float r, float g,
                                 float b, float a)
{
    return new CPortColor(name, description, {r, g, b, a}, {0.0f, 0.0f, 0.0f, 0.0f},
                          {1.0f, 1.0f, 1.0f, 1.0f});
}

// "PrimType" 0 .. 4: Point, Line, Texture, Axis texture, Object (the point renderer's
// modes).
inline CPortInt* MakePrimTypePort(int value)
{
    auto* port = new CPortInt("PrimType", "Type of primitive", value, 0, 4);
    port->AddNamedValue(0, "Point");
    port->AddNamedValue(1, "Line");
    port->AddNamedValue(2, "Texture");
    port->AddNamedValue(3, "Axis texture");
    port->AddNamedValue(4, "Object");
    return port;
}
