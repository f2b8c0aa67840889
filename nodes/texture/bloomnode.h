#pragma once
// CBloomNode ("Bloom", group 4): the glow of a texture's bright parts, made on the GPU
// each time a consumer asks for it: what lies above Threshold is halved up to five times
// ("nodedata/downscale2.cgfx"), each level is blurred and weighted ("nodedata/bloom.cgfx")
// and the levels are added from the smallest up. The result has half the source's width
// and height. Nothing is kept between requests. Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/shaderinputs.h"
#include "render/fxparam.h"
#include "render/fxtechnique.h"

class CFx;
class CNodeInfo;
class CPortFloat;
class CPortInt;
class CPortTexture;

class CBloomNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();
    static constexpr int kMaxLevels = 5;

    ~CBloomNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override {}
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    CTexturePtr GetTexture(CRender* render) override;

    int GetLastLevelCount() const { return m_LastLevelCount; }

private:
    CTexturePtr BlurLevel(CRender* render, CTexturePtr level, float weight, int format,
                          const CTexturePtr& previous);

    CPortInt* m_pFormat = nullptr;
    CPortInt* m_pBlurIterations = nullptr;
    CPortFloat* m_pWeightScale = nullptr;
    CPortFloat* m_pWeight[kMaxLevels] = {};
    CPortFloat* m_pThreshold = nullptr;
    CPortTexture* m_pInput = nullptr;
    CPortTexture* m_pOutput = nullptr;

    SDownscaleEffect m_Down;

    CFx* m_pBloomFx = nullptr; // borrowed
    CFxTechnique* m_pBloomTechnique = nullptr;
    CFxParam m_BloomSrc, m_BloomPrev, m_BloomTexelSize, m_BloomScale;
    CFxPass m_BlurHorizontal, m_BlurVertical, m_BlurVerticalPrev;

    int m_LastLevelCount = 0;
    CTargetRequests m_Targets;
};
