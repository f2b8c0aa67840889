/*
 * Supplies the built-in CAppSystem used when no window layer has been installed, and the global
 * switch between it and an installed one. The built-in system reads the platform clocks and really
 * sleeps. Every queue, window and timer call reports nothing or failure, so the shell can run its
 * clocked loop with no windows at all. SetDefaultAppSystem only stores a borrowed pointer, and
 * DefaultAppSystem falls back to the built-in object whenever that pointer is null.
 */
#include "app/appsystem.h"

#include "platform/clock.h"
#include "util/timer.h"

#include <cerrno>
#include <ctime>

namespace {

// The machine's clock and sleep; no window layer behind it, so the message queue is
// always empty and window calls report failure.
class CClockOnlySystem : public CAppSystem {
public:
    int64_t PerformanceCounter() override { return platform::PerformanceCounter(); }
    int64_t PerformanceFrequency() override { return platform::PerformanceFrequency(); }
    uint32_t TimeGetTime() override { return platform::TimeGetTime(); }
    void Sleep(unsigned int milliseconds) override
    {
        timespec ts;
        // Milliseconds are split for nanosleep: 1500 ms becomes 1 s and 500,000,000 ns.
        ts.tv_sec = milliseconds / 1000;
        ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
        // On a signal nanosleep writes the time still left into ts, so the loop sleeps only the
        // remainder instead of starting again.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    void ResetTimer(CTimer& timer) override { timer = CTimer(); }
    void TickTimer(CTimer& timer) override { timer.Tick(); }

    bool PeekAndDispatch(bool* quit) override
    {
        *quit = false;
        return false;
    }
    EGetMessageResult GetAndDispatch(HWND) override { return GMR_Error; }
    void PostQuitMessage(int) override {}
    bool PostMessage(HWND, UINT, WPARAM, LPARAM) override { return false; }
    LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    bool DestroyWindow(HWND) override { return false; }
    bool SetTimer(HWND, uintptr_t, unsigned int) override { return false; }
    bool KillTimer(HWND, uintptr_t) override { return false; }
    // ERROR_CALL_NOT_IMPLEMENTED: there are no windows without a window layer.
    long RegisterWindowClass(const char*, AppWndProc) override { return 120; }
    void UnregisterWindowClass(const char*) override {}
    bool IsWindowFramed(HWND) override { return false; }
    bool MakeWindowFullScreen(HWND) override { return false; }
    bool RestoreWindowFrame(HWND) override { return false; }
    bool IsScreensaverRunning() override { return false; }
    void SetScreensaverRunning(bool) override {}
    void ShowCursor(bool) override {}
    void SetNormalThreadPriority() override {}
};

// A static object, so DefaultAppSystem can return it from program start without allocation.
CClockOnlySystem s_ClockOnlySystem;
CAppSystem* s_pDefaultSystem = nullptr;

} // namespace

CAppSystem* DefaultAppSystem()
{
    // A null installed system (never set, or reset with null) falls back to the built-in
    // clock-only one.
    return s_pDefaultSystem ? s_pDefaultSystem : &s_ClockOnlySystem;
}

void SetDefaultAppSystem(CAppSystem* system)
{
    s_pDefaultSystem = system;
}
