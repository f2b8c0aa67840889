#pragma once
// CScreenNode ("Screen", group 1): the end of the render chain and the render root of
// its scene. Sets the viewport and its camera (from the camera ports), then has its
// upstream chain draw.
#include "nodes/node.h"
#include "nodes/pdrender.h"
#include "render/camera.h"

class CNodeInfo;
class CPortBool;
class CPortFloat;
class CPortRect;
class CPortRender;
class CPortVector;

class CScreenNode : public CNode, public CPDRender {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    void Render(CRender* render) override;

    const CCamera& GetCamera() const { return m_Camera; }

private:
    CPortRender* m_pRenderIn = nullptr;
    CPortRect* m_pViewport = nullptr;
    CPortVector* m_pCamPos = nullptr;
    CPortVector* m_pCamRot = nullptr;
    CPortFloat* m_pCamFov = nullptr;
    CPortFloat* m_pCamNear = nullptr;
    CPortFloat* m_pCamFar = nullptr;
    CPortBool* m_pScaleByAspect = nullptr;
    CPortRender* m_pRenderOut = nullptr;
    CCamera m_Camera;
};
