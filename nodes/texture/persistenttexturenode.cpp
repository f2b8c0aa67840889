/*
 * Holds the texture its input gives during a frame in one of two alternating slots and publishes
 * that slot; FrameFinished flips the toggle and empties the slot just filled, so the handle is let
 * go at every frame end.
 */
#include "nodes/texture/persistenttexturenode.h"

#include "nodes/nodeinfo.h"
#include "ports/portdata.h"
#include "scene/frameinfo.h"

CTexturePtr CPTTexture::GetTexture(CRender*)
{
    return m_Held;
}

CNodeInfo* CPersistentTextureNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(4, "PersistentTexture",
                                []() -> CNode* { return new CPersistentTextureNode; });
        i->m_Desc = "Stores the sent in texture and allow the texture stored during the previous "
                    "update to be used";
        i->AddInPort(new CPortTexture("Texture", "Texture"));
        i->AddOutPort(
            new CPortTexture("Texture", "The texture we got as input the previous frame"));
        return i;
    }();
    return info;
}

bool CPersistentTextureNode::Init()
{
    m_pInput = static_cast<CPortTexture*>(FindInPort("Texture"));
    m_pOutput = static_cast<CPortTexture*>(FindOutPort("Texture"));
    m_Toggle = 0;
    return true;
}

void CPersistentTextureNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);
    // With m_Toggle 0 the step fills slot 1; FrameFinished then makes the toggle 1 and clears slot
    // 1, so each frame starts from an empty slot.
    CPTTexture& slot = m_Slots[1 - m_Toggle];
    if (CPDTexture* source = m_pInput->m_pData) {
        slot.m_Held = source->GetTexture(frame ? frame->m_pRender : nullptr);
        slot.m_Flags = source->m_Flags;
        slot.m_Dimensions = source->m_Dimensions;
    }
    slot.m_Dimensions = 2;
    m_pOutput->Publish(&slot);
}

void CPersistentTextureNode::FrameFinished()
{
    m_Toggle = 1 - m_Toggle;
    m_Slots[m_Toggle].m_Held.clear();
}
