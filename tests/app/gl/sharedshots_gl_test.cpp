// Two built players whose screenshot folder is the same, showing scenes of the same
// name, with the screenshot key pressed in both at once: both choose the same picture
// names, and every picture must still be kept, each under a name of its own.
#include "app/image.h"
#include "tests/app/gl/playerondisplay.h"
#include "tests/app/gl/playerwindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <X11/Xlib.h>

#include <vector>

namespace {

TEST_F(PlayerOnDisplayTest, TwoPlayersSharingAScreenshotFolderKeepEveryPicture)
{
    // Each player in a world of its own, with the pictures folder of both set to one.
    const QString shared = MakeDir("pictures");
    const QString roots[] = {MakeDir("one"), MakeDir("two")};
    for (const QString& root : roots) {
        ASSERT_TRUE(QDir().mkpath(root + "/config"));
        QFile dirs(root + "/config/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(shared) + "\"\n");
    }
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    QProcess players[2];
    for (int i = 0; i < 2; ++i)
        StartIn(roots[i], players[i],
                {"-w", QStringLiteral(GLIMRA_SOURCE_DIR "/scenes/Glimra/Meadow.zqc")});
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WaitFor(players[i], [&] {
            return ReadLogIn(roots[i]).contains("Crash reports hold a picture of the window");
        })) << ReadLogIn(roots[i]).toStdString();
    }
    const std::vector<Window> windows = PlayerWindows(display);
    ASSERT_EQ(windows.size(), 2u);

    // The key in both at once, then the next press once both pictures are there: no
    // request waits behind another, so each press is a picture that must be kept. A
    // picture lost to the other player's leaves the count short for good.
    constexpr int kPresses = 20;
    const auto pictures = [&] { return PicturesBelow(shared); };
    int pressed = 0;
    for (; pressed < kPresses; ++pressed) {
        for (const Window window : windows)
            PressScreenshotKey(display, window);
        XSync(display, False);
        QElapsedTimer waited;
        waited.start();
        while (pictures().size() < 2 * (pressed + 1) && waited.elapsed() < 60000 &&
               players[0].state() == QProcess::Running &&
               players[1].state() == QProcess::Running)
            QThread::msleep(50);
        if (pictures().size() < 2 * (pressed + 1))
            break;
    }
    XCloseDisplay(display);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(EndedCleanly(Close(players[i]), players[i]));

    const QSet<QString> taken = pictures();
    EXPECT_EQ(pressed, kPresses) << "round " << pressed << " left " << taken.size()
                                 << " pictures for " << 2 * (pressed + 1) << " presses";
    EXPECT_EQ(taken.size(), 2 * kPresses);
    for (const QString& root : roots) {
        const QString log = ReadLogIn(root);
        EXPECT_FALSE(log.contains("Unable to write the screenshot")) << log.toStdString();
        EXPECT_FALSE(log.contains("were not taken")) << log.toStdString();
        EXPECT_FALSE(log.contains("are dropped")) << log.toStdString();
    }
    // Nothing but the pictures (no temporary file left), each whole.
    const QString folder = shared + "/Glimra Screenshots";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              taken.size());
    for (const QString& file : taken) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(file.startsWith(folder + "/"));
        CImage picture;
        ASSERT_TRUE(picture.Load(file));
        EXPECT_EQ(picture.GetBpp(), 24);
    }
}

} // namespace
