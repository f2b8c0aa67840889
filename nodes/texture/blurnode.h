#pragma once
// CNTBlur ("Blur", group 4): a blurred copy of another node's texture, made on the GPU
// each time a consumer asks for it: chunks of six- and four-pixel passes of
// "nodedata/blur.cgfx" along x, y or both, the last pass multiplied by Brightness. Every
// pass draws into a pooled target of the source's size and format. Nothing is kept
// between requests. Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "render/fxparam.h"
#include "render/fxtechnique.h"
#include "render/texturemanager.h"

class CFx;
class CNodeInfo;
class CPortFloat;
class CPortInt;
class CPortTexture;

class CNTBlur : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    ~CNTBlur() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override {}
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    CTexturePtr GetTexture(CRender* render) override;

    // Passes drawn by the last GetTexture (for tests and the benchmark).
    int GetLastPassCount() const { return m_LastPassCount; }

private:
    CPortInt* m_pDir = nullptr;
    CPortInt* m_pWidth = nullptr;
    CPortFloat* m_pBrightness = nullptr;
    CPortTexture* m_pInput = nullptr;
    CPortTexture* m_pOutput = nullptr;

    CFx* m_pFx = nullptr;                 // borrowed from the effect manager's cache
    CFxTechnique* m_pTechnique = nullptr; // owned
    CFxPass m_H4, m_V4, m_H6, m_V6;
    CFxParam m_SrcSampler, m_SourceTextureSize, m_Brightness;
    int m_LastPassCount = 0;
    CTargetRequests m_Targets;
};
