#pragma once
// The GL side of the window layer: the pixel format every window is created with (a GLX
// visual chosen once per process), one context that all windows share and that is made
// current on one window at a time, buffer swaps and the swap interval.
//
// Main thread only. The renderer is the only user; it reaches GL functions through GLEW.
#include "platform/window/wintypes.h"

namespace platform {

typedef void* GLContext; // opaque; null = none

struct SPixelFormat {
    int id = 0;        // visual id; 0 = none
    int colorBits = 0; // red + green + blue
    int alphaBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    bool doubleBuffer = false;
    bool software = false; // a config the server marks as slow
};

// The pixel format a window was created with; false when it has none that GL can draw
// with (a foreign window, or a display without GLX).
bool GetWindowPixelFormat(HWND hwnd, SPixelFormat* format);

// A new context for windows of the window's pixel format. Null on failure.
GLContext CreateGLContext(HWND hwnd);
void DeleteGLContext(GLContext context);
// Makes the context current on the window (hwnd 0 and context null: none current).
bool MakeCurrent(HWND hwnd, GLContext context);
GLContext GetCurrentContext();
bool SwapBuffers(HWND hwnd);
// Sets the swap interval of the window through GLX_EXT_swap_control or
// GLX_MESA_swap_control; false when neither exists.
bool SetSwapInterval(HWND hwnd, int interval);
// The code of the last failed call of this file (an X error code or -1), 0 after success.
unsigned long GetLastGLError();

} // namespace platform
