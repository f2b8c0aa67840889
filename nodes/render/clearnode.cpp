/*
 * Clear node: on each update it publishes itself as its Render output's data. When queued, it adds
 * one delegate record per incoming instance with no upstream below it. Its Render clears colour
 * and depth of the current target to the Color input.
 */
#include "nodes/render/clearnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/render/renderchain.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "render/render.h"
#include "scene/frameinfo.h"

CNodeInfo* CClearNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(1, "Clear", []() -> CNode* { return new CClearNode; });
        i->m_Desc = "Fills the viewport with a single color.";
        i->AddOutPort(NewRenderPort());
        const float color[4] = {0, 0, 0, 0};
        const float lo[4] = {0, 0, 0, 0};
        const float hi[4] = {1, 1, 1, 1};
        i->AddInPort(new CPortColor("Color", "Color", color, lo, hi));
        return i;
    }();
    return info;
}

void CClearNode::Update(float, CFrameInfo* frame)
{
    // The node is set as the output's data on every update, so a downstream link can reach it
    // through GetUpstream.
    if (auto* out = static_cast<CPortRender*>(FindOutPort("Render")))
        out->m_pData = this;
    UpdateInputs(frame ? frame->m_Time : 0.0f);
}

void CClearNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera*)
{
    // With no render input and no camera, the records carry no children.
    QueueRenderDelegate(this, nullptr, queue, instances, nullptr);
}

void CClearNode::Render(CRender* render)
{
    auto* color = static_cast<CPortColor*>(FindInPort("Color"));
    if (!color)
        return;
    render->Clear(color->m_Value, 1.0f, CF_Color | CF_Depth);
}
