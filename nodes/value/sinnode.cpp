/*
 * Computes the older raised-cosine wave from Min, Max, Offset and Frequency. Update pulls the
 * inputs at the requested time and hands them, with that time, to the static Compute. Compute
 * reduces the time to a position inside one period and maps it onto Min..Max.
 */
#include "nodes/value/sinnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"

#include <cmath>

CNodeInfo* CSinNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(7, "Sin", []() -> CNode* { return new CSinNode; });
        i->m_Desc = "Sin math function. NOTE: This node is depricated. Use SignalGenerator instead";
        i->AddInPort(new CPortFloat("Min", "Min value", 0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Max", "Max value", 1.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Offset", "Offset", 0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(
            new CPortFloat("Frequency", "Frequency of the wave", 1.0f, 0.01f, 0.000001f, 10000.0f));
        i->AddOutPort(new CPortFloat("Value", "Computed value", 0.0f, 0.01f, 0.0f, 1.0f));
        return i;
    }();
    return info;
}

float CSinNode::Compute(float minimum, float maximum, float offset, float frequency, float time)
{
    // The period would be infinite or negative: no meaningful wave, so hold the
    // start value.
    if (!(frequency > 0.0f))
        return minimum;
    // A tiny positive frequency can make the reciprocal overflow to infinity, which the next check
    // catches.
    const float period = 1.0f / frequency;
    if (!std::isfinite(period))
        return minimum;
    // Offset counts in periods: an Offset of 0.5 with a period of 2 shifts time by 1.
    float t = offset * period + time;
    // This wraps t into 0..period. With period 2, t 5 gives 5 - 2×2 = 1, and t -3 gives -3 +
    // floor(5/2)×2 = 1. A t of exactly one period is left as it is and yields Min.
    if (t > period)
        t = t - std::floor(t / period) * period;
    else if (t < 0.0f)
        t = t + std::floor((period - t) / period) * period;
    if (t > period)
        return minimum;
    return minimum + (maximum - minimum) * 0.5f *
                         float(1.0 + std::sin(double(t / period * 6.2831855f - 1.5707964f)));
}

bool CSinNode::Init()
{
    m_pMin = static_cast<CPortFloat*>(FindInPort("Min"));
    m_pMax = static_cast<CPortFloat*>(FindInPort("Max"));
    m_pOffset = static_cast<CPortFloat*>(FindInPort("Offset"));
    m_pFrequency = static_cast<CPortFloat*>(FindInPort("Frequency"));
    m_pValue = static_cast<CPortFloat*>(FindOutPort("Value"));
    // The node updates on every pull, so it can be sampled at each consumer's own time.
    m_OncePerStep = false;
    return true;
}

void CSinNode::Update(float time, CFrameInfo*)
{
    UpdateInputs(time);
    m_pValue->m_Value =
        Compute(m_pMin->m_Value, m_pMax->m_Value, m_pOffset->m_Value, m_pFrequency->m_Value, time);
    m_pValue->m_Changed = true;
}
