// The built player's window dragged through many sizes while it draws a scene, as a
// user drags its edge: the player draws on, and a crash report still holds a picture.
#include "app/image.h"
#include "tests/app/gl/playerondisplay.h"
#include "tests/app/gl/playerwindows.h"

#include <QDir>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstring>
#include <vector>

namespace {

TEST_F(PlayerOnDisplayTest, AWindowResizedWhileItDrawsStillGivesACrashReportAPicture)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Start({"-w", QStringLiteral(GLIMRA_SOURCE_DIR "/scenes/Glimra/StarGalaxy.zqc")});
    ASSERT_TRUE(WaitFor([this] {
        return ReadLog().contains("Crash reports hold a picture of the window");
    })) << ReadLog().toStdString();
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

    ::kill(pid_t(m_Process.processId()), SIGSEGV);
    ASSERT_TRUE(m_Process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    EXPECT_FALSE(errors.contains("ERROR: AddressSanitizer")) << errors.toStdString();
    const QDir reports(m_Root + "/data/Glimra/crashreports");
    const QStringList folders = reports.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1) << errors.toStdString();
    CImage picture;
    ASSERT_TRUE(picture.Load(reports.filePath(folders[0]) + "/screenshot.bmp"));
    // A size the window had: never the sum of two, nor a size read past a buffer.
    EXPECT_GT(picture.GetWidth(), 0);
    EXPECT_GT(picture.GetHeight(), 0);
    EXPECT_LE(picture.GetWidth(), 1280);
    EXPECT_LE(picture.GetHeight(), 1024);
}

} // namespace
