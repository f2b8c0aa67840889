#pragma once
// CAppRender: the renderer as the application shell drives it — the render windows'
// life cycle, one frame, the monitor set-up from the settings, the window messages the
// renderer wants to see, screenshots and the record-mode movie.
//
// The OpenGL renderer satisfies it through a thin adapter; tests use a double. The
// shell owns the object it holds (CAppTypeWin::m_pAppRender). Main thread only.
#include "app/runmode.h"
#include "platform/types.h"

#include <QString>

// One monitor's part of the picture, as the renderer keeps it. Fractions of the
// virtual screen (0..1).
struct SAppMonitor {
    QString deviceName; // the name the settings' screens refer to
    bool leaveBlack = false;
    double sectionX = 0.0;
    double sectionY = 0.0;
    double sectionWidth = 1.0;
    double sectionHeight = 1.0;
};

class CAppRender {
public:
    virtual ~CAppRender() = default;

    // Whether the device can be used at all, then the monitor enumeration.
    virtual bool IsDeviceOk() = 0;
    virtual bool Init() = 0;

    virtual int GetMonitorCount() = 0;
    virtual SAppMonitor GetMonitor(int index) = 0;
    virtual void SetMonitor(int index, const SAppMonitor& monitor) = 0;

    // The render windows for the mode (inside parent in preview mode), then the GL
    // set-up that shows them.
    virtual bool CreateScreen(ERunMode mode, HWND parent, bool visible) = 0;
    virtual bool Initialize3DEnvironment(ERunMode mode) = 0;
    // One frame: the user application renders every window and the buffers are
    // swapped; black clears every window and draws nothing.
    virtual bool Render3DEnvironment(bool black) = 0;
    virtual void Cleanup3DEnvironment() = 0;
    // Destroys the render windows (their WM_DESTROY reaches the shell).
    virtual void DestroyScreen() {}

    // The first render window (0: none).
    virtual HWND GetFirstWindow() = 0;
    // True for a render window that is rendered into (not left black).
    virtual bool IsDrawnRenderWindow(HWND hWnd) = 0;
    // Every message of the shell's window procedure that it does not consume itself.
    virtual void OnWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Asks for a picture of every render window in the file (PNG), read from the
    // off-screen copy of a frame to come (one picture a frame) and written beside the
    // drawing: a window being resized has a buffer that may hold nothing drawn.
    virtual void RequestScreenshot(const QString& path, bool hiRes) = 0;

    // Record mode: the movie file, one frame of what was rendered last, the end.
    // shutdown also shuts the movie writer down; calling it again is harmless. StopMovie
    // is false when the movie could not be written whole (said once: a second call, with
    // no movie, is true).
    virtual bool StartMovie(const QString& path, bool showCompressionDialog) = 0;
    virtual bool AddMovieFrame(int fps) = 0;
    virtual bool StopMovie(bool shutdown) = 0;
    // The movie file being recorded, or the last one tried ("clip_1.avi" for the path
    // "clip.avi"): the file that the lines about the movie name. Empty before a movie.
    virtual QString GetMovieFile() = 0;
    // A file of the movie since StartMovie was made (a frame of it was written); until
    // then an earlier movie of its name is left as it was.
    virtual bool WasMovieMade() = 0;
    // A file of the movie was no longer at its name when it was closed (removed, or its
    // name taken by another file): GetMovieFile() names it. StopMovie was false.
    virtual bool HasMovieLostItsName() { return false; }
    // Why the system refused a file of the movie since StartMovie (an errno: ENOSPC for a
    // full disk), taken where the write, flush or close failed; 0 when no file was
    // refused, or the failure had no such reason.
    virtual int GetMovieRefusal() { return 0; }

    // One frame as Render3DEnvironment(false) draws it, whose picture also goes to the
    // crash reporter (its screenshot), copied before it is presented. False when no
    // copy was handed over; the frame is drawn either way.
    virtual bool RenderKeepingFrameForCrashReport()
    {
        Render3DEnvironment(false);
        return false;
    }
};
