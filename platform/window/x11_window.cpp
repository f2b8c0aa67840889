// Windows, the message queue and the event pump on Xlib.
#include "platform/window/window.h"
#include "platform/window/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/dpms.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <poll.h>

namespace platform::x11 {

namespace {
// Nesting count of BeginErrorTrap and EndErrorTrap. Only the outermost Begin clears the recorded
// error, and only the outermost End resets it.
int g_TrapDepth = 0;
// The first X error code seen since the outermost trap began. ErrorHandler keeps the earliest
// code, and later errors are dropped.
int g_TrappedError = 0;

// Installed for the whole process, so every X error is recorded instead of ending the program,
// whether or not a trap is open. Xlib ignores the return value.
int ErrorHandler(Display*, XErrorEvent* event)
{
    if (g_TrappedError == 0)
        g_TrappedError = event->error_code;
    return 0;
}

// The close watcher's view of the display: published once the main thread has opened
// it and read the atoms.
std::atomic<Display*> g_WatchedDisplay{nullptr};
// Written before the release store of g_WatchedDisplay, so the watcher's acquire load sees both
// atoms set.
Atom g_WatchedProtocols = 0, g_WatchedDelete = 0;
} // namespace

SState& State()
{
    // One process-wide state, built on first use as a function-local static.
    static SState state;
    return state;
}

uint64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic milliseconds, unaffected by wall-clock changes. Enqueue truncates the value to 32
    // bits for MSG::time.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

Display* GetDisplay()
{
    SState& s = State();
    // openTried makes a failed XOpenDisplay final: later calls return null without trying again.
    if (!s.openTried) {
        s.openTried = true;
        s.display = XOpenDisplay(nullptr);
        if (s.display) {
            // Errors of requests about foreign windows must not end the process.
            XSetErrorHandler(ErrorHandler);
            s.screen = DefaultScreen(s.display);
            s.wmProtocols = XInternAtom(s.display, "WM_PROTOCOLS", False);
            s.wmDeleteWindow = XInternAtom(s.display, "WM_DELETE_WINDOW", False);
            s.netWmState = XInternAtom(s.display, "_NET_WM_STATE", False);
            s.netWmStateAbove = XInternAtom(s.display, "_NET_WM_STATE_ABOVE", False);
            s.netWmName = XInternAtom(s.display, "_NET_WM_NAME", False);
            s.utf8String = XInternAtom(s.display, "UTF8_STRING", False);
            s.netWmStateFullscreen = XInternAtom(s.display, "_NET_WM_STATE_FULLSCREEN", False);
            s.motifWmHints = XInternAtom(s.display, "_MOTIF_WM_HINTS", False);
            s.netSupportingWmCheck = XInternAtom(s.display, "_NET_SUPPORTING_WM_CHECK", False);
            g_WatchedProtocols = s.wmProtocols;
            g_WatchedDelete = s.wmDeleteWindow;
            // Published last, so the close watcher never sees the display before its atoms are
            // set.
            g_WatchedDisplay.store(s.display, std::memory_order_release);
        }
    }
    return s.display;
}

SWindow* FindWindow(HWND hwnd)
{
    auto& windows = State().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
}

void BeginErrorTrap()
{
    // Only the outermost trap syncs. XSync first delivers errors of earlier requests so they are
    // not charged to the trapped ones; then the slot is cleared.
    if (g_TrapDepth++ == 0) {
        if (Display* d = GetDisplay())
            XSync(d, False);
        g_TrappedError = 0;
    }
}

int EndErrorTrap()
{
    if (Display* d = GetDisplay())
        XSync(d, False);
    // An inner End also returns the error but leaves it for the outer trap. An error at depth 2 is
    // returned by both Ends, and only the outer one clears it.
    int error = g_TrappedError;
    if (--g_TrapDepth == 0)
        g_TrappedError = 0;
    return error;
}

bool ChooseVisual()
{
    SState& s = State();
    // The choice is made once; later calls report the cached outcome, including a failure.
    if (s.visualChosen)
        return s.fbConfig != nullptr;
    s.visualChosen = true;
    Display* d = GetDisplay();
    int errorBase = 0, eventBase = 0;
    if (!d || !glXQueryExtension(d, &errorBase, &eventBase))
        return false;
    // Asks for double-buffered true-color RGBA with 8 bits per channel, a 24-bit depth buffer and
    // an 8-bit stencil buffer, drawable in a window.
    const int attribs[] = {GLX_X_RENDERABLE,
                           True,
                           GLX_DRAWABLE_TYPE,
                           GLX_WINDOW_BIT,
                           GLX_RENDER_TYPE,
                           GLX_RGBA_BIT,
                           GLX_X_VISUAL_TYPE,
                           GLX_TRUE_COLOR,
                           GLX_DOUBLEBUFFER,
                           True,
                           GLX_RED_SIZE,
                           8,
                           GLX_GREEN_SIZE,
                           8,
                           GLX_BLUE_SIZE,
                           8,
                           GLX_DEPTH_SIZE,
                           24,
                           GLX_STENCIL_SIZE,
                           8,
                           None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, s.screen, attribs, &count);
    if (!configs)
        return false;
    // Prefer a visual of the screen's own depth: a 32-bit visual would make the window
    // translucent under a compositor.
    for (int pass = 0; pass < 2 && !s.fbConfig; ++pass) {
        for (int i = 0; i < count; ++i) {
            XVisualInfo* vi = glXGetVisualFromFBConfig(d, configs[i]);
            if (!vi)
                continue;
            if (pass == 1 || vi->depth == DefaultDepth(d, s.screen)) {
                s.fbConfig = configs[i];
                s.visual = vi;
                break;
            }
            XFree(vi);
        }
    }
    XFree(configs);
    // A window whose visual differs from its parent's needs a colormap of that visual, so
    // CreateWindowEx passes this one along with the GL visual.
    if (s.visual)
        s.colormap = XCreateColormap(d, RootWindow(d, s.screen), s.visual->visual, AllocNone);
    return s.fbConfig != nullptr;
}

void Enqueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages are appended at the back. PeekMessage takes the oldest one that matches its filter.
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<uint32_t>(NowMs());
    State().queue.push_back(msg);
}

} // namespace platform::x11

namespace platform {

using namespace platform::x11;

namespace {

// A framed window's move or resize ends when no change has come for this long (X11
// tells nothing of the window manager's drag itself).
constexpr uint64_t kSizeMoveQuietMs = 250;

// Letters map to upper case, as virtual-key codes do, so XK_a and XK_A both give 'A'. XK_F3 gives
// VK_F1 + 2.
WPARAM KeySymToVirtualKey(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z)
        return 'A' + (sym - XK_a);
    if (sym >= XK_A && sym <= XK_Z)
        return 'A' + (sym - XK_A);
    if (sym >= XK_0 && sym <= XK_9)
        return '0' + (sym - XK_0);
    if (sym >= XK_F1 && sym <= XK_F24)
        return VK_F1 + (sym - XK_F1);
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return VK_NUMPAD0 + (sym - XK_KP_0);
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter:
        return VK_RETURN;
    case XK_Escape:
        return VK_ESCAPE;
    case XK_space:
        return VK_SPACE;
    case XK_Tab:
        return VK_TAB;
    case XK_BackSpace:
        return VK_BACK;
    case XK_Left:
        return VK_LEFT;
    case XK_Right:
        return VK_RIGHT;
    case XK_Up:
        return VK_UP;
    case XK_Down:
        return VK_DOWN;
    case XK_Home:
        return VK_HOME;
    case XK_End:
        return VK_END;
    case XK_Prior:
        return VK_PRIOR;
    case XK_Next:
        return VK_NEXT;
    case XK_Insert:
        return VK_INSERT;
    case XK_Delete:
        return VK_DELETE;
    case XK_Pause:
        return VK_PAUSE;
    case XK_Shift_L:
    case XK_Shift_R:
        return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
        return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return VK_MENU;
    default:
        return 0xFF; // a key without a code of its own is still a key press
    }
}

// Used on FocusOut: if the focus has landed on one of this process's windows, the application
// stays active.
bool FocusIsOurs(Display* d)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return FindWindow(focus) != nullptr;
}

// One X event into zero or more queued messages.
void TranslateEvent(Display* d, XEvent& ev)
{
    SState& s = State();
    // Events for windows not in State().windows, including windows already erased, produce no
    // messages.
    HWND hwnd = ev.xany.window;
    SWindow* w = FindWindow(hwnd);
    if (!w)
        return;
    switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
        // Index 0 is the unshifted keysym, so Shift+a still yields XK_a and maps to 'A'.
        KeySym sym = XLookupKeysym(&ev.xkey, 0);
        WPARAM vk = KeySymToVirtualKey(sym);
        // Holding Alt, or pressing Alt itself, makes it a system key message. lParam is a repeat
        // count of 1.
        bool alt = (ev.xkey.state & Mod1Mask) != 0 || vk == VK_MENU;
        UINT msg = ev.type == KeyPress ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                       : (alt ? WM_SYSKEYUP : WM_KEYUP);
        Enqueue(hwnd, msg, vk, 1);
        break;
    }
    case ButtonPress: {
        LPARAM pos = MakeLParam(ev.xbutton.x, ev.xbutton.y);
        if (ev.xbutton.button == Button1) {
            // A second left press counts as a double click when it is on the same window, within
            // 500 ms of server time and within 4 pixels on each axis. Presses at (10,10) and
            // (13,12) 300 ms apart qualify.
            bool dbl = s.lastClickWindow == hwnd && ev.xbutton.time - s.lastClickTime < 500 &&
                       std::abs(ev.xbutton.x - s.lastClickX) <= 4 &&
                       std::abs(ev.xbutton.y - s.lastClickY) <= 4;
            Enqueue(hwnd, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 0, pos);
            // After a double click the stored window is cleared, so a third quick press counts as
            // a new single click.
            s.lastClickWindow = dbl ? 0 : hwnd;
            s.lastClickTime = ev.xbutton.time;
            s.lastClickX = ev.xbutton.x;
            s.lastClickY = ev.xbutton.y;
        } else if (ev.xbutton.button == Button2) {
            Enqueue(hwnd, WM_MBUTTONDOWN, 0, pos);
        } else if (ev.xbutton.button == Button3) {
            Enqueue(hwnd, WM_RBUTTONDOWN, 0, pos);
        } else if (ev.xbutton.button == Button4 || ev.xbutton.button == Button5) {
            // Buttons 4 and 5 are wheel steps. One notch, 120 or -120, goes into the high 16 bits
            // of wParam, giving 0xFF880000 for -120.
            int delta = ev.xbutton.button == Button4 ? 120 : -120;
            Enqueue(hwnd, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint32_t>(delta) << 16),
                    pos);
        }
        break;
    }
    case ButtonRelease: {
        LPARAM pos = MakeLParam(ev.xbutton.x, ev.xbutton.y);
        // Wheel buttons produce no release message.
        if (ev.xbutton.button == Button1)
            Enqueue(hwnd, WM_LBUTTONUP, 0, pos);
        else if (ev.xbutton.button == Button2)
            Enqueue(hwnd, WM_MBUTTONUP, 0, pos);
        else if (ev.xbutton.button == Button3)
            Enqueue(hwnd, WM_RBUTTONUP, 0, pos);
        break;
    }
    case MotionNotify:
        Enqueue(hwnd, WM_MOUSEMOVE, 0, MakeLParam(ev.xmotion.x, ev.xmotion.y));
        break;
    case ConfigureNotify: {
        // Only configure events about the window itself count.
        if (ev.xconfigure.window != hwnd)
            break;
        // Compared with the cached geometry, so an event that only restacks the window produces
        // neither WM_SIZE nor WM_MOVE.
        const bool sized = ev.xconfigure.width != w->width || ev.xconfigure.height != w->height;
        const bool moved = ev.xconfigure.x != w->x || ev.xconfigure.y != w->y;
        // Popups and child windows get no size-move bracket. Each further change pushes the end
        // 250 ms ahead, and EndQuietSizeMoves sends WM_EXITSIZEMOVE once that time passes.
        if ((sized || moved) && !(w->style & (WS_POPUP | WS_CHILD))) {
            // A framed window's changes come in bursts while it is dragged: one
            // WM_ENTERSIZEMOVE before the first, WM_EXITSIZEMOVE once they stop.
            if (w->sizeMoveEnd == 0)
                Enqueue(hwnd, WM_ENTERSIZEMOVE, 0, 0);
            w->sizeMoveEnd = NowMs() + kSizeMoveQuietMs;
        }
        if (sized) {
            w->width = ev.xconfigure.width;
            w->height = ev.xconfigure.height;
            // The cache is updated before enqueueing, so lParam packs the new width and height.
            Enqueue(hwnd, WM_SIZE, SIZE_RESTORED, MakeLParam(w->width, w->height));
        }
        if (moved) {
            w->x = ev.xconfigure.x;
            w->y = ev.xconfigure.y;
            Enqueue(hwnd, WM_MOVE, 0, MakeLParam(w->x, w->y));
        }
        break;
    }
    case ClientMessage:
        // A window manager's close request becomes WM_CLOSE. A 32-bit client message whose type is
        // a registered atom comes back as that registered message, carrying its first two data
        // longs.
        if (ev.xclient.message_type == s.wmProtocols &&
            static_cast<Atom>(ev.xclient.data.l[0]) == s.wmDeleteWindow)
            Enqueue(hwnd, WM_CLOSE, 0, 0);
        else if (ev.xclient.format == 32 && s.registeredMessages.count(ev.xclient.message_type))
            Enqueue(hwnd, UINT(kFirstRegisteredMessage + ev.xclient.message_type),
                    static_cast<WPARAM>(ev.xclient.data.l[0]),
                    static_cast<LPARAM>(ev.xclient.data.l[1]));
        break;
    case FocusIn:
        // Focus notices from pointer tracking or from moves into a subwindow are skipped and
        // produce no activation messages.
        if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior)
            break;
        Enqueue(hwnd, WM_SETFOCUS, 0, 0);
        Enqueue(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        // WM_ACTIVATEAPP is sent only on a change of appActive, not on every focus gain.
        if (!s.appActive) {
            s.appActive = true;
            Enqueue(hwnd, WM_ACTIVATEAPP, 1, 0);
        }
        break;
    case FocusOut:
        if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior)
            break;
        Enqueue(hwnd, WM_KILLFOCUS, 0, 0);
        Enqueue(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        // Focus moving between our own windows does not deactivate the application.
        if (s.appActive && !FocusIsOurs(d)) {
            s.appActive = false;
            Enqueue(hwnd, WM_ACTIVATEAPP, 0, 0);
        }
        break;
    case Expose:
        // Only the last event of an expose series (count 0) produces WM_PAINT, so one paint covers
        // the whole series.
        if (ev.xexpose.count == 0)
            Enqueue(hwnd, WM_PAINT, 0, 0);
        break;
    case MapNotify:
        // Full-screen popups bypass the window manager; they take the keyboard themselves.
        if ((w->style & WS_POPUP) && !(w->style & WS_CHILD)) {
            BeginErrorTrap();
            XSetInputFocus(d, hwnd, RevertToParent, CurrentTime);
            EndErrorTrap();
        }
        break;
    case DestroyNotify:
        // Destroyed from outside (the host destroyed our parent): the window ends here.
        if (ev.xdestroywindow.window == hwnd) {
            WNDPROC proc = nullptr;
            auto cls = s.classes.find(w->className);
            if (cls != s.classes.end())
                proc = cls->second;
            if (proc)
                proc(hwnd, WM_DESTROY, 0, 0);
            s.windows.erase(hwnd);
            s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(),
                                          [hwnd](const STimer& t) { return t.hwnd == hwnd; }),
                           s.timers.end());
        }
        break;
    default:
        break;
    }
}

LPARAM ReadDpmsPower(Display* d)
{
    SState& s = State();
    // A negative dpmsPresent means not yet checked. The extension is queried once and the answer
    // is cached as 1 or 0.
    if (s.dpmsPresent < 0) {
        int eventBase = 0, errorBase = 0;
        s.dpmsPresent = DPMSQueryExtension(d, &eventBase, &errorBase) && DPMSCapable(d) ? 1 : 0;
    }
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    // No DPMS, a failed query or DPMS turned off all count as the monitor being on.
    if (!s.dpmsPresent || !DPMSInfo(d, &level, &enabled) || !enabled)
        return MONITOR_POWER_ON;
    switch (level) {
    case DPMSModeStandby:
    case DPMSModeSuspend:
        return MONITOR_POWER_LOW;
    case DPMSModeOff:
        return MONITOR_POWER_OFF;
    default:
        return MONITOR_POWER_ON;
    }
}

// The oldest top-level window of the process (X ids grow as windows are made).
HWND FirstTopLevelWindow()
{
    // Returns the first non-child window in the container's iteration order, or 0 if there is
    // none.
    for (const auto& entry : State().windows)
        if (!(entry.second.style & WS_CHILD))
            return entry.first;
    return 0;
}

void PollMonitorPower(uint64_t now)
{
    SState& s = State();
    // Polls at most once per powerPollMs. The first call after start, or after a new source is
    // set, always polls.
    if (s.powerPolled && now - s.lastPowerPoll < s.powerPollMs)
        return;
    s.powerPolled = true;
    s.lastPowerPoll = now;
    const LPARAM power = GetMonitorPower();
    // Only changes are reported. lastPower is updated only once a target exists, so a change is
    // still reported after the first window appears.
    if (power == s.lastPower)
        return;
    // With no window to tell, the change waits for the first one.
    const HWND target = FirstTopLevelWindow();
    if (!target)
        return;
    s.lastPower = power;
    Enqueue(target, WM_SYSCOMMAND, SC_MONITORPOWER, power);
}

void EndQuietSizeMoves(uint64_t now)
{
    for (auto& entry : State().windows) {
        SWindow& w = entry.second;
        // A sizeMoveEnd of 0 means no move or resize is in progress.
        if (w.sizeMoveEnd != 0 && now >= w.sizeMoveEnd) {
            w.sizeMoveEnd = 0;
            Enqueue(w.id, WM_EXITSIZEMOVE, 0, 0);
        }
    }
}

void PumpEvents()
{
    Display* d = GetDisplay();
    if (!d)
        return;
    // XPending flushes the output buffer and counts events already received. The loop drains them
    // all without blocking.
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        TranslateEvent(d, ev);
    }
    // Quiet size-moves and monitor power are checked on every pump, even when no event came.
    const uint64_t now = NowMs();
    EndQuietSizeMoves(now);
    PollMonitorPower(now);
}

// Asks the window's procedure for its largest size (WM_GETMINMAXINFO; the default is
// the screen) and keeps width and height within it.
void ClampToMinMaxInfo(HWND hwnd, int* width, int* height)
{
    Display* d = GetDisplay();
    SState& s = State();
    MINMAXINFO info;
    // The defaults are the default screen's size. A non-positive maximum leaves that side
    // unclamped; maxTrackWidth 800 cuts a width of 1024 to 800.
    info.maxWidth = info.maxTrackWidth = DisplayWidth(d, s.screen);
    info.maxHeight = info.maxTrackHeight = DisplayHeight(d, s.screen);
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    if (info.maxTrackWidth > 0)
        *width = std::min(*width, info.maxTrackWidth);
    if (info.maxTrackHeight > 0)
        *height = std::min(*height, info.maxTrackHeight);
}

bool Matches(const MSG& msg, HWND filter)
{
    // A zero filter accepts everything. WM_QUIT, posted with hwnd 0, passes any filter, so a
    // filtered loop still sees it.
    return filter == 0 || msg.hwnd == filter || msg.message == WM_QUIT;
}

// Timers are never queued; a WM_TIMER is built on each peek from the first due timer in list
// order. Removing re-arms it one interval from now, so a late timer fires once rather than
// catching up. Peeking without removal leaves it due.
bool TakeDueTimer(MSG* msg, HWND filter, bool remove)
{
    uint64_t now = NowMs();
    for (STimer& t : State().timers) {
        if (t.due > now || (filter != 0 && t.hwnd != filter))
            continue;
        msg->hwnd = t.hwnd;
        msg->message = WM_TIMER;
        msg->wParam = t.id;
        msg->lParam = 0;
        msg->time = static_cast<uint32_t>(now);
        if (remove)
            t.due = now + t.interval;
        return true;
    }
    return false;
}

// Depth-first, so descendants come before their parent. If A owns B and B owns C, the order is C,
// B, A.
void CollectDestroyOrder(HWND hwnd, std::vector<HWND>& order)
{
    // Owned and child windows go first, as they depend on this one.
    for (auto& entry : State().windows)
        if (entry.second.parent == hwnd && entry.first != hwnd &&
            std::find(order.begin(), order.end(), entry.first) == order.end())
            CollectDestroyOrder(entry.first, order);
    order.push_back(hwnd);
}

void SetTopmostHint(Display* d, const SWindow& w)
{
    SState& s = State();
    // A window without WS_EX_TOPMOST gets no _NET_WM_STATE property here.
    if (w.exStyle & WS_EX_TOPMOST) {
        Atom above = s.netWmStateAbove;
        XChangeProperty(d, w.id, s.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&above), 1);
    }
}

// Size hints of a top-level window: where it was placed, and a fixed size for framed
// windows that cannot be resized (record, screenshot).
void SetSizeHints(Display* d, const SWindow& w)
{
    XSizeHints* hints = XAllocSizeHints();
    // The US flags mark position and size as chosen by the user, so a window manager keeps them
    // rather than placing the window itself.
    hints->flags = USPosition | USSize | PPosition | PSize;
    hints->x = w.x;
    hints->y = w.y;
    hints->width = w.width;
    hints->height = w.height;
    // A caption without a thick frame gets equal minimum and maximum sizes, for example 640x480
    // for both, so it cannot be resized.
    if ((w.style & WS_CAPTION) && !(w.style & WS_THICKFRAME)) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = w.width;
        hints->min_height = hints->max_height = w.height;
    }
    XSetWMNormalHints(d, w.id, hints);
    XFree(hints);
}

bool HasFrame(uint32_t style)
{
    return (style & (WS_CAPTION | WS_THICKFRAME)) != 0;
}

// Whether a window manager that follows the desktop conventions (EWMH) runs.
bool HasEwmhWindowManager(Display* d)
{
    SState& s = State();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    BeginErrorTrap();
    // Only the presence of a single window value on the root is tested; the trap absorbs errors of
    // the request.
    int status = XGetWindowProperty(d, RootWindow(d, s.screen), s.netSupportingWmCheck, 0, 1, False,
                                    XA_WINDOW, &type, &format, &count, &after, &data);
    EndErrorTrap();
    const bool present = status == Success && data && count == 1;
    if (data)
        XFree(data);
    return present;
}

// Decorations (Motif hints) and the full-screen state that the window's style asks for.
void ApplyFrameHints(Display* d, const SWindow& w)
{
    SState& s = State();
    const bool framed = HasFrame(w.style);
    // flags, functions, decorations, input mode, status; flag 2: decorations are given.
    long motif[5] = {2, 0, framed ? 1 : 0, 0, 0};
    XChangeProperty(d, w.id, s.motifWmHints, s.motifWmHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    SetSizeHints(d, w);
    if (w.visible && HasEwmhWindowManager(d)) {
        // A mapped window's state belongs to the window manager: ask it.
        XEvent ev;
        std::memset(&ev, 0, sizeof(ev));
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w.id;
        ev.xclient.message_type = s.netWmState;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = framed ? 0 : 1; // remove, add
        ev.xclient.data.l[1] = static_cast<long>(s.netWmStateFullscreen);
        ev.xclient.data.l[3] = 1; // from an application
        XSendEvent(d, RootWindow(d, s.screen), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        return;
    }
    // For an unmapped window, or with no EWMH manager, the property is written directly and
    // replaces any earlier list. A count of 0 clears it.
    Atom states[2];
    int count = 0;
    if (w.exStyle & WS_EX_TOPMOST)
        states[count++] = s.netWmStateAbove;
    if (!framed)
        states[count++] = s.netWmStateFullscreen;
    XChangeProperty(d, w.id, s.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states), count);
}

} // namespace

namespace {

// Leaves every event queued (the loop translates them); notes a window manager's close.
Bool SeeCloseRequest(Display*, XEvent* event, XPointer seen)
{
    // Runs on the watcher thread inside XCheckIfEvent. Returning False for every event leaves the
    // queue unchanged for the main thread.
    if (event->type == ClientMessage && event->xclient.message_type == g_WatchedProtocols &&
        static_cast<Atom>(event->xclient.data.l[0]) == g_WatchedDelete)
        *reinterpret_cast<bool*>(seen) = true;
    return False;
}

void WatchForClose(void (*onClose)())
{
    for (;;) {
        // Checks every 200 ms. Until the main thread has opened the display, there is nothing to
        // examine.
        timespec pause{0, 200 * 1000000L};
        nanosleep(&pause, nullptr);
        Display* d = x11::g_WatchedDisplay.load(std::memory_order_acquire);
        if (!d)
            continue;
        // Reads what the server has sent (without waiting) and looks through the queue.
        bool seen = false;
        XEvent event;
        // Xlib's internal lock, enabled by XInitThreads, serialises this call with the main
        // thread's Xlib calls.
        XCheckIfEvent(d, &event, SeeCloseRequest, reinterpret_cast<XPointer>(&seen));
        if (seen) {
            // onClose runs on this thread, and the watcher ends after the first close request.
            onClose();
            return;
        }
    }
}

} // namespace

void WatchCloseRequests(void (*onClose)())
{
    // Only the first call with a non-null callback starts a thread. A null callback returns before
    // setting the flag.
    static std::atomic<bool> started{false};
    if (!onClose || started.exchange(true))
        return;
    // Xlib needs XInitThreads before any other Xlib call, so this must run before GetDisplay opens
    // the display.
    XInitThreads();
    std::thread(WatchForClose, onClose).detach();
}

bool HasDisplay()
{
    return GetDisplay() != nullptr;
}

bool RegisterWindowClass(const char* className, WNDPROC proc)
{
    if (!className || !*className)
        return false;
    // Registering a name again replaces its procedure. Existing windows of the class use the new
    // one, because SendMessage looks it up on each call.
    State().classes[className] = proc;
    return true;
}

bool UnregisterWindowClass(const char* className)
{
    // Null is treated as the empty name, which RegisterWindowClass never stores, so the result is
    // false.
    return State().classes.erase(className ? className : "") > 0;
}

HWND CreateWindowEx(const SWindowDesc& desc)
{
    SState& s = State();
    Display* d = GetDisplay();
    // The class must be registered first, since every message to the window is routed through its
    // procedure by name.
    if (!d || !desc.className || s.classes.find(desc.className) == s.classes.end())
        return 0;
    bool child = (desc.style & WS_CHILD) != 0;
    if (child && desc.parent == 0)
        return 0;
    Window root = RootWindow(d, s.screen);
    // Non-child windows are created on the root even when desc.parent is set; that parent becomes
    // the transient-for owner below.
    Window parent = child ? desc.parent : root;
    if (child) {
        // The parent may be a foreign window given on the command line: check it exists.
        XWindowAttributes attrs;
        BeginErrorTrap();
        Status ok = XGetWindowAttributes(d, parent, &attrs);
        if (EndErrorTrap() != 0 || !ok)
            return 0;
    }
    // If no GL config is found, the window is still created with the parent's visual; hasGL
    // records which case applied.
    bool gl = ChooseVisual();
    XSetWindowAttributes wa;
    std::memset(&wa, 0, sizeof(wa));
    unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask | CWOverrideRedirect;
    wa.background_pixel = BlackPixel(d, s.screen); // the class's black background
    wa.border_pixel = 0;
    wa.event_mask = StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                    ButtonReleaseMask | PointerMotionMask | FocusChangeMask | ExposureMask;
    // Non-child popups bypass the window manager, so it neither frames nor places them.
    wa.override_redirect = (!child && (desc.style & WS_POPUP)) ? True : False;
    Visual* visual = CopyFromParent;
    int depth = CopyFromParent;
    if (gl) {
        visual = s.visual->visual;
        depth = s.visual->depth;
        wa.colormap = s.colormap;
        mask |= CWColormap;
    }
    // X rejects zero sizes, so a width of 0 becomes 1.
    int width = std::max(1, desc.width);
    int height = std::max(1, desc.height);
    BeginErrorTrap();
    Window xw =
        XCreateWindow(d, parent, desc.x, desc.y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, depth, InputOutput, visual, mask, &wa);
    // Creation errors arrive asynchronously; the trap's XSync makes them visible here.
    if (EndErrorTrap() != 0 || xw == 0)
        return 0;

    SWindow w;
    w.id = xw;
    w.className = desc.className;
    w.title = desc.title ? desc.title : "";
    w.style = desc.style;
    w.exStyle = desc.exStyle;
    w.parent = desc.parent;
    w.param = desc.param;
    w.x = desc.x;
    w.y = desc.y;
    w.width = width;
    w.height = height;
    w.hasGL = gl;

    XClassHint classHint;
    // Instance and class both carry the class name, which FindTopLevelWindowByClass matches.
    classHint.res_name = const_cast<char*>(desc.className);
    classHint.res_class = const_cast<char*>(desc.className);
    XSetClassHint(d, xw, &classHint);
    w.overrideRedirect = wa.override_redirect == True;
    if (!child) {
        // Registering WM_DELETE_WINDOW makes the window manager send a close request, which
        // becomes WM_CLOSE, instead of cutting the connection.
        XSetWMProtocols(d, xw, &s.wmDeleteWindow, 1);
        SetSizeHints(d, w);
        if (desc.parent != 0)
            XSetTransientForHint(d, xw, desc.parent);
        SetTopmostHint(d, w);
    }
    if (s.cursorHidden && s.invisibleCursor)
        XDefineCursor(d, xw, s.invisibleCursor);
    // The record exists before any message is sent, so the procedure can look the window up during
    // WM_GETMINMAXINFO and WM_CREATE.
    s.windows[xw] = w;
    // Besides the cached title, this sets WM_NAME and the UTF-8 _NET_WM_NAME on the server.
    SetWindowText(xw, w.title.c_str());
    int allowedWidth = width, allowedHeight = height;
    // This sends WM_GETMINMAXINFO, so the procedure's first message comes before WM_CREATE.
    ClampToMinMaxInfo(xw, &allowedWidth, &allowedHeight);
    if (allowedWidth != width || allowedHeight != height) {
        width = allowedWidth;
        height = allowedHeight;
        s.windows[xw].width = width;
        s.windows[xw].height = height;
        XResizeWindow(d, xw, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }

    CREATESTRUCT cs;
    cs.lpCreateParams = desc.param;
    cs.hwndParent = desc.parent;
    cs.x = desc.x;
    cs.y = desc.y;
    cs.cx = width;
    cs.cy = height;
    cs.style = desc.style;
    cs.exStyle = desc.exStyle;
    // Returning -1 from WM_CREATE aborts creation: the window is destroyed, its procedure gets
    // WM_DESTROY, and 0 is returned.
    if (SendMessage(xw, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(xw);
        return 0;
    }
    // The window is shown only after WM_CREATE has succeeded.
    if (desc.style & WS_VISIBLE)
        ShowWindow(xw, true);
    XFlush(d);
    return xw;
}

bool DestroyWindow(HWND hwnd)
{
    SState& s = State();
    Display* d = GetDisplay();
    if (!d || !FindWindow(hwnd))
        return false;
    std::vector<HWND> order;
    // Descendants come first, so each one gets WM_DESTROY before the window it depends on.
    CollectDestroyOrder(hwnd, order);
    for (HWND h : order) {
        SWindow* w = FindWindow(h);
        if (!w)
            continue;
        SendMessage(h, WM_DESTROY, 0, 0);
        // Children go with their parent in X; owned windows are destroyed one by one.
        bool childOfDestroyed = (w->style & WS_CHILD) &&
                                std::find(order.begin(), order.end(), w->parent) != order.end();
        BeginErrorTrap();
        if (!childOfDestroyed)
            XDestroyWindow(d, h);
        EndErrorTrap();
        s.windows.erase(h);
        s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(),
                                      [h](const STimer& t) { return t.hwnd == h; }),
                       s.timers.end());
        // Messages still queued for the window are dropped, so none is later dispatched to an
        // erased handle.
        s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                     [h](const MSG& m) { return m.hwnd == h; }),
                      s.queue.end());
    }
    return true;
}

bool IsWindow(HWND hwnd)
{
    return FindWindow(hwnd) != nullptr;
}

bool ShowWindow(HWND hwnd, bool show)
{
    Display* d = GetDisplay();
    SWindow* w = FindWindow(hwnd);
    if (!d || !w)
        return false;
    // Returns the previous visibility, not whether the call succeeded.
    bool was = w->visible;
    if (show) {
        // Topmost and popup windows are raised as they are mapped.
        if (w->exStyle & WS_EX_TOPMOST || (w->style & WS_POPUP))
            XMapRaised(d, hwnd);
        else
            XMapWindow(d, hwnd);
    } else {
        XUnmapWindow(d, hwnd);
    }
    // visible records the request; the server completes the map later.
    w->visible = show;
    XFlush(d);
    return was;
}

bool SetWindowStyle(HWND hwnd, uint32_t style)
{
    Display* d = GetDisplay();
    SWindow* w = FindWindow(hwnd);
    if (!d || !w)
        return false;
    // WS_CHILD and WS_VISIBLE keep their current values whatever the new style says.
    const uint32_t keep = WS_CHILD | WS_VISIBLE;
    w->style = (style & ~keep) | (w->style & keep);
    if (w->style & WS_CHILD)
        return true; // a child's frame is its parent's business
    XWindowAttributes attrs;
    // Refreshes the cached geometry from the server, since SetSizeHints writes its hints from it.
    if (XGetWindowAttributes(d, hwnd, &attrs)) {
        w->x = attrs.x;
        w->y = attrs.y;
        w->width = attrs.width;
        w->height = attrs.height;
    }
    if (w->overrideRedirect && HasFrame(w->style)) {
        // A window made as a full-screen popup passes the window manager by; to get a
        // frame it must be handed to it, which takes unmapping it.
        const bool mapped = w->visible;
        if (mapped)
            XUnmapWindow(d, hwnd);
        XSetWindowAttributes wa;
        std::memset(&wa, 0, sizeof(wa));
        wa.override_redirect = False;
        XChangeWindowAttributes(d, hwnd, CWOverrideRedirect, &wa);
        w->overrideRedirect = false;
        // Clearing visible makes ApplyFrameHints write _NET_WM_STATE directly rather than send a
        // request about a window that is not mapped.
        w->visible = false;
        ApplyFrameHints(d, *w);
        // Mapping again with override_redirect off hands the window to the window manager, which
        // can now frame it.
        if (mapped)
            ShowWindow(hwnd, true);
    } else {
        ApplyFrameHints(d, *w);
    }
    XFlush(d);
    return true;
}

bool IsWindowVisible(HWND hwnd)
{
    // The process's own windows answer from the cached flag that ShowWindow sets.
    if (SWindow* w = FindWindow(hwnd))
        return w->visible;
    // A foreign window (a host's): shown when the server draws it.
    Display* d = GetDisplay();
    if (!d || hwnd == 0)
        return false;
    XWindowAttributes attrs;
    BeginErrorTrap();
    Status ok = XGetWindowAttributes(d, hwnd, &attrs);
    if (EndErrorTrap() != 0 || !ok)
        return false;
    // IsViewable also requires every ancestor to be mapped, not only the window itself.
    return attrs.map_state == IsViewable;
}

bool SetWindowPos(HWND hwnd, int x, int y, int width, int height, bool topmost)
{
    Display* d = GetDisplay();
    SWindow* w = FindWindow(hwnd);
    if (!d || !w)
        return false;
    // The procedure's limits apply before the request. The cached size changes only when the
    // ConfigureNotify arrives.
    ClampToMinMaxInfo(hwnd, &width, &height);
    XMoveResizeWindow(d, hwnd, x, y, static_cast<unsigned>(std::max(1, width)),
                      static_cast<unsigned>(std::max(1, height)));
    if (topmost)
        XRaiseWindow(d, hwnd);
    XFlush(d);
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect)
{
    Display* d = GetDisplay();
    if (!d || !rect || hwnd == 0)
        return false;
    XWindowAttributes attrs;
    BeginErrorTrap();
    Status ok = XGetWindowAttributes(d, hwnd, &attrs);
    if (EndErrorTrap() != 0 || !ok)
        return false;
    rect->left = 0;
    rect->top = 0;
    // The server's size of the window with origin 0,0; foreign windows work too.
    rect->right = attrs.width;
    rect->bottom = attrs.height;
    return true;
}

bool GetWindowRect(HWND hwnd, RECT* rect)
{
    Display* d = GetDisplay();
    if (!d || !rect || hwnd == 0)
        return false;
    XWindowAttributes attrs;
    BeginErrorTrap();
    Status ok = XGetWindowAttributes(d, hwnd, &attrs);
    int x = 0, y = 0;
    Window childReturn = 0;
    if (ok)
        XTranslateCoordinates(d, hwnd, attrs.root, 0, 0, &x, &y, &childReturn);
    if (EndErrorTrap() != 0 || !ok)
        return false;
    rect->left = x;
    rect->top = y;
    rect->right = x + attrs.width;
    rect->bottom = y + attrs.height;
    return true;
}

bool SetWindowText(HWND hwnd, const char* text)
{
    SState& s = State();
    Display* d = GetDisplay();
    SWindow* w = FindWindow(hwnd);
    // Unknown windows still get the title on the server; only the process's own windows cache it.
    if (!d || hwnd == 0)
        return false;
    const std::string title = text ? text : "";
    if (w)
        w->title = title;
    // Another program's window (a host's) takes the title as well.
    BeginErrorTrap();
    XStoreName(d, hwnd, title.c_str());
    // _NET_WM_NAME carries the same bytes as UTF-8 for EWMH window managers, alongside
    // XStoreName's WM_NAME.
    XChangeProperty(d, hwnd, s.netWmName, s.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    return EndErrorTrap() == 0;
}

std::string GetWindowText(HWND hwnd)
{
    SWindow* w = FindWindow(hwnd);
    // Titles are known only for the process's own windows; others give an empty string.
    return w ? w->title : std::string();
}

std::string GetClassName(HWND hwnd)
{
    SWindow* w = FindWindow(hwnd);
    return w ? w->className : std::string();
}

void* GetWindowUserData(HWND hwnd)
{
    SWindow* w = FindWindow(hwnd);
    return w ? w->userData : nullptr;
}

bool SetWindowUserData(HWND hwnd, void* data)
{
    SWindow* w = FindWindow(hwnd);
    if (!w)
        return false;
    w->userData = data;
    return true;
}

uint32_t GetWindowStyle(HWND hwnd)
{
    SWindow* w = FindWindow(hwnd);
    return w ? w->style : 0;
}

HWND GetParent(HWND hwnd)
{
    SWindow* w = FindWindow(hwnd);
    return w ? w->parent : 0;
}

void AdjustWindowRect(RECT*, uint32_t, uint32_t) {}

void ShowCursor(bool show)
{
    SState& s = State();
    Display* d = GetDisplay();
    if (!d)
        return;
    // The invisible cursor is built once from an empty 1x1 bitmap and then reused.
    if (!show && !s.invisibleCursor) {
        char empty[8] = {};
        Pixmap pixmap = XCreateBitmapFromData(d, RootWindow(d, s.screen), empty, 1, 1);
        XColor black;
        std::memset(&black, 0, sizeof(black));
        s.invisibleCursor = XCreatePixmapCursor(d, pixmap, pixmap, &black, &black, 0, 0);
        XFreePixmap(d, pixmap);
    }
    // The flag also covers windows created later, which CreateWindowEx gives the invisible cursor.
    s.cursorHidden = !show;
    for (auto& entry : s.windows) {
        if (show)
            XUndefineCursor(d, entry.first);
        else
            XDefineCursor(d, entry.first, s.invisibleCursor);
    }
    XFlush(d);
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // With HWND_BROADCAST, a registered message may also reach other clients through
    // BroadcastMessage.
    if (hwnd == HWND_BROADCAST)
        return x11::BroadcastMessage(msg, wParam, lParam);
    // hwnd 0 is accepted. Such a message is queued and returned by GetMessage, but DispatchMessage
    // ignores it.
    if (hwnd != 0 && !FindWindow(hwnd))
        return false;
    Enqueue(hwnd, msg, wParam, lParam);
    return true;
}

void PostQuitMessage(int exitCode)
{
    // Queued with hwnd 0, so Matches lets it through any filter.
    Enqueue(0, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SState& s = State();
    SWindow* w = FindWindow(hwnd);
    if (!w)
        return 0;
    auto cls = s.classes.find(w->className);
    // A class registered with a null procedure falls back to DefWindowProc.
    if (cls == s.classes.end() || !cls->second)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    return cls->second(hwnd, msg, wParam, lParam);
}

bool PeekMessage(MSG* msg, HWND hwnd, bool remove)
{
    SState& s = State();
    // Pass 0 reads what is already queued. Only when nothing matches is the display pumped and the
    // queue scanned again. Due timers come last, after queued messages.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
            if (!Matches(*it, hwnd))
                continue;
            *msg = *it;
            if (remove)
                s.queue.erase(it);
            return true;
        }
        if (pass == 0)
            PumpEvents();
    }
    return TakeDueTimer(msg, hwnd, remove);
}

bool GetMessage(MSG* msg, HWND hwnd)
{
    for (;;) {
        // WM_QUIT makes this return false, and the message is still removed from the queue.
        if (PeekMessage(msg, hwnd, true))
            return msg->message != WM_QUIT;
        // Sleep until the display has events or the next timer is due.
        int timeout = 100;
        uint64_t now = NowMs();
        for (const STimer& t : State().timers)
            timeout = std::min<int>(timeout, t.due > now ? static_cast<int>(t.due - now) : 0);
        Display* d = GetDisplay();
        if (d) {
            pollfd pfd;
            pfd.fd = ConnectionNumber(d);
            pfd.events = POLLIN;
            pfd.revents = 0;
            // The result is not needed, because the next PeekMessage pumps whatever arrived.
            poll(&pfd, 1, timeout);
        } else {
            timespec ts{0, static_cast<long>(timeout) * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
}

void TranslateMessage(const MSG*) {}

LRESULT DispatchMessage(const MSG* msg)
{
    // Messages with no window, such as those posted to 0, are not dispatched and return 0.
    if (!msg || msg->hwnd == 0)
        return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM)
{
    // The default handling of a close request is to destroy the window; every message returns 0.
    if (msg == WM_CLOSE)
        DestroyWindow(hwnd);
    return 0;
}

bool SetTimer(HWND hwnd, uintptr_t id, unsigned int intervalMs)
{
    if (!FindWindow(hwnd))
        return false;
    auto& timers = State().timers;
    for (STimer& t : timers) {
        // An existing window and id pair is restarted with the new interval rather than added a
        // second time.
        if (t.hwnd == hwnd && t.id == id) {
            t.interval = intervalMs;
            t.due = NowMs() + intervalMs;
            return true;
        }
    }
    STimer t;
    t.hwnd = hwnd;
    t.id = id;
    t.interval = intervalMs;
    // An interval of 0 makes the timer due at every peek.
    t.due = NowMs() + intervalMs;
    timers.push_back(t);
    return true;
}

bool KillTimer(HWND hwnd, uintptr_t id)
{
    auto& timers = State().timers;
    auto it = std::remove_if(timers.begin(), timers.end(),
                             [hwnd, id](const STimer& t) { return t.hwnd == hwnd && t.id == id; });
    // Returns whether any timer matched; ids only need to be unique within one window.
    bool found = it != timers.end();
    timers.erase(it, timers.end());
    return found;
}

void SetMonitorPowerSource(FMonitorPowerSource source, unsigned int pollIntervalMs)
{
    SState& s = State();
    s.powerSource = std::move(source);
    s.powerPollMs = pollIntervalMs;
    s.powerPolled = false; // the new source is read at the next pump
}

LPARAM GetMonitorPower()
{
    SState& s = State();
    // A set source replaces the DPMS query entirely.
    if (s.powerSource)
        return s.powerSource();
    Display* d = GetDisplay();
    return d ? ReadDpmsPower(d) : MONITOR_POWER_ON;
}

void FlushDisplay()
{
    // XSync waits until the server has processed every request, not only until they are sent.
    if (Display* d = GetDisplay())
        XSync(d, False);
}

} // namespace platform
