#pragma once
// Handle and message-parameter words of the window layer. Handles are opaque
// pointer-sized numbers (an X11 window id, a module address); 0 means "none".
// Nothing above platform/ looks inside them.
#include <cstdint>

using HWND = uintptr_t;      // a window
using HINSTANCE = uintptr_t; // the module that owns windows and resources
using UINT = uint32_t;       // a window message number
using WPARAM = uintptr_t;    // first message parameter
using LPARAM = intptr_t;     // second message parameter
using LRESULT = intptr_t;    // a window procedure's result
