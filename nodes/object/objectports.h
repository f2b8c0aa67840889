#pragma once
// Port builders shared by the object node types' type records: the vector, colour and
// float ports they declare again and again, with the ranges those ports have in common.
#include "nodes/nodeinfo.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"

#include <QStringList>

namespace objectports {

// Vector input, every component in -10000..10000 with the given step.
inline CPortVector* AddVector(CNodeInfo* info, const char* name, const char* desc, float x, float y,
                              float z, float step = 0.1f)
{
    const float value[3] = {x, y, z};
    const float steps[3] = {step, step, step};
    const float lo[3] = {-10000.0f, -10000.0f, -10000.0f};
    const float hi[3] = {10000.0f, 10000.0f, 10000.0f};
    return info->AddInPort(new CPortVector(name, desc, value, steps, lo, hi));
}

// Colour input in (0, 0, 0, 0)..(1, 1, 1, 1).
inline CPortColor* AddColor(CNodeInfo* info, const char* name, const char* desc, float r, float g,
                            float b, float a)
{
    const float value[4] = {r, g, b, a};
    const float lo[4] = {0, 0, 0, 0};
    const float hi[4] = {1, 1, 1, 1};
    return info->AddInPort(new CPortColor(name, desc, value, lo, hi));
}

inline CPortFloat* AddFloat(CNodeInfo* info, const char* name, const char* desc, float value,
                            float lo, float hi, float step)
{
    return info->AddInPort(new CPortFloat(name, desc, value, step, lo, hi));
}

inline CPortInt* AddInt(CNodeInfo* info, const char* name, const char* desc, int value, int lo,
                        int hi, const QStringList& labels = {}, int firstLabel = 0)
{
    CPortInt* port = info->AddInPort(new CPortInt(name, desc, value, lo, hi));
    for (int i = 0; i < labels.size(); ++i)
        port->AddNamedValue(firstLabel + i, labels[i]);
    return port;
}

// The "Object" output every object node registers after its inputs.
inline void AddObjectOutput(CNodeInfo* info)
{
    info->AddOutPort(new CPortObject("Object", "Object"));
}

// The renderer's blend factors and cull modes, as the blend and cull ports name them.
inline QStringList BlendLabels()
{
    return {"Zero",
            "One",
            "Source Color",
            "Destination Color",
            "Inverse Source Color",
            "Inverse Destination Color",
            "Source Alpha",
            "Destination Alpha",
            "Inverse Source Alpha",
            "Inverse Destination Alpha",
            "Source Alpha Saturate"};
}
inline QStringList CullLabels()
{
    return {"None", "Cull forward facing polygons", "Cull backward facing polygons"};
}

} // namespace objectports
