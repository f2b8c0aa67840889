#pragma once
// CRenderScreen: one render window of the renderer's window list (copied by value).
#include "platform/window/wintypes.h"

class CMonitorInfo;

class CRenderScreen {
public:
    CMonitorInfo* m_pMonitor = nullptr; // full-screen windows only
    bool m_MonitorWindow = false;       // true only for full-screen windows
    // The part of the frame drawn into this window, as fractions of the virtual screen.
    double m_SectionX = 0.0;
    double m_SectionY = 0.0;
    double m_SectionWidth = 1.0;
    double m_SectionHeight = 1.0;
    HWND m_hWnd = 0;
    // The drawable that GL presents to; fetched on first use (GetDC) and kept.
    HWND m_hDC = 0;
    // The window's pixel format was checked and it may take the GL context (never for a
    // left-black monitor window).
    bool m_PixelFormatSet = false;

    // The window's drawable; logs "GetDC failed" and gives 0 when the window is gone.
    HWND GetDC();
    // Forgets the drawable and the window (the window itself is not destroyed).
    void Release();

    bool IsLeaveBlack() const;
};
