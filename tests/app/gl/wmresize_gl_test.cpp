// The built player's window resized by a real window manager (openbox on an X server of
// the test's own) while busy processes take two cores, and the screenshot key pressed
// between the resizes: each picture is read from the frame's own copy, whole and in a
// size the window had, however the window manager's resizes fall into the frames.
#include "app/image.h"
#include "tests/app/gl/playerondisplay.h"
#include "tests/app/gl/playerwindows.h"

#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Two busy loops, or one on a single core this test may run on (taskset narrows it): on
// a 2-core machine they take every core from the player, and on a larger one they leave
// the suite's other tests, which run beside, their cores. Each is a child process that
// spins until the loops go out of scope, and ends with this test's process should the
// test be killed on a time limit.
class CBusyLoops {
public:
    CBusyLoops()
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int usable = sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 2;
        const int count = std::min(usable, 2);
        const pid_t parent = getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                for (volatile unsigned long spin = 0;; ++spin) {
                }
            }
            if (child > 0)
                m_Children.push_back(child);
        }
    }
    ~CBusyLoops()
    {
        for (const pid_t child : m_Children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    CBusyLoops(const CBusyLoops&) = delete;
    CBusyLoops& operator=(const CBusyLoops&) = delete;
    int Count() const { return int(m_Children.size()); }

private:
    std::vector<pid_t> m_Children;
};

// A program the test starts that ends with the test's process: an X server and a window
// manager left behind by a test killed on its time limit would run on for good.
class CDependentProcess : public QProcess {
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

// The player on an X server (Xvfb) of this test's own, managed by openbox: both started
// before the test and stopped after it. Skipped where either program is not installed
// (scripts/setup.sh installs both).
class PlayerUnderWindowManagerTest : public PlayerOnDisplayTest {
protected:
    void SetUp() override
    {
        // Not PlayerOnDisplayTest's: this test needs no display but the one it starts.
        AppEnvironment::SetUp();
        for (const char* program : {"Xvfb", "openbox"}) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";
        }
        // The server picks a free display number and writes it once it listens.
        const QString numberFile = m_Root + "/display-number";
        m_Server.setStandardOutputFile(numberFile);
        m_Server.setStandardErrorFile(m_Root + "/xvfb.log");
        m_Server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1920x1200x24", "+extension",
                                "GLX", "+render", "-nolisten", "tcp"});
        ASSERT_TRUE(m_Server.waitForStarted());
        QByteArray number;
        ASSERT_TRUE(WaitFor(m_Server, [&] {
            QFile file(numberFile);
            number = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return number.endsWith('\n');
        })) << "the X server gave no display number";
        SetEnv("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
        m_Display = XOpenDisplay(nullptr);
        ASSERT_NE(m_Display, nullptr);
        s_XErrors = 0;
        m_PreviousErrorHandler = XSetErrorHandler([](Display*, XErrorEvent*) {
            ++s_XErrors;
            return 0;
        });

        // openbox reads its settings from the private world's empty folders (the
        // installed defaults), starts in its home, and has no session manager to talk to.
        SetEnv("XDG_CACHE_HOME", m_Root + "/cache");
        MakeDir("home");
        m_WindowManager.setProcessChannelMode(QProcess::MergedChannels);
        m_WindowManager.setStandardOutputFile(m_Root + "/openbox.log");
        StartProgram(m_WindowManager, "openbox", {"--sm-disable"});
        // It owns the screen once it names its check window on the root window.
        const Atom check = XInternAtom(m_Display, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(WaitFor(m_WindowManager, [&] { return RootWindowProperty(check) != 0; }))
            << "openbox did not take the screen\n"
            << ReadFile(m_Root + "/openbox.log");
    }
    void TearDown() override
    {
        if (m_Display)
            XCloseDisplay(m_Display);
        if (m_PreviousErrorHandler)
            XSetErrorHandler(m_PreviousErrorHandler);
        for (QProcess* program : {&m_WindowManager, &m_Server}) {
            if (program->state() == QProcess::NotRunning)
                continue;
            program->terminate();
            if (!program->waitForFinished(30000)) {
                program->kill();
                program->waitForFinished();
            }
        }
        PlayerOnDisplayTest::TearDown();
    }

    // The window named by the root window's property, 0 when it has none.
    Window RootWindowProperty(Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window window = 0;
        if (XGetWindowProperty(m_Display, DefaultRootWindow(m_Display), property, 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            type == XA_WINDOW && format == 32 && count == 1)
            window = *reinterpret_cast<Window*>(data);
        if (data)
            XFree(data);
        return window;
    }
    // Whether the window manager has taken the window into a frame of its own.
    bool Framed(Window window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_Display, window, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        return parent != root;
    }
    static std::string ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    CDependentProcess m_Server;
    CDependentProcess m_WindowManager;
    Display* m_Display = nullptr;
    // The errors of this test's requests: a request on a window that has gone (a player
    // that ended) is counted, where Xlib's own handler would end the test's process.
    static std::atomic<int> s_XErrors;
    XErrorHandler m_PreviousErrorHandler = nullptr;
};
std::atomic<int> PlayerUnderWindowManagerTest::s_XErrors{0};

// The window manager resizes the window on and on, asked by a second connection to the
// display as a pager or a user's drag asks it (a configure request of the client window,
// which the window manager receives instead, and its own move-resize message), beside a
// busy process on two cores; the screenshot key is pressed after every other resize.
// Every picture is a frame's own, of the flat red scene over its whole area, in a size
// the window had; the player ends cleanly when closed.
TEST_F(PlayerUnderWindowManagerTest,
       ScreenshotsTakenWhileTheWindowManagerResizesTheWindowAreWholeFrames)
{
    MakeDir("T");
    ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/layers/red.zqs"),
                            m_Root + "/T/red.zqs"));
    Start({"-w", "T/red.zqs"});
    ASSERT_TRUE(WaitForCrashReportPicture()) << ReadLog().toStdString();
    std::vector<Window> windows;
    ASSERT_TRUE(WaitFor([&] {
        windows = PlayerWindows(m_Display);
        return windows.size() == 1 && Framed(windows[0]);
    })) << windows.size()
        << " player windows, none in a window manager's frame";
    const Window window = windows[0];

    // The sizes the window had, as the server reports them to a connection that watches
    // it: its first one and every one the window manager gave it since (taken by the
    // resizing thread, then by this one once it has ended).
    std::set<std::pair<int, int>> hadSizes;
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XSelectInput(other, window, StructureNotifyMask);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(other, window, &attributes));
    hadSizes.emplace(attributes.width, attributes.height);
    auto takeSizes = [&] {
        while (XPending(other)) {
            XEvent event;
            XNextEvent(other, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == window)
                hadSizes.emplace(event.xconfigure.width, event.xconfigure.height);
        }
    };

    struct SSize {
        int width, height;
    };
    // Larger and smaller, one way at a time and both, odd sizes, a few pixels.
    const SSize sizes[] = {{640, 480}, {97, 61},     {1024, 700}, {800, 120}, {151, 600},
                           {333, 222}, {1280, 1000}, {64, 48},    {500, 499}, {3, 2}};
    const Atom moveResize = XInternAtom(other, "_NET_MOVERESIZE_WINDOW", False);
    CBusyLoops busy;
    ASSERT_GT(busy.Count(), 0);
    std::atomic<bool> resizing{true};
    std::atomic<int> asked{0};
    std::thread resizer([&] {
        for (size_t i = 0; resizing; ++i) {
            const SSize& size = sizes[(i * 7) % std::size(sizes)];
            if (i % 3 == 2) {
                // The window manager's own request: width and height given, from a pager.
                XEvent message{};
                message.xclient.type = ClientMessage;
                message.xclient.window = window;
                message.xclient.message_type = moveResize;
                message.xclient.format = 32;
                message.xclient.data.l[0] = (1 << 10) | (1 << 11) | (2 << 12);
                message.xclient.data.l[3] = size.width;
                message.xclient.data.l[4] = size.height;
                XSendEvent(other, DefaultRootWindow(other), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &message);
            } else {
                XResizeWindow(other, window, unsigned(size.width), unsigned(size.height));
            }
            XSync(other, False);
            takeSizes();
            ++asked;
            std::this_thread::sleep_for(std::chrono::microseconds(500 + (i * 997) % 3000));
        }
    });

    auto pictures = [this] { return PicturesBelow(m_Root + "/home"); };
    constexpr int kPresses = 32;
    for (int press = 0; press < kPresses; ++press) {
        // After every other resize asked for, the next press once this one's picture is
        // there; the window manager goes on resizing meanwhile.
        const int after = asked + 2;
        const bool resized = WaitFor([&] { return asked >= after; }, 120000);
        if (!resized)
            break;
        PressScreenshotKey(m_Display, window);
        XSync(m_Display, False);
        const bool taken = WaitFor([&] { return pictures().size() > press; }, 120000);
        if (!taken)
            break;
    }
    resizing = false;
    resizer.join();
    XSync(other, False);
    takeSizes();
    XCloseDisplay(other);
    EXPECT_EQ(s_XErrors, 0) << "requests on the player's window failed: it went away";
    EXPECT_TRUE(EndedCleanly(Close(), m_Process));
    // The resizes were the window manager's own and reached the window.
    EXPECT_GE(hadSizes.size(), 5u) << "the window manager resized the window to too few sizes";

    const QSet<QString> taken = pictures();
    ASSERT_EQ(taken.size(), kPresses) << ReadLog().toStdString();
    for (const QString& file : taken) {
        SCOPED_TRACE(file.toStdString());
        CImage picture;
        ASSERT_TRUE(picture.Load(file));
        ASSERT_EQ(picture.GetBpp(), 24);
        EXPECT_TRUE(hadSizes.count({picture.GetWidth(), picture.GetHeight()}))
            << picture.GetWidth() << "x" << picture.GetHeight() << " is no size the window had";
        EXPECT_EQ(PixelsNotRed(picture), 0) << "pixels not red of " << picture.GetWidth() * picture.GetHeight();
    }
}

} // namespace
