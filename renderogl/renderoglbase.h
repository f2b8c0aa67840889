#pragma once
// CRenderOGLBase: pixel formats, the one GL context that every render window shares
// (made current on one window at a time) and presenting frames. A frame whose picture a
// reader wants (a screenshot asked for before it starts, every frame while a movie is
// recorded, RenderFrameForPicture) is drawn into an off-screen copy of each window at the
// window's size for that frame (CFrameCopyOGL), in the window's own formats, which is then
// copied into the window to be presented and kept: screenshots and the movie's frames read
// that copy, never the window's buffer, which the driver may reallocate empty at any
// moment while the window is resized. Any other frame is drawn straight into the window,
// and leaves nothing to read until the next frame whose picture is wanted; such a frame
// frees the copy once kFramesToKeepUnusedCopy frames in a row went by without a reader.
// The crash report's picture, taken every now and then of the player's own accord, costs
// no copy: a frame drawn straight into the window is read back before it is presented,
// and kept only when the window kept its size from the frame's start to the read.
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
    // Draws the windows' frame again into their copies, as the last frame was drawn
    // (black or not) but without FrameFinished, so the scene does not move on; the
    // pictures can then be read (TakeScreenshot). False, drawing nothing, before the
    // windows' first frame, inside a frame, or when no window could keep its picture.
    bool RenderFrameForPicture() override;
    // One frame as Render3DEnvironment(false) draws it, whose first drawn window's
    // picture is also handed to the crash reporter (CScreenshot::KeepFrameForCrashReport)
    // before it is presented. False when no picture was handed over (the crash reporter
    // keeps the one it had): among others when the window changed size while the frame
    // was drawn straight into it.
    bool RenderKeepingFrameForCrashReport();
    void Cleanup3DEnvironment() override;
    bool Initialize3DEnvironment(ERunMode mode) override;
    bool SwitchToDevice(int index) override;
    bool SwitchToRenderWindow(int index) override;
    // The current window's last drawn frame (see CScreenshotSource) when its picture was
    // wanted (false after a frame drawn straight into the window); while a render target
    // is bound, the target's picture at its size; while the crash report's picture is
    // taken of a frame drawn straight into the window, that frame from the window's back
    // buffer (false when the window's size is not the frame's).
    bool ReadPixels(void* destination, int width, int height) override;
    SScreenRect GetCurrentPictureSize() const override;
    bool IsRenderWindowDrawn(int index) const override;

    // Context, GLEW and the managers for the first window that renders.
    bool InitOpenGL(int screenIndex);

    // The effect layer creates and initialises its manager into the context through this
    // hook (null: no effect manager); false fails the GL set-up.
    typedef bool (*FxManagerFactory)(CRenderContext* context);
    static FxManagerFactory s_pCreateFxManager;

    // For tests only (null otherwise): called while the crash report's picture is read
    // from a window's back buffer, once the window was found at the frame's size and
    // before the pixels are read, so that a test can resize the window right there.
    static void (*s_pBeforeBackBufferReadForTesting)(CRenderOGLBase* render);

protected:
    static bool s_SwitchErrorLogged;
    bool m_KeepCrashFrame = false; // the frame being drawn keeps its first window's picture
    bool m_CrashFrameKept = false; // and did
    // Frames in a row a window draws without a screenshot, a movie frame or a picture
    // drawn for (readers that often come back frame after frame) before its copy is
    // freed, so that a held screenshot key or a record does not make the copy anew each
    // time.
    static constexpr int kFramesToKeepUnusedCopy = 300;
    bool MakeCurrentOn(int index);
    // One window's picture: the user application's, or black.
    void DrawCurrentWindow(bool black);
    // Makes the copy's buffers for a frame of width x height; false when refused.
    virtual bool MakeFrameCopy(CFrameCopyOGL* copy, int width, int height);

private:
    // One frame of every window; forPicture: drawn for RenderFrameForPicture.
    bool RenderFrame(bool black, bool forPicture);
    // Window index's frame copy, made on first use (never null for a valid index).
    CFrameCopyOGL* FrameCopyOf(int index);
    const CFrameCopyOGL* CurrentFrameCopy() const;
    // When a reader wants the picture, binds window index's frame copy in the place of the
    // window for the frame about to be drawn at the current section's size; otherwise, or
    // when the copy cannot be made (logged once for each stretch of refusals), the window
    // itself, and frees the copy once it is no longer kept (kFramesToKeepUnusedCopy).
    // True when the frame goes into the copy.
    bool BeginWindowFrame(int index, bool pictureWanted);
    // Hands the crash reporter the picture of the frame just drawn into the current window
    // (intoCopy: into its copy, else straight into the window, whose client size was
    // windowSize at the frame's start).
    bool KeepCrashPicture(bool intoCopy, const RECT& windowSize);
    // Reads the frame drawn straight into the current window from its back buffer, as
    // ReadPixels reads a copy; false when the window's size is not windowSize before and
    // after the read.
    bool ReadWindowBackBuffer(void* destination, int width, int height, const RECT& windowSize);
    // Copies the frame drawn into window index's copy (intoCopy) into the window's back
    // buffer and unbinds the copy.
    void EndWindowFrame(int index, bool intoCopy);
    // Deletes the copies when the context is current, else only forgets them.
    void ReleaseFrameCopies();

    // One per render window, by window index; a window's copy outlives the context being
    // made current on other windows.
    std::vector<std::unique_ptr<CFrameCopyOGL>> m_FrameCopies;
    bool m_DrawingFrame = false;   // inside RenderFrame
    bool m_WindowsDrawn = false;   // a frame was drawn since the windows were set up
    bool m_LastFrameBlack = false; // and it was black
    // While the crash report's picture is read from the window's back buffer: the
    // window's client size at the frame's start (null otherwise).
    const RECT* m_CrashReadWindowSize = nullptr;
};
