// The built player on the X display: a windowed run that ends cleanly on a close, and
// a record-mode run whose movie a real player reads.
#include "app/image.h"
#include "platform/window/window.h"
#include "tests/app/appenvironment.h"
#include "tests/platform/avi/mediaprobe.h"
#include "tests/support/fulldisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <functional>

namespace {

class PlayerOnDisplayTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        if (!platform::HasDisplay())
            GTEST_SKIP() << "no X display";
        AppEnvironment::SetUp();
    }
    void Start(const QStringList& arguments)
    {
        StartProgram(m_Process, QStringLiteral(GLIMRA_PLAYER_PATH), arguments);
    }
    QString ReadLog()
    {
        QFile log(m_Root + "/data/Glimra/log.txt");
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // Closes the player (SIGTERM closes its windows) and returns its exit code.
    int Close(int signal = SIGTERM)
    {
        ::kill(pid_t(m_Process.processId()), signal);
        if (!m_Process.waitForFinished(60000)) {
            m_Process.kill();
            m_Process.waitForFinished();
            ADD_FAILURE() << "the player did not end on a close";
            return -1;
        }
        EXPECT_EQ(m_Process.exitStatus(), QProcess::NormalExit);
        return m_Process.exitCode();
    }

    // Start-up under the sanitizers on a loaded machine takes a while: wait for what
    // the player does instead of a fixed time. False when the player ended first.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (done())
                return true;
            if (m_Process.state() != QProcess::Running)
                return false;
            QThread::msleep(100);
        }
        return done();
    }

    QProcess m_Process;
};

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
        EXPECT_EQ(Close(signal), 0) << m_Process.readAllStandardError().toStdString();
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
    EXPECT_EQ(m_Process.exitCode(), 0)
        << m_Process.readAllStandardError().toStdString() << ReadLog().toStdString();
    platform::UnregisterWindowClass("PreviewHost");

    const QString log = ReadLog();
    EXPECT_TRUE(log.contains("Screensave mode: 1"));
    EXPECT_TRUE(log.contains("** Entering main message loop ** "));
    EXPECT_TRUE(log.contains("Received WM_DESTROY. Do postquit 1"));
}

TEST_F(PlayerOnDisplayTest, RecordModeWritesAPlayableMovie)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    // With a song the movie starts with the first frame; the close ends it early. The
    // movie's name is relative to the folder the player was started in (the test's
    // folder), not to the program's folder where it runs.
    Start({"-r", "clip.avi", m_Root + "/none.zqs", m_Root + "/none.ogg"});
    const QString file = m_Root + "/clip_1.avi";
    EXPECT_TRUE(WaitFor([&file] { return QFileInfo(file).size() > 100000; }))
        << "no frames recorded";
    EXPECT_EQ(Close(), 0) << m_Process.readAllStandardError().toStdString();

    ASSERT_TRUE(QFile::exists(file)) << ReadLog().toStdString();
    const QMap<QString, QString> info = mediaprobe::Probe(file);
    EXPECT_EQ(info.value("codec_name"), "mjpeg") << info.value("error").toStdString();
    EXPECT_EQ(info.value("r_frame_rate"), "30/1");
    EXPECT_GT(info.value("nb_read_frames").toInt(), 0);
    EXPECT_EQ(info.value("nb_read_frames"), info.value("nb_frames"));
    EXPECT_TRUE(info.value("error").isEmpty()) << info.value("error").toStdString();
}

TEST_F(PlayerOnDisplayTest, ACrashReportHoldsAPictureOfTheWindow)
{
    Start({"-w"});
    // The first drawn frame is copied for the report.
    ASSERT_TRUE(WaitFor([this] {
        return ReadLog().contains("Crash reports hold a picture of the window");
    })) << ReadLog().toStdString();
    ::kill(pid_t(m_Process.processId()), SIGSEGV);
    ASSERT_TRUE(m_Process.waitForFinished(60000));
    const QDir reports(m_Root + "/data/Glimra/crashreports");
    const QStringList folders = reports.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1) << m_Process.readAllStandardError().toStdString();
    CImage picture;
    ASSERT_TRUE(picture.Load(reports.filePath(folders[0]) + "/screenshot.bmp"));
    EXPECT_GT(picture.GetWidth(), 0);
    EXPECT_GT(picture.GetHeight(), 0);
}

// Scene files that crashed or froze the player: cycles through Render and Object ports,
// mesh chains far from the origin, a pipe named like a scene, old-form documents nested
// deep or with one overcrowded element. Each is recorded like any scene until the close.
TEST_F(PlayerOnDisplayTest, RecordModeSurvivesHostileScenes)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    const QString data = QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/hostile/");
    const QString nested = m_Root + "/nested.zqs";
    const QString crowded = m_Root + "/crowded.zqs";
    const QString pipe = m_Root + "/pipe.zqs";
    {
        // The old form has no declaration; 20000 elements inside one another.
        QByteArray text = "<Glimra><Scenes><Scene><Nodes>";
        text += QByteArray("<a>").repeated(20000) + QByteArray("</a>").repeated(20000);
        text += "</Nodes></Scene></Scenes></Glimra>";
        QFile file(nested);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }
    {
        QByteArray text = "<Glimra><Scenes><Scene><Nodes><Node Type=\"Screen\" Name=\"S\"";
        for (int i = 0; i < 30000; ++i)
            text += " a" + QByteArray::number(i) + "=\"1\"";
        text += "/></Nodes></Scene></Scenes></Glimra>";
        QFile file(crowded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);

    struct Case {
        const char* name;
        QString scene;
    };
    const Case cases[] = {
        {"object_cycle", data + "object_cycle.zqs"},
        {"screen_cycle", data + "screen_cycle.zqs"},
        {"layered_cycle", data + "plain.zqs;" + data + "screen_cycle.zqs;"},
        {"bevel_far", data + "bevel_far.zqs"},
        {"weld_far", data + "weld_far.zqs"},
        {"pipe", pipe},
        {"nested", nested},
        {"crowded", crowded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_Root + "/data/Glimra/log.txt");
        // With a song (none here) the movie starts with the first frame instead of after
        // the 15 s lead-in; the scene is loaded, stepped and drawn the same way.
        Start({"-r", QString::fromLatin1(c.name) + ".avi", c.scene, m_Root + "/none.ogg"});
        const QString file = m_Root + "/" + c.name + "_1.avi";
        const bool recorded = WaitFor([&file] { return QFileInfo(file).size() > 100000; });
        EXPECT_TRUE(recorded) << "no frames recorded\n" << ReadLog().toStdString();
        EXPECT_EQ(Close(), 0) << m_Process.readAllStandardError().toStdString();
        if (!recorded)
            continue;
        const QMap<QString, QString> info = mediaprobe::Probe(file);
        EXPECT_EQ(info.value("codec_name"), "mjpeg") << info.value("error").toStdString();
        EXPECT_GT(info.value("nb_read_frames").toInt(), 0);
        EXPECT_EQ(info.value("nb_read_frames"), info.value("nb_frames"));
        EXPECT_TRUE(info.value("error").isEmpty()) << info.value("error").toStdString();
    }
}

TEST_F(PlayerOnDisplayTest, RecordModeSaysOnTheTerminalWhyItStopped)
{
    Start({"-r", m_Root + "/no such folder/clip.avi", m_Root + "/none.zqs", m_Root + "/none.ogg"});
    ASSERT_TRUE(m_Process.waitForFinished(60000)) << "the player did not stop";
    EXPECT_NE(m_Process.exitCode(), 0);
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    // The file tried is named: the movie's first file.
    EXPECT_TRUE(errors.contains("Unable to create the movie file \"" + m_Root +
                                "/no such folder/clip_1.avi\". Stopping record mode"))
        << errors.toStdString();
}

// A record run closed before its first movie frame (during the 15 s lead-in of a run
// without a song) made no movie: it ends non-zero and says so, naming the file.
TEST_F(PlayerOnDisplayTest, RecordModeClosedBeforeItsFirstFrameEndsNonZero)
{
    const QString movie = m_Root + "/clip.avi";
    Start({"-r", movie, m_Root + "/none.zqs"});
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("** Entering main message loop ** "); }))
        << ReadLog().toStdString();
    EXPECT_EQ(Close(), 1);
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    const QString line = "No frame was recorded in the movie file \"" + m_Root + "/clip_1.avi\"";
    EXPECT_TRUE(errors.contains(line + "\n")) << errors.toStdString();
    EXPECT_TRUE(ReadLog().contains("!ERROR! : " + line + "\n")) << ReadLog().toStdString();
}

// A movie that cannot be finished is a failure: with the disk full before the first
// frame (the lead-in of a run without a song), a termination request leaves no movie
// that plays, and the player says so on the terminal and in the log and ends non-zero.
TEST_F(PlayerOnDisplayTest, RecordModeOnAFullDiskEndsNonZeroWithALine)
{
    testsupport::CFullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "a disk of its own needs root";
    ASSERT_TRUE(disk.Fill());
    const QString movie = disk.Path("clip.avi");
    Start({"-r", movie, m_Root + "/none.zqs"});
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("** Entering main message loop ** "); }))
        << ReadLog().toStdString();
    EXPECT_EQ(Close(), 1);
    const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
    const QString line =
        "The movie file \"" + disk.Path("clip_1.avi") + "\" could not be written whole";
    EXPECT_TRUE(errors.contains(line + "\n")) << errors.toStdString();
    EXPECT_TRUE(ReadLog().contains("!ERROR! : " + line + "\n")) << ReadLog().toStdString();
}

} // namespace
