#pragma once
// CMonitorInfo: one display of the desktop, owned by the render context's monitor list.
// The application shell overwrites the section and LeaveBlack from the settings entry
// whose Id equals the adapter device name.
#include "platform/window/wintypes.h"

class CMonitorInfo {
public:
    char m_AdapterName[128] = {}; // device name, as settings refer to it
    char m_AdapterDescription[128] = {};
    char m_MonitorDescription[128] = {};
    uintptr_t m_hMonitor = 0; // 0: not part of the desktop (no window)
    RECT m_Rect;              // on the virtual desktop
    // Part of the virtual screen to draw on this monitor, as fractions.
    double m_SectionX = 0.0;
    double m_SectionY = 0.0;
    double m_SectionWidth = 1.0;
    double m_SectionHeight = 1.0;
    bool m_LeaveBlack = false; // the window is shown but never rendered into
};
