#pragma once
// CRenderOGLBase: pixel formats, the one GL context that every render window shares
// (made current on one window at a time) and presenting frames. Each window's frame is
// drawn into an off-screen copy of the window's size at that frame (CFrameCopyOGL), which
// is then copied into the window to be presented and kept: screenshots, the crash
// report's picture and the movie's frames read that copy, never the window's buffer,
// which the driver may reallocate empty at any moment while the window is resized.
#include "render/renderwin.h"
#include "renderogl/framecopyogl.h"

#include <memory>
#include <vector>

class CRenderContext;

class CRenderOGLBase : public CRenderWin {
public:
    CRenderOGLBase(HINSTANCE hInstance, CUserApp3d* userApp);
    ~CRenderOGLBase() override;

    bool Init() override;
    using CRenderWin::Init;
    void RefreshMonitorRects() override;
    void RefreshMonitorLayout() override;
    bool Render3DEnvironment(bool black) override;
    // One frame as Render3DEnvironment(false) draws it, whose first drawn window's
    // picture is also handed to the crash reporter (CScreenshot::KeepFrameForCrashReport)
    // before it is presented. False when no copy was handed over.
    bool RenderKeepingFrameForCrashReport();
    void Cleanup3DEnvironment() override;
    bool Initialize3DEnvironment(ERunMode mode) override;
    bool SwitchToDevice(int index) override;
    bool SwitchToRenderWindow(int index) override;
    // The current window's last drawn frame (see CScreenshotSource); while a render
    // target is bound, the target's picture at its size.
    bool ReadPixels(void* destination, int width, int height) override;
    SScreenRect GetCurrentPictureSize() const override;
    bool IsRenderWindowDrawn(int index) const override;

    // Context, GLEW and the managers for the first window that renders.
    bool InitOpenGL(int screenIndex);

    // The effect layer creates and initialises its manager into the context through this
    // hook (null: no effect manager); false fails the GL set-up.
    typedef bool (*FxManagerFactory)(CRenderContext* context);
    static FxManagerFactory s_pCreateFxManager;

protected:
    static bool s_SwitchErrorLogged;
    bool m_KeepCrashFrame = false; // the frame being drawn copies its first window
    bool m_CrashFrameKept = false; // and did
    bool MakeCurrentOn(int index);
    // One window's picture: the user application's, or black.
    void DrawCurrentWindow(bool black);
    // Makes the copy's buffers for a frame of width x height; false when refused.
    virtual bool MakeFrameCopy(CFrameCopyOGL* copy, int width, int height);

private:
    // Window index's frame copy, made on first use (never null for a valid index).
    CFrameCopyOGL* FrameCopyOf(int index);
    const CFrameCopyOGL* CurrentFrameCopy() const;
    // Binds window index's frame copy in the place of the window for the frame about to
    // be drawn at the current section's size, or the window itself when the copy cannot
    // be made (logged once for each stretch of refusals).
    void BeginWindowFrame(int index);
    // Copies the frame drawn into window index's copy into the window's back buffer and
    // unbinds the copy.
    void EndWindowFrame(int index);
    // Deletes the copies when the context is current, else only forgets them.
    void ReleaseFrameCopies();

    // One per render window, by window index; a window's copy outlives the context being
    // made current on other windows.
    std::vector<std::unique_ptr<CFrameCopyOGL>> m_FrameCopies;
};
