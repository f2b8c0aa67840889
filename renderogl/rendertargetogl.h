#pragma once
// CRenderTargetOGL: a framebuffer object with its colour texture and optional
// depth-and-stencil renderbuffer.
#include "render/rendertarget.h"

class CRenderTargetOGL : public CRenderTarget {
public:
    CRenderTargetOGL();
    ~CRenderTargetOGL() override;
    // Draws into the target until End: framebuffer, render section, virtual screen,
    // viewport and projection follow the target and come back at End.
    void Begin(CRender* render) override;
    void End() override;
    // Deletes the colour texture, the renderbuffer and the framebuffer.
    void Free() override;

    unsigned int m_Framebuffer = 0;
    unsigned int m_PreviousFramebuffer = 0; // bound when Begin ran
};
