#pragma once
// CSpectrumNode ("Spectrum", group 9): the smoothed spectrum level (mode 1) of each
// channel at the relative position given by the evaluation time (0..1 over the
// bins in use; later times read the last bin), times Amplification. Without sound
// the outputs are the NoMusic inputs, unamplified. Updated on every pull, so a
// consumer pulling it at local times 0..1 samples the spectrum.
#include "nodes/node.h"

class CNodeInfo;
class CPortFloat;

class CSpectrumNode : public CNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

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
};
