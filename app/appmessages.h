#pragma once
// The window messages, parameters and key codes the application shell's window
// procedures act on, with the system's numbers (the window layer delivers these).
#include "platform/types.h"

namespace appmsg {

constexpr UINT kDestroy = 0x0002;
constexpr UINT kSize = 0x0005;
constexpr UINT kClose = 0x0010;
constexpr UINT kQuit = 0x0012;
constexpr UINT kEraseBkgnd = 0x0014;
constexpr UINT kActivateApp = 0x001C;
constexpr UINT kSetCursor = 0x0020;
constexpr UINT kGetMinMaxInfo = 0x0024;
constexpr UINT kKeyDown = 0x0100;
constexpr UINT kSysKeyDown = 0x0104;
constexpr UINT kSysCommand = 0x0112;
constexpr UINT kTimer = 0x0113;
constexpr UINT kMouseMove = 0x0200;
constexpr UINT kLButtonDown = 0x0201;
constexpr UINT kLButtonDblClk = 0x0203;
constexpr UINT kRButtonDown = 0x0204;
constexpr UINT kMButtonDown = 0x0207;
constexpr UINT kPowerBroadcast = 0x0218;
constexpr UINT kEnterSizeMove = 0x0231;
constexpr UINT kExitSizeMove = 0x0232;
constexpr UINT kUser = 0x0400;

// WM_SYSCOMMAND wParam.
constexpr WPARAM kScNextWindow = 0xF040;
constexpr WPARAM kScPrevWindow = 0xF050;
constexpr WPARAM kScClose = 0xF060;
constexpr WPARAM kScScreensave = 0xF140;
constexpr WPARAM kScMonitorPower = 0xF170;

// WM_POWERBROADCAST wParam.
constexpr WPARAM kPbtApmSuspend = 4;
constexpr WPARAM kPbtApmResumeSuspend = 7;

// Key codes.
constexpr WPARAM kVkReturn = 0x0D;
constexpr WPARAM kVkF8 = 0x77;
constexpr WPARAM kVkF9 = 0x78;

// lParam of WM_GETMINMAXINFO: the largest size a window may be given.
struct SMinMaxInfo {
    int maxWidth = 0;
    int maxHeight = 0;
    int maxTrackWidth = 0;
    int maxTrackHeight = 0;
    int minTrackWidth = 0;
    int minTrackHeight = 0;
};

// Signed 16-bit halves of an lParam (mouse positions).
inline int LoWordSigned(LPARAM l)
{
    return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFF);
}
inline int HiWordSigned(LPARAM l)
{
    return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFF);
}
inline LPARAM MakeLParam(int lo, int hi)
{
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}

} // namespace appmsg
