#pragma once
// CBeatNode ("Beat", group 9): the analyser's beat value scaled into Min..Max:
// BeatStrength = (Max - Min) x beat x Amplification + Min, at most the larger of
// Min and Max (no lower limit). Without sound it is the NoMusic input. Updated at
// most once per step.
#include "nodes/node.h"

class CNodeInfo;
class CPortFloat;

class CBeatNode : public CNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    static float Scale(float beat, float amplification, float minimum, float maximum);

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

private:
    CPortFloat* m_pNoMusic = nullptr;
    CPortFloat* m_pAmplification = nullptr;
    CPortFloat* m_pMin = nullptr;
    CPortFloat* m_pMax = nullptr;
    CPortFloat* m_pBeatStrength = nullptr;
};
