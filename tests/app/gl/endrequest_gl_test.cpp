// The player ends when asked, whatever its scene is doing: a termination request, an
// interrupt or the window manager's close ends it, and in record mode the movie plays
// up to its last whole frame. The scenes are the hostile ones of the test data: some
// keep a step or a draw busy for minutes or for good. A player that ends by itself ends
// with status 0; one that the end watchdog has to end, or a recording that made no
// frame, ends with status 1 and a line naming the movie. Which of the two ends a run
// depends on how busy the machine is (a step that ends before the grace time on a quiet
// machine may not on a busy one, and the player's own teardown may outlast it): both
// are accepted, each with its own line. When the watchdog ends a run is its unit tests'
// matter; here a player still running long after any grace time never ends.
#include "tests/app/appenvironment.h"
#include "tests/platform/avi/mediaprobe.h"
#include "tests/sound/wavfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <cstring>
#include <functional>

// After GoogleTest: Xlib's macros would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/app/gl/playerwindows.h"

namespace {

// A player still running this long after the end request did not end: far above the
// watchdog's grace time and its finish of the movie, on a busy machine too.
constexpr int kEndMs = 120000;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The hostile scenes: every scene file of the shared hostile folder, and this test's
// own scenes that keep a draw or a step busy (5^12 render records through chained
// transforms; a pixel program that loops ten billion times over the whole screen; a
// 256^3 noise volume of 17 octaves on every channel; ten million instances over the
// whole window in one draw call, which holds the main thread inside that one draw).
QStringList HostileScenes()
{
    QStringList scenes;
    for (const char* folder :
         {GLIMRA_TEST_DATA_DIR "/hostile", GLIMRA_TEST_DATA_DIR "/app/blocking"}) {
        const QDir dir(QString::fromUtf8(folder));
        for (const QFileInfo& file : dir.entryInfoList({"*.zqs", "*.zqc"}, QDir::Files, QDir::Name))
            scenes << file.absoluteFilePath();
    }
    return scenes;
}

const QString kBlocking = QStringLiteral(GLIMRA_TEST_DATA_DIR "/app/blocking/");

// The test's own connection to the display, open from the first test to the program's
// end. An X server left without clients resets itself, and a client that connects before
// the server has seen the last one go is cut off by that reset: with each player the only
// client, a player started while a loaded machine kept the server from running found no
// display (and every reset cost each start seconds of the server's time). Opened before
// the first player, it keeps the server from ever being left without a client.
Display* KeptDisplay()
{
    static Display* const display = XOpenDisplay(nullptr);
    return display;
}

class EndRequestTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        // A player under AddressSanitizer takes many times as long for every frame and
        // for its teardown; the optimised build runs the same test.
        if (kSanitized)
            GTEST_SKIP() << "the player under the sanitizers is too slow to time its end";
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            GTEST_SKIP() << "no X display";
        ASSERT_NE(KeptDisplay(), nullptr) << "the display cannot be reached";
        AppEnvironment::SetUp();
    }
    void TearDown() override
    {
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished();
        }
        AppEnvironment::TearDown();
    }

    void Start(const QStringList& arguments)
    {
        QFile::remove(LogPath());
        StartProgram(m_Process, QStringLiteral(GLIMRA_PLAYER_PATH), arguments);
    }
    QString LogPath() const { return m_Root + "/data/Glimra/log.txt"; }
    QString ReadLog() const
    {
        QFile log(LogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // Waits until done() or until the time is up (no failure: the caller decides).
    bool WaitFor(const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs && m_Process.state() == QProcess::Running) {
            if (done())
                return true;
            QThread::msleep(100);
        }
        return done();
    }

    // Lets the player get into its scene: until its movie has a frame, or, for a scene
    // that makes none, a few seconds after its window was made. A player that cannot
    // even make its window in a minute is asked to end all the same.
    void LetItRun(const QString& movie)
    {
        WaitFor([this] { return ReadLog().contains("Window(s) created."); }, 60000);
        WaitFor([&movie] { return !movie.isEmpty() && QFileInfo(movie).size() > 4096; }, 8000);
        ASSERT_EQ(m_Process.state(), QProcess::Running)
            << "the player ended by itself\n"
            << m_Process.readAllStandardError().toStdString() << ReadLog().toStdString();
    }

    // After an end request: the player ends. By itself it ends with status 0, unless its
    // recording (movie, not empty) made no frame; ended by the watchdog, at whatever
    // stage of the run, it ends with status 1 and the forced-end line, which names the
    // movie when one was asked for. Returns whether the watchdog ended it.
    bool ExpectEnds(const char* how, const QString& movie = QString())
    {
        const bool ended = m_Process.waitForFinished(kEndMs);
        EXPECT_TRUE(ended) << "still running " << kEndMs / 1000 << " s after " << how << "\n"
                           << ReadLog().toStdString();
        if (!ended)
            return false;
        EXPECT_EQ(m_Process.exitStatus(), QProcess::NormalExit) << how;
        m_Errors = QString::fromUtf8(m_Process.readAllStandardError());
        const QString log = ReadLog();
        const bool forced = m_Errors.contains("The program was ended by force");
        const bool noFrame = !movie.isEmpty() && log.contains(NotMadeLine(movie));
        EXPECT_EQ(m_Process.exitCode(), forced || noFrame ? 1 : 0)
            << how << "\n"
            << m_Errors.toStdString() << log.toStdString();
        if (forced) {
            const QString line = movie.isEmpty()
                                     ? QStringLiteral("The program was ended by force\n")
                                     : ForcedLineNaming(movie);
            EXPECT_FALSE(line.isEmpty())
                << "the forced end does not name " << movie.toStdString() << "\n"
                << m_Errors.toStdString();
            EXPECT_TRUE(log.contains("!ERROR! : " + line)) << log.toStdString();
            // A run held before the movie's file is created names it as not made.
            if (!movie.isEmpty() && !QFileInfo::exists(movie)) {
                EXPECT_TRUE(line.endsWith("\" was not made\n")) << line.toStdString();
            }
        }
        return forced;
    }

    // The forced-end line on standard error when it names movie, up to its end; empty
    // when there is none. The movie was not made yet, was recorded or had been closed
    // and reported by the player, or, when the watchdog could not wait out the frame
    // being written, could not be written whole.
    QString ForcedLineNaming(const QString& movie) const
    {
        for (const QString& said :
             {"The movie \"" + movie + "\"",
              "The movie being recorded could not be written whole: \"" + movie + "\""}) {
            const QString start = "The program was ended by force. " + said;
            const int at = m_Errors.indexOf(start);
            if (at >= 0)
                return m_Errors.mid(at, m_Errors.indexOf('\n', at) + 1 - at);
        }
        return QString();
    }

    // The line of a player that ended by itself before its movie's first frame.
    static QString NotMadeLine(const QString& movie)
    {
        return "The movie \"" + movie + "\" was not made: no frame was recorded";
    }

    // The movie of a run ended on request plays: the frames its headers count are the
    // frames a player reads. A movie the forced end names as not made, or as not
    // written whole, has nothing to read back; one the player itself says was not made
    // has no file (the file comes with the first frame); any other was made.
    void ExpectMovieReadsBack(const QString& movie)
    {
        const QString forcedLine = ForcedLineNaming(movie);
        if (forcedLine.endsWith("\" was not made\n") ||
            forcedLine.contains("could not be written whole"))
            return;
        if (ReadLog().contains(NotMadeLine(movie))) {
            EXPECT_FALSE(QFileInfo::exists(movie)) << "said not made, yet made";
            return;
        }
        ASSERT_TRUE(QFileInfo::exists(movie)) << m_Errors.toStdString() << ReadLog().toStdString();
        const QMap<QString, QString> info = mediaprobe::Probe(movie);
        EXPECT_TRUE(info.value("error").isEmpty()) << info.value("error").toStdString();
        if (QFileInfo(movie).size() <= 4096 && !info.contains("codec_name"))
            return; // ended before its first frame: headers and an empty index
        EXPECT_EQ(info.value("codec_name"), "mjpeg");
        EXPECT_EQ(info.value("nb_read_frames"), info.value("nb_frames"));
    }

    // Runs the scene in record mode, asks the player to end with signal, and checks
    // the end and the movie.
    void RecordAndEnd(const QString& scene, int signal)
    {
        const QString name = QFileInfo(scene).completeBaseName();
        // With a song the movie starts with the first frame.
        Start({"-r", name + ".avi", scene, Song()});
        const QString movie = m_Root + "/" + name + "_1.avi";
        LetItRun(movie);
        ::kill(pid_t(m_Process.processId()), signal);
        ExpectEnds(strsignal(signal), movie);
        ExpectMovieReadsBack(movie);
    }

    // A song that plays (a record run refuses one that does not).
    QString Song()
    {
        const QString path = m_Root + "/song.wav";
        EXPECT_TRUE(soundtest::WriteShortSong(path.toStdString()));
        return path;
    }

    QProcess m_Process;
    QString m_Errors; // the player's standard error, once it ended
};

TEST_F(EndRequestTest, RecordingAHostileSceneEndsOnATerminationRequest)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    const QStringList scenes = HostileScenes();
    ASSERT_TRUE(scenes.contains(kBlocking + "shader_loop.zqs"));
    for (const QString& scene : scenes) {
        SCOPED_TRACE(scene.toStdString());
        RecordAndEnd(scene, SIGTERM);
    }
}

// A draw that does not return before the grace time (one pixel program of 140000 `sin`
// steps over the whole window) leaves only the watchdog to end the player: the run is a
// failure, and its line says so and names the movie, which was not made (no frame). The
// request is sent once the main loop runs, which draws at once; should it still come
// before the draw began (a busy machine), the player ends by itself, as a failure too,
// with its own line naming the movie that was not made.
TEST_F(EndRequestTest, ARecordingWhoseDrawDoesNotReturnEndsAsAFailureNamingItsMovie)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    const QString movie = m_Root + "/sin_loop_1.avi";
    Start({"-r", "sin_loop.avi", kBlocking + "sin_loop.zqs", Song()});
    LetItRun(movie);
    WaitFor([this] { return ReadLog().contains("** Entering main message loop ** "); }, 60000);
    ::kill(pid_t(m_Process.processId()), SIGTERM);
    const bool forced = ExpectEnds("a termination request", movie);
    EXPECT_EQ(m_Process.exitCode(), 1);
    const QString line = forced ? "!ERROR! : The program was ended by force. The movie \"" + movie +
                                      "\" was not made"
                                : "!ERROR! : " + NotMadeLine(movie);
    EXPECT_TRUE(ReadLog().contains(line)) << ReadLog().toStdString();
    ExpectMovieReadsBack(movie);
}

TEST_F(EndRequestTest, RecordingEndsOnAnInterrupt)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    for (const char* scene : {"shader_loop.zqs", "noise_volume.zqs"}) {
        SCOPED_TRACE(scene);
        RecordAndEnd(kBlocking + scene, SIGINT);
    }
}

// What a window manager sends when the user closes a window.
void SendDeleteWindow(Display* display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The close reaches the player even while its main thread, which reads the window's
// messages, is held inside one draw (instanced_fill) and never comes back to read it.
TEST_F(EndRequestTest, AWindowedPlayerEndsOnTheWindowManagersClose)
{
    Display* display = KeptDisplay();
    for (const char* scene : {"shader_loop.zqs", "noise_volume.zqs", "instanced_fill.zqs"}) {
        SCOPED_TRACE(scene);
        Start({"-w", kBlocking + scene});
        LetItRun(QString());
        std::vector<Window> windows;
        ASSERT_TRUE(WaitFor(
            [&] {
                windows = PlayerWindows(display);
                return !windows.empty();
            },
            30000))
            << "no player window\n"
            << ReadLog().toStdString();
        SendDeleteWindow(display, windows.front());
        ExpectEnds("the window manager's close");
    }
}

} // namespace
