// The X11 window and message layer against a real display (Xvfb in the test run).
#include "platform/window/glcontext.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace platform;

namespace {

struct SRecorded {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<SRecorded> g_Log;
void* g_CreateParam = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE)
        g_CreateParam = reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams;
    g_Log.push_back({hwnd, msg, wParam, lParam});
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "no X display";
        RegisterWindowClass("ZQClass", RecordingProc);
        g_Log.clear();
        m_Display = XOpenDisplay(nullptr);
    }
    void TearDown() override
    {
        for (HWND h : m_Windows)
            if (IsWindow(h))
                DestroyWindow(h);
        if (m_Display)
            XCloseDisplay(m_Display);
        MSG msg;
        while (PeekMessage(&msg, 0, true)) {
        }
    }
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
    Display* m_Display = nullptr;
    std::vector<HWND> m_Windows;
};

TEST_F(WindowTest, WindowCarriesClassAsWmClassAndSendsCreate)
{
    int param = 7;
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW, 320, 200, 0, &param);
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(g_CreateParam, &param);
    EXPECT_EQ(GetWindowUserData(hwnd), &param);
    FlushDisplay();
    XClassHint hint;
    ASSERT_TRUE(XGetClassHint(m_Display, hwnd, &hint));
    EXPECT_STREQ(hint.res_class, "ZQClass");
    XFree(hint.res_name);
    XFree(hint.res_class);
    RECT rc;
    ASSERT_TRUE(GetClientRect(hwnd, &rc));
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 200);
    SPixelFormat pf;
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
    EXPECT_EQ(Make(WS_CHILD, 10, 10, 0), 0u);
}

TEST_F(WindowTest, PostedMessagesComeInOrderThenQuit)
{
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW);
    ASSERT_NE(hwnd, 0u);
    PostMessage(hwnd, WM_USER, 1, 2);
    PostMessage(hwnd, WM_USER + 1, 3, 4);
    PostQuitMessage(5);
    std::vector<UINT> seen;
    MSG msg;
    while (GetMessage(&msg, 0)) {
        if (msg.message >= WM_USER)
            seen.push_back(msg.message);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_USER + 1}));
    EXPECT_FALSE(PostMessage(0x12345, WM_USER, 0, 0)) << "unknown window";
}

TEST_F(WindowTest, TimerFiresUntilKilled)
{
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW);
    ASSERT_NE(hwnd, 0u);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SetTimer(hwnd, 1, 50));
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, hwnd));
    while (msg.message != WM_TIMER)
        ASSERT_TRUE(GetMessage(&msg, hwnd));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_TRUE(KillTimer(hwnd, 1));
    EXPECT_FALSE(KillTimer(hwnd, 1));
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
    ASSERT_TRUE(GetClientRect(foreign, &parentRect));
    HWND child =
        Make(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, parentRect.right, parentRect.bottom, foreign);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(GetParent(child), foreign);
    RECT rc;
    ASSERT_TRUE(GetClientRect(child, &rc));
    EXPECT_EQ(rc.right, 152);
    EXPECT_EQ(rc.bottom, 112);
    XDestroyWindow(m_Display, foreign);
    XSync(m_Display, False);
    EXPECT_TRUE(PumpUntil(child, WM_DESTROY));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, DestroyingOwnerDestroysOwnedWindowsFirst)
{
    HWND first = Make(WS_POPUP);
    HWND second = Make(WS_POPUP, 100, 100, first);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    g_Log.clear();
    EXPECT_TRUE(DestroyWindow(first));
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
    ASSERT_TRUE(PumpUntil(hwnd, WM_PAINT));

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
        ev.xkey.keycode = XKeysymToKeycode(m_Display, k.sym);
        ev.xkey.same_screen = True;
        XSendEvent(m_Display, hwnd, False, KeyPressMask, &ev);
        XSync(m_Display, False);
        g_Log.clear();
        ASSERT_TRUE(PumpUntil(hwnd, k.msg)) << XKeysymToString(k.sym);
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
        ev.xbutton.time = 1000 + 100 * i;
        ev.xbutton.same_screen = True;
        XSendEvent(m_Display, hwnd, False, ButtonPressMask, &ev);
    }
    XSync(m_Display, False);
    g_Log.clear();
    ASSERT_TRUE(PumpUntil(hwnd, WM_LBUTTONDBLCLK));
    ASSERT_GE(g_Log.size(), 2u);
    EXPECT_EQ(g_Log[g_Log.size() - 2].msg, static_cast<UINT>(WM_LBUTTONDOWN));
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
    EXPECT_EQ(GetXLParam(g_Log.back().lParam), 400);
    EXPECT_EQ(GetYLParam(g_Log.back().lParam), 300);
}

TEST_F(WindowTest, OneContextDrawsIntoTwoWindows)
{
    HWND a = Make(WS_POPUP | WS_VISIBLE, 64, 64);
    HWND b = Make(WS_POPUP | WS_VISIBLE, 64, 64, a);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    GLContext context = CreateGLContext(a);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(MakeCurrent(a, context));
    EXPECT_EQ(GetCurrentContext(), context);
    EXPECT_TRUE(MakeCurrent(b, context));
    EXPECT_TRUE(SwapBuffers(b));
    SetSwapInterval(b, 1); // where the extension exists
    Window foreign =
        XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 8, 8, 0, 0, 0);
    XSync(m_Display, False);
    EXPECT_FALSE(MakeCurrent(foreign, context)) << "a foreign window has no pixel format";
    EXPECT_NE(GetLastGLError(), 0u);
    EXPECT_TRUE(MakeCurrent(0, nullptr));
    DeleteGLContext(context);
    XDestroyWindow(m_Display, foreign);
}

} // namespace
