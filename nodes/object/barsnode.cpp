/*
 * Registers the "Bars" type in group 2 and fills a line batch with one vertical segment per bar,
 * spread across x from -0.5 to 0.5. Update writes two points per bar: the base at height 0 and the
 * top at BarHeight, which is pulled at the bar's position t. It then points the object output at
 * the node. AddToRenderQueue queues the batch only when an outline effect is connected.
 */
#include "nodes/object/barsnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "scene/frameinfo.h"
#include "util/colour.h"

#include <algorithm>

CNodeInfo* CBarsNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Bars", []() -> CNode* { return new CBarsNode; });
        i->m_Desc = "Draws a set of bars by local evaluation of input";
        i->AddInPort(new CPortInt("NumBars", "Number of bars", 512, 0, 10000));
        i->AddInPort(new CPortFloat("BarHeight", "Height of each bar (Local)", 1.0f, 0.1f,
                                    -10000.0f, 10000.0f));
        i->AddInPort(MakeObjectColorPort("Color", "Color of the bars", 1, 1, 1, 1));
        i->AddInPort(
            new CPortEffect("OutlineEffect", "Effect to apply to the outline of the bars"));
        i->AddOutPort(MakeObjectPort());
        return i;
    }();
    return info;
}

bool CBarsNode::Init()
{
    m_pNumBars = static_cast<CPortInt*>(FindInPort("NumBars"));
    m_pBarHeight = static_cast<CPortFloat*>(FindInPort("BarHeight"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("OutlineEffect"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    return true;
}

void CBarsNode::Update(float time, CFrameInfo* frame)
{
    // The frame's time takes precedence over the time passed in.
    UpdateInputs(frame ? frame->m_Time : time);
    if (m_pNumBars->m_Changed)
        m_Lines.Reserve(std::max(0, m_pNumBars->m_Value));
    // Never more bars than the batch holds (a refused size keeps the old one).
    const int n = std::min(m_Lines.m_LineCount, m_Lines.m_Points.m_Capacity / 2);
    const float* c = m_pColor->m_Value;
    const uint32_t color = ColorToPacked(c[0], c[1], c[2], c[3]);
    // With n = 5, step is 0.25, so t runs 0, 0.25, 0.5, 0.75, 1 and x runs from -0.5 to 0.5.
    const float step = 1.0f / float(n - 1);
    SLinePoint* points = m_Lines.m_Points.m_pItems;
    float t = 0.0f;
    for (int i = 0; i < n; ++i) {
        points[2 * i] = {t - 0.5f, 0.0f, 0.0f, color};
        // BarHeight is pulled with t as its time, so a connected source is evaluated once for each
        // bar.
        m_pBarHeight->Pull(t);
        points[2 * i + 1] = {t - 0.5f, m_pBarHeight->m_Value, 0.0f, color};
        t += step;
    }
    m_pObject->m_pData = this;
}

bool CBarsNode::RestoreDevice(CRender* render)
{
    return m_Lines.RestoreDevice(render);
}

void CBarsNode::InvalidateDevice(CRender* render)
{
    m_Lines.InvalidateDevice(render);
}

void CBarsNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera)
{
    if (m_pEffect->IsConnected() && m_Lines.m_LineCount > 0)
        m_Lines.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData);
}
