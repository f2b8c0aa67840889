#pragma once
// CSignalGeneratorNode ("SignalGenerator", group 7): a wave of the evaluation time:
// Value = Offset + Amplitude x wave(Frequency x time + Phase), negated before the
// offset when Invert is on. Waves (WaveformType): 0 sine, 1 square, 2 triangle,
// 3 sawtooth, 4 gradient noise; any other type gives 0. All lie in -1..1 (the
// noise roughly). Stateless; updated on every pull, so a consumer can sample it at
// local times.
#include "nodes/node.h"

class CNodeInfo;
class CPortBool;
class CPortFloat;
class CPortInt;

class CSignalGeneratorNode : public CNode {
public:
    enum EWaveform { SGW_Sine = 0, SGW_Square, SGW_Triangle, SGW_Sawtooth, SGW_Random };

    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    // The wave of the given type at x (cycles).
    static float Wave(int type, float x);

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

private:
    CPortInt* m_pWaveformType = nullptr;
    CPortFloat* m_pFrequency = nullptr;
    CPortFloat* m_pPhase = nullptr;
    CPortFloat* m_pOffset = nullptr;
    CPortFloat* m_pAmplitude = nullptr;
    CPortBool* m_pInvert = nullptr;
    CPortFloat* m_pValue = nullptr;
};
