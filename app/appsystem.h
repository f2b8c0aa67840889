#pragma once
// CAppSystem: the system services the application shell uses — the clocks, sleeping,
// the message queue of the render windows, timers, the cursor and the system's
// screensaver state. The shell reaches them only through this interface so that the
// main loop's step accounting, the frame limiter and the window procedure can be
// driven by a test double without waiting or opening windows.
//
// DefaultAppSystem() is the machine's own clock and sleep. Until a window layer is
// linked in (SetDefaultAppSystem), its message queue is empty and its window calls do
// nothing. Main thread only.
#include "platform/types.h"

#include <cstdint>

class CTimer;

// The window procedure of a registered class.
using AppWndProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// What taking one message of the preview window gave.
enum EGetMessageResult {
    GMR_Error = -1, // nothing can come any more (the window is gone)
    GMR_Quit = 0,   // the quit message
    GMR_Dispatched = 1,
};

class CAppSystem {
public:
    virtual ~CAppSystem() = default;

    // Clocks. The counter runs at PerformanceFrequency() ticks a second (0: there is
    // none); TimeGetTime is a wrapping millisecond count.
    virtual int64_t PerformanceCounter() = 0;
    virtual int64_t PerformanceFrequency() = 0;
    virtual uint32_t TimeGetTime() = 0;
    virtual void Sleep(unsigned int milliseconds) = 0;
    // A timer probed against this clock (first tick taken, m_Elapsed 0), and one tick.
    virtual void ResetTimer(CTimer& timer) = 0;
    virtual void TickTimer(CTimer& timer) = 0;

    // The message queue. PeekAndDispatch takes one message of any window of the thread
    // without waiting; when there is one it is translated and dispatched (WM_QUIT is
    // not dispatched), *quit tells whether it was WM_QUIT, and the result is true.
    virtual bool PeekAndDispatch(bool* quit) = 0;
    // Waits for the next message of the window and dispatches it.
    virtual EGetMessageResult GetAndDispatch(HWND hWnd) = 0;
    virtual void PostQuitMessage(int exitCode) = 0;
    virtual bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual bool DestroyWindow(HWND hWnd) = 0;
    virtual bool SetTimer(HWND hWnd, uintptr_t id, unsigned int milliseconds) = 0;
    virtual bool KillTimer(HWND hWnd, uintptr_t id) = 0;

    // Window classes. Registering returns 0, or the system's error code.
    virtual long RegisterWindowClass(const char* className, AppWndProc proc) = 0;
    virtual void UnregisterWindowClass(const char* className) = 0;

    // Full-screen toggling of a framed window: false when the window cannot be moved
    // (no window layer, no window, no monitor for it).
    virtual bool IsWindowFramed(HWND hWnd) = 0;
    virtual bool MakeWindowFullScreen(HWND hWnd) = 0; // saves the framed placement first
    virtual bool RestoreWindowFrame(HWND hWnd) = 0;   // back to the saved placement

    // The system: whether some screensaver is running; telling it that ours runs; the
    // pointer over our windows; the calling thread's priority back to normal.
    virtual bool IsScreensaverRunning() = 0;
    virtual void SetScreensaverRunning(bool running) = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual void SetNormalThreadPriority() = 0;
};

// The system the shell uses unless a test or the program sets another. Never null.
CAppSystem* DefaultAppSystem();
// Replaces the default (null: back to the built-in one). The object is borrowed.
void SetDefaultAppSystem(CAppSystem* system);
