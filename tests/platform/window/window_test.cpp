// The X11 window and message layer against a real display (Xvfb in the test run).
#include "platform/window/foreignwindow.h"
#include "platform/window/glcontext.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/dpms.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// One message as the window procedure received it.
struct SRecorded {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// Every message received by any window of the test class, in the order received; tests clear it
// just before the step they check.
std::vector<SRecorded> g_Log;
// The creation parameter carried by the latest WM_CREATE.
void* g_CreateParam = nullptr;
// When set, the procedure answers WM_GETMINMAXINFO with this largest size.
int g_MaxTrackWidth = 0, g_MaxTrackHeight = 0;

// Records each message and then passes it to DefWindowProc, so default handling still happens,
// such as WM_CLOSE destroying the window.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE)
        g_CreateParam = reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams;
    // It answers only when a test has set a limit; otherwise the structure is left as given, and
    // the layer's own limit applies.
    if (msg == WM_GETMINMAXINFO && g_MaxTrackWidth > 0) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->maxTrackWidth = g_MaxTrackWidth;
        info->maxTrackHeight = g_MaxTrackHeight;
    }
    g_Log.push_back({hwnd, msg, wParam, lParam});
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    // A skip here also skips the test body, but TearDown still runs, which is why it guards
    // m_Display.
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "no X display";
        // Registered in each test, with the recording procedure, before any window is made.
        RegisterWindowClass("ZQClass", RecordingProc);
        g_Log.clear();
        g_MaxTrackWidth = g_MaxTrackHeight = 0;
        // A second connection, so the tests see the server's state as another client would.
        m_Display = XOpenDisplay(nullptr);
    }
    void TearDown() override
    {
        // Done first, before the queue is drained below, so a power callback that captures a
        // finished test's locals is never called again.
        SetMonitorPowerSource(nullptr);
        // IsWindow is checked because some tests have already destroyed their windows, by WM_CLOSE
        // or through a destroyed parent.
        for (HWND h : m_Windows)
            if (IsWindow(h))
                DestroyWindow(h);
        if (m_Display)
            XCloseDisplay(m_Display);
        MSG msg;
        // Leftover messages are taken off the queue without being dispatched, so none reaches the
        // next test.
        while (PeekMessage(&msg, 0, true)) {
        }
    }
    // Records each created window for TearDown; it returns 0 when creation is refused.
    HWND Make(uint32_t style, int w = 320, int h = 200, HWND parent = 0, void* param = nullptr)
    {
        SWindowDesc desc;
        desc.className = "ZQClass";
        desc.title = "Test";
        desc.style = style;
        desc.x = 10;
        desc.y = 10;
        desc.width = w;
        desc.height = h;
        desc.parent = parent;
        desc.param = param;
        HWND hwnd = CreateWindowEx(desc);
        if (hwnd)
            m_Windows.push_back(hwnd);
        return hwnd;
    }
    // Pumps until the window's procedure has received a message of this kind.
    bool PumpUntil(HWND hwnd, UINT message, int timeoutMs = 2000)
    {
        // Only messages logged after the call count. The log is cut just after the match, so
        // callers can read g_Log.back() as that very message.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t start = g_Log.size();
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            // Messages that are sent (WM_DESTROY) reach the procedure inside PeekMessage.
            while (PeekMessage(&msg, 0, true))
                DispatchMessage(&msg);
            for (size_t i = start; i < g_Log.size(); ++i)
                if (g_Log[i].hwnd == hwnd && g_Log[i].msg == message) {
                    g_Log.resize(i + 1);
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The 32-bit values of a window property as the server holds it (empty: none).
    std::vector<long> Property(HWND hwnd, const char* name)
    {
        // Flushes the layer's pending requests so the server holds them before this connection
        // reads.
        FlushDisplay();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        // Reads at most 64 values. Only 32-bit data counts; Xlib hands such data back as an array
        // of long. Any other format, or a missing property, gives an empty vector.
        if (XGetWindowProperty(m_Display, hwnd, XInternAtom(m_Display, name, False), 0, 64, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && format == 32)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data)
            XFree(data);
        return values;
    }
    bool HasState(HWND hwnd, const char* state)
    {
        // The state atoms are stored as 32-bit values, so the atom is compared as a long.
        const std::vector<long> states = Property(hwnd, "_NET_WM_STATE");
        const long atom = static_cast<long>(XInternAtom(m_Display, state, False));
        return std::find(states.begin(), states.end(), atom) != states.end();
    }
    Display* m_Display = nullptr;
    std::vector<HWND> m_Windows;
};

TEST_F(WindowTest, WindowCarriesClassAsWmClassAndSendsCreate)
{
    int param = 7;
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW, 320, 200, 0, &param);
    ASSERT_NE(hwnd, 0u);
    // The parameter from the window description reaches the procedure through CREATESTRUCT.
    EXPECT_EQ(g_CreateParam, &param);
    // The user data is the window's own, not the creation parameter.
    EXPECT_EQ(GetWindowUserData(hwnd), nullptr);
    int data = 8;
    EXPECT_TRUE(SetWindowUserData(hwnd, &data));
    EXPECT_EQ(GetWindowUserData(hwnd), &data);
    // Flushed so the class hint is on the server before the second connection reads it.
    FlushDisplay();
    XClassHint hint;
    ASSERT_TRUE(XGetClassHint(m_Display, hwnd, &hint));
    EXPECT_STREQ(hint.res_class, "ZQClass");
    XFree(hint.res_name);
    XFree(hint.res_class);
    RECT rc;
    ASSERT_TRUE(GetClientRect(hwnd, &rc));
    // The client rectangle starts at 0,0, so right and bottom are the width and height.
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 200);
    SPixelFormat pf;
    // A window of the layer gets a double-buffered pixel format with at least 24 depth bits.
    ASSERT_TRUE(GetWindowPixelFormat(hwnd, &pf));
    EXPECT_TRUE(pf.doubleBuffer);
    EXPECT_GE(pf.depthBits, 24);
}

TEST_F(WindowTest, UnknownClassAndMissingParentAreRefused)
{
    SWindowDesc desc;
    desc.className = "NoSuchClass";
    desc.width = desc.height = 10;
    EXPECT_EQ(CreateWindowEx(desc), 0u);
    // A child of a window id that does not exist (a stale preview handle).
    EXPECT_EQ(Make(WS_CHILD, 10, 10, 0x7ffffff0ul), 0u);
    // A child window with no parent at all is refused too.
    EXPECT_EQ(Make(WS_CHILD, 10, 10, 0), 0u);
}

TEST_F(WindowTest, PostedMessagesComeInOrderThenQuit)
{
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW);
    ASSERT_NE(hwnd, 0u);
    PostMessage(hwnd, WM_USER, 1, 2);
    PostMessage(hwnd, WM_USER + 1, 3, 4);
    // The quit is posted after both messages. GetMessage returns false for it and leaves it in
    // msg, with the exit code in wParam.
    PostQuitMessage(5);
    std::vector<UINT> seen;
    MSG msg;
    while (GetMessage(&msg, 0)) {
        // Only user messages are collected, since creation may queue others as well.
        if (msg.message >= WM_USER)
            seen.push_back(msg.message);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_USER + 1}));
    // Posting to a handle the layer does not know fails.
    EXPECT_FALSE(PostMessage(0x12345, WM_USER, 0, 0)) << "unknown window";
}

// A registered message broadcast to the display reaches a top-level window, and one that
// a window manager has put into a frame of its own (here another client reparents it,
// as a window manager does).
TEST_F(WindowTest, BroadcastReachesWindowsInsideWindowManagerFrames)
{
    const HWND plain = Make(WS_OVERLAPPEDWINDOW);
    const HWND framed = Make(WS_OVERLAPPEDWINDOW);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(framed, 0u);
    ShowWindow(plain, true);
    ShowWindow(framed, true);
    FlushDisplay();
    const Window root = DefaultRootWindow(m_Display);
    // Made on the test's own connection, so this frame belongs to another client, just as a window
    // manager's frame would.
    const Window frame = XCreateSimpleWindow(m_Display, root, 0, 0, 400, 300, 0, 0, 0);
    XReparentWindow(m_Display, Window(framed), frame, 4, 20);
    XMapWindow(m_Display, frame);
    // Synced so the reparenting is done before the tree is queried.
    XSync(m_Display, False);
    Window up = 0, top = 0;
    Window* kids = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(m_Display, Window(framed), &top, &up, &kids, &count));
    if (kids)
        XFree(kids);
    // Confirms the window now sits inside the frame rather than directly under the root.
    ASSERT_EQ(up, frame);

    const UINT message = RegisterWindowMessage("GlimraTestBroadcast");
    // Registered messages are numbered from 0xC000 up.
    ASSERT_GE(message, 0xC000u);
    // Cleared so only the broadcast can match.
    g_Log.clear();
    ASSERT_TRUE(PostMessage(HWND_BROADCAST, message, 7, 9));
    // True once the procedure has logged the broadcast, with its exact parameters, for that
    // window.
    auto heard = [&](HWND hwnd) {
        return std::any_of(g_Log.begin(), g_Log.end(), [&](const SRecorded& r) {
            return r.hwnd == hwnd && r.msg == message && r.wParam == 7u && r.lParam == 9;
        });
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Pumps for up to five seconds, until both windows have heard it.
    while (!(heard(plain) && heard(framed)) && std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessage(&msg, 0, true))
            DispatchMessage(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(heard(plain)) << "a top-level window";
    EXPECT_TRUE(heard(framed)) << "a window inside a frame";
    // Destroying the frame also destroys the reparented window inside it, as X destroys all
    // subwindows.
    XDestroyWindow(m_Display, frame);
    XSync(m_Display, False);
}

TEST_F(WindowTest, TimerFiresUntilKilled)
{
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW);
    ASSERT_NE(hwnd, 0u);
    auto start = std::chrono::steady_clock::now();
    // Timer id 1, firing every 50 ms.
    ASSERT_TRUE(SetTimer(hwnd, 1, 50));
    MSG msg;
    // Reads only this window's messages and skips others, such as paint, until the timer fires.
    ASSERT_TRUE(GetMessage(&msg, hwnd));
    while (msg.message != WM_TIMER)
        ASSERT_TRUE(GetMessage(&msg, hwnd));
    EXPECT_EQ(msg.wParam, 1u);
    // 45 rather than 50 leaves a few milliseconds of slack for clock granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_TRUE(KillTimer(hwnd, 1));
    // A second kill finds no timer, so it fails.
    EXPECT_FALSE(KillTimer(hwnd, 1));
    // 80 ms is longer than the 50 ms interval, so a timer still alive would have queued a message
    // by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    while (PeekMessage(&msg, 0, true))
        EXPECT_NE(msg.message, static_cast<UINT>(WM_TIMER));
}

TEST_F(WindowTest, ChildFillsForeignParentAndDiesWithIt)
{
    // A window of another client stands for the screensaver control panel's preview.
    Window foreign =
        XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 152, 112, 0, 0, 0);
    XSync(m_Display, False);
    RECT parentRect;
    // The client rectangle is also readable for a window the layer did not create.
    ASSERT_TRUE(GetClientRect(foreign, &parentRect));
    HWND child =
        Make(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, parentRect.right, parentRect.bottom, foreign);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(GetParent(child), foreign);
    RECT rc;
    ASSERT_TRUE(GetClientRect(child, &rc));
    EXPECT_EQ(rc.right, 152);
    EXPECT_EQ(rc.bottom, 112);
    // The parent is destroyed from the other connection; the layer must notice, send WM_DESTROY to
    // the child and forget it.
    XDestroyWindow(m_Display, foreign);
    XSync(m_Display, False);
    EXPECT_TRUE(PumpUntil(child, WM_DESTROY));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, DestroyingOwnerDestroysOwnedWindowsFirst)
{
    HWND first = Make(WS_POPUP);
    // A popup given a parent handle is owned by that window.
    HWND second = Make(WS_POPUP, 100, 100, first);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    g_Log.clear();
    EXPECT_TRUE(DestroyWindow(first));
    // Exactly two messages: the owned window's WM_DESTROY comes first, then the owner's.
    ASSERT_EQ(g_Log.size(), 2u);
    EXPECT_EQ(g_Log[0].hwnd, second);
    EXPECT_EQ(g_Log[0].msg, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(g_Log[1].hwnd, first);
    EXPECT_FALSE(IsWindow(second));
}

TEST_F(WindowTest, DisplayEventsBecomeMessages)
{
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(hwnd, 0u);
    // Waits until the window has been exposed before any input is sent to it.
    ASSERT_TRUE(PumpUntil(hwnd, WM_PAINT));

    // Each key symbol, with its modifier state, and the message and virtual key expected for it.
    // With Mod1 held, Return becomes a system key.
    struct {
        KeySym sym;
        unsigned state;
        UINT msg;
        WPARAM vk;
    } keys[] = {
        {XK_F9, 0, WM_KEYDOWN, VK_F9},
        {XK_F8, 0, WM_KEYDOWN, VK_F8},
        {XK_a, 0, WM_KEYDOWN, 'A'},
        {XK_Return, Mod1Mask, WM_SYSKEYDOWN, VK_RETURN},
        {XK_Escape, 0, WM_KEYDOWN, VK_ESCAPE},
    };
    for (const auto& k : keys) {
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.display = m_Display;
        ev.xkey.window = hwnd;
        ev.xkey.root = DefaultRootWindow(m_Display);
        ev.xkey.state = k.state;
        // The keycode is taken from the server's keymap, so the layer can turn it back into the
        // same symbol.
        ev.xkey.keycode = XKeysymToKeycode(m_Display, k.sym);
        ev.xkey.same_screen = True;
        XSendEvent(m_Display, hwnd, False, KeyPressMask, &ev);
        XSync(m_Display, False);
        // The event is still waiting in the X queue, so clearing the log here loses nothing.
        g_Log.clear();
        ASSERT_TRUE(PumpUntil(hwnd, k.msg)) << XKeysymToString(k.sym);
        // PumpUntil cut the log at the match, so back() is the key message itself.
        EXPECT_EQ(g_Log.back().wParam, k.vk) << XKeysymToString(k.sym);
    }

    // Two quick left clicks: a press, then a double click.
    for (int i = 0; i < 2; ++i) {
        XEvent ev{};
        ev.xbutton.type = ButtonPress;
        ev.xbutton.window = hwnd;
        ev.xbutton.button = Button1;
        ev.xbutton.x = 30;
        ev.xbutton.y = 40;
        // The two presses are 100 ms apart, which makes the second a double click; the first still
        // arrives as a plain press.
        ev.xbutton.time = 1000 + 100 * i;
        ev.xbutton.same_screen = True;
        XSendEvent(m_Display, hwnd, False, ButtonPressMask, &ev);
    }
    XSync(m_Display, False);
    g_Log.clear();
    ASSERT_TRUE(PumpUntil(hwnd, WM_LBUTTONDBLCLK));
    ASSERT_GE(g_Log.size(), 2u);
    EXPECT_EQ(g_Log[g_Log.size() - 2].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    // lParam packs the client coordinates, 30 and 40.
    EXPECT_EQ(GetXLParam(g_Log.back().lParam), 30);
    EXPECT_EQ(GetYLParam(g_Log.back().lParam), 40);

    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.window = hwnd;
    motion.xmotion.x = 5;
    motion.xmotion.y = 6;
    XSendEvent(m_Display, hwnd, False, PointerMotionMask, &motion);
    XSync(m_Display, False);
    ASSERT_TRUE(PumpUntil(hwnd, WM_MOUSEMOVE));

    // The window manager's close button.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = hwnd;
    close.xclient.message_type = XInternAtom(m_Display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(m_Display, "WM_DELETE_WINDOW", False));
    XSendEvent(m_Display, hwnd, False, NoEventMask, &close);
    XSync(m_Display, False);
    ASSERT_TRUE(PumpUntil(hwnd, WM_CLOSE));
    EXPECT_FALSE(IsWindow(hwnd)) << "the default handling of WM_CLOSE destroys the window";
}

TEST_F(WindowTest, ResizeSendsSize)
{
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(SetWindowPos(hwnd, 0, 0, 400, 300, false));
    ASSERT_TRUE(PumpUntil(hwnd, WM_SIZE));
    // WM_SIZE carries the new client size in lParam, here 400 by 300.
    EXPECT_EQ(GetXLParam(g_Log.back().lParam), 400);
    EXPECT_EQ(GetYLParam(g_Log.back().lParam), 300);
}

TEST_F(WindowTest, StyleChangeTakesFrameAwayAndGivesItBack)
{
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(hwnd, 0u);
    // A style of only WS_VISIBLE leaves the window without a frame.
    ASSERT_TRUE(SetWindowStyle(hwnd, WS_VISIBLE));
    EXPECT_EQ(GetWindowStyle(hwnd), static_cast<uint32_t>(WS_VISIBLE));
    std::vector<long> motif = Property(hwnd, "_MOTIF_WM_HINTS");
    // The Motif hints are five values: bit 2 of the flags says the decorations field is set, and
    // the third value holds the decorations.
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[0] & 2, 2) << "decorations are given";
    EXPECT_EQ(motif[2], 0) << "no decorations";
    EXPECT_TRUE(HasState(hwnd, "_NET_WM_STATE_FULLSCREEN"));
    XSizeHints hints;
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(m_Display, hwnd, &hints, &supplied));
    // No largest size is set, so the window manager is free to make the window full screen.
    EXPECT_EQ(hints.flags & PMaxSize, 0) << "the window manager may make it full screen";

    ASSERT_TRUE(SetWindowStyle(hwnd, WS_OVERLAPPEDWINDOW));
    // Giving the frame back keeps WS_VISIBLE, which the new style does not name.
    EXPECT_EQ(GetWindowStyle(hwnd), static_cast<uint32_t>(WS_OVERLAPPEDWINDOW | WS_VISIBLE))
        << "visibility is not the style call's business";
    motif = Property(hwnd, "_MOTIF_WM_HINTS");
    ASSERT_EQ(motif.size(), 5u);
    // The decorations value 1 asks for all of them, and the full-screen state is taken away again.
    EXPECT_EQ(motif[2], 1) << "all decorations";
    EXPECT_FALSE(HasState(hwnd, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // Changing the style of an unknown window fails.
    EXPECT_FALSE(SetWindowStyle(0x7ffffff0ul, 0));
}

TEST_F(WindowTest, PopupGivenAFrameIsHandedToTheWindowManager)
{
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, 64, 64);
    ASSERT_NE(hwnd, 0u);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(m_Display, hwnd, &attrs));
    // A popup is created override-redirect, which keeps the window manager out of it.
    ASSERT_TRUE(attrs.override_redirect);
    ASSERT_TRUE(SetWindowStyle(hwnd, WS_POPUP | WS_OVERLAPPEDWINDOW));
    FlushDisplay();
    ASSERT_TRUE(XGetWindowAttributes(m_Display, hwnd, &attrs));
    // Once given a frame style, it loses override-redirect, so the window manager handles it, and
    // it stays mapped.
    EXPECT_FALSE(attrs.override_redirect);
    EXPECT_EQ(attrs.map_state, IsViewable) << "still shown after the hand-over";
    EXPECT_TRUE(IsWindowVisible(hwnd));
    const std::vector<long> motif = Property(hwnd, "_MOTIF_WM_HINTS");
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[2], 1);
}

TEST_F(WindowTest, LargestSizeComesFromMinMaxInfo)
{
    // Set before creation, because the procedure is asked for WM_GETMINMAXINFO while the window is
    // made: 320 by 200 becomes 300 by 150.
    g_MaxTrackWidth = 300;
    g_MaxTrackHeight = 150;
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW, 320, 200);
    ASSERT_NE(hwnd, 0u);
    RECT rc;
    ASSERT_TRUE(GetClientRect(hwnd, &rc));
    EXPECT_EQ(rc.right, 300);
    EXPECT_EQ(rc.bottom, 150);
    // Only the height goes over the limit, so 200 by 400 becomes 200 by 150.
    ASSERT_TRUE(SetWindowPos(hwnd, 0, 0, 200, 400, false));
    FlushDisplay();
    ASSERT_TRUE(GetClientRect(hwnd, &rc));
    EXPECT_EQ(rc.right, 200);
    EXPECT_EQ(rc.bottom, 150);

    // Without an answer of the procedure the screen is the limit.
    g_MaxTrackWidth = g_MaxTrackHeight = 0;
    const int screenWidth = DisplayWidth(m_Display, DefaultScreen(m_Display));
    const int screenHeight = DisplayHeight(m_Display, DefaultScreen(m_Display));
    // With no answer from the procedure, a size larger than the screen is cut to the screen's
    // size.
    HWND big = Make(WS_POPUP, screenWidth + 100, screenHeight + 100);
    ASSERT_NE(big, 0u);
    ASSERT_TRUE(GetClientRect(big, &rc));
    EXPECT_EQ(rc.right, screenWidth);
    EXPECT_EQ(rc.bottom, screenHeight);
}

TEST_F(WindowTest, FramedWindowChangesAreBracketedBySizeMove)
{
    HWND framed = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND popup = Make(WS_POPUP | WS_VISIBLE, 64, 64);
    ASSERT_NE(framed, 0u);
    ASSERT_NE(popup, 0u);
    ASSERT_TRUE(PumpUntil(framed, WM_PAINT));
    // Settle whatever the mapping started.
    PumpUntil(framed, WM_EXITSIZEMOVE, 600);
    g_Log.clear();
    ASSERT_TRUE(SetWindowPos(framed, 5, 5, 400, 300, false));
    // Both windows change in the same step, so any bracketing of the popup would show up in the
    // same log.
    ASSERT_TRUE(SetWindowPos(popup, 5, 5, 80, 80, false));
    ASSERT_TRUE(PumpUntil(framed, WM_EXITSIZEMOVE));
    std::vector<UINT> framedMessages;
    for (const SRecorded& r : g_Log) {
        if (r.hwnd == framed && (r.msg == WM_ENTERSIZEMOVE || r.msg == WM_EXITSIZEMOVE ||
                                 r.msg == WM_SIZE || r.msg == WM_MOVE))
            framedMessages.push_back(r.msg);
        EXPECT_FALSE(r.hwnd == popup && (r.msg == WM_ENTERSIZEMOVE || r.msg == WM_EXITSIZEMOVE))
            << "a popup is only ever placed by the program";
    }
    // At least an enter, a size and an exit, with exactly one bracket around all of them.
    ASSERT_GE(framedMessages.size(), 3u);
    EXPECT_EQ(framedMessages.front(), static_cast<UINT>(WM_ENTERSIZEMOVE));
    EXPECT_EQ(framedMessages.back(), static_cast<UINT>(WM_EXITSIZEMOVE));
    EXPECT_EQ(std::count(framedMessages.begin(), framedMessages.end(), WM_ENTERSIZEMOVE), 1);
    EXPECT_NE(std::find(framedMessages.begin(), framedMessages.end(), WM_SIZE),
              framedMessages.end());
}

TEST_F(WindowTest, MonitorPowerChangesReachTheFirstTopLevelWindow)
{
    HWND first = Make(WS_POPUP, 64, 64);
    ASSERT_NE(first, 0u);
    // A child and a second top-level window are made, so that delivery to the first top-level
    // window is really tested.
    ASSERT_NE(Make(WS_CHILD, 8, 8, first), 0u);
    ASSERT_NE(Make(WS_POPUP, 64, 64), 0u);
    LPARAM power = MONITOR_POWER_ON;
    // An interval of 0 reads the source at each pump. The first step posts nothing, because the
    // state starts on.
    SetMonitorPowerSource([&power] { return power; }, 0);
    struct SStep {
        LPARAM state;
        bool posted; // a change of state is told once
    };
    const SStep steps[] = {{MONITOR_POWER_ON, false}, {MONITOR_POWER_LOW, true},
                           {MONITOR_POWER_OFF, true}, {MONITOR_POWER_OFF, false},
                           {MONITOR_POWER_ON, true},  {MONITOR_POWER_ON, false}};
    for (const SStep& step : steps) {
        power = step.state;
        g_Log.clear();
        MSG msg;
        // Pumping the queue is what reads the source and posts any change.
        while (PeekMessage(&msg, 0, true))
            DispatchMessage(&msg);
        std::vector<SRecorded> told;
        for (const SRecorded& r : g_Log)
            if (r.msg == WM_SYSCOMMAND)
                told.push_back(r);
        ASSERT_EQ(told.size(), step.posted ? 1u : 0u) << "state " << step.state;
        if (step.posted) {
            EXPECT_EQ(told[0].hwnd, first);
            EXPECT_EQ(told[0].wParam, static_cast<WPARAM>(SC_MONITORPOWER));
            EXPECT_EQ(told[0].lParam, step.state);
        }
    }

    // Between reads a change waits for the interval.
    SetMonitorPowerSource([&power] { return power; }, 60000);
    MSG msg;
    while (PeekMessage(&msg, 0, true))
        DispatchMessage(&msg);
    power = MONITOR_POWER_OFF;
    g_Log.clear();
    while (PeekMessage(&msg, 0, true))
        DispatchMessage(&msg);
    for (const SRecorded& r : g_Log)
        EXPECT_NE(r.msg, static_cast<UINT>(WM_SYSCOMMAND));
    power = MONITOR_POWER_ON;
}

TEST_F(WindowTest, MonitorPowerFollowsDpms)
{
    int eventBase = 0, errorBase = 0;
    if (!DPMSQueryExtension(m_Display, &eventBase, &errorBase) || !DPMSCapable(m_Display)) {
        // Without DPMS on the server, the power always reads as on.
        EXPECT_EQ(GetMonitorPower(), MONITOR_POWER_ON) << "without DPMS the display is on";
        GTEST_SKIP() << "the server has no DPMS";
    }
    CARD16 level = 0;
    BOOL wasEnabled = False;
    // The current enable state is saved, so it can be restored at the end.
    DPMSInfo(m_Display, &level, &wasEnabled);
    DPMSEnable(m_Display);
    struct SCase {
        CARD16 level;
        LPARAM power;
    };
    // Standby and suspend both read as low power; off reads as off.
    const SCase cases[] = {{DPMSModeStandby, MONITOR_POWER_LOW},
                           {DPMSModeSuspend, MONITOR_POWER_LOW},
                           {DPMSModeOff, MONITOR_POWER_OFF},
                           {DPMSModeOn, MONITOR_POWER_ON}};
    for (const SCase& c : cases) {
        DPMSForceLevel(m_Display, c.level);
        XSync(m_Display, False);
        EXPECT_EQ(GetMonitorPower(), c.power) << "level " << c.level;
    }
    // The level is forced back to on and DPMS disabled; the saved state is then restored.
    DPMSForceLevel(m_Display, DPMSModeOn);
    DPMSDisable(m_Display);
    XSync(m_Display, False);
    EXPECT_EQ(GetMonitorPower(), MONITOR_POWER_ON) << "disabled DPMS leaves the display on";
    if (wasEnabled)
        DPMSEnable(m_Display);
    XSync(m_Display, False);
}

TEST_F(WindowTest, OneContextDrawsIntoTwoWindows)
{
    HWND a = Make(WS_POPUP | WS_VISIBLE, 64, 64);
    // The second window is owned by the first. Both come from the layer, so they share a pixel
    // format, and one context can serve both.
    HWND b = Make(WS_POPUP | WS_VISIBLE, 64, 64, a);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    GLContext context = CreateGLContext(a);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(MakeCurrent(a, context));
    EXPECT_EQ(GetCurrentContext(), context);
    EXPECT_TRUE(MakeCurrent(b, context));
    EXPECT_TRUE(SwapBuffers(b));
    // The result is ignored, because the call has an effect only where the swap extension exists.
    SetSwapInterval(b, 1); // where the extension exists
    Window foreign =
        XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 8, 8, 0, 0, 0);
    XSync(m_Display, False);
    // A window without a pixel format set by the layer is refused, and an error code is left
    // behind.
    EXPECT_FALSE(MakeCurrent(foreign, context)) << "a foreign window has no pixel format";
    EXPECT_NE(GetLastGLError(), 0u);
    // A null window and context make no context current.
    EXPECT_TRUE(MakeCurrent(0, nullptr));
    DeleteGLContext(context);
    XDestroyWindow(m_Display, foreign);
}

TEST_F(WindowTest, ForeignWindowsAreShownWithTheFocusAndTitledAndThePointerIsFound)
{
    // A window of another client, unmapped.
    const Window other =
        XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 5, 5, 40, 30, 0, 0, 0);
    XSync(m_Display, False);
    // Maps a window of another client and gives it the input focus.
    EXPECT_TRUE(ShowWindowWithFocus(HWND(other)));
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(m_Display, other, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_Display, &focus, &revert);
    EXPECT_EQ(focus, other);
    XDestroyWindow(m_Display, other);

    // Its title can be set from here too.
    const Window titled =
        XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 5, 5, 40, 30, 0, 0, 0);
    XSync(m_Display, False);
    // The title is set on a window of another client and read back as its WM_NAME.
    EXPECT_TRUE(SetWindowText(HWND(titled), "Glimra"));
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(m_Display, titled, &name));
    EXPECT_STREQ(name, "Glimra");
    XFree(name);
    XDestroyWindow(m_Display, titled);

    // Moves the pointer to 123,45 on the root window; GetCursorPos must report those root
    // coordinates.
    XWarpPointer(m_Display, 0, DefaultRootWindow(m_Display), 0, 0, 0, 0, 123, 45);
    XSync(m_Display, False);
    int x = -1;
    int y = -1;
    ASSERT_TRUE(GetCursorPos(&x, &y));
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
}

} // namespace
