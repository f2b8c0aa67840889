#include "app/windowappsystem.h"

#include "platform/clock.h"
#include "platform/window/monitors.h"
#include "platform/window/window.h"
#include "util/timer.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

// WM_SETCURSOR lParam: the pointer is over the client area (HTCLIENT), moving.
constexpr LPARAM kHitClient = 1 | (LPARAM(WM_MOUSEMOVE) << 16);

} // namespace

int64_t CWindowAppSystem::PerformanceCounter()
{
    return platform::PerformanceCounter();
}

int64_t CWindowAppSystem::PerformanceFrequency()
{
    return platform::PerformanceFrequency();
}

uint32_t CWindowAppSystem::TimeGetTime()
{
    return platform::TimeGetTime();
}

void CWindowAppSystem::Sleep(unsigned int milliseconds)
{
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void CWindowAppSystem::ResetTimer(CTimer& timer)
{
    timer = CTimer();
}

void CWindowAppSystem::TickTimer(CTimer& timer)
{
    timer.Tick();
}

bool CWindowAppSystem::PeekAndDispatch(bool* quit)
{
    MSG msg;
    *quit = false;
    if (!platform::PeekMessage(&msg, 0, true))
        return false;
    if (msg.message == WM_QUIT) {
        *quit = true;
        return true;
    }
    // The window layer has no cursor message; as the system would, the window hears
    // WM_SETCURSOR (hit-test "client area") before every mouse move over it, so it can
    // hide the pointer.
    if (msg.message == WM_MOUSEMOVE && msg.hwnd)
        platform::SendMessage(msg.hwnd, WM_SETCURSOR, msg.hwnd, kHitClient);
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
    return true;
}

EGetMessageResult CWindowAppSystem::GetAndDispatch(HWND hWnd)
{
    // A window that is gone gets no further messages: waiting would never end.
    if (!platform::IsWindow(hWnd))
        return GMR_Error;
    MSG msg;
    if (!platform::GetMessage(&msg, hWnd))
        return GMR_Quit;
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
    return GMR_Dispatched;
}

void CWindowAppSystem::PostQuitMessage(int exitCode)
{
    platform::PostQuitMessage(exitCode);
}

bool CWindowAppSystem::PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::PostMessage(hWnd, message, wParam, lParam);
}

LRESULT CWindowAppSystem::SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::SendMessage(hWnd, message, wParam, lParam);
}

LRESULT CWindowAppSystem::DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hWnd, message, wParam, lParam);
}

bool CWindowAppSystem::DestroyWindow(HWND hWnd)
{
    m_SavedPlacements.erase(hWnd);
    return platform::DestroyWindow(hWnd);
}

bool CWindowAppSystem::SetTimer(HWND hWnd, uintptr_t id, unsigned int milliseconds)
{
    return platform::SetTimer(hWnd, id, milliseconds);
}

bool CWindowAppSystem::KillTimer(HWND hWnd, uintptr_t id)
{
    return platform::KillTimer(hWnd, id);
}

long CWindowAppSystem::RegisterWindowClass(const char* className, AppWndProc proc)
{
    // ERROR_CANNOT_FIND_WND_CLASS stands for "no display to make windows on".
    if (!platform::HasDisplay())
        return 1407;
    return platform::RegisterWindowClass(className, proc) ? 0 : 1410;
}

void CWindowAppSystem::UnregisterWindowClass(const char* className)
{
    platform::UnregisterWindowClass(className);
}

bool CWindowAppSystem::IsWindowFramed(HWND hWnd)
{
    return (platform::GetWindowStyle(hWnd) & WS_OVERLAPPEDWINDOW) != 0;
}

bool CWindowAppSystem::MakeWindowFullScreen(HWND hWnd)
{
    RECT window;
    if (!platform::GetWindowRect(hWnd, &window))
        return false;
    const std::vector<platform::SMonitor> monitors = platform::EnumerateMonitors();
    if (monitors.empty())
        return false;
    // The monitor that holds the largest part of the window; the primary one when none
    // holds any.
    const platform::SMonitor* best = &monitors.front();
    long bestArea = 0;
    for (const platform::SMonitor& monitor : monitors) {
        const long w =
            std::min(window.right, monitor.rect.right) - std::max(window.left, monitor.rect.left);
        const long h =
            std::min(window.bottom, monitor.rect.bottom) - std::max(window.top, monitor.rect.top);
        const long area = (w > 0 && h > 0) ? w * h : 0;
        if (area > bestArea) {
            bestArea = area;
            best = &monitor;
        }
    }
    m_SavedPlacements[hWnd] = {window.left, window.top, window.right - window.left,
                               window.bottom - window.top};
    const RECT& r = best->rect;
    platform::SetWindowStyle(hWnd, platform::GetWindowStyle(hWnd) & ~WS_OVERLAPPEDWINDOW);
    return platform::SetWindowPos(hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
}

bool CWindowAppSystem::RestoreWindowFrame(HWND hWnd)
{
    if (!platform::SetWindowStyle(hWnd, platform::GetWindowStyle(hWnd) | WS_OVERLAPPEDWINDOW))
        return false;
    // A window that started full screen has no placement to go back to: it keeps its
    // place and gets its frame.
    const auto saved = m_SavedPlacements.find(hWnd);
    if (saved == m_SavedPlacements.end())
        return true;
    const SPlacement p = saved->second;
    m_SavedPlacements.erase(saved);
    return platform::SetWindowPos(hWnd, p.x, p.y, p.width, p.height, false);
}

bool CWindowAppSystem::IsScreensaverRunning()
{
    // The desktop has no shared "a screensaver runs" state; only our own is known.
    return false;
}

void CWindowAppSystem::SetScreensaverRunning(bool running)
{
    m_SaverRunning = running;
}

void CWindowAppSystem::ShowCursor(bool show)
{
    platform::ShowCursor(show);
}

void CWindowAppSystem::SetNormalThreadPriority() {}
