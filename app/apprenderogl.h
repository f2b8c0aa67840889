#pragma once
// CAppRenderOGL: the OpenGL renderer as the application shell drives it. Owns the
// renderer (CRenderOGL); screenshots and the record-mode movie go through the
// renderer's own screenshot writer. Main thread only.
#include "app/apprender.h"

class CAppTypeWin;
class CRenderOGL;
class CUserApp3d;

class CAppRenderOGL : public CAppRender {
public:
    CAppRenderOGL(HINSTANCE hInstance, CUserApp3d* pUserApp);
    ~CAppRenderOGL() override;
    CAppRenderOGL(const CAppRenderOGL&) = delete;
    CAppRenderOGL& operator=(const CAppRenderOGL&) = delete;

    CRenderOGL* GetRender() { return m_pRender; }

    bool IsDeviceOk() override;
    bool Init() override;
    int GetMonitorCount() override;
    SAppMonitor GetMonitor(int index) override;
    void SetMonitor(int index, const SAppMonitor& monitor) override;
    bool CreateScreen(ERunMode mode, HWND parent, bool visible) override;
    bool Initialize3DEnvironment(ERunMode mode) override;
    bool Render3DEnvironment(bool black) override;
    void Cleanup3DEnvironment() override;
    void DestroyScreen() override;
    HWND GetFirstWindow() override;
    bool IsDrawnRenderWindow(HWND hWnd) override;
    void OnWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void RequestScreenshot(const QString& path, bool hiRes) override;
    bool RenderKeepingFrameForCrashReport() override;
    bool StartMovie(const QString& path, bool showCompressionDialog) override;
    bool AddMovieFrame(int fps) override;
    bool StopMovie(bool shutdown) override;
    QString GetMovieFile() override;
    bool WasMovieMade() override;
    bool HasMovieLostItsName() override;
    int GetMovieRefusal() override;

private:
    CRenderOGL* m_pRender; // owned
};

// The shell's renderer factory for the player: the adapter, with app.m_pRender set to
// the renderer behind it.
CAppRender* CreateAppRenderOGL(CAppTypeWin& app);
