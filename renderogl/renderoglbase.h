#pragma once
// CRenderOGLBase: pixel formats, the one GL context that every render window shares
// (made current on one window at a time) and presenting frames.
#include "render/renderwin.h"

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
    bool ReadPixels(void* destination, int width, int height) override;
    bool RedrawForReading() override;

    // Context, GLEW and the managers for the first window that renders.
    bool InitOpenGL(int screenIndex);

    // The effect layer creates and initialises its manager into the context through this
    // hook (null: no effect manager); false fails the GL set-up.
    typedef bool (*FxManagerFactory)(CRenderContext* context);
    static FxManagerFactory s_pCreateFxManager;

protected:
    static bool s_SwitchErrorLogged;
    bool m_LastFrameBlack = false; // what the last frame showed, for redrawing it
    bool m_KeepCrashFrame = false; // the frame being drawn copies its first window
    bool m_CrashFrameKept = false; // and did
    bool MakeCurrentOn(int index);
    // One window's picture: the user application's, or black.
    void DrawCurrentWindow(bool black);
};
