/*
 * Packs four float inputs into one colour output. GetNodeInfo creates the type record on first
 * use, and Init looks up the four input ports and the output port by name. Update pulls each input
 * at the requested time and copies the values unchanged into the colour's four slots, from red at
 * index 0 to alpha at index 3.
 */
#include "nodes/value/rgbatocolor.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"

CNodeInfo* CRGBAToColor::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(6, "RGBAToColor", []() -> CNode* { return new CRGBAToColor; });
        i->m_Desc = "Combines a red, green, blue and alpha component to a color";
        i->AddInPort(new CPortFloat("Red", "The red color component", 1.0f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortFloat("Green", "The green color component", 1.0f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortFloat("Blue", "The blue color component", 1.0f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortFloat("Alpha", "The alpha color component", 1.0f, 0.01f, 0.0f, 1.0f));
        const float zero[4] = {0, 0, 0, 0};
        const float one[4] = {1, 1, 1, 1};
        i->AddOutPort(new CPortColor("Color", "Color", zero, zero, one));
        return i;
    }();
    return info;
}

bool CRGBAToColor::Init()
{
    m_pRed = static_cast<CPortFloat*>(FindInPort("Red"));
    m_pGreen = static_cast<CPortFloat*>(FindInPort("Green"));
    m_pBlue = static_cast<CPortFloat*>(FindInPort("Blue"));
    m_pAlpha = static_cast<CPortFloat*>(FindInPort("Alpha"));
    m_pColor = static_cast<CPortColor*>(FindOutPort("Color"));
    // The node is recomputed for every pull, so the colour follows the time each consumer asks
    // for.
    m_OncePerStep = false;
    return true;
}

void CRGBAToColor::Update(float time, CFrameInfo*)
{
    m_pAlpha->Pull(time);
    m_pBlue->Pull(time);
    m_pGreen->Pull(time);
    m_pRed->Pull(time);
    m_pColor->m_Value[0] = m_pRed->m_Value;
    m_pColor->m_Value[1] = m_pGreen->m_Value;
    m_pColor->m_Value[2] = m_pBlue->m_Value;
    m_pColor->m_Value[3] = m_pAlpha->m_Value;
    // The flag is set on every Update, even when the values did not change.
    m_pColor->m_Changed = true;
}
