// The built player's windows on the X display: a windowed run that ends cleanly on a
// close, a preview inside another program's window, and a crash report's picture.
#include "app/image.h"
#include "platform/window/window.h"
#include "tests/app/gl/playerondisplay.h"

#include <X11/Xlib.h>

#include <array>
#include <csignal>
#include <cstring>

namespace {

bool HasChildWindow(HWND parent)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window root = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const bool ok = XQueryTree(display, Window(parent), &root, &parentReturn, &children, &count);
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return ok && count > 0;
}

TEST_F(PlayerOnDisplayTest, WindowedRunEndsCleanlyOnAClose)
{
    // A termination request, an interrupt and a hang-up of the terminal all end the
    // player through its normal teardown.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        QFile::remove(m_Root + "/data/Glimra/log.txt");
        Start({"-w"});
        // A close that comes during the start-up is taken by the loop's first pass. The
        // close is sent once the program runs its own code (its handlers are set before
        // the first log line); a loaded machine may take seconds to get there.
        ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("Starting Screensaver"); }));
        EXPECT_TRUE(EndedCleanly(Close(signal), m_Process));
        const QString log = ReadLog();
        EXPECT_TRUE(log.contains("Screensave mode: 3"));
        EXPECT_TRUE(log.contains("** Entering main message loop ** "));
        EXPECT_TRUE(log.contains("Received WM_CLOSE"));
        EXPECT_TRUE(log.contains("** Exiting main message loop ** "));
        EXPECT_FALSE(log.contains("!ERROR!")) << log.toStdString();
    }
}

LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(PlayerOnDisplayTest, PreviewDrawsInsideItsHostAndEndsWithIt)
{
    // The screensaver settings dialog's preview area: a window of another program.
    ASSERT_TRUE(platform::RegisterWindowClass("PreviewHost", HostProc));
    platform::SWindowDesc desc;
    desc.className = "PreviewHost";
    desc.title = "Preview host";
    desc.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    desc.width = 152;
    desc.height = 112;
    const HWND host = platform::CreateWindowEx(desc);
    ASSERT_NE(host, 0u);
    platform::FlushDisplay();

    Start({"/p", QString::number(host)});
    ASSERT_TRUE(WaitFor([host] { return HasChildWindow(host); }))
        << "no preview window inside the host\n"
        << ReadLog().toStdString();
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("** Entering main message loop ** "); }))
        << ReadLog().toStdString();
    ASSERT_EQ(m_Process.state(), QProcess::Running) << ReadLog().toStdString();
    platform::DestroyWindow(host);
    platform::FlushDisplay();
    const bool ended = m_Process.waitForFinished(20000);
    if (!ended)
        Close();
    EXPECT_TRUE(ended) << "the preview did not end with its host window";
    EXPECT_TRUE(EndedCleanly(m_Process.exitCode(), m_Process)) << ReadLog().toStdString();
    platform::UnregisterWindowClass("PreviewHost");

    const QString log = ReadLog();
    EXPECT_TRUE(log.contains("Screensave mode: 1"));
    EXPECT_TRUE(log.contains("** Entering main message loop ** "));
    EXPECT_TRUE(log.contains("Received WM_DESTROY. Do postquit 1"));
}

TEST_F(PlayerOnDisplayTest, ACrashReportHoldsAPictureOfTheWindow)
{
    Start({"-w"});
    // The first drawn frame is copied for the report.
    ASSERT_TRUE(WaitForCrashReportPicture()) << ReadLog().toStdString();
    const QString file = CrashForReportPicture();
    ASSERT_FALSE(file.isEmpty());
    CImage picture;
    ASSERT_TRUE(picture.Load(file));
    EXPECT_GT(picture.GetWidth(), 0);
    EXPECT_GT(picture.GetHeight(), 0);
}

// Each layer of a layered start is looked up from the folder the player was started in,
// which is not its application folder: the window shows the red background and, over its
// right half, the green foreground. A layer that does not read is left out: the window
// draws the others, and the log names it. The picture is the one a crash report holds.
TEST_F(PlayerOnDisplayTest, AWindowShowsEachLayerFoundFromTheStartFolder)
{
    const QString data = QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/layers/");
    MakeDir("T");
    ASSERT_TRUE(QFile::copy(data + "red.zqs", m_Root + "/T/red.zqs"));
    ASSERT_TRUE(QFile::copy(data + "greenhalf.zqs", m_Root + "/T/greenhalf.zqs"));
    using Rgb = std::array<int, 3>;
    const Rgb red{255, 0, 0}, green{0, 255, 0};
    struct Case {
        const char* name;
        QString layers;
        Rgb left, right;
        QString unread; // the layer the log names as not loaded, if any
    } const cases[] = {
        {"both layers", "T/red.zqs;T/greenhalf.zqs", red, green, {}},
        {"missing foreground", "T/red.zqs;T/gone.zqs", red, red, m_Root + "/T/gone.zqs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run leaves one crash report and its own log.
        QDir(m_Root + "/data/Glimra/crashreports").removeRecursively();
        QFile::remove(m_Root + "/data/Glimra/log.txt");
        Start({"-w", c.layers});
        ASSERT_TRUE(WaitForCrashReportPicture()) << ReadLog().toStdString();
        const QString file = CrashForReportPicture();
        const QString log = ReadLog();
        EXPECT_EQ(log.count("Unable to load scene file"), c.unread.isEmpty() ? 0 : 1)
            << log.toStdString();
        if (!c.unread.isEmpty()) {
            EXPECT_TRUE(log.contains("!ERROR! : Unable to load scene file \"" + c.unread + "\"."))
                << log.toStdString();
        }

        ASSERT_FALSE(file.isEmpty());
        CImage picture;
        ASSERT_TRUE(picture.Load(file));
        ASSERT_GE(picture.GetBpp(), 24);
        // Blue, green, red in each pixel; the row in the middle.
        const int width = picture.GetWidth();
        const unsigned char* row =
            picture.GetBits() + picture.GetPitch() * (picture.GetHeight() / 2);
        auto colour = [&](int x) {
            const unsigned char* pixel = row + x * (picture.GetBpp() / 8);
            return Rgb{pixel[2], pixel[1], pixel[0]};
        };
        EXPECT_EQ(colour(width / 4), c.left);
        EXPECT_EQ(colour(width * 3 / 4), c.right);
    }
}

} // namespace
