/*
 * Defines the Waveform node. Each update reads each channel's sample at the evaluation time,
 * scales it by Amplification, averages the two into Mono and adds a per-channel mean magnitude
 * from AverageLevel. Without sound it copies the NoMusic inputs instead. Like Spectrum it runs on
 * every pull, and Init binds the ports by the names GetNodeInfo registers.
 */
#include "nodes/sound/waveformnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/sound/soundnodes.h"
#include "ports/types/portfloat.h"
#include "sound/soundanalyzer.h"

#include <cmath>

CNodeInfo* CWaveformNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(9, "Waveform", []() -> CNode* { return new CWaveformNode; });
        i->m_Desc = "The waveform of the music in the range -1.0 to 1.0";
        const char* noMusic[3] = {"NoMusicLeft", "NoMusicRight", "NoMusicMono"};
        for (const char* name : noMusic)
            i->AddInPort(new CPortFloat(name, "Value to use if no music is playing", 0.0f, 0.01f,
                                        -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Amplification", "How much to amplify the values", 1.0f, 0.01f,
                                    0.0f, 10000.0f));
        // Name and description pairs for the five outputs, all registered with the same default
        // and limits.
        const char* outs[5][2] = {
            {"Mono", "Waveform values for the left+right channel"},
            {"LeftChannel", "Waveform data for the left channel"},
            {"RightChannel", "Waveform data for the right channel"},
            {"AvgLeftChannel", "Average of the waveform data for the left channel"},
            {"AvgRightChannel", "Average of the waveform data for the right channel"},
        };
        for (const auto& out : outs)
            i->AddOutPort(new CPortFloat(out[0], out[1], 0.0f, 0.01f, 0.0f, 1.0f));
        return i;
    }();
    return info;
}

float CWaveformNode::AverageLevel(const CSoundAnalyzer& analyzer, int channel)
{
    // Channels other than 0 and 1, or an analyser with no channels yet, give 0.
    if (analyzer.m_NumChannels == 0 || channel < 0 || channel > 1)
        return 0.0f;
    // With one channel, both 0 and 1 read channel 0, so the left and right averages match.
    if (analyzer.m_NumChannels == 1)
        channel = 0;
    float sum = 0.0f;
    // Example: if every shown sample is 0.5 or -0.5, the sum of magnitudes divided by
    // kShownSamples is 0.5.
    for (int i = 0; i < CSoundAnalyzer::kShownSamples; ++i)
        sum += std::fabs(analyzer.m_Waveform[channel][i]);
    return sum / float(CSoundAnalyzer::kShownSamples);
}

bool CWaveformNode::Init()
{
    m_pNoMusicLeft = static_cast<CPortFloat*>(FindInPort("NoMusicLeft"));
    m_pNoMusicRight = static_cast<CPortFloat*>(FindInPort("NoMusicRight"));
    m_pNoMusicMono = static_cast<CPortFloat*>(FindInPort("NoMusicMono"));
    m_pAmplification = static_cast<CPortFloat*>(FindInPort("Amplification"));
    m_pMono = static_cast<CPortFloat*>(FindOutPort("Mono"));
    m_pLeft = static_cast<CPortFloat*>(FindOutPort("LeftChannel"));
    m_pRight = static_cast<CPortFloat*>(FindOutPort("RightChannel"));
    m_pAvgLeft = static_cast<CPortFloat*>(FindOutPort("AvgLeftChannel"));
    m_pAvgRight = static_cast<CPortFloat*>(FindOutPort("AvgRightChannel"));
    // Cleared so that each pull at a new time re-reads the waveform.
    m_OncePerStep = false;
    return true;
}

void CWaveformNode::Update(float time, CFrameInfo*)
{
    m_pAmplification->Pull(time);
    if (const CSoundAnalyzer* analyzer = GetPlayingSoundAnalyzer()) {
        const float amp = m_pAmplification->m_Value;
        const float left = analyzer->GetWaveform(time, 0) * amp;
        const float right = analyzer->GetWaveform(time, 1) * amp;
        m_pLeft->m_Value = left;
        m_pRight->m_Value = right;
        m_pMono->m_Value = (left + right) * 0.5f;
        // The averages are also multiplied by Amplification, so an average of 0.25 at
        // Amplification 4 outputs 1.
        m_pAvgLeft->m_Value = AverageLevel(*analyzer, 0) * amp;
        m_pAvgRight->m_Value = AverageLevel(*analyzer, 1) * amp;
    } else {
        m_pNoMusicLeft->Pull(time);
        m_pNoMusicRight->Pull(time);
        m_pNoMusicMono->Pull(time);
        m_pLeft->m_Value = m_pNoMusicLeft->m_Value;
        m_pRight->m_Value = m_pNoMusicRight->m_Value;
        m_pMono->m_Value = m_pNoMusicMono->m_Value;
        // Without sound the averages copy the left and right fallbacks; NoMusicMono feeds only
        // Mono.
        m_pAvgLeft->m_Value = m_pNoMusicLeft->m_Value;
        m_pAvgRight->m_Value = m_pNoMusicRight->m_Value;
    }
    for (CPortFloat* out : {m_pMono, m_pLeft, m_pRight, m_pAvgLeft, m_pAvgRight})
        out->m_Changed = true;
}
