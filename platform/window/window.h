#pragma once
// The window and message layer: windows of a registered class, the message queue with
// posted messages and timers, and the pump that turns the display's events into
// messages (key, mouse, size, move, close, focus, paint, the monitor's power state).
// Suspend and resume (WM_POWERBROADCAST) and the system's own screensaver
// (SC_SCREENSAVE) are not reported: the display does not tell of them. On X11 the class name
// becomes the window's WM_CLASS; every window gets the GLX visual that the GL layer renders with
// (see glcontext.h), chosen once per process.
//
// Main thread only. The display connection opens on first use ($DISPLAY).
#include "platform/window/wintypes.h"

#include <functional>
#include <string>

namespace platform {

// True when the display can be opened (tests that need windows skip otherwise).
bool HasDisplay();

// For a program whose main thread can be stuck for good (a draw inside the GL driver):
// a thread of its own watches the display for the window manager's close of one of the
// program's windows and calls onClose (once, on that thread) as soon as one arrives,
// whether or not the message loop comes to take it; the close still reaches the
// window as WM_CLOSE through the loop. Call once, before anything else of this layer
// (it makes the display connection safe for two threads).
void WatchCloseRequests(void (*onClose)());

// A window class: the name (WM_CLASS) and the procedure that receives every message
// of the windows made in it. Registering a name twice replaces its procedure.
bool RegisterWindowClass(const char* className, WNDPROC proc);
bool UnregisterWindowClass(const char* className);

struct SWindowDesc {
    const char* className = "";
    const char* title = "";
    uint32_t style = 0;   // WS_ bits
    uint32_t exStyle = 0; // WS_EX_ bits
    int x = 0, y = 0;     // window rectangle (the window manager adds its frame outside)
    int width = 0, height = 0;
    HWND parent = 0;       // WS_CHILD: the parent (may be a foreign window); else the owner
    void* param = nullptr; // handed to WM_CREATE (CREATESTRUCT::lpCreateParams)
};

// Creates a window; sends WM_GETMINMAXINFO (lParam: MINMAXINFO*, the screen size by
// default; the window is made no larger) and WM_CREATE (lParam: CREATESTRUCT*) before
// returning. WS_POPUP
// windows cover their rectangle exactly and stay above others (full-screen popups);
// WS_EX_TOPMOST asks the window manager to keep a framed window above. Returns 0 when
// the class is unknown, the parent does not exist or the display is missing.
HWND CreateWindowEx(const SWindowDesc& desc);

// Destroys the window, the windows it owns and its children: each gets WM_DESTROY
// (owned and child windows first). A foreign window is not destroyed.
bool DestroyWindow(HWND hwnd);

bool IsWindow(HWND hwnd); // a live window made by CreateWindowEx
bool ShowWindow(HWND hwnd, bool show);
bool IsWindowVisible(HWND hwnd); // foreign windows too: mapped and viewable
// Changes the style of a window (WS_CHILD and WS_VISIBLE stay as they are). A top-level
// window without a frame (neither WS_CAPTION nor WS_THICKFRAME) asks the window manager
// for no decorations and the full-screen state; with a frame it gets both back. A popup
// made full screen past the window manager is handed to it when it gets a frame.
bool SetWindowStyle(HWND hwnd, uint32_t style);
// Sends WM_GETMINMAXINFO and keeps the size within it, as at creation. A framed window
// (neither popup nor child) hears WM_ENTERSIZEMOVE before the first WM_SIZE/WM_MOVE of
// a burst of changes, whoever made them, and WM_EXITSIZEMOVE once none has come for a
// quarter of a second.
bool SetWindowPos(HWND hwnd, int x, int y, int width, int height, bool topmost);
// Client rectangle: (0, 0, width, height). Works for foreign windows too.
bool GetClientRect(HWND hwnd, RECT* rect);
// Window rectangle in root (virtual desktop) coordinates.
bool GetWindowRect(HWND hwnd, RECT* rect);
bool SetWindowText(HWND hwnd, const char* text); // foreign windows too
std::string GetWindowText(HWND hwnd);
std::string GetClassName(HWND hwnd);
// The window's user data: null until set.
void* GetWindowUserData(HWND hwnd);
bool SetWindowUserData(HWND hwnd, void* data);
uint32_t GetWindowStyle(HWND hwnd);
HWND GetParent(HWND hwnd); // the parent of a child, the owner of a popup, else 0

// The frame a window of this style adds around its client area. The window manager
// draws frames outside the client rectangle here, so the rectangle stays as it is.
void AdjustWindowRect(RECT* rect, uint32_t style, uint32_t exStyle);

// Hides (false) or shows (true) the pointer over every window of the process.
void ShowCursor(bool show);

// A message known by name to every program on the display: the same name gives the same
// number (0xC000 to 0xFFFF) in every process. 0 without a display. A window hears a
// message sent by another process only once its own process has registered the name.
UINT RegisterWindowMessage(const char* name);

// Message queue. Posted messages come first in the order posted, then display events,
// then due timers (one WM_TIMER per due timer, as a low-priority message).
// HWND_BROADCAST posts to every top-level window: a registered message to those of
// every program on the display (the root window's children and, inside window-manager
// frames, theirs; wParam and lParam travel as 32-bit values), any other message to those
// of this process.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Calls the window's procedure at once; 0 for windows without one.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Takes the next message without waiting (remove=false leaves it queued). hwnd 0 takes
// messages of every window; otherwise only that window's (and WM_QUIT).
bool PeekMessage(MSG* msg, HWND hwnd, bool remove);
// Waits for the next message; false on WM_QUIT.
bool GetMessage(MSG* msg, HWND hwnd);
void TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// The default handling: WM_CLOSE destroys the window; everything else gives 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Timers: WM_TIMER with wParam = id every interval milliseconds until killed.
bool SetTimer(HWND hwnd, uintptr_t id, unsigned int intervalMs);
bool KillTimer(HWND hwnd, uintptr_t id);

// The display's power state as a MONITOR_POWER_ value. Without a source of its own the
// layer reads the X server's DPMS state (standby and suspend are "low", off is "off");
// a server without DPMS, or with DPMS disabled, is always "on".
using FMonitorPowerSource = std::function<LPARAM()>;
// Replaces the source (null: back to DPMS) and the poll interval. While messages are
// pumped the state is read at most once per interval; when it differs from the last
// one seen, WM_SYSCOMMAND SC_MONITORPOWER with the new state is posted to the first
// top-level window of the process. The state before the first read counts as "on".
void SetMonitorPowerSource(FMonitorPowerSource source, unsigned int pollIntervalMs = 1000);
LPARAM GetMonitorPower();

// Sends the display's pending requests and waits until the server has handled them.
void FlushDisplay();

} // namespace platform
