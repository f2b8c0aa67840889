/*
 * Moves drawing into one framebuffer object and back, and releases its GL objects. Begin saves the
 * render's camera, section and virtual screen plus the context's bound framebuffer, then binds
 * this target and sizes the section and virtual screen to it. End puts all of these back, so calls
 * must pair Begin with End, and an End with no Begin does nothing. The destructor runs Free; each
 * handle is zeroed after deletion, so a second Free deletes nothing again.
 */
#include "renderogl/rendertargetogl.h"

#include "render/camera.h"
#include "render/render.h"
#include "render/rendercontext.h"
#include "renderogl/gl.h"
#include "renderogl/renderbufferogl.h"

CRenderTargetOGL::CRenderTargetOGL()
{
    m_Width = 0;
    m_Height = 0;
    m_ColorFormat = 0;
    m_DepthFormat = 0;
}

CRenderTargetOGL::~CRenderTargetOGL()
{
    Free();
}

void CRenderTargetOGL::Begin(CRender* render)
{
    // This is a copy, so camera changes made while drawing into the target do not alter what End
    // restores.
    m_pSavedCamera = std::make_shared<CCamera>(*render->GetCamera());
    m_pRender = render;
    m_SavedSection = render->m_CurrentSection;
    m_SavedVirtualScreen = render->m_VirtualScreen;
    glBindTexture(GL_TEXTURE_2D, 0);
    CRenderContext* context = render->GetRenderContext();
    m_PreviousFramebuffer = context->m_BoundFramebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    // The context records the raw id so that code reading it, such as the front-face choice, knows
    // a framebuffer object is bound.
    context->m_BoundFramebuffer = m_Framebuffer;
    RECT whole;
    whole.right = m_Width;
    whole.bottom = m_Height;
    render->m_CurrentSection = whole;
    render->m_VirtualScreen = whole;
    render->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    // The camera is applied again after the section and viewport change, so it is set up against
    // the target's size.
    render->SetCamera(*m_pSavedCamera);
}

void CRenderTargetOGL::End()
{
    if (!m_pRender)
        return;
    CRenderContext* context = m_pRender->GetRenderContext();
    // The saved id goes through GLFramebufferOf before GL binds it, while the context keeps the
    // saved id itself.
    glBindFramebuffer(GL_FRAMEBUFFER, context->GLFramebufferOf(m_PreviousFramebuffer));
    context->m_BoundFramebuffer = m_PreviousFramebuffer;
    m_pRender->m_CurrentSection = m_SavedSection;
    m_pRender->m_VirtualScreen = m_SavedVirtualScreen;
    m_pRender->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    m_PreviousFramebuffer = 0;
    m_pRender->SetCamera(*m_pSavedCamera);
    // Clearing the render pointer makes a repeated End return at once.
    m_pRender = nullptr;
}

void CRenderTargetOGL::Free()
{
    if (m_pColorTexture) {
        m_pColorTexture->Free();
        delete m_pColorTexture;
        m_pColorTexture = nullptr;
    }
    if (m_pDepthTexture) {
        m_pDepthTexture->Free();
        delete m_pDepthTexture;
        m_pDepthTexture = nullptr;
    }
    if (m_pDepthBuffer) {
        if (m_pDepthBuffer->m_RenderBuffer)
            glDeleteRenderbuffers(1, &m_pDepthBuffer->m_RenderBuffer);
        delete m_pDepthBuffer;
        m_pDepthBuffer = nullptr;
    }
    if (m_Framebuffer)
        glDeleteFramebuffers(1, &m_Framebuffer);
    m_Framebuffer = 0;
}
