#pragma once
// CBarsNode ("Bars", group 2): NumBars vertical lines across x = -0.5 .. 0.5 of object
// space, bar i at the local time t = i / (NumBars - 1), from y = 0 up to the value of
// BarHeight pulled at t (a "(Local)" input: a source updated on every pull yields one
// value per bar). Drawn by an embedded line batch with OutlineEffect; nothing is queued
// without an effect, and a count of 0 or below draws nothing. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderlines.h"

class CNodeInfo;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;

class CBarsNode : public CNode, public CPDObject {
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
    CPortInt* m_pNumBars = nullptr;
    CPortFloat* m_pBarHeight = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pObject = nullptr;
};
