#pragma once
// CHSLAToColor ("HSLAToColor", group 6): a colour from hue (degrees), saturation,
// lightness and alpha; the RGB channels are clamped to 0..1, alpha is not. Stateless;
// updated on every pull.
#include "nodes/node.h"

class CNodeInfo;
class CPortColor;
class CPortFloat;

class CHSLAToColor : public CNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    // RGB of the colour, before alpha; hue in degrees.
    static void Convert(float hue, float saturation, float lightness, float (&rgb)[3]);

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

private:
    CPortFloat* m_pHue = nullptr;
    CPortFloat* m_pSaturation = nullptr;
    CPortFloat* m_pLightness = nullptr;
    CPortFloat* m_pAlpha = nullptr;
    CPortColor* m_pColor = nullptr;
};
