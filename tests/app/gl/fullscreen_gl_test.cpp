// Full-screen toggling of a real framed window on the X display.
#include "app/appmessages.h"
#include "app/apptypescreensaver.h"
#include "app/windowappsystem.h"
#include "platform/window/monitors.h"
#include "platform/window/window.h"
#include "tests/app/appenvironment.h"
#include "tests/app/fakeshell.h"

#include <algorithm>

// After GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>

namespace {

// Drives full-screen toggling through a screensaver app type whose window system is a real
// CWindowAppSystem and whose renderer is a fake that names the test's window as its first. SetUp
// registers a window class and makes a visible framed 320 by 200 window at 40,30 in windowed run
// mode; the tests then feed key and mouse messages to the app's WinProc and read back the window's
// rectangle, style, framed state and the hints the window manager sees. Property and
// HasFullScreenState each open their own display connection, so they see only what has reached the
// X server. TearDown destroys the window, dispatches what is left in the queue, then detaches the
// renderer and destroys the app.
class FullScreenToggleTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        if (!platform::HasDisplay())
            GTEST_SKIP() << "no X display";
        AppEnvironment::SetUp();
        m_App = std::make_unique<CAppTypeScreensaver>(0, &m_UserApp);
        m_App->m_pSystem = &m_System;
        ASSERT_EQ(m_System.RegisterWindowClass("ZQClass", StaticWndProc), 0);
        platform::SWindowDesc desc;
        desc.className = "ZQClass";
        desc.title = "Glimra";
        desc.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        desc.x = 40;
        desc.y = 30;
        desc.width = 320;
        desc.height = 200;
        m_Window = platform::CreateWindowEx(desc);
        ASSERT_NE(m_Window, 0u);
        m_Render.m_FirstWindow = m_Window;
        m_App->m_pAppRender = &m_Render;
        m_App->m_RunMode = RM_Windowed;
        m_App->m_FrameCount = 1;
    }
    void TearDown() override
    {
        // m_App is null only when SetUp skipped before it, so a skipped test neither cleans up nor
        // calls the base TearDown.
        if (m_App) {
            if (m_Window && platform::IsWindow(m_Window))
                platform::DestroyWindow(m_Window);
            bool quit = false;
            // Draining the queue here dispatches the destroy messages while m_App still exists.
            while (m_System.PeekAndDispatch(&quit)) {
            }
            m_App->m_pAppRender = nullptr;
            m_App.reset();
            AppEnvironment::TearDown();
        }
    }
    RECT WindowRect()
    {
        // Pending requests are flushed so the geometry read is the one after the app's last
        // change.
        platform::FlushDisplay();
        RECT rect;
        EXPECT_TRUE(platform::GetWindowRect(m_Window, &rect));
        return rect;
    }

    // The window's properties as the window manager reads them.
    std::vector<long> Property(const char* name)
    {
        // Without the flush, another connection could read the properties from before the toggle.
        platform::FlushDisplay();
        std::vector<long> values;
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return values;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 64 values from the start of the property; only 32-bit-format data is kept,
        // which Xlib hands back as an array of long, so count is the number of longs.
        if (XGetWindowProperty(display, m_Window, XInternAtom(display, name, False), 0, 64, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && format == 32)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data)
            XFree(data);
        XCloseDisplay(display);
        return values;
    }
    long Decorations()
    {
        const std::vector<long> motif = Property("_MOTIF_WM_HINTS");
        // The Motif hints are five longs whose third is the decorations flag; a missing or
        // odd-sized property gives -1, which matches neither 0 nor 1 in the tests.
        return motif.size() == 5 ? motif[2] : -1;
    }
    bool HasFullScreenState()
    {
        Display* display = XOpenDisplay(nullptr);
        // Atoms are shared by the whole server, so the value interned on this connection equals
        // the one Property reads on its own.
        const long atom =
            static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
        XCloseDisplay(display);
        const std::vector<long> states = Property("_NET_WM_STATE");
        return std::find(states.begin(), states.end(), atom) != states.end();
    }

    CWindowAppSystem m_System;
    CFakeAppRender m_Render;
    CRecordingUserApp m_UserApp;
    std::unique_ptr<CAppTypeScreensaver> m_App;
    HWND m_Window = 0;
};

TEST_F(FullScreenToggleTest, AltEnterCoversTheMonitorAndComesBack)
{
    const RECT before = WindowRect();
    const std::vector<platform::SMonitor> monitors = platform::EnumerateMonitors();
    ASSERT_FALSE(monitors.empty());
    // Full screen is checked against the first monitor's rectangle exactly, edge by edge.
    const RECT monitor = monitors.front().rect;

    EXPECT_EQ(m_App->WinProc(m_Window, appmsg::kSysKeyDown, appmsg::kVkReturn, 0), 0);
    RECT full = WindowRect();
    EXPECT_EQ(full.left, monitor.left);
    EXPECT_EQ(full.top, monitor.top);
    EXPECT_EQ(full.right, monitor.right);
    EXPECT_EQ(full.bottom, monitor.bottom);
    EXPECT_FALSE(m_System.IsWindowFramed(m_Window));
    EXPECT_EQ(platform::GetWindowStyle(m_Window) & WS_OVERLAPPEDWINDOW, 0u);
    EXPECT_EQ(Decorations(), 0) << "the window manager is asked to leave the frame off";
    EXPECT_TRUE(HasFullScreenState());

    // A double click must undo the toggle and bring back the rectangle from before it.
    EXPECT_EQ(m_App->WinProc(m_Window, appmsg::kLButtonDblClk, 0, 0), 0);
    const RECT after = WindowRect();
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_TRUE(m_System.IsWindowFramed(m_Window));
    EXPECT_EQ(Decorations(), 1);
    EXPECT_FALSE(HasFullScreenState());
}

TEST_F(FullScreenToggleTest, WindowStartedFullScreenGetsAFrameWhereItIs)
{
    // The framed window is replaced by a topmost popup with no position given, as a player started
    // full screen would have.
    platform::DestroyWindow(m_Window);
    platform::SWindowDesc desc;
    desc.className = "ZQClass";
    desc.style = WS_POPUP | WS_VISIBLE;
    desc.exStyle = WS_EX_TOPMOST;
    desc.width = 200;
    desc.height = 100;
    m_Window = platform::CreateWindowEx(desc);
    ASSERT_NE(m_Window, 0u);
    m_Render.m_FirstWindow = m_Window;
    m_App->m_RunMode = RM_FullScreen;
    const RECT before = WindowRect();

    EXPECT_EQ(m_App->WinProc(m_Window, appmsg::kSysKeyDown, appmsg::kVkReturn, 0), 0);
    EXPECT_TRUE(m_System.IsWindowFramed(m_Window));
    EXPECT_EQ(Decorations(), 1);
    const RECT framed = WindowRect();
    // Only the horizontal edges are compared, so the top and bottom may move when the frame comes.
    EXPECT_EQ(framed.left, before.left);
    EXPECT_EQ(framed.right, before.right);

    EXPECT_EQ(m_App->WinProc(m_Window, appmsg::kSysKeyDown, appmsg::kVkReturn, 0), 0);
    EXPECT_FALSE(m_System.IsWindowFramed(m_Window));
    EXPECT_EQ(Decorations(), 0);
}

// Kept global because RecordingProc, a plain window procedure, has nowhere else to record.
std::vector<UINT> g_Messages;
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_Messages.push_back(message);
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(WindowAppSystem, MouseMovesAreAnnouncedByACursorMessage)
{
    if (!platform::HasDisplay())
        GTEST_SKIP() << "no X display";
    CWindowAppSystem system;
    ASSERT_EQ(system.RegisterWindowClass("CursorTest", RecordingProc), 0);
    platform::SWindowDesc desc;
    desc.className = "CursorTest";
    desc.style = WS_OVERLAPPEDWINDOW;
    desc.width = 64;
    desc.height = 64;
    const HWND window = platform::CreateWindowEx(desc);
    ASSERT_NE(window, 0u);
    bool quit = false;
    // The messages of the window's creation are dispatched first, so only the posted move's
    // messages are recorded.
    while (system.PeekAndDispatch(&quit)) {
    }
    g_Messages.clear();
    system.PostMessage(window, WM_MOUSEMOVE, 0, appmsg::MakeLParam(10, 10));
    EXPECT_TRUE(system.PeekAndDispatch(&quit));
    // A move is dispatched as two messages, the cursor one first.
    EXPECT_EQ(g_Messages, (std::vector<UINT>{WM_SETCURSOR, WM_MOUSEMOVE}));
    system.DestroyWindow(window);
    system.UnregisterWindowClass("CursorTest");
}

} // namespace
