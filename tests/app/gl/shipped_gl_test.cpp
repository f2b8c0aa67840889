// The scenes Glimra ships, each run by the built player on the X display while a song
// of beats plays into a PulseAudio daemon of the test's own: no error line in the log,
// and a screenshot taken with the player's own screenshot key that is not one flat
// colour. Beside it: every registered node type appears in some shipped scene.
#include "app/cfg.h"
#include "app/image.h"
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "platform/window/window.h"
#include "scene/scene.h"
#include "tests/app/appenvironment.h"
#include "tests/sound/wavfile.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <set>

namespace {

// The shipped data beside the player in the build tree.
QString PlayerFolder()
{
    return QFileInfo(QStringLiteral(GLIMRA_PLAYER_PATH)).absolutePath();
}

QStringList ShippedScenes()
{
    QStringList files;
    QDirIterator it(PlayerFolder() + "/scenes", {"*.zqc"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The top-level windows on the display.
std::set<unsigned long> TopWindows(Display* display)
{
    std::set<unsigned long> windows;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            windows.insert(children[i]);
    }
    if (children)
        XFree(children);
    return windows;
}

// The screenshot key pressed on a window.
void PressKey(Display* display, unsigned long window, KeySym key)
{
    XEvent ev = {};
    ev.xkey.type = KeyPress;
    ev.xkey.display = display;
    ev.xkey.window = window;
    ev.xkey.root = DefaultRootWindow(display);
    ev.xkey.keycode = XKeysymToKeycode(display, key);
    ev.xkey.same_screen = True;
    XSendEvent(display, window, False, KeyPressMask, &ev);
    XFlush(display);
}

// Distinct colours of a picture, up to `enough`.
int DistinctColours(const CImage& picture, int enough)
{
    std::set<unsigned> colours;
    const int bytes = picture.GetBpp() / 8;
    for (int y = 0; y < picture.GetHeight(); y += 3) {
        const unsigned char* row = picture.GetBits() + y * picture.GetPitch();
        for (int x = 0; x < picture.GetWidth(); x += 3) {
            const unsigned char* p = row + x * bytes;
            colours.insert(unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16);
            if (int(colours.size()) >= enough)
                return enough;
        }
    }
    return int(colours.size());
}

// One run of the player on one scene, in a world of its own.
struct SPlayerRun {
    QString scene;
    QString root;
    QProcess process;
    std::set<unsigned long> windows; // its top-level windows, once found

    QString ReadLog() const
    {
        QFile log(root + "/data/Glimra/log.txt");
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    QStringList Screenshots() const
    {
        QStringList found;
        QDirIterator it(root + "/home", {"*.png", "*.jpg", "*.bmp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
};

class ShippedScenesTest : public AppEnvironment {
protected:
    void TearDown() override
    {
        for (QProcess* p : {&m_Pulse, &m_Tone}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        AppEnvironment::TearDown();
    }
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
                       "--use-pid-file=no", "--load=module-null-sink sink_name=shipped_test",
                       "--load=module-native-protocol-unix socket=" + socket,
                       "--load=module-always-sink"});
        if (!m_Pulse.waitForStarted(5000))
            return false;
        m_PulseServer = "unix:" + socket;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            QProcess pactl;
            QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
            penv.insert("PULSE_SERVER", m_PulseServer);
            pactl.setProcessEnvironment(penv);
            pactl.start("pactl", {"set-default-sink", "shipped_test"});
            if (pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit &&
                pactl.exitCode() == 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    // A song of beats: a 110 Hz tone that swells four times a second.
    void PlaySong(int seconds)
    {
        const int rate = 44100;
        const QString path = m_Root + "/song.wav";
        ASSERT_TRUE(
            soundtest::WriteWav(path.toStdString(), rate, 2, rate * seconds, [](int i, int) {
                const double t = double(i) / 44100.0;
                const double level = std::fmod(t * 4.0, 1.0) < 0.15 ? 0.8 : 0.1;
                return float(level * std::sin(2.0 * M_PI * 110.0 * t));
            }));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", m_PulseServer);
        m_Tone.setProcessEnvironment(env);
        m_Tone.start("paplay", {path});
        ASSERT_TRUE(m_Tone.waitForStarted(5000));
    }
    void Start(SPlayerRun& run, int index)
    {
        run.root = m_Root + "/run" + QString::number(index);
        for (const char* folder : {"/home", "/data/Glimra", "/config"})
            QDir().mkpath(run.root + folder);
        CCfg cfg;
        cfg.CaptureSound = true;
        cfg.SendAnonymousUsageInfo = false;
        ASSERT_TRUE(cfg.Save(run.root + "/data/Glimra/config.xml"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", m_PulseServer);
        env.insert("HOME", run.root + "/home");
        env.insert("XDG_DATA_HOME", run.root + "/data");
        env.insert("XDG_CONFIG_HOME", run.root + "/config");
        env.insert("GLIMRA_REGISTRY_DIR", run.root + "/registry");
        run.process.setProcessEnvironment(env);
        run.process.setWorkingDirectory(run.root);
        run.process.start(QStringLiteral(GLIMRA_PLAYER_PATH), {"-w", run.scene});
        ASSERT_TRUE(run.process.waitForStarted());
    }
    static bool WaitFor(SPlayerRun& run, const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (done())
                return true;
            if (run.process.state() != QProcess::Running)
                return false;
            QThread::msleep(100);
        }
        return done();
    }
    static void Close(SPlayerRun& run)
    {
        ::kill(pid_t(run.process.processId()), SIGTERM);
        if (!run.process.waitForFinished(60000)) {
            run.process.kill();
            run.process.waitForFinished();
            ADD_FAILURE() << "the player did not end on a close";
        }
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process.exitCode(), 0) << run.process.readAllStandardError().toStdString();
    }

    QProcess m_Pulse;
    QProcess m_Tone;
    QString m_PulseServer;
};

TEST_F(ShippedScenesTest, EveryRegisteredNodeTypeIsUsedByAShippedScene)
{
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    std::set<QString> used;
    const QStringList scenes = ShippedScenes();
    ASSERT_GT(scenes.size(), 10);
    for (const QString& file : scenes) {
        CScene scene;
        ASSERT_TRUE(scene.Load(file)) << file.toStdString();
        EXPECT_FALSE(scene.m_PartialRead) << file.toStdString();
        for (CNode* node : scene.GetNodes())
            used.insert(node->GetTypeName());
    }
    QStringList unused;
    for (CNodeInfo* info : factory->GetNodeInfos()) {
        if (!used.count(info->m_Type))
            unused << info->m_Type;
    }
    factory->Release();
    EXPECT_TRUE(unused.isEmpty()) << "no shipped scene uses " << unused.join(", ").toStdString();
}

TEST_F(ShippedScenesTest, EveryShippedSceneRunsWithoutErrorsAndShowsAPicture)
{
    if (!platform::HasDisplay())
        GTEST_SKIP() << "no X display";
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty())
        GTEST_SKIP() << "no pulseaudio";
    ASSERT_TRUE(StartPulse());
    const QStringList scenes = ShippedScenes();
    ASSERT_GT(scenes.size(), 10);
    PlaySong(600);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    // A few players at a time: each waits for its first frames, runs a few seconds,
    // takes its screenshot and ends.
    const int batch = 3;
    for (int first = 0; first < scenes.size(); first += batch) {
        std::vector<std::unique_ptr<SPlayerRun>> runs;
        for (int i = first; i < std::min(first + batch, int(scenes.size())); ++i) {
            runs.push_back(std::make_unique<SPlayerRun>());
            runs.back()->scene = scenes[i];
        }
        const std::set<unsigned long> before = TopWindows(display);
        for (size_t i = 0; i < runs.size(); ++i)
            Start(*runs[i], first + int(i));
        for (auto& run : runs) {
            SCOPED_TRACE(run->scene.toStdString());
            EXPECT_TRUE(WaitFor(
                *run, [&run] { return run->ReadLog().contains("Create FBO: 'GlimraDraw'"); },
                90000))
                << run->ReadLog().toStdString();
        }
        QThread::msleep(3000); // a few seconds of the scene with the music
        // The screenshot key on every new window: each player answers on its own. A
        // loaded machine may be slow to answer, so the key is pressed again for players
        // that have not written their picture yet.
        auto allShot = [&runs] {
            for (auto& run : runs)
                if (run->Screenshots().isEmpty())
                    return false;
            return true;
        };
        for (int round = 0; round < 3 && !allShot(); ++round) {
            const std::set<unsigned long> after = TopWindows(display);
            for (unsigned long window : after) {
                if (!before.count(window))
                    PressKey(display, window, XK_F8);
            }
            QElapsedTimer waited;
            waited.start();
            while (!allShot() && waited.elapsed() < 15000)
                QThread::msleep(200);
        }
        for (auto& run : runs) {
            SCOPED_TRACE(run->scene.toStdString());
            EXPECT_TRUE(WaitFor(
                *run, [&run] { return !run->Screenshots().isEmpty(); }, 15000))
                << "no screenshot";
            Close(*run);
            const QString log = run->ReadLog();
            EXPECT_TRUE(log.contains("New scene: '" + run->scene + "'")) << log.toStdString();
            EXPECT_FALSE(log.contains("!ERROR!")) << log.toStdString();
            const QStringList shots = run->Screenshots();
            if (shots.isEmpty())
                continue;
            CImage picture;
            ASSERT_TRUE(picture.Load(shots[0]));
            EXPECT_GE(DistinctColours(picture, 2), 2)
                << "one flat colour: " << shots[0].toStdString();
        }
    }
    XCloseDisplay(display);
}

} // namespace
