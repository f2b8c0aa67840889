/*
 * Builds a colour node from a hue in degrees plus saturation, lightness and alpha. GetNodeInfo
 * makes the shared type record with four float inputs and one colour output. Init binds those
 * ports by name. Update pulls the inputs at the requested time, runs Convert for the RGB part and
 * copies alpha straight through. Convert is static and keeps no state, so it can be called without
 * a node.
 */
#include "nodes/value/hslatocolor.h"

#include "nodes/nodeinfo.h"
#include "nodes/value/colourchannels.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"

#include <cmath>

CNodeInfo* CHSLAToColor::GetNodeInfo()
{
    // The lambda runs on the first call only; later calls return the same record, which is never
    // deleted.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(6, "HSLAToColor", []() -> CNode* { return new CHSLAToColor; });
        i->m_Desc = "Converts a Hue, Saturation, Lightness and alpha component to a color";
        i->AddInPort(
            new CPortFloat("Hue", "The 'real' color. In degrees", 0.0f, 1.0f, 0.0f, 360.0f));
        i->AddInPort(
            new CPortFloat("Saturation", "The saturation of the color.", 1.0f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(
            new CPortFloat("Lightness", "The lightness of the color", 0.5f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortFloat("Alpha", "The alpha color component", 1.0f, 0.01f, 0.0f, 1.0f));
        const float zero[4] = {0, 0, 0, 0};
        const float one[4] = {1, 1, 1, 1};
        i->AddOutPort(new CPortColor("Color", "Color", zero, zero, one));
        return i;
    }();
    return info;
}

namespace {

// One channel at hue position t; t is wrapped once only, so hues beyond one turn
// past 0..360 do not repeat (scenes rely on the result as it is).
float HslChannel(float p, float q, float t)
{
    // Each t is hue/360 plus or minus one third, so hues of 0..360 give t in -1/3..4/3, and one
    // wrap brings that into 0..1.
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    // t falls in four bands: a ramp from p up to q, a plateau at q, a ramp back down to p, then p.
    // Example: hue 120, s 1 and l 0.5 give q 1 and p 0. Green gets t 0.333, which lands on the
    // plateau and gives 1. Blue gets t 0 and red gets t 0.667, and both give 0, so the colour is
    // pure green.
    if (6.0f * t < 1.0f)
        return p + (q - p) * 6.0f * t;
    if (2.0f * t < 1.0f)
        return q;
    if (3.0f * t < 2.0f)
        return p + (q - p) * (0.6666667f - t) * 6.0f;
    return p;
}

} // namespace

void CHSLAToColor::Convert(float hue, float s, float l, float (&rgb)[3])
{
    const float h = hue / 360.0f;
    // A saturation near zero means grey, so each channel equals the lightness.
    if (std::fabs(s) <= 0.00001f) {
        rgb[0] = rgb[1] = rgb[2] = l;
    } else {
        // q is the upper channel level and p = 2l - q is the lower one, so the two sit
        // symmetrically about l; at l 0.5 and s 1 they are 1 and 0.
        const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
        const float p = 2.0f * l - q;
        const float third = 0.33333334f;
        rgb[0] = HslChannel(p, q, h + third);
        rgb[1] = HslChannel(p, q, h);
        rgb[2] = HslChannel(p, q, h - third);
    }
    for (float& c : rgb)
        c = ClampColorChannel(c);
}

bool CHSLAToColor::Init()
{
    // The casts rely on each port having the type that GetNodeInfo gave it under this name.
    m_pHue = static_cast<CPortFloat*>(FindInPort("Hue"));
    m_pSaturation = static_cast<CPortFloat*>(FindInPort("Saturation"));
    m_pLightness = static_cast<CPortFloat*>(FindInPort("Lightness"));
    m_pAlpha = static_cast<CPortFloat*>(FindInPort("Alpha"));
    m_pColor = static_cast<CPortColor*>(FindOutPort("Color"));
    // This is not once per step: every pull reruns Update, so each consumer gets the colour for
    // the time it pulled with.
    m_OncePerStep = false;
    return true;
}

void CHSLAToColor::Update(float time, CFrameInfo*)
{
    m_pAlpha->Pull(time);
    m_pHue->Pull(time);
    m_pSaturation->Pull(time);
    m_pLightness->Pull(time);
    float rgb[3];
    Convert(m_pHue->m_Value, m_pSaturation->m_Value, m_pLightness->m_Value, rgb);
    m_pColor->m_Value[0] = rgb[0];
    m_pColor->m_Value[1] = rgb[1];
    m_pColor->m_Value[2] = rgb[2];
    m_pColor->m_Value[3] = m_pAlpha->m_Value;
    m_pColor->m_Changed = true;
}
