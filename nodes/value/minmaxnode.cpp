/*
 * Drives a float that alternates between holding still and gliding inside Min..Max. PickInRange is
 * the shared picker: Update calls it for the next target, the hold delay and the glide duration,
 * each with its own mode port. Update keeps a two-state machine in the public fields and advances
 * it by the frame's dt. On each change of state it picks fresh values, then blends m_Current
 * toward m_Target by the elapsed fraction of m_Duration. Last, it clamps the result to the current
 * Min and Max.
 */
#include "nodes/value/minmaxnode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "scene/frameinfo.h"
#include "util/random.h"

#include <cmath>

CNodeInfo* CMinMaxNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(7, "MinMax", []() -> CNode* { return new CMinMaxNode; });
        i->m_Desc = "Interpolates a float value using delay times. Doesn't handle \"local\" "
                    "evaluators";
        // The mode ports stop at 4 although the labels reach 5: typed text and
        // scene files cannot select PingPong; a connection can.
        auto modePort = [](const char* name, const char* desc, bool shortestDist) {
            auto* port = new CPortInt(name, desc, 1, 0, 4);
            port->AddNamedValue(MMM_None, "None");
            port->AddNamedValue(MMM_Rand, "Rand");
            // Only the value picker offers RandShortestDist; the delay and duration ports are
            // built with false.
            if (shortestDist)
                port->AddNamedValue(MMM_RandShortestDist, "RandShortestDist");
            port->AddNamedValue(MMM_LoopUp, "LoopUp");
            port->AddNamedValue(MMM_LoopDown, "LoopDown");
            port->AddNamedValue(MMM_PingPong, "PingPong");
            return port;
        };
        i->AddInPort(
            new CPortFloat("Min", "Minimum allowed value", 0.0f, 1.0f, -100000.0f, 100000.0f));
        i->AddInPort(
            new CPortFloat("Max", "Maximum allowed value", 1.0f, 1.0f, -100000.0f, 100000.0f));
        i->AddInPort(modePort("Mode", "Mode", true));
        i->AddInPort(
            new CPortFloat("DelayMin", "Delay minimum allowed value", 0.0f, 1.0f, 0.0f, 100000.0f));
        i->AddInPort(
            new CPortFloat("DelayMax", "Delay maximum allowed value", 0.0f, 1.0f, 0.0f, 100000.0f));
        i->AddInPort(modePort("DelayMode", "Delay Mode", false));
        i->AddInPort(new CPortFloat("ITimeMin", "Interpolation time minimum allowed value", 3.0f,
                                    1.0f, 0.0f, 100000.0f));
        i->AddInPort(new CPortFloat("ITimeMax", "Interpolation time maximum allowed value", 20.0f,
                                    1.0f, 0.0f, 100000.0f));
        i->AddInPort(modePort("ITimeMode", "Interpolation Mode", false));
        i->AddOutPort(new CPortFloat("Value", "Value", 0.0f, 0.01f, 0.0f, 1.0f));
        return i;
    }();
    return info;
}

void PickInRange(float minimum, float* current, float* result, float maximum, int mode)
{
    // The wrap uses fmod, which keeps the sign of its first argument. With min 0 and max 10, a
    // current of 13 gives 3, but -3 stays -3, and a current equal to maximum wraps to minimum.
    const float range = maximum - minimum;
    // An empty range has no remainder; its only value is the minimum (the plain
    // remainder would be NaN, and a NaN duration never ends a move).
    if (range == 0.0f)
        *current = minimum;
    else
        *current = float(std::fmod(double(*current - minimum), double(range)) + minimum);
    switch (mode) {
    // None returns the wrapped current, so the output stops moving.
    case MMM_None:
        *result = *current;
        break;
    case MMM_Rand:
        *result = RandomFloat() * range + minimum;
        break;
    // The pick scales RandomFloat across twice the range, starting half a range below minimum. If
    // RandomFloat gives 0..1, then min 0 and max 10 give targets in -5..15. Update wraps the glide
    // back into the range, so a move can cross the edge.
    case MMM_RandShortestDist:
        *result = RandomFloat() * range * 2.0f - range * 0.5f + minimum;
        break;
    // A target at maximum wraps to minimum on the next pick (fmod(10, 10) is 0 for 0..10), so each
    // move starts again from the bottom. The test also catches a current within 0.01 below
    // maximum.
    case MMM_LoopUp:
        if (std::fabs(*current - maximum) <= 0.01f)
            *current = minimum;
        *result = maximum;
        break;
    // When the current reaches minimum it restarts from maximum, so with 0..10 each move glides
    // from 10 down to 0.
    case MMM_LoopDown:
        if (std::fabs(*current - minimum) <= 0.01f)
            *current = maximum;
        *result = minimum;
        break;
    case MMM_PingPong:
        *result = std::fabs(*current - minimum) <= 0.01f ? maximum : minimum;
        break;
    default:
        break;
    }
}

bool CMinMaxNode::Init()
{
    // Holding with a zero delay means the first Update switches to Moving and picks at once.
    m_State = MMS_Holding;
    m_Delay = 0.0f;
    m_TimeSource = 0.0f;
    m_Elapsed = 0.0f;
    m_Duration = 0.0f;
    m_Target = 0.0f;
    m_Current = 0.0f;
    m_First = true;
    m_pMin = static_cast<CPortFloat*>(FindInPort("Min"));
    m_pMax = static_cast<CPortFloat*>(FindInPort("Max"));
    m_pMode = static_cast<CPortInt*>(FindInPort("Mode"));
    m_pDelayMin = static_cast<CPortFloat*>(FindInPort("DelayMin"));
    m_pDelayMax = static_cast<CPortFloat*>(FindInPort("DelayMax"));
    m_pDelayMode = static_cast<CPortInt*>(FindInPort("DelayMode"));
    m_pITimeMin = static_cast<CPortFloat*>(FindInPort("ITimeMin"));
    m_pITimeMax = static_cast<CPortFloat*>(FindInPort("ITimeMax"));
    m_pITimeMode = static_cast<CPortInt*>(FindInPort("ITimeMode"));
    m_pValue = static_cast<CPortFloat*>(FindOutPort("Value"));
    return true;
}

void CMinMaxNode::Update(float, CFrameInfo* frame)
{
    // A null frame adds no time, so the state does not advance.
    m_Elapsed += frame ? frame->m_Dt : 0.0f;
    bool picked = false;

    if (m_State == MMS_Moving && m_Elapsed >= m_Duration) {
        m_pDelayMode->Pull(m_Elapsed);
        m_pDelayMax->Pull(m_Elapsed);
        m_pDelayMin->Pull(m_Elapsed);
        // m_Delay serves as both the previous and the new delay, so mode None keeps the last
        // delay, wrapped into DelayMin..DelayMax.
        PickInRange(m_pDelayMin->m_Value, &m_Delay, &m_Delay, m_pDelayMax->m_Value,
                    m_pDelayMode->m_Value);
        if (m_Delay > 0.00001f) {
            m_State = MMS_Holding;
            m_Current = m_Target;
            m_Elapsed = 0.0f;
        } else {
            // No hold: the next move starts now, carrying the overshoot.
            while (m_Elapsed > m_Duration && m_Duration > 0.00001f)
                m_Elapsed -= m_Duration;
            // The next move starts from the target just reached, and the state stays Moving.
            m_Current = m_Target;
            picked = true;
        }
    } else if (m_State == MMS_Holding && m_Elapsed >= m_Delay) {
        m_State = MMS_Moving;
        m_Elapsed = 0.0f;
        picked = true;
    }

    // Mode is read on every Update, not only on picks, because it also chooses the curve below.
    m_pMode->Pull(m_Elapsed);
    const int mode = m_pMode->m_Value;
    if (picked) {
        m_pMax->Pull(m_Elapsed);
        m_pMin->Pull(m_Elapsed);
        PickInRange(m_pMin->m_Value, &m_Current, &m_Target, m_pMax->m_Value, mode);
        if (m_First) {
            m_Duration = 0.0f; // the very first move completes at once
        } else {
            m_pITimeMode->Pull(m_Elapsed);
            m_pITimeMax->Pull(m_Elapsed);
            m_pITimeMin->Pull(m_Elapsed);
            // The duration comes from m_TimeSource, which only PickInRange changes. Under mode
            // None, with ITimeMin 3 and ITimeMax 20, a source of 0 gives fmod(-3, 17) + 3 = 0,
            // which is a move of zero length.
            PickInRange(m_pITimeMin->m_Value, &m_TimeSource, &m_Duration, m_pITimeMax->m_Value,
                        m_pITimeMode->m_Value);
        }
        m_First = false;
    }

    float v = m_Target;
    if (m_State == MMS_Holding) {
        v = m_Current;
    } else if (m_Duration > 0.001f && m_Elapsed / m_Duration < 0.99999f) {
        const float u = m_Elapsed / m_Duration;
        // The loop modes move linearly, and the other modes ease in and out: at u 0.25 the weight
        // is 0.15625, and at u 0.5 it is 0.5.
        if (mode == MMM_LoopUp || mode == MMM_LoopDown) {
            v = m_Current + (m_Target - m_Current) * u;
        } else {
            const float s = 3.0f * u * u - 2.0f * u * u * u;
            v = (1.0f - s) * m_Current + s * m_Target;
        }
        // Shortest-distance targets may lie outside the range, so the blended value is wrapped
        // back in. With 0..10, v 12 becomes 2 and v -3 becomes 7.
        if (mode == MMM_RandShortestDist) {
            m_pMin->Pull(m_Elapsed);
            m_pMax->Pull(m_Elapsed);
            const float lo = m_pMin->m_Value;
            const float range = m_pMax->m_Value - lo;
            if (range != 0.0f)
                v = float(std::fmod(double((v - lo) + range), double(range))) + lo;
            else
                v = lo;
        }
    }

    // Min and Max are pulled again for the clamp, because the pulls above happen only on picks or
    // in shortest-distance mode.
    m_pMax->Pull(m_Elapsed);
    m_pMin->Pull(m_Elapsed);
    const float lo = m_pMin->m_Value;
    const float hi = m_pMax->m_Value;
    if (lo >= v)
        v = lo;
    else if (v >= hi)
        v = hi;
    m_pValue->m_Value = v;
    m_pValue->m_Changed = true;
}
