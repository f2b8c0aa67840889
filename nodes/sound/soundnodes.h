#pragma once
// The sound node types (group 9): Beat, Spectrum and Waveform.
#include <vector>

class CNodeInfo;
class CSoundAnalyzer;

// Appends the records of Beat, Spectrum and Waveform. The records are built on the
// first call and live for the whole process.
void RegisterSoundNodes(std::vector<CNodeInfo*>& records);

// The application's sound analyser when it has sound to give, else null (no
// application object, no analyser, capture off or silence).
const CSoundAnalyzer* GetPlayingSoundAnalyzer();
