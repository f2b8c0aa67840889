/*
 * Implements the Oscilloscope node: GetNodeInfo builds its type record, Init caches its ports, and
 * each Update re-samples Wave into the embedded line batch and sets the node as the Object
 * output's data. The batch follows the render device through RestoreDevice and InvalidateDevice.
 */
#include "nodes/object/oscilloscopenode.h"

#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "scene/frameinfo.h"
#include "util/colour.h"

#include <algorithm>

CNodeInfo* COscilloscopeNode::GetNodeInfo()
{
    // Built on the first call only, as a function-local static, so every call returns the same
    // record.
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(2, "Oscilloscope", []() -> CNode* { return new COscilloscopeNode; });
        i->m_Desc = "A oscilloscope";
        i->AddInPort(new CPortInt("NumLines", "Number of line segments", 576, 0, 10000));
        i->AddInPort(MakeObjectColorPort("Color", "Color of the lines", 1, 1, 1, 1));
        i->AddInPort(new CPortFloat("Wave", "The wave that should be shown (Local)", 0.0f, 0.01f,
                                    0.0f, 1.0f));
        i->AddInPort(new CPortEffect("Effect", "Effect to apply to the lines"));
        i->AddOutPort(MakeObjectPort());
        return i;
    }();
    return info;
}

bool COscilloscopeNode::Init()
{
    m_pNumLines = static_cast<CPortInt*>(FindInPort("NumLines"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    m_pWave = static_cast<CPortFloat*>(FindInPort("Wave"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    return true;
}

void COscilloscopeNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(frame ? frame->m_Time : time);
    // The batch is resized only when NumLines changed, and a negative count is clamped to zero
    // before Reserve.
    if (m_pNumLines->m_Changed)
        m_Lines.Reserve(std::max(0, m_pNumLines->m_Value));
    // Each segment takes two points, so the count is bounded by half the point capacity as well as
    // by the line count.
    const int n = std::min(m_Lines.m_LineCount, m_Lines.m_Points.m_Capacity / 2);
    // With n = 4 the step is 0.25: segment i runs from local time i/4 to (i+1)/4, placed at x = t
    // - 0.5, so the trace spans -0.5..0.5.
    const float step = 1.0f / float(n);
    m_pWave->Pull(0.0f);
    float previousY = m_pWave->m_Value;
    float previousX = -0.5f;
    const float* c = m_pColor->m_Value;
    const uint32_t color = ColorToPacked(c[0], c[1], c[2], c[3]);
    SLinePoint* points = m_Lines.m_Points.m_pItems;
    float t = step;
    for (int i = 0; i < n; ++i) {
        m_pWave->Pull(t);
        const float y = m_pWave->m_Value;
        points[2 * i] = {previousX, previousY, 0.0f, color};
        points[2 * i + 1] = {t - 0.5f, y, 0.0f, color};
        previousX = t - 0.5f;
        previousY = y;
        t += step;
    }
    m_pObject->m_pData = this;
}

bool COscilloscopeNode::RestoreDevice(CRender* render)
{
    return m_Lines.RestoreDevice(render);
}

void COscilloscopeNode::InvalidateDevice(CRender* render)
{
    m_Lines.InvalidateDevice(render);
}

void COscilloscopeNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                         CCamera* camera)
{
    if (m_pEffect->IsConnected() && m_Lines.m_LineCount > 0)
        m_Lines.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData);
}
