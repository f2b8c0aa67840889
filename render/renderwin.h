#pragma once
// CRenderWin: the render windows and the monitors. One window per monitor in full-screen
// mode, or one window for the other run modes (preview child, child in a host, framed,
// record, screenshot); the virtual screen (the union of the monitors that render) and
// the current render section that the projection needs.
//
// The windows are made in the class "ZQClass" that the application shell registers; its
// window procedure forwards every message to OnWindowMessage.
#include "app/screenshot.h"
#include "app/screenshotsource.h"
#include "render/render.h"
#include "render/renderscreen.h"
#include "util/timer.h"

#include <QList>

#include <cstddef>
#include <deque>
#include <vector>

class CMonitorInfo;
class CUserApp3d;

class CRenderWin : public CRender, public CScreenshotSource {
public:
    // The title is taken from the user application at once (may be null in tests).
    CRenderWin(HINSTANCE hInstance, CUserApp3d* userApp);
    ~CRenderWin() override;

    using CRender::Init;
    // Reads the desktop and, when asked, the monitors (logged, with their sections).
    virtual bool Init(bool enumerateMonitors);
    bool SwitchToRenderWindow(int index) override = 0;
    // The current window's picture as width x height 24-bit BGR rows, bottom-up, each
    // row padded to a multiple of 4 bytes (see CScreenshotSource).
    bool ReadPixels(void* destination, int width, int height) override = 0;
    // A window of the list that is not left black (its background needs no erasing).
    virtual bool IsRenderWindow(HWND hwnd);
    virtual int OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    bool CreateScreen(ERunMode mode, HWND parent, bool visible) override;
    void DestroyScreen() override;
    int CreateWin(HWND parent, HWND* lastWindow) override;

    // Writes a PNG of every render window to path (a file, or a folder without an
    // extension) through the screenshot writer; the path written, empty on failure.
    // It reads each window's last drawn frame, at the size that frame was drawn at, also
    // outside a frame, when that frame's picture was wanted (RenderFrameForPicture, a
    // movie being recorded); after a frame drawn straight into the window, or before the
    // first frame, there is nothing to read.
    QString TakeScreenshot(const QString& path, bool hiRes);
    // Asks for a screenshot (as TakeScreenshot(path, hiRes)) of a frame to come: the
    // renderer reads it inside a frame, once the windows are drawn, from the frames'
    // copies, so the picture is the frame's own at the size the window had for it; the
    // writer thread saves it while the frames go on. One picture is read a frame, in the
    // order asked, and only while the writer has room: a held key never stops the
    // drawing, and each picture is a frame of its own. Up to
    // kMaxWaitingScreenshots requests wait; further ones are dropped, with one line for
    // the stretch until the waiting ones are taken. Requests still waiting when the
    // renderer goes are dropped with one line; pictures read are written first.
    void RequestScreenshot(const QString& path, bool hiRes);
    // Screenshot work for the next frame: a request waiting, or a picture whose write
    // has not been reported.
    bool IsScreenshotRequested() const
    {
        return IsScreenshotWaiting() || m_Screenshot.HasScreenshotsToReport();
    }
    // A screenshot asked for and not read yet: the next frame's picture is wanted.
    bool IsScreenshotWaiting() const { return !m_ScreenshotRequests.empty(); }
    // Draws a frame of the windows, as the last one was drawn and without moving the
    // scene on, whose pictures TakeScreenshot then reads. False, drawing nothing, when
    // there is no such frame to draw (before the windows' first frame).
    virtual bool RenderFrameForPicture() { return false; }
    // Waits until the pictures read so far are written, and reports them; requests not
    // read yet stay.
    void FinishScreenshots() { m_Screenshot.FinishScreenshots(); }
    static constexpr size_t kMaxWaitingScreenshots = 8;

    // What the screenshot and movie writer reads.
    SScreenRect GetVirtualScreen() const override;
    SScreenRect GetCurrentRenderSection() const override;
    int GetRenderWindowCount() const override { return GetScreenCount(); }
    bool GetRenderWindowMonitor(int index, SScreenRect* monitor) const override;

    void EnumerateMonitors();
    void UpdateMonitorRects();
    void UpdateWindowTitle();

    QList<CMonitorInfo*>& GetMonitors();
    int GetScreenCount() const { return static_cast<int>(m_Screens.size()); }
    CRenderScreen* GetScreen(int index) { return &m_Screens[static_cast<size_t>(index)]; }
    HWND GetMainWindow() const { return m_Screens.empty() ? 0 : m_Screens[0].m_hWnd; }

    CUserApp3d* m_pUserApp;
    HINSTANCE m_hInstance;
    std::vector<CRenderScreen> m_Screens; // creation order; the first is the main window
    char m_Title[200] = {};
    int m_PrimaryWidth = 0;
    int m_PrimaryHeight = 0;
    int m_ColorDepth = 0;
    CScreenshot m_Screenshot; // screenshots and the record-mode movie of the shell
    CTimer m_Timer;
    float m_Fps = 0.0f;
    int m_TitleFrames = 0;
    double m_LastTitleTime = 0.0; // seconds

protected:
    // The first window is one pixel taller than its monitor in a music-player host with
    // several monitors.
    bool NeedsExtraPixel() const;
    void ReleaseScreens();
    // Reports the pictures written since the last frame and reads the next screenshot
    // asked for (RequestScreenshot) when the writer has room; a picture that could not
    // be read or saved is not written.
    void TakeRequestedScreenshots();
    // Forgets the requests not read yet, with one line saying how many.
    void DropWaitingScreenshots();

private:
    struct SScreenshotRequest {
        QString path;
        bool hiRes;
    };
    std::deque<SScreenshotRequest> m_ScreenshotRequests; // oldest first
    bool m_DroppingScreenshots = false; // the drop line said, the queue not yet emptied
};
