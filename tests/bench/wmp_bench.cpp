// The media-player plug-in's render call: the whole call with a one-scene engine in a
// small host window, and the host's own part alone (a hidden host window: messages
// handed out, the window asked whether it is shown, no frame). Needs the X display.
#include "plugins/wmp/wmpvisapp.h"

#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

#include <X11/Xlib.h>

namespace {

// A private registry, user folder and application folder with one scene.
bool PrepareFolders(QTemporaryDir& dir)
{
    if (!dir.isValid())
        return false;
    qputenv("GLIMRA_REGISTRY_DIR", (dir.path() + "/registry").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    const QString app = dir.path() + "/app";
    if (!QDir().mkpath(app + "/playlists"))
        return false;
    for (const char* folder : {"nodedata", "scenes"})
        QFile::link(QStringLiteral(GLIMRA_SOURCE_DIR "/") + folder, app + "/" + folder);
    QFile playlist(app + "/playlists/default.zqp");
    if (!playlist.open(QIODevice::WriteOnly))
        return false;
    playlist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Glimra>\n"
                   "<Playlist ActiveSceneFile=\"\"/><Transitions/><Scenes>"
                   "<Scene File=\"[apppath]scenes/Glimra/BassGlow.zqc\"/></Scenes>"
                   "<BackgroundScenes/><ForegroundScenes/><PostprocessingScenes/></Glimra>\n");
    playlist.close();
    return platform::CRegistry::WriteString(
        platform::ERegistryHive::LocalMachine,
        "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe", "Path", app);
}

void RunRender(benchmark::State& state, bool hidden)
{
    QTemporaryDir dir;
    Display* display = XOpenDisplay(nullptr);
    if (!display || !PrepareFolders(dir)) {
        state.SkipWithError("no X display or no temporary folder");
        return;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);

    CWMPVisAppSingelton* host = CWMPVisAppSingelton::GetInstance();
    if (host->Create(HWND(window)) != S_OK) {
        state.SkipWithError("the engine did not start");
    } else {
        TimedLevel levels{};
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 1024; ++i)
                levels.waveform[channel][i] =
                    static_cast<unsigned char>(128 + std::lround(100.0 * std::sin(i * 0.05)));
        host->Render(&levels); // the first call sizes the render window
        if (hidden) {
            XUnmapWindow(display, window);
            XSync(display, False);
        }
        for (auto _ : state)
            benchmark::DoNotOptimize(host->Render(&levels));
    }
    host->Release();
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

void BM_WmpRenderFrame(benchmark::State& state)
{
    RunRender(state, false);
}

void BM_WmpRenderHostOnly(benchmark::State& state)
{
    RunRender(state, true);
}

} // namespace

BENCHMARK(BM_WmpRenderFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WmpRenderHostOnly)->Unit(benchmark::kMicrosecond);
