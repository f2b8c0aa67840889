// The built player's window dragged through many sizes while it draws a scene, as a
// user drags its edge: the player draws on, and a crash report still holds a picture.
#include "app/image.h"
#include "tests/app/gl/playerondisplay.h"
#include "tests/app/gl/playerwindows.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST_F(PlayerOnDisplayTest, AWindowResizedWhileItDrawsStillGivesACrashReportAPicture)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Start({"-w", QStringLiteral(GLIMRA_SOURCE_DIR "/scenes/Glimra/StarGalaxy.zqc")});
    ASSERT_TRUE(WaitForCrashReportPicture()) << ReadLog().toStdString();
    std::vector<Window> windows = PlayerWindows(display);
    ASSERT_EQ(windows.size(), 1u);

    // Larger and smaller, one way at a time and both, odd widths; each size is taken by
    // the server before the next, while the player draws on.
    struct {
        unsigned int width, height;
    } const sizes[] = {{640, 480}, {1024, 700}, {97, 61},     {800, 120},
                       {151, 600}, {333, 222},  {1280, 1000}, {64, 48}};
    for (int i = 0; i < 400; ++i) {
        const auto& size = sizes[size_t(i) % std::size(sizes)];
        XResizeWindow(display, windows[0], size.width, size.height);
        XSync(display, False);
        ASSERT_EQ(m_Process.state(), QProcess::Running) << "after " << i << " sizes\n"
                                                        << ReadLog().toStdString();
        QThread::msleep(5);
    }
    XCloseDisplay(display);

    QString errors;
    const QString file = CrashForReportPicture(&errors);
    EXPECT_FALSE(errors.contains("ERROR: AddressSanitizer")) << errors.toStdString();
    ASSERT_FALSE(file.isEmpty());
    CImage picture;
    ASSERT_TRUE(picture.Load(file));
    // A size the window had: never the sum of two, nor a size read past a buffer.
    EXPECT_GT(picture.GetWidth(), 0);
    EXPECT_GT(picture.GetHeight(), 0);
    EXPECT_LE(picture.GetWidth(), 1280);
    EXPECT_LE(picture.GetHeight(), 1024);
}

// The screenshot key pressed again and again while the window's edge is dragged, each
// press once the window has its new size: every press gives a picture of the scene in
// that size, never an all-black picture of a buffer that was just resized.
TEST_F(PlayerOnDisplayTest, ScreenshotsTakenWhileTheWindowIsResizedHoldTheScene)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Start({"-w", QStringLiteral(GLIMRA_SOURCE_DIR "/scenes/Glimra/Meadow.zqc")});
    ASSERT_TRUE(WaitForCrashReportPicture()) << ReadLog().toStdString();
    std::vector<Window> windows = PlayerWindows(display);
    ASSERT_EQ(windows.size(), 1u);

    auto pictures = [this] { return PicturesBelow(m_Root + "/home"); };
    struct SSize {
        unsigned int width, height;
    };
    const SSize sizes[] = {{640, 480}, {97, 61},   {1024, 700},  {800, 120},
                           {151, 600}, {333, 222}, {1280, 1000}, {64, 48}};
    // The pictures in the order of the presses; the player writes each within a frame,
    // so one is whole once the next appears, and the last once the player has ended.
    std::vector<QString> taken;
    for (const SSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        XResizeWindow(display, windows[0], size.width, size.height);
        XSync(display, False);
        PressScreenshotKey(display, windows[0]);
        XSync(display, False);
        QSet<QString> now;
        ASSERT_TRUE(WaitFor([&] {
            now = pictures();
            return now.size() > int(taken.size());
        })) << ReadLog().toStdString();
        ASSERT_EQ(now.size(), int(taken.size()) + 1);
        for (const QString& file : taken)
            now.remove(file);
        taken.push_back(*now.begin());
    }
    XCloseDisplay(display);
    EXPECT_TRUE(EndedCleanly(Close(), m_Process));

    for (size_t i = 0; i < taken.size(); ++i) {
        SCOPED_TRACE(taken[i].toStdString());
        CImage picture;
        ASSERT_TRUE(picture.Load(taken[i]));
        ASSERT_EQ(picture.GetBpp(), 24);
        EXPECT_EQ(picture.GetWidth(), int(sizes[i].width));
        EXPECT_EQ(picture.GetHeight(), int(sizes[i].height));
        // The meadow lights about half of a picture's colour values; a buffer found
        // resized lights none, or only the part the frame had drawn.
        const int values = picture.GetWidth() * 3 * picture.GetHeight();
        int lit = 0;
        for (int y = 0; y < picture.GetHeight(); ++y) {
            const unsigned char* row = picture.GetBits() + size_t(y) * size_t(picture.GetPitch());
            for (int x = 0; x < picture.GetWidth() * 3; ++x)
                lit += row[x] > 16;
        }
        EXPECT_GT(lit, values / 4) << "a picture (nearly) black";
    }
}

// The screenshot key pressed again and again while a second connection to the display
// resizes the window on and on to varying sizes, as a window manager does beside busy
// processes: the window may change size at any moment of a frame. Every picture is a
// frame's own, of the flat red scene over its whole area, in a size the window had.
TEST_F(PlayerOnDisplayTest, ScreenshotsTakenWhileTheWindowIsResizedOnAndOnAreWholeFrames)
{
    MakeDir("T");
    ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/layers/red.zqs"),
                            m_Root + "/T/red.zqs"));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Start({"-w", "T/red.zqs"});
    ASSERT_TRUE(WaitForCrashReportPicture()) << ReadLog().toStdString();
    std::vector<Window> windows = PlayerWindows(display);
    ASSERT_EQ(windows.size(), 1u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, windows[0], &attributes));

    struct SSize {
        int width, height;
    };
    const SSize sizes[] = {{640, 480}, {97, 61},     {1024, 700}, {800, 120}, {151, 600},
                           {333, 222}, {1280, 1000}, {64, 48},    {500, 499}, {3, 2}};
    std::atomic<bool> resizing{true};
    std::thread resizer([&] {
        Display* other = XOpenDisplay(nullptr);
        if (!other)
            return;
        for (size_t i = 0; resizing; ++i) {
            const SSize& size = sizes[(i * 7) % std::size(sizes)];
            XResizeWindow(other, windows[0], unsigned(size.width), unsigned(size.height));
            XSync(other, False);
            std::this_thread::sleep_for(std::chrono::microseconds(500 + (i * 997) % 3000));
        }
        XCloseDisplay(other);
    });

    auto pictures = [this] { return PicturesBelow(m_Root + "/home"); };
    constexpr int kPresses = 24;
    for (int press = 0; press < kPresses; ++press) {
        PressScreenshotKey(display, windows[0]);
        XSync(display, False);
        // One at a time: the next press once this one's picture is there.
        const bool taken = WaitFor([&] { return pictures().size() > press; });
        if (!taken)
            break;
    }
    resizing = false;
    resizer.join();
    XCloseDisplay(display);
    EXPECT_TRUE(EndedCleanly(Close(), m_Process));

    const QSet<QString> taken = pictures();
    ASSERT_EQ(taken.size(), kPresses) << ReadLog().toStdString();
    for (const QString& file : taken) {
        SCOPED_TRACE(file.toStdString());
        CImage picture;
        ASSERT_TRUE(picture.Load(file));
        ASSERT_EQ(picture.GetBpp(), 24);
        const bool hadSize =
            (picture.GetWidth() == attributes.width && picture.GetHeight() == attributes.height) ||
            std::any_of(std::begin(sizes), std::end(sizes), [&](const SSize& s) {
                return s.width == picture.GetWidth() && s.height == picture.GetHeight();
            });
        EXPECT_TRUE(hadSize) << picture.GetWidth() << "x" << picture.GetHeight();
        EXPECT_EQ(PixelsNotRed(picture), 0) << "pixels not red of " << picture.GetWidth() * picture.GetHeight();
    }
}

// The screenshot key held down (presses come far faster than pictures are written): the
// player draws on and reads each picture from a frame of its own, a close in the middle
// ends it as usual, and every picture it left is whole, with no temporary file beside.
TEST_F(PlayerOnDisplayTest, AHeldScreenshotKeyNeverStopsTheDrawing)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Start({"-w", QStringLiteral(GLIMRA_SOURCE_DIR "/scenes/Glimra/Meadow.zqc")});
    ASSERT_TRUE(WaitForCrashReportPicture()) << ReadLog().toStdString();
    std::vector<Window> windows = PlayerWindows(display);
    ASSERT_EQ(windows.size(), 1u);

    auto files = [this](const QStringList& patterns) {
        QStringList found;
        QDirIterator it(m_Root + "/home", patterns, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        return found;
    };
    for (int i = 0; i < 40; ++i) {
        PressScreenshotKey(display, windows[0]);
    }
    XSync(display, False);
    XCloseDisplay(display);

    // A few pictures written while the rest wait, then the close.
    ASSERT_TRUE(WaitFor([&] { return files({"*.png"}).size() >= 3; })) << ReadLog().toStdString();
    EXPECT_TRUE(EndedCleanly(Close(), m_Process));
    const QString log = ReadLog();
    EXPECT_TRUE(log.contains("Screenshots are asked for faster than they can be written"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("The program was ended by force")) << log.toStdString();

    const QStringList pictures = files({"*.png"});
    EXPECT_EQ(files({"*"}), pictures) << "nothing but whole pictures";
    EXPECT_GE(pictures.size(), 3);
    EXPECT_LE(pictures.size(), 8) << "no more than the requests that may wait";
    // The meadow moves: pictures of frames of their own differ, where pictures read in
    // one frame would all be the same.
    QSet<QByteArray> distinct;
    for (const QString& file : pictures) {
        SCOPED_TRACE(file.toStdString());
        CImage picture;
        ASSERT_TRUE(picture.Load(file));
        ASSERT_EQ(picture.GetBpp(), 24);
        distinct.insert(QByteArray(reinterpret_cast<const char*>(picture.GetBits()),
                                   picture.GetPitch() * picture.GetHeight()));
    }
    EXPECT_EQ(distinct.size(), pictures.size());
}

} // namespace
