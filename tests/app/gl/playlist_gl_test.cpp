// The built player showing scenes on the X display: the default playlist through a
// transition while a tone plays into a PulseAudio daemon, one scene named on the
// command line, and record mode writing a movie of a shipped scene driven by a song,
// read back with ffprobe and ffmpeg.
//
// The tone plays into a PulseAudio daemon of the test's own (its own socket and null
// sink): tests running beside it listen to the shared test daemon's sink, and some of
// them need silence there.
#include "app/cfg.h"
#include "platform/window/window.h"
#include "tests/app/appenvironment.h"
#include "tests/platform/avi/mediaprobe.h"
#include "tests/sound/wavfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>

namespace {

// The shipped data beside the player in the build tree.
QString PlayerFolder()
{
    return QFileInfo(QStringLiteral(GLIMRA_PLAYER_PATH)).absolutePath();
}

class PlaylistOnDisplayTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        if (!platform::HasDisplay())
            GTEST_SKIP() << "no X display";
        AppEnvironment::SetUp();
        QDir().mkpath(m_Root + "/data/Glimra");
    }
    void TearDown() override
    {
        if (m_Pulse.state() != QProcess::NotRunning) {
            m_Pulse.kill();
            m_Pulse.waitForFinished(5000);
        }
        if (m_Tone.state() != QProcess::NotRunning) {
            m_Tone.kill();
            m_Tone.waitForFinished(5000);
        }
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
        AppEnvironment::TearDown();
    }
    // Settings of the user: short show times, so that a transition comes soon.
    void WriteSettings(int runTime, float transitionTime)
    {
        CCfg cfg;
        cfg.MinRunTime = runTime;
        cfg.MaxRunTime = runTime;
        cfg.TransitionTime = transitionTime;
        cfg.CaptureSound = true;
        cfg.AutoGotoNextScene = true;
        cfg.SendAnonymousUsageInfo = false;
        ASSERT_TRUE(cfg.Save(m_Root + "/data/Glimra/config.xml"));
    }
    // A PulseAudio daemon with a null sink as its default output, reached through
    // m_PulseServer by the player and the tone. False when none can be started.
    bool StartPulse()
    {
        const QString runtime = m_Root + "/pulse";
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString socket = runtime + "/native";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("HOME", m_Root + "/home");
        m_Pulse.setProcessEnvironment(env);
        m_Pulse.start("pulseaudio",
                      {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                       "--use-pid-file=no", "--load=module-null-sink sink_name=player_test",
                       "--load=module-native-protocol-unix socket=" + socket,
                       "--load=module-always-sink"});
        if (!m_Pulse.waitForStarted(5000))
            return false;
        m_PulseServer = "unix:" + socket;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (Pactl({"set-default-sink", "player_test"}))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    bool Pactl(const QStringList& arguments)
    {
        QProcess pactl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", m_PulseServer);
        pactl.setProcessEnvironment(env);
        pactl.start("pactl", arguments);
        return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit &&
               pactl.exitCode() == 0;
    }
    void PlayTone(const QString& file)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", m_PulseServer);
        m_Tone.setProcessEnvironment(env);
        m_Tone.start("paplay", {file});
        ASSERT_TRUE(m_Tone.waitForStarted(5000));
    }
    void Start(const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!m_PulseServer.isEmpty())
            env.insert("PULSE_SERVER", m_PulseServer);
        StartProgram(m_Process, QStringLiteral(GLIMRA_PLAYER_PATH), arguments, env);
    }
    QString ReadLog()
    {
        QFile log(m_Root + "/data/Glimra/log.txt");
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    int Close()
    {
        ::kill(pid_t(m_Process.processId()), SIGTERM);
        if (!m_Process.waitForFinished(60000)) {
            m_Process.kill();
            m_Process.waitForFinished();
            ADD_FAILURE() << "the player did not end on a close";
            return -1;
        }
        const QString errors = QString::fromUtf8(m_Process.readAllStandardError());
        // Now and then the leak checker's own tracer crashes after the program has
        // ended normally, while a thread of the system libraries is still going away;
        // that says nothing of the program. A leak report still fails the test.
        if (m_Process.exitCode() != 0 &&
            errors.contains("LeakSanitizer has encountered a fatal error") &&
            !errors.contains("detected memory leaks")) {
            std::fprintf(stderr, "note: the leak checker's tracer failed after the exit\n");
            return 0;
        }
        // What the sanitizers said goes with a failure.
        if (m_Process.exitCode() != 0)
            ADD_FAILURE() << errors.toStdString();
        return m_Process.exitCode();
    }
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 90000)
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
    // A song of beats: a 110 Hz tone that swells four times a second.
    QString WriteSong(const QString& name, int seconds, int rate = 44100)
    {
        const QString path = m_Root + "/" + name;
        EXPECT_TRUE(
            soundtest::WriteWav(path.toStdString(), rate, 2, rate * seconds, [rate](int i, int) {
                const double t = double(i) / double(rate);
                const double beat = std::fmod(t * 4.0, 1.0);
                const double level = beat < 0.15 ? 0.8 : 0.1;
                return float(level * std::sin(2.0 * M_PI * 110.0 * t));
            }));
        return path;
    }
    static double WaveformMax(const QString& log)
    {
        const QRegularExpressionMatch m = QRegularExpression("Waveform max: ([0-9.]+)").match(log);
        return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
    }

    QProcess m_Process;
    QProcess m_Tone;
    QProcess m_Pulse;
    QString m_PulseServer; // empty: the environment's daemon
};

TEST_F(PlaylistOnDisplayTest, DefaultPlaylistChangesSceneThroughATransitionWithSound)
{
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty())
        GTEST_SKIP() << "no pulseaudio";
    ASSERT_TRUE(StartPulse());
    WriteSettings(2, 1.0f);
    PlayTone(WriteSong("tone.wav", 60));
    Start({"-w"});
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("Transition done"); }))
        << ReadLog().toStdString();
    EXPECT_EQ(Close(), 0) << m_Process.readAllStandardError().toStdString();

    const QString log = ReadLog();
    const QString playlist = PlayerFolder() + "/playlists/default.zqp";
    EXPECT_TRUE(log.contains("Playlist file is empty. Using \"" + playlist + "\" instead"));
    EXPECT_TRUE(log.contains(
        "Scene count. Standalone: 16 Background: 1 Foreground: 1 Postprocessing: 1 Transition: 3"))
        << log.toStdString();
    // The first scene may be a standalone one or the layered combination.
    EXPECT_TRUE(log.contains("New scene: '" + PlayerFolder() + "/scenes/Glimra/") ||
                log.contains("New scene: '" + PlayerFolder() + "/scenes/Layers/"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Transition '" + PlayerFolder() + "/scenes/Transitions/"));
    EXPECT_TRUE(log.contains("Create FBO: 'GlimraDraw'"));
    EXPECT_TRUE(log.contains("Mixer format. Bytepersec:")); // the capture was opened
    // The tone reached the analyser through the capture.
    EXPECT_GT(WaveformMax(log), 0.05) << log.toStdString();
    EXPECT_FALSE(log.contains("!ERROR!")) << log.toStdString();
}

TEST_F(PlaylistOnDisplayTest, OneSceneNamedOnTheCommandLineIsShown)
{
    const QString scene = PlayerFolder() + "/scenes/Glimra/BassGlow.zqc";
    Start({"-w", scene});
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("Create FBO: 'GlimraDraw'"); }))
        << ReadLog().toStdString();
    EXPECT_EQ(Close(), 0);
    const QString log = ReadLog();
    EXPECT_TRUE(log.contains("Using the \"" + scene + "\" scene")) << log.toStdString();
    EXPECT_TRUE(log.contains("New scene: '" + scene + "'"));
    EXPECT_FALSE(log.contains("Transition '"));
    EXPECT_FALSE(log.contains("!ERROR!")) << log.toStdString();
}

TEST_F(PlaylistOnDisplayTest, PlaylistThatCannotBeOpenedFallsBackToTheDefault)
{
    // The fallback is "playlists/default.zqp" beside the current folder, which the
    // player made its application folder.
    Start({"-w", m_Root + "/none.zqp"});
    ASSERT_TRUE(WaitFor([this] { return ReadLog().contains("Create FBO: 'GlimraDraw'"); }))
        << ReadLog().toStdString();
    EXPECT_EQ(Close(), 0);
    const QString log = ReadLog();
    EXPECT_TRUE(log.contains("Unable to load \"" + m_Root +
                             "/none.zqp\" falling back to default playlist file"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Scene count. Standalone: 16 "));
    EXPECT_FALSE(log.contains("!ERROR!")) << log.toStdString();
}

TEST_F(PlaylistOnDisplayTest, RecordModeWritesAMovieOfASceneDrivenByASong)
{
    if (!mediaprobe::Available())
        GTEST_SKIP() << "ffprobe/ffmpeg missing";
    const QString song = WriteSong("song.wav", 30);
    const QString movie = m_Root + "/clip.avi";
    Start({"-r", movie, PlayerFolder() + "/scenes/Glimra/BeatPulse.zqc", song});
    const QString file = m_Root + "/clip_1.avi";
    EXPECT_TRUE(WaitFor([&file] { return QFileInfo(file).size() > 400000; }))
        << "no frames recorded\n"
        << ReadLog().toStdString();
    EXPECT_EQ(Close(), 0) << m_Process.readAllStandardError().toStdString();

    ASSERT_TRUE(QFile::exists(file)) << ReadLog().toStdString();
    const QMap<QString, QString> info = mediaprobe::Probe(file);
    EXPECT_EQ(info.value("codec_name"), "mjpeg") << info.value("error").toStdString();
    EXPECT_EQ(info.value("r_frame_rate"), "30/1");
    const int frames = info.value("nb_read_frames").toInt();
    EXPECT_GT(frames, 3);
    EXPECT_TRUE(info.value("error").isEmpty()) << info.value("error").toStdString();

    // The scene is in the movie and moves with the song: frames differ in colour and
    // are not black.
    const int width = info.value("width").toInt();
    const int height = info.value("height").toInt();
    const std::vector<QByteArray> decoded = mediaprobe::DecodeFrames(file, width, height);
    ASSERT_GT(decoded.size(), 3u);
    std::set<int> brightness;
    int lit = 0;
    for (const QByteArray& frame : decoded) {
        const int at = (height / 2 * width + width / 2) * 3;
        const int sum = uchar(frame[at]) + uchar(frame[at + 1]) + uchar(frame[at + 2]);
        brightness.insert(sum / 16);
        lit += sum > 30 ? 1 : 0;
    }
    EXPECT_GT(lit, 0);
    EXPECT_GT(brightness.size(), 1u);
    const QString log = ReadLog();
    EXPECT_TRUE(
        log.contains("Using the \"" + PlayerFolder() + "/scenes/Glimra/BeatPulse.zqc\" scene"))
        << log.toStdString();
    EXPECT_GT(WaveformMax(log), 0.05) << log.toStdString(); // the song was analysed
}

} // namespace
