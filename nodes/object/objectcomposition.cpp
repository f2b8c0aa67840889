/*
 * Factories for the ports the object nodes share, each returning a newly allocated port with fixed
 * steps and limits, and a lookup of the node behind an input.
 */
#include "nodes/object/objectcomposition.h"

#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portvector.h"

CPortVector* MakeObjectVectorPort(const QString& name, const QString& description, float x, float y,
                                  float z)
{
    return new CPortVector(name, description, {x, y, z}, {0.1f, 0.1f, 0.1f},
                           {-10000.0f, -10000.0f, -10000.0f}, {10000.0f, 10000.0f, 10000.0f});
}

CPortColor* MakeObjectColorPort(const QString& name, const QString& description, float r, float g,
                                float b, float a)
{
    return new CPortColor(name, description, {r, g, b, a}, {0.0f, 0.0f, 0.0f, 0.0f},
                          {1.0f, 1.0f, 1.0f, 1.0f});
}

CPortObject* MakeObjectPort()
{
    return new CPortObject("Object", "Object");
}

CNode* GetInputSourceNode(const CPort* input)
{
    // Null for a null or unconnected input, so callers may pass any input port.
    return input && input->IsConnected() ? input->GetSourceNode() : nullptr;
}
