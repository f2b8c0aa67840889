/*
 * Builds the Beat node type and, on each update, turns the analyser's beat value into BeatStrength
 * through Scale. When GetPlayingSoundAnalyzer finds no sound, it copies NoMusic instead. Init
 * caches the five ports by name, so the names it looks up must match the ones GetNodeInfo
 * registers.
 */
#include "nodes/sound/beatnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/sound/soundnodes.h"
#include "ports/types/portfloat.h"
#include "sound/soundanalyzer.h"

CNodeInfo* CBeatNode::GetNodeInfo()
{
    // Built once by the static initialiser; the factory lambda is what creates each node instance
    // of this type.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(9, "Beat", []() -> CNode* { return new CBeatNode; });
        i->m_Desc = "Detects the beat in the currently playing music and output its as a value "
                    "going from 0.0 to 1.0";
        i->AddInPort(new CPortFloat("NoMusic", "Value to use if no music is playing", 1.0f, 0.1f,
                                    -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Amplification", "How much to amplify the values", 1.0f, 0.01f,
                                    0.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Min", "Minimum value", 0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Max", "Maximum value", 1.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddOutPort(new CPortFloat("BeatStrength", "The strength of the current beat", 0.0f,
                                     0.01f, 0.0f, 1.0f));
        return i;
    }();
    return info;
}

float CBeatNode::Scale(float beat, float amplification, float minimum, float maximum)
{
    // Worked: Min 0, Max 1, beat 0.8 and Amplification 2 give v = 1.6, which is capped to 1. With
    // Min 2, Max 0, beat 0.5 and Amplification 1, v = 1 and the cap of 2 leaves it unchanged.
    const float v = (maximum - minimum) * (beat * amplification) + minimum;
    const float hi = minimum > maximum ? minimum : maximum;
    return hi > v ? v : hi;
}

bool CBeatNode::Init()
{
    m_pNoMusic = static_cast<CPortFloat*>(FindInPort("NoMusic"));
    m_pAmplification = static_cast<CPortFloat*>(FindInPort("Amplification"));
    m_pMin = static_cast<CPortFloat*>(FindInPort("Min"));
    m_pMax = static_cast<CPortFloat*>(FindInPort("Max"));
    m_pBeatStrength = static_cast<CPortFloat*>(FindOutPort("BeatStrength"));
    return true;
}

void CBeatNode::Update(float time, CFrameInfo*)
{
    UpdateInputs(time);
    if (const CSoundAnalyzer* analyzer = GetPlayingSoundAnalyzer())
        m_pBeatStrength->m_Value =
            Scale(analyzer->m_Beat, m_pAmplification->m_Value, m_pMin->m_Value, m_pMax->m_Value);
    else
        m_pBeatStrength->m_Value = m_pNoMusic->m_Value;
    // Marked changed on every update, whichever branch set the value.
    m_pBeatStrength->m_Changed = true;
}
