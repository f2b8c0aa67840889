#pragma once
// CRenderTarget: a framebuffer with a colour texture and an optional depth buffer, handed
// out by the texture manager as a shared handle (CRenderTargetPtr). Begin/End redirect
// drawing into the target and back; pairs of different targets nest.
#include "platform/window/wintypes.h"
#include "render/texture.h"

#include <QString>

#include <memory>

class CCamera;
class CRender;
class CRenderBufferOGL;

class CRenderTarget {
public:
    CRenderTarget();
    virtual ~CRenderTarget();
    virtual void Begin(CRender* render) = 0;
    virtual void End() = 0;
    virtual void Free() {}

    // A handle to the colour texture for sampling. While any such handle lives the target
    // stays in use; handles taken while one lives share its reference count.
    CTexturePtr GetColorTexture();

    CTextureWeakPtr m_ColorTextureHandle;
    CRenderTargetWeakPtr m_Self;         // set by the manager each time it hands the target out
    CTexture* m_pColorTexture = nullptr; // owned
    CTexture* m_pDepthTexture = nullptr; // owned; never filled by the GL back end
    CRenderBufferOGL* m_pDepthBuffer = nullptr;
    int m_Width = 0;
    int m_Height = 0;
    int m_ColorFormat = -1;
    int m_DepthFormat = -1;
    RECT m_SavedSection;
    RECT m_SavedVirtualScreen;
    std::shared_ptr<CCamera> m_pSavedCamera; // the camera of the renderer at Begin
    CTextureManager* m_pManager = nullptr;
    CRender* m_pRender = nullptr; // between Begin and End
    QString m_Name;               // for the log
    // Handed out for the frame itself at least once (CTextureManager::GetFrameTarget): free
    // between two frames, it stays in the pool rather than making room for a node.
    bool m_ForFrame = false;
    // Asked for with mip levels of its colour texture (GetMipmappedRenderTarget): the
    // budget counts them.
    bool m_Mipmaps = false;
    int64_t m_ReleasedFrame = 0; // the manager's frame of its last release to the pool
};
