/*
 * Registers the three sound node types and gives them one shared test for whether live sound is
 * available.
 */
#include "nodes/sound/soundnodes.h"

#include "app/apptypewin.h"
#include "nodes/sound/beatnode.h"
#include "nodes/sound/spectrumnode.h"
#include "nodes/sound/waveformnode.h"
#include "sound/soundanalyzer.h"

void RegisterSoundNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CBeatNode::GetNodeInfo());
    records.push_back(CSpectrumNode::GetNodeInfo());
    records.push_back(CWaveformNode::GetNodeInfo());
}

const CSoundAnalyzer* GetPlayingSoundAnalyzer()
{
    const CSoundAnalyzer* analyzer = g_pAppType ? g_pAppType->m_pSoundAnalyzer : nullptr;
    // An analyser that exists but reports no sound is treated as absent.
    return analyzer && analyzer->IsSoundAvailable() ? analyzer : nullptr;
}
