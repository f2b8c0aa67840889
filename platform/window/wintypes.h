#pragma once
// The window and message vocabulary the engine's window code is written in: handles,
// rectangles, messages and their parameters, styles and key codes, with the values the
// window procedures compare against. Nothing here depends on X11; platform/window/x11_*
// turns X11 events into these messages.
// A window handle (HWND, platform/types.h) is the X11 window id. Foreign windows (a host's
// window given on the command line) are handles too; only windows made by CreateWindowEx
// have a procedure.
#include "platform/types.h"

#include <cstdint>

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// Pixel rectangle; right and bottom are exclusive.
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct POINT {
    int x = 0;
    int y = 0;
};

// PostMessage to every top-level window (see window.h).
constexpr HWND HWND_BROADCAST = 0xFFFF;

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0; // milliseconds of the monotonic tick count
};

// lParam of WM_CREATE: the creation parameter given to CreateWindowEx.
struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HWND hwndParent = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
};

// Messages (the values window procedures and settings compare against).
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_GETMINMAXINFO = 0x0024,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_POWERBROADCAST = 0x0218,
    WM_ENTERSIZEMOVE = 0x0231,
    WM_EXITSIZEMOVE = 0x0232,
    WM_USER = 0x0400,
};

// WM_SYSCOMMAND wParam (the low four bits are the system's own and ignored).
enum : WPARAM { SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170 };
// lParam of WM_SYSCOMMAND SC_MONITORPOWER: the display's new power state.
enum : LPARAM { MONITOR_POWER_ON = -1, MONITOR_POWER_LOW = 1, MONITOR_POWER_OFF = 2 };

// lParam of WM_GETMINMAXINFO: the largest size the window may be given. The procedure
// may change the values; the window is then kept within them.
struct MINMAXINFO {
    int maxWidth = 0;
    int maxHeight = 0;
    int maxTrackWidth = 0;
    int maxTrackHeight = 0;
    int minTrackWidth = 0; // the smallest size a procedure asks for (0: none)
    int minTrackHeight = 0;
};

// WM_SIZE wParam.
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_ACTIVATE wParam.
enum : WPARAM { WA_INACTIVE = 0, WA_ACTIVE = 1 };

// Window styles.
enum : uint32_t {
    WS_OVERLAPPED = 0x00000000u,
    WS_POPUP = 0x80000000u,
    WS_CHILD = 0x40000000u,
    WS_MINIMIZE = 0x20000000u,
    WS_VISIBLE = 0x10000000u,
    WS_CLIPSIBLINGS = 0x04000000u,
    WS_CLIPCHILDREN = 0x02000000u,
    WS_CAPTION = 0x00C00000u,
    WS_SYSMENU = 0x00080000u,
    WS_THICKFRAME = 0x00040000u,
    WS_MINIMIZEBOX = 0x00020000u,
    WS_MAXIMIZEBOX = 0x00010000u,
    WS_OVERLAPPEDWINDOW =
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
};
enum : uint32_t { WS_EX_TOPMOST = 0x00000008u };

// Virtual key codes (wParam of the key messages).
enum : WPARAM {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12, // Alt
    VK_PAUSE = 0x13,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    // '0'..'9' and 'A'..'Z' are their ASCII codes.
    VK_NUMPAD0 = 0x60,
    VK_F1 = 0x70,
    VK_F8 = 0x77,
    VK_F9 = 0x78,
    VK_F12 = 0x7B,
};

inline LPARAM MakeLParam(int lo, int hi)
{
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}
// Signed 16-bit halves of an lParam, as mouse positions are read.
inline int GetXLParam(LPARAM l)
{
    return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFF);
}
inline int GetYLParam(LPARAM l)
{
    return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFF);
}
