#pragma once
// Windows of other programs on the display: finding a top-level window by its class
// (another Glimra program's render window, "ZQClass") and bringing it to the front.
#include "platform/types.h"

namespace platform {

// The first top-level window whose class (WM_CLASS) is className; 0 when none or
// without a display.
HWND FindTopLevelWindowByClass(const char* className);
// Raises the window and asks the window manager to activate it. False without a
// display or window.
bool BringWindowToFront(HWND hwnd);

} // namespace platform
