/*
 * Builds a colour node from a hue in degrees, saturation, value and alpha. GetNodeInfo makes the
 * type record once, and Init finds the ports by name. Update pulls the inputs at the given time,
 * turns hue, saturation and value into RGB with the static Convert, and passes alpha through
 * unchanged. Convert splits the hue circle into 60-degree sectors and mixes the value with three
 * derived levels.
 */
#include "nodes/value/hsvatocolor.h"

#include "nodes/nodeinfo.h"
#include "nodes/value/colourchannels.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "util/safeint.h"

#include <cmath>

CNodeInfo* CHSVAToColor::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(6, "HSVAToColor", []() -> CNode* { return new CHSVAToColor; });
        i->m_Desc = "Converts a Hue, Saturation, Value and alpha component to a color";
        i->AddInPort(
            new CPortFloat("Hue", "The 'real' color. In degrees", 0.0f, 1.0f, 0.0f, 360.0f));
        i->AddInPort(new CPortFloat("Saturation",
                                    "The saturation of the color. Can be though of as the purity "
                                    "of the color. 0.0 is grey and 1.0 is a 'pure' color",
                                    0.0f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(
            new CPortFloat("Value", "The brightness of the color", 1.0f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortFloat("Alpha", "The alpha color component", 1.0f, 0.01f, 0.0f, 1.0f));
        const float zero[4] = {0, 0, 0, 0};
        const float one[4] = {1, 1, 1, 1};
        i->AddOutPort(new CPortColor("Color", "Color", zero, zero, one));
        return i;
    }();
    return info;
}

void CHSVAToColor::Convert(float hue, float s, float v, float (&rgb)[3])
{
    // The grey case is not clamped: a bright Value arriving through a connection
    // passes through.
    if (std::fabs(s) <= 0.00001f) {
        rgb[0] = rgb[1] = rgb[2] = v;
        return;
    }
    // A value near zero is black whatever the hue, so the sector work is skipped.
    if (std::fabs(v) <= 0.00001f) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    // h counts sectors; i is the sector and f is the fraction through it. Example: hue 90, s 1 and
    // v 1 give h 1.5, i 1 and f 0.5, so p is 0, q is 0.5 and t is 0.5, and case 1 gives (0.5, 1,
    // 0).
    const float h = hue / 60.0f;
    const int i = SafeFloatToInt(std::floor(h));
    const float f = h - float(i);
    // p is the lowest channel level, q falls from v to p across a sector, and t rises from p to v.
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float r = 0.0f, g = 0.0f, b = 0.0f;
    // One sector either side of 0..360 still gives its colour; hues further out
    // give black.
    switch (i) {
    case 0:
    // Hue 360 gives i 6 and f 0, hence t equals p, and the result is the same red as hue 0.
    case 6:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    case 5:
    // Hue -30 gives h -0.5, i -1 and f 0.5, which is the same mix that case 5 makes for hue 330.
    case -1:
        r = v, g = p, b = q;
        break;
    default:
        break;
    }
    rgb[0] = ClampColorChannel(r);
    rgb[1] = ClampColorChannel(g);
    rgb[2] = ClampColorChannel(b);
}

bool CHSVAToColor::Init()
{
    m_pHue = static_cast<CPortFloat*>(FindInPort("Hue"));
    m_pSaturation = static_cast<CPortFloat*>(FindInPort("Saturation"));
    m_pValue = static_cast<CPortFloat*>(FindInPort("Value"));
    m_pAlpha = static_cast<CPortFloat*>(FindInPort("Alpha"));
    m_pColor = static_cast<CPortColor*>(FindOutPort("Color"));
    // The node updates on every pull, so each consumer's own time reaches the inputs.
    m_OncePerStep = false;
    return true;
}

void CHSVAToColor::Update(float time, CFrameInfo*)
{
    m_pAlpha->Pull(time);
    m_pHue->Pull(time);
    m_pSaturation->Pull(time);
    m_pValue->Pull(time);
    float rgb[3];
    Convert(m_pHue->m_Value, m_pSaturation->m_Value, m_pValue->m_Value, rgb);
    m_pColor->m_Value[0] = rgb[0];
    m_pColor->m_Value[1] = rgb[1];
    m_pColor->m_Value[2] = rgb[2];
    m_pColor->m_Value[3] = m_pAlpha->m_Value;
    m_pColor->m_Changed = true;
}
