#pragma once
// CWindowAppSystem: the shell's system services over the window layer — the machine's
// clock and sleep, the render windows' message queue and timers, window classes, the
// cursor and full-screen toggling of a framed window. Main thread only.
#include "app/appsystem.h"

#include <map>

class CWindowAppSystem : public CAppSystem {
public:
    int64_t PerformanceCounter() override;
    int64_t PerformanceFrequency() override;
    uint32_t TimeGetTime() override;
    void Sleep(unsigned int milliseconds) override;
    void ResetTimer(CTimer& timer) override;
    void TickTimer(CTimer& timer) override;

    bool PeekAndDispatch(bool* quit) override;
    EGetMessageResult GetAndDispatch(HWND hWnd) override;
    void PostQuitMessage(int exitCode) override;
    bool PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool DestroyWindow(HWND hWnd) override;
    bool SetTimer(HWND hWnd, uintptr_t id, unsigned int milliseconds) override;
    bool KillTimer(HWND hWnd, uintptr_t id) override;
    long RegisterWindowClass(const char* className, AppWndProc proc) override;
    void UnregisterWindowClass(const char* className) override;
    bool IsWindowFramed(HWND hWnd) override;
    bool MakeWindowFullScreen(HWND hWnd) override;
    bool RestoreWindowFrame(HWND hWnd) override;
    bool IsScreensaverRunning() override;
    void SetScreensaverRunning(bool running) override;
    void ShowCursor(bool show) override;
    void SetNormalThreadPriority() override;

private:
    struct SPlacement {
        int x, y, width, height;
    };
    // Framed windows made full screen, with the rectangle to go back to.
    std::map<HWND, SPlacement> m_SavedPlacements;
    bool m_SaverRunning = false;
};
