#pragma once
// Shared state of the X11 window layer (internal to platform/window): the display
// connection, the window records, the message queue and the GLX framebuffer config that
// every window is created with.
#include "platform/window/window.h"
#include "platform/window/wintypes.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::x11 {

struct SWindow {
    HWND id = 0;
    std::string className;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    HWND parent = 0; // parent of a child window, owner of a popup or framed window
    void* param = nullptr;
    void* userData = nullptr; // set by SetWindowUserData only
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool hasGL = false;            // created with the GLX visual
    bool overrideRedirect = false; // placed by us alone, past the window manager
    // While the window is being moved or sized: when its last change was seen plus the
    // quiet time that ends the move (WM_EXITSIZEMOVE); 0 otherwise.
    uint64_t sizeMoveEnd = 0;
};

struct STimer {
    HWND hwnd = 0;
    uintptr_t id = 0;
    unsigned int interval = 0;
    uint64_t due = 0; // monotonic milliseconds
};

struct SState {
    Display* display = nullptr;
    bool openTried = false;
    int screen = 0;
    Atom wmProtocols = 0, wmDeleteWindow = 0, netWmState = 0, netWmStateAbove = 0, netWmName = 0,
         utf8String = 0, netWmStateFullscreen = 0, motifWmHints = 0, netSupportingWmCheck = 0;
    std::map<HWND, SWindow> windows;
    std::map<std::string, WNDPROC> classes;
    std::deque<MSG> queue;
    std::vector<STimer> timers;
    // The one visual every window gets, so that one context draws into all of them.
    bool visualChosen = false;
    GLXFBConfig fbConfig = nullptr;
    XVisualInfo* visual = nullptr;
    Colormap colormap = 0;
    // Double-click detection for the left button.
    HWND lastClickWindow = 0;
    Time lastClickTime = 0;
    int lastClickX = 0, lastClickY = 0;
    bool cursorHidden = false;
    Cursor invisibleCursor = 0;
    bool appActive = false;
    // The display's power state, polled while pumping.
    FMonitorPowerSource powerSource;
    unsigned int powerPollMs = 1000;
    uint64_t lastPowerPoll = 0;
    bool powerPolled = false;
    LPARAM lastPower = MONITOR_POWER_ON;
    int dpmsPresent = -1; // -1 not yet asked
    // Messages registered by name in this process (their atoms): client messages of
    // these types reach the window procedures, whoever sent them.
    std::set<Atom> registeredMessages;
};

SState& State();
// The connection, opened on first use; null without a display.
Display* GetDisplay();
SWindow* FindWindow(HWND hwnd);
// Chooses the GLX config and visual once (false: no GLX; windows then get the default
// visual and cannot be drawn into with GL).
bool ChooseVisual();

// X errors are reported asynchronously; a trap syncs and collects them for one request.
void BeginErrorTrap();
int EndErrorTrap(); // the first X error code since BeginErrorTrap, 0 for none

uint64_t NowMs();

// Appends a message to the queue of this process.
void Enqueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Messages registered by name: the first number plus the name's atom.
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;
// PostMessage to HWND_BROADCAST (see window.h).
bool BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace platform::x11
