#pragma once
// CRenderContext: what the render windows share: the pixel format, the one GL context,
// the bound framebuffer, the monitor list and the managers of the drawing back end.
// Created by CRender::Init and owned by the renderer.
#include "platform/window/glcontext.h"

#include <QList>

class CMonitorInfo;
class CTextureManager;
class CNoiseTextures;
class CFxManager;
class CRenderStateManager;

class CRenderContext {
public:
    CRenderContext() = default;
    ~CRenderContext();
    CRenderContext(const CRenderContext&) = delete;
    CRenderContext& operator=(const CRenderContext&) = delete;

    // Deletes the render-state manager, the noise textures, the effect manager and the
    // texture manager (after its Free), in that order.
    void ReleaseManagers();
    void FreeMonitors();

    int m_DeviceIndex = 0;
    platform::SPixelFormat m_PixelFormat; // of the first window; every further one matches
    platform::GLContext m_GLContext = nullptr;
    // The framebuffer being drawn into (0 = the window). Projection, cull table and
    // full-screen quad flip while it is non-zero.
    unsigned int m_BoundFramebuffer = 0;
    // The off-screen framebuffer that stands in for the current window while its frame is
    // drawn (0: the window's own buffer). m_BoundFramebuffer still says 0 meanwhile: the
    // frame is drawn exactly as into the window.
    unsigned int m_WindowFramebuffer = 0;
    // The GL framebuffer that drawing into `bound` (a value of m_BoundFramebuffer) binds.
    unsigned int GLFramebufferOf(unsigned int bound) const
    {
        return bound ? bound : m_WindowFramebuffer;
    }
    QList<CMonitorInfo*> m_Monitors; // owned
    CTextureManager* m_pTextureManager = nullptr;
    CNoiseTextures* m_pNoiseTextures = nullptr;
    CFxManager* m_pFxManager = nullptr;
    CRenderStateManager* m_pRenderStateManager = nullptr;
    // The noise textures and the effect manager are classes of the back end and the
    // effect layer; whoever creates them sets how they are deleted.
    void (*m_pDeleteNoiseTextures)(CNoiseTextures*) = nullptr;
    void (*m_pDeleteFxManager)(CFxManager*) = nullptr;
};
