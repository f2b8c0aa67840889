#pragma once
// CRGBAToColor ("RGBAToColor", group 6): Color = (Red, Green, Blue, Alpha) exactly
// as read, nothing clamped. Stateless; updated on every pull.
#include "nodes/node.h"

class CNodeInfo;
class CPortColor;
class CPortFloat;

class CRGBAToColor : public CNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

private:
    CPortFloat* m_pRed = nullptr;
    CPortFloat* m_pGreen = nullptr;
    CPortFloat* m_pBlue = nullptr;
    CPortFloat* m_pAlpha = nullptr;
    CPortColor* m_pColor = nullptr;
};
