#pragma once
// CSinNode ("Sin", group 7, kept for old scenes): a raised-cosine wave of the
// evaluation time between Min (at the start of each period) and Max (at half a
// period); Offset shifts it by that many periods. A Frequency of 0 or below (only
// possible through a connection) gives Min. Stateless; updated on every pull.
#include "nodes/node.h"

class CNodeInfo;
class CPortFloat;

class CSinNode : public CNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    static float Compute(float minimum, float maximum, float offset, float frequency, float time);

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

private:
    CPortFloat* m_pMin = nullptr;
    CPortFloat* m_pMax = nullptr;
    CPortFloat* m_pOffset = nullptr;
    CPortFloat* m_pFrequency = nullptr;
    CPortFloat* m_pValue = nullptr;
};
