/*
 * Evaluates a periodic or noise wave at the evaluation time. GetNodeInfo declares the waveform
 * selector with its named values, plus the float and bool shaping inputs. Update pulls them, forms
 * a position in cycles from frequency, time and phase, and asks the static Wave for the shape. It
 * then scales, optionally negates and offsets the result. Wave is a pure function, usable without
 * a node.
 */
#include "nodes/value/signalgeneratornode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "util/noise.h"
#include "util/safeint.h"

#include <cmath>

CNodeInfo* CSignalGeneratorNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(7, "SignalGenerator",
                                []() -> CNode* { return new CSignalGeneratorNode; });
        i->m_Desc = "Creates a wave form value of various types including sin, square, triangle, "
                    "saw tooth and random. Generated values range from -1 to 1. Change the offset "
                    "and amplitude to change this";
        CPortInt* type =
            i->AddInPort(new CPortInt("WaveformType", "The type of waveform to create", 0, 0, 5));
        type->AddNamedValue(0, "Sine");
        type->AddNamedValue(1, "Square");
        type->AddNamedValue(2, "Triangle");
        type->AddNamedValue(3, "Sawtooth");
        type->AddNamedValue(4, "Random");
        i->AddInPort(new CPortFloat("Frequency", "Frequency of the waveform", 1.0f, 0.01f,
                                    0.000001f, 10000.0f));
        i->AddInPort(new CPortFloat("Phase",
                                    "Phase of the waveform. Moves the waveform along the time axis",
                                    0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Offset",
                                    "Offset of the waveform. Move the waveform along the 'y' axis",
                                    0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Amplitude", "Amplitude/strength of the waveform", 1.0f, 0.01f,
                                    -10000.0f, 10000.0f));
        i->AddInPort(new CPortBool("Invert", "Invert the waveform", false));
        i->AddOutPort(new CPortFloat("Value", "Computed value", 0.0f, 0.01f, 0.0f, 1.0f));
        return i;
    }();
    return info;
}

namespace {

// floor through a 32-bit integer, as the waves have always been computed.
float Floor32(float v)
{
    // When the converted integer differs from a negative v, one is subtracted. So -1.5 gives -2 if
    // the conversion yields -1, while -2.0 stays -2.
    const int i = SafeFloatToInt(v);
    return float(v < 0.0f && float(i) != v ? i - 1 : i);
}

} // namespace

float CSignalGeneratorNode::Wave(int type, float x)
{
    switch (type) {
    case SGW_Sine:
        return float(std::sin(double(x * 6.2831855f)));
    case SGW_Square:
        // Where the sine is exactly 0 the square is low.
        return std::sin(double(x * 6.2831855f)) > 0.0 ? 1.0f : -1.0f;
    case SGW_Triangle: {
        // The quarter-cycle shift lines the triangle up with the sine: x 0 gives 0, x 0.25 gives
        // 1, and x 0.75 gives -1.
        const float y = x - 0.25f;
        return 1.0f - 4.0f * std::fabs(Floor32(y + 0.5f) - y);
    }
    case SGW_Sawtooth:
        // The sawtooth rises with slope 2 through 0 at each whole cycle and jumps from 1 to -1 at
        // each half cycle: x 0.25 gives 0.5, and x 0.5 gives -1.
        return 2.0f * (x - Floor32(x + 0.5f));
    case SGW_Random:
        return Noise1D(x);
    default:
        return 0.0f;
    }
}

bool CSignalGeneratorNode::Init()
{
    m_pWaveformType = static_cast<CPortInt*>(FindInPort("WaveformType"));
    m_pFrequency = static_cast<CPortFloat*>(FindInPort("Frequency"));
    m_pPhase = static_cast<CPortFloat*>(FindInPort("Phase"));
    m_pOffset = static_cast<CPortFloat*>(FindInPort("Offset"));
    m_pAmplitude = static_cast<CPortFloat*>(FindInPort("Amplitude"));
    m_pInvert = static_cast<CPortBool*>(FindInPort("Invert"));
    m_pValue = static_cast<CPortFloat*>(FindOutPort("Value"));
    // This is not once per step, so each pull at a different time gets its own sample.
    m_OncePerStep = false;
    return true;
}

void CSignalGeneratorNode::Update(float time, CFrameInfo*)
{
    UpdateInputs(time);
    // Example: a sine with frequency 2, time 0.125 and phase 0 gives x 0.25 and a wave of 1. An
    // amplitude of 3 and an offset of 1 then give 4, or -2 with Invert on.
    const float x = m_pFrequency->m_Value * time + m_pPhase->m_Value;
    float v = m_pAmplitude->m_Value * Wave(m_pWaveformType->m_Value, x);
    if (m_pInvert->m_Value)
        v = -v;
    m_pValue->m_Value = v + m_pOffset->m_Value;
    m_pValue->m_Changed = true;
}
