#pragma once
// COscilloscopeNode ("Oscilloscope", group 2): a trace of NumLines separate segments
// across x = -0.5 .. 0.5 of object space through the values of Wave pulled at the local
// times 0, 1/NumLines, ..., 1 (a "(Local)" input). Drawn by an embedded line batch with
// Effect; nothing is queued without an effect, and a count of 0 or below draws
// nothing. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderlines.h"

class CNodeInfo;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;

class COscilloscopeNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    CRenderLines m_Lines;

private:
    CPortInt* m_pNumLines = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortFloat* m_pWave = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pObject = nullptr;
};
