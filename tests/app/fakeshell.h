/*
 * Lets shell tests drive the application with no real window system or clock. CFakeAppSystem holds
 * the only clock: m_Now counts nanoseconds and moves only through Advance, Sleep and a timer
 * firing in GetAndDispatch. It also holds one queue that PostMessage and PostQuitMessage fill and
 * PeekAndDispatch and GetAndDispatch drain. Messages reach the application through StaticWndProc
 * in the same thread, and every posted, sent or dispatched message is also kept in a vector for
 * later checks. Tests set the public flags and hooks of the three fakes before a run, then read
 * their recorded vectors and counters afterwards.
 */
#pragma once
// Test doubles for the application shell: a system with a hand-driven clock and a
// message queue that dispatches to the application object, a renderer that records
// what the shell asks of it, and a user application that records its update steps.
#include "app/appmessages.h"
#include "app/apprender.h"
#include "app/appsystem.h"
#include "app/apptypewin.h"
#include "app/userapp3d.h"
#include "util/timer.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// One queue entry, and the record kept for each posted, sent or dispatched message.
struct SPostedMessage {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class CFakeAppSystem : public CAppSystem {
public:
    // With a frequency of 10^9 the counter is in nanoseconds, so a count of 500,000,000 is half a
    // second.
    static constexpr int64_t kFrequency = 1000000000; // nanoseconds, as the real clock

    // --- clock ---
    int64_t PerformanceCounter() override { return m_Now; }
    // Returns 0 when m_HasCounter is false, as a system with no performance counter would.
    int64_t PerformanceFrequency() override { return m_HasCounter ? kFrequency : 0; }
    // Milliseconds since the counter's zero, truncated to 32 bits: the starting m_Now of 5 s gives
    // 5000.
    uint32_t TimeGetTime() override { return uint32_t(m_Now / 1000000); }
    // Records the request and moves the clock by exactly that many milliseconds, so code that
    // sleeps sees the time pass and the test can check each wait.
    void Sleep(unsigned int milliseconds) override
    {
        m_Sleeps.push_back(milliseconds);
        m_Now += int64_t(milliseconds) * 1000000;
    }
    // m_LastCount is set to 0 so that TickTimer sets it to now. The first interval is then dropped
    // by setting m_Elapsed back to 0.
    void ResetTimer(CTimer& timer) override
    {
        timer.m_HasPerformanceCounter = m_HasCounter;
        timer.m_Frequency = m_HasCounter ? kFrequency : 0;
        timer.m_LastCount = 0;
        TickTimer(timer);
        timer.m_Elapsed = 0.0f;
    }
    void TickTimer(CTimer& timer) override
    {
        if (timer.m_HasPerformanceCounter) {
            // Seconds since the last tick: after Advance(0.5), 500,000,000 / 10^9 gives 0.5.
            timer.m_Elapsed = float(double(m_Now - timer.m_LastCount) / double(timer.m_Frequency));
            timer.m_LastCount = m_Now;
        } else {
            const uint32_t now = TimeGetTime();
            // The difference is taken in 32 bits, so it stays small and correct even when the
            // millisecond count wraps.
            timer.m_Elapsed = float(uint32_t(now - uint32_t(timer.m_LastCount))) / 1000.0f;
            timer.m_LastCount = now;
        }
    }
    // Adds 0.5 before truncating, so positive fractions round to the nearest nanosecond.
    void Advance(double seconds) { m_Now += int64_t(seconds * double(kFrequency) + 0.5); }

    // --- messages ---
    bool PeekAndDispatch(bool* quit) override
    {
        *quit = false;
        ++m_PeekCount;
        // The hook runs before the queue is checked, so it can post a message that this same call
        // delivers.
        if (m_OnPeek)
            m_OnPeek();
        if (m_Queue.empty())
            return false;
        const SPostedMessage m = m_Queue.front();
        m_Queue.pop_front();
        // A quit message is never dispatched to the window. It only sets *quit.
        if (m.message == appmsg::kQuit) {
            *quit = true;
            return true;
        }
        Dispatch(m);
        return true;
    }
    EGetMessageResult GetAndDispatch(HWND hWnd) override
    {
        ++m_GetCount;
        if (m_WindowGone)
            return GMR_Error;
        if (m_Queue.empty()) {
            // Time passes until the window's timer fires.
            auto timer = m_Timers.find(hWnd);
            // With no message and no timer, or after 100 calls, an error is returned. A loop
            // waiting for messages therefore ends instead of running forever.
            if (timer == m_Timers.end() || m_GetCount > 100)
                return GMR_Error;
            // Moves the clock by the timer's interval, then dispatches kTimer with wParam 1,
            // whatever id SetTimer was given.
            Advance(timer->second / 1000.0);
            Dispatch({hWnd, appmsg::kTimer, 1, 0});
            return GMR_Dispatched;
        }
        const SPostedMessage m = m_Queue.front();
        m_Queue.pop_front();
        if (m.message == appmsg::kQuit)
            return GMR_Quit;
        Dispatch(m);
        return GMR_Dispatched;
    }
    // Queued behind any posted messages, with window 0, and the exit code is not kept.
    void PostQuitMessage(int) override { m_Queue.push_back({0, appmsg::kQuit, 0, 0}); }
    // Recorded and queued. The window gets it only when a later PeekAndDispatch or GetAndDispatch
    // takes it from the queue.
    bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        m_Posted.push_back({hWnd, message, wParam, lParam});
        m_Queue.push_back({hWnd, message, wParam, lParam});
        return true;
    }
    LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        m_Sent.push_back({hWnd, message, wParam, lParam});
        // Delivered at once through StaticWndProc, without the queue, and recorded in m_Sent and
        // not in m_Dispatched.
        return StaticWndProc(hWnd, message, wParam, lParam);
    }
    LRESULT DefWindowProc(HWND, UINT message, WPARAM, LPARAM) override
    {
        m_DefaultHandled.push_back(message);
        return 0;
    }
    bool DestroyWindow(HWND hWnd) override
    {
        m_Destroyed.push_back(hWnd);
        // kDestroy is delivered directly, so it appears in neither m_Sent nor m_Dispatched.
        StaticWndProc(hWnd, appmsg::kDestroy, 0, 0);
        return true;
    }
    bool SetTimer(HWND hWnd, uintptr_t, unsigned int milliseconds) override
    {
        // One timer per window: a second SetTimer for the same window replaces its interval. The
        // id is not stored.
        m_Timers[hWnd] = milliseconds;
        return true;
    }
    bool KillTimer(HWND hWnd, uintptr_t) override { return m_Timers.erase(hWnd) > 0; }

    long RegisterWindowClass(const char* className, AppWndProc proc) override
    {
        m_RegisteredClass = className;
        m_RegisteredProc = proc;
        // Returns whatever m_RegisterError holds, so a test can make registration report a nonzero
        // value.
        return m_RegisterError;
    }
    void UnregisterWindowClass(const char* className) override { m_UnregisteredClass = className; }

    bool IsWindowFramed(HWND) override { return m_Framed; }
    bool MakeWindowFullScreen(HWND) override
    {
        // Both toggles flip m_Framed and count in m_Toggles, so a test can check the final state
        // and how many switches were made.
        m_Framed = false;
        ++m_Toggles;
        return true;
    }
    bool RestoreWindowFrame(HWND) override
    {
        m_Framed = true;
        ++m_Toggles;
        return true;
    }

    bool IsScreensaverRunning() override { return m_SystemSaverRunning; }
    void SetScreensaverRunning(bool running) override { m_SaverStates.push_back(running); }
    void ShowCursor(bool show) override { m_CursorShown.push_back(show); }
    void SetNormalThreadPriority() override { ++m_PriorityCalls; }

    void Dispatch(const SPostedMessage& m)
    {
        m_Dispatched.push_back(m);
        StaticWndProc(m.hWnd, m.message, m.wParam, m.lParam);
    }
    // How many times the window got the message (sent or dispatched).
    int CountSent(UINT message) const
    {
        int n = 0;
        // Adds one for each entry in m_Sent with that message, the comparison counting as 0 or 1.
        for (const SPostedMessage& m : m_Sent)
            n += m.message == message;
        return n;
    }

    bool m_HasCounter = true;
    // Starts at 5 s so the counter differs from the 0 that ResetTimer writes into m_LastCount.
    int64_t m_Now = 5 * kFrequency; // a counter that is not 0 at the start
    std::vector<unsigned int> m_Sleeps;
    std::deque<SPostedMessage> m_Queue;
    std::vector<SPostedMessage> m_Posted, m_Sent, m_Dispatched;
    std::vector<UINT> m_DefaultHandled;
    std::vector<HWND> m_Destroyed;
    std::map<HWND, unsigned int> m_Timers;
    std::function<void()> m_OnPeek;
    int m_PeekCount = 0;
    int m_GetCount = 0;
    bool m_WindowGone = false; // the preview window died: nothing can be taken
    std::string m_RegisteredClass, m_UnregisteredClass;
    AppWndProc m_RegisteredProc = nullptr;
    long m_RegisterError = 0;
    bool m_Framed = true;
    int m_Toggles = 0;
    bool m_SystemSaverRunning = false;
    std::vector<bool> m_SaverStates;
    std::vector<bool> m_CursorShown;
    int m_PriorityCalls = 0;
};

class CFakeAppRender : public CAppRender {
public:
    // Windows are identified by this value. IsDrawnRenderWindow is true only for the window in
    // m_FirstWindow.
    static constexpr HWND kFirstWindow = 0x100;

    bool IsDeviceOk() override { return m_DeviceOk; }
    bool Init() override { return m_InitOk; }
    int GetMonitorCount() override { return int(m_Monitors.size()); }
    SAppMonitor GetMonitor(int index) override { return m_Monitors[size_t(index)]; }
    void SetMonitor(int index, const SAppMonitor& monitor) override
    {
        m_Monitors[size_t(index)] = monitor;
    }
    bool CreateScreen(ERunMode mode, HWND parent, bool visible) override
    {
        m_Calls.push_back("CreateScreen");
        m_ScreenMode = mode;
        m_ScreenParent = parent;
        m_ScreenVisible = visible;
        return m_CreateScreenOk;
    }
    bool Initialize3DEnvironment(ERunMode) override
    {
        m_Calls.push_back("Initialize3DEnvironment");
        return m_Initialize3DOk;
    }
    bool Render3DEnvironment(bool black) override
    {
        (black ? m_BlackFrames : m_Frames)++;
        if (m_OnRender)
            m_OnRender();
        return true;
    }
    void Cleanup3DEnvironment() override { m_Calls.push_back("Cleanup3DEnvironment"); }
    HWND GetFirstWindow() override { return m_FirstWindow; }
    bool IsDrawnRenderWindow(HWND hWnd) override { return hWnd == m_FirstWindow; }
    void OnWindowMessage(HWND, UINT message, WPARAM, LPARAM) override
    {
        m_WindowMessages.push_back(message);
    }
    void RequestScreenshot(const QString& path, bool hiRes) override
    {
        m_Screenshots.push_back({path, hiRes});
    }
    bool StartMovie(const QString& path, bool dialog) override
    {
        m_MoviePath = path;
        m_MovieDialog = dialog;
        // The file the movie writer tries: "clip.avi" records into clip_1.avi.
        m_MovieFile = QString(path).replace(QLatin1String(".avi"), QLatin1String("_1.avi"));
        return m_StartMovieOk;
    }
    bool AddMovieFrame(int fps) override
    {
        m_MovieFrames.push_back(fps);
        // Only the frame whose 1-based count equals m_FailingMovieFrame fails, and the default -1
        // never matches. With 3, frames 1 and 2 succeed, 3 fails and 4 succeeds again.
        const bool written = int(m_MovieFrames.size()) != m_FailingMovieFrame;
        // Once any frame is written m_MovieMade stays true, even if later frames fail.
        m_MovieMade = m_MovieMade || written;
        return written;
    }
    bool StopMovie(bool shutdown) override
    {
        m_MovieStops.push_back(shutdown);
        // The stop whose 1-based count equals m_FailingMovieStop returns false. The default -1
        // matches no count.
        return m_MovieStops.size() != size_t(m_FailingMovieStop);
    }
    QString GetMovieFile() override { return m_MovieFile; }
    bool WasMovieMade() override { return m_MovieMade; }
    bool HasMovieLostItsName() override { return m_MovieNameLost; }
    int GetMovieRefusal() override { return m_MovieRefusal; }

    bool m_DeviceOk = true, m_InitOk = true, m_CreateScreenOk = true, m_Initialize3DOk = true;
    bool m_StartMovieOk = true;
    int m_FailingMovieFrame = -1; // 1-based movie frame that cannot be written
    int m_FailingMovieStop = -1;  // 1-based StopMovie whose movie was not written whole
    bool m_MovieMade = false;     // a movie frame was written
    bool m_MovieNameLost = false; // the failing frame or stop met a file that lost its name
    int m_MovieRefusal = 0;       // the system's reason for the failing frame (an errno)
    HWND m_FirstWindow = kFirstWindow;
    std::vector<SAppMonitor> m_Monitors;
    std::vector<std::string> m_Calls;
    ERunMode m_ScreenMode = RM_Configure;
    HWND m_ScreenParent = 0;
    bool m_ScreenVisible = true;
    int m_Frames = 0, m_BlackFrames = 0;
    std::function<void()> m_OnRender;
    std::vector<UINT> m_WindowMessages;
    std::vector<std::pair<QString, bool>> m_Screenshots;
    QString m_MoviePath;
    QString m_MovieFile;
    bool m_MovieDialog = true;
    std::vector<int> m_MovieFrames;
    std::vector<bool> m_MovieStops;
};

class CRecordingUserApp : public CUserApp3d {
public:
    // The call is counted before the hook runs, so the hook already sees the call, and the result
    // is m_InitOk whatever the hook did.
    bool Init() override
    {
        ++m_InitCalls;
        if (m_OnInit)
            m_OnInit();
        return m_InitOk;
    }
    void Free() override {}
    void Configure() override { ++m_ConfigureCalls; }
    bool Render(CRender*) override { return true; }
    bool Update(float seconds) override
    {
        // Each step's seconds are kept in order, so a test can check the time the shell passed to
        // every update.
        m_Updates.push_back(seconds);
        if (m_OnUpdate)
            m_OnUpdate();
        return true;
    }
    bool RestoreDeviceObjects() override
    {
        m_DeviceCalls.push_back("Restore");
        return true;
    }
    bool InvalidateDeviceObjects() override
    {
        m_DeviceCalls.push_back("Invalidate");
        return true;
    }
    QString GetAppName() override { return QStringLiteral("Glimra"); }
    bool FrameFinished() override { return true; }
    QString GetScreenshotName() override { return m_ScreenshotName; }

    bool m_InitOk = true;
    std::function<void()> m_OnInit;   // the scene's load, as Init runs it
    std::function<void()> m_OnUpdate; // each step, after it was counted
    int m_InitCalls = 0;
    int m_ConfigureCalls = 0;
    std::vector<float> m_Updates;
    std::vector<std::string> m_DeviceCalls;
    QString m_ScreenshotName;
};
