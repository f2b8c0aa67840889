#pragma once
// CPreviousLayerNode ("PreviousLayer", group 12): gives a post-processing scene the
// picture of the layers below it (background and foreground combined) as a texture.
// The layered scene draws those layers between BeginLayer and EndLayer into a pooled
// target that the node holds until the post-processing scene has drawn.
//
// Outside a layered scene the texture is made on demand: the node's own background
// scene (editor only) or a transparent black picture, in a target the memory budget may
// refuse like any node's (an empty texture, one line): only the layers' picture is the
// frame's own. Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/texturemanager.h"

class CNodeInfo;
class CPortBool;
class CPortTexture;
class CScene;

class CPreviousLayerNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    CPreviousLayerNode() = default;
    // Deletes the own background scene and drops the held target.
    ~CPreviousLayerNode() override;

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    CTexturePtr GetTexture(CRender* render) override;

    // Redirects drawing into a target of the virtual screen's size. False when no
    // target could be had: the layers are then drawn straight on and EndLayer does
    // nothing.
    bool BeginLayer(CRender* render);
    void EndLayer(CRender* render);
    void ReleaseLayer() { m_Target.clear(); }
    bool IsLayerHeld() const { return !m_Target.isNull(); }

    CPortBool* m_pCreateMipMaps = nullptr;
    CPortTexture* m_pColor = nullptr;
    CCamera m_SavedCamera;
    CRenderTargetPtr m_Target;
    CScene* m_pBackground = nullptr; // owned (editor only)
    CTargetRequests m_Targets;       // of the texture made outside a layered scene
};
