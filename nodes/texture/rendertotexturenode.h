#pragma once
// CRenderToTextureNode ("RenderToTexture", group 4): draws its Render chain (or, with an
// Effect connected, one full-screen quad through that effect) into a pooled render
// target in every update step and hands the picture out on Color. ColorNext is a second
// target that alternates with the first: after each swap it holds Color as it was, for
// feedback effects. Swaps happen in FrameFinished once ColorNextSwapTime has passed.
// When no target can be had the step draws nothing and publishes nothing new. Main
// thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "render/renderqueue.h"
#include "render/rendertarget.h"
#include "render/texturemanager.h"

class CNodeInfo;
class CPortBool;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortRender;
class CPortTexture;
class CRenderToTextureNode;

// The data of the Color and ColorNext outputs: the colour texture of one record's target.
class CRTTColor : public CPDTexture {
public:
    CTexturePtr GetTexture(CRender* render) override;
    struct SRecord* m_pRecord = nullptr;
};

// A depth output that no port carries; it never has a texture.
class CRTTDepth : public CPDTexture {
public:
    CTexturePtr GetTexture(CRender*) override { return CTexturePtr(); }
};

struct SRecord {
    CRTTColor m_Color;
    CRTTDepth m_Depth;
    CRenderTargetPtr m_Target;
    CRenderToTextureNode* m_pNode = nullptr;
};

class CRenderToTextureNode : public CNode {
public:
    static CNodeInfo* GetNodeInfo();

    ~CRenderToTextureNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override;
    bool RestoreDevice(CRender*) override { return true; }
    void InvalidateDevice(CRender* render) override;

    int GetCurrentIndex() const { return m_Current; }
    const SRecord& GetRecord(int i) const { return m_Records[i]; }

private:
    CRenderTargetPtr RequestTarget(CRender* render, int width, int height, const char* name);

    CPortInt* m_pFormat = nullptr;
    CPortInt* m_pWidth = nullptr;
    CPortInt* m_pHeight = nullptr;
    CPortInt* m_pWidthCustom = nullptr;
    CPortInt* m_pHeightCustom = nullptr;
    CPortBool* m_pCreateMipMaps = nullptr;
    CPortFloat* m_pSwapTime = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortRender* m_pRender = nullptr;
    CPortTexture* m_pColor = nullptr;
    CPortTexture* m_pColorNext = nullptr;

    CRenderQueue m_Queue;
    float m_SwapTimer = 0.0f;
    bool m_SwapDue = true;
    int m_Current = 0;
    SRecord m_Records[2];
    CTargetRequests m_Targets;
};
