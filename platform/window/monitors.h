#pragma once
// The monitors of the desktop, in the shape the renderer enumerates them: one record
// per display output with its name, descriptions and rectangle on the virtual desktop
// (the X screen). Sources in order: XRandR monitors, Xinerama screens, the whole screen.
// Tests inject a list of their own with SetMonitorOverride.
#include "platform/window/wintypes.h"

#include <string>
#include <vector>

namespace platform {

struct SMonitor {
    std::string deviceName; // output name ("DP-1"), or "DISPLAY<n>" where it has none
    std::string adapterDescription;
    std::string monitorDescription;
    RECT rect; // on the virtual desktop
    bool primary = false;
};

struct SDesktop {
    int primaryWidth = 0;
    int primaryHeight = 0;
    int colorDepth = 0;   // bits per pixel
    int virtualWidth = 0; // extent of the virtual desktop
    int virtualHeight = 0;
};

// Monitors in order, the primary one first.
std::vector<SMonitor> EnumerateMonitors();
SDesktop GetDesktop();

// Replaces what the display reports (null: back to the display). The desktop then spans
// the union of the list from (0, 0); the primary size is that of the first monitor.
void SetMonitorOverride(const std::vector<SMonitor>* monitors);

} // namespace platform
