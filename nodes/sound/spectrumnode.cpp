/*
 * Defines the Spectrum node. Each update reads the left and right spectrum levels at the
 * evaluation time from the playing analyser, scales both by Amplification and averages them into
 * Mono. Without sound it falls back to the three NoMusic inputs. Init binds the ports by the names
 * GetNodeInfo registers.
 */
#include "nodes/sound/spectrumnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/sound/soundnodes.h"
#include "ports/types/portfloat.h"
#include "sound/soundanalyzer.h"

CNodeInfo* CSpectrumNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(9, "Spectrum", []() -> CNode* { return new CSpectrumNode; });
        i->m_Desc = "The current music as a spectrum";
        // The three fallback inputs are registered in a loop with one shared description, default
        // and limits.
        const char* noMusic[3] = {"NoMusicLeft", "NoMusicRight", "NoMusicMono"};
        for (const char* name : noMusic)
            i->AddInPort(new CPortFloat(name, "Value to use if no music is playing", 0.0f, 0.01f,
                                        -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("Amplification", "How much to amplify the values", 1.0f, 0.01f,
                                    0.0f, 10000.0f));
        i->AddOutPort(new CPortFloat("Mono", "Spectrum values for the left+right channel", 0.0f,
                                     0.01f, 0.0f, 1.0f));
        i->AddOutPort(new CPortFloat("LeftChannel", "Spectrum values for the left channel", 0.0f,
                                     0.01f, 0.0f, 1.0f));
        i->AddOutPort(new CPortFloat("RightChannel", "Spectrum values for the right channel", 0.0f,
                                     0.01f, 0.0f, 1.0f));
        return i;
    }();
    return info;
}

bool CSpectrumNode::Init()
{
    m_pNoMusicLeft = static_cast<CPortFloat*>(FindInPort("NoMusicLeft"));
    m_pNoMusicRight = static_cast<CPortFloat*>(FindInPort("NoMusicRight"));
    m_pNoMusicMono = static_cast<CPortFloat*>(FindInPort("NoMusicMono"));
    m_pAmplification = static_cast<CPortFloat*>(FindInPort("Amplification"));
    m_pMono = static_cast<CPortFloat*>(FindOutPort("Mono"));
    m_pLeft = static_cast<CPortFloat*>(FindOutPort("LeftChannel"));
    m_pRight = static_cast<CPortFloat*>(FindOutPort("RightChannel"));
    // Cleared so the node runs on every pull rather than once per step, letting one consumer
    // sample the spectrum at several times.
    m_OncePerStep = false;
    return true;
}

void CSpectrumNode::Update(float time, CFrameInfo*)
{
    // Only Amplification is pulled up front; the NoMusic inputs are needed only in the branch
    // without sound.
    m_pAmplification->Pull(time);
    if (const CSoundAnalyzer* analyzer = GetPlayingSoundAnalyzer()) {
        const float amp = m_pAmplification->m_Value;
        const float left = analyzer->GetSpectrum(time, time, 0, 1) * amp;
        const float right = analyzer->GetSpectrum(time, time, 1, 1) * amp;
        m_pLeft->m_Value = left;
        m_pRight->m_Value = right;
        // Example: levels 0.4 and 0.2 at Amplification 2 give Left 0.8, Right 0.4 and Mono 0.6.
        m_pMono->m_Value = (left + right) * 0.5f;
    } else {
        // All three fallback inputs are pre-pulled before any of them is pulled. Their values pass
        // through without Amplification.
        m_pNoMusicLeft->PrePull();
        m_pNoMusicRight->PrePull();
        m_pNoMusicMono->PrePull();
        m_pNoMusicLeft->Pull(time);
        m_pNoMusicRight->Pull(time);
        m_pNoMusicMono->Pull(time);
        m_pLeft->m_Value = m_pNoMusicLeft->m_Value;
        m_pRight->m_Value = m_pNoMusicRight->m_Value;
        m_pMono->m_Value = m_pNoMusicMono->m_Value;
    }
    m_pMono->m_Changed = true;
    m_pLeft->m_Changed = true;
    m_pRight->m_Changed = true;
}
