#pragma once
// Windows of other programs on the display: finding a top-level window by its class
// (another Glimra program's render window, "ZQClass"), bringing it to the front, showing
// it with the keyboard focus; and where the pointer is.
#include "platform/types.h"

namespace platform {

// The first top-level window whose class (WM_CLASS) is className; 0 when none or
// without a display.
HWND FindTopLevelWindowByClass(const char* className);
// Raises the window and asks the window manager to activate it. False without a
// display or window.
bool BringWindowToFront(HWND hwnd);
// Maps the window without raising or activating it and gives it the keyboard focus
// once it is shown. False without a display or window.
bool ShowWindowWithFocus(HWND hwnd);
// The pointer's position on the virtual desktop. False without a display.
bool GetCursorPos(int* x, int* y);

} // namespace platform
