#pragma once
// CWaveformNode ("Waveform", group 9): the waveform of each channel at the relative
// position given by the evaluation time (0..1 over the 480 shown samples; later
// times read the last one), times Amplification; Mono is the mean of the two.
// AvgLeftChannel / AvgRightChannel are the mean magnitude of the channel's shown
// samples (a loudness, 0 before the first block), times Amplification.
// Without sound every output is its NoMusic input, unamplified (both averages
// follow the left and right inputs). Updated on every pull.
#include "nodes/node.h"

class CNodeInfo;
class CPortFloat;
class CSoundAnalyzer;

class CWaveformNode : public CNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    // Mean of |sample| over the shown samples of channel 0 or 1; 0 before the
    // first block.
    static float AverageLevel(const CSoundAnalyzer& analyzer, int channel);

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

private:
    CPortFloat* m_pNoMusicLeft = nullptr;
    CPortFloat* m_pNoMusicRight = nullptr;
    CPortFloat* m_pNoMusicMono = nullptr;
    CPortFloat* m_pAmplification = nullptr;
    CPortFloat* m_pMono = nullptr;
    CPortFloat* m_pLeft = nullptr;
    CPortFloat* m_pRight = nullptr;
    CPortFloat* m_pAvgLeft = nullptr;
    CPortFloat* m_pAvgRight = nullptr;
};
