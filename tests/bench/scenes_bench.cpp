// Frames a second of every shipped standalone scene (scenes/Glimra beside the program),
// of the layered combination of the default playlist (TextureGarden ; Words ; Glow) and
// of each shipped transition from the playlist's last standalone scene into that
// combination, at 1280x720 (GLIMRA_BENCH_SIZE=1920x1080, say, for another size), drawn by the scene
// manager through its off-screen target and the anti-aliasing copy: one update step and one frame
// of the renderer per iteration, presented as the player presents it (Render3DEnvironment with the
// scene manager as its user application: a frame whose picture nobody wants is drawn straight into
// the window and swapped), glFinish after each, no frame limiter, 30 warm-up frames not measured.
// Every scene runs the same number of frames: GLIMRA_BENCH_FRAMES (default 300). With
// GLIMRA_BENCH_PICTURE=1 every frame's picture is wanted, as in a record: each is drawn
// into the window's frame copy, copied to the window and swapped (scripts/bench-pair.sh
// can set the two side by side through a wrapper that sets it).
// scripts/bench-framerate.sh runs it beside the projectM harness at the same size and
// prints the two side by side. Needs an X display (Xvfb); without one each benchmark
// reports an error.
#include "app/apptypewin.h"
#include "platform/window/window.h"
#include "render/rendercontext.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"
#include "scene/glimra.h"
#include "scene/scene.h"
#include "scene/scenebase.h"
#include "scene/scenelayered.h"
#include "scene/scenetransition.h"
#include "sound/soundanalyzer.h"
#include "tests/bench/benchrenderer.h"
#include "tests/support/nameduserapp.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The renderer's user application while a scene is measured: it forwards the frame to
// the scene manager, as the player's application does.
class CSceneFrameApp : public CNamedUserApp {
public:
    bool Render(CRender* render) override
    {
        if (m_pGlimra)
            m_pGlimra->Draw(render);
        return true;
    }
    bool FrameFinished() override
    {
        if (m_pGlimra)
            m_pGlimra->FrameFinished();
        return true;
    }

    CGlimra* m_pGlimra = nullptr; // the scene manager measured, not owned
};

CRenderOGL* g_Render = nullptr; // the shared benchmark renderer, not owned
CSceneFrameApp* g_UserApp = nullptr;
CAppTypeWin* g_App = nullptr;
QTemporaryDir* g_UserFolder = nullptr;

void DeleteApp()
{
    if (g_App)
        g_App->m_pRender = nullptr;
    delete g_App;
    g_App = nullptr;
    delete g_UserApp;
    g_UserApp = nullptr;
    delete g_UserFolder;
    g_UserFolder = nullptr;
}

// GLIMRA_BENCH_SIZE=<width>x<height> gives the window that client area, as a full-screen
// window has (default: the windowed 1280x720); false when the window did not take it.
bool SizeWindowFromEnvironment(CRenderOGL* render)
{
    const char* text = std::getenv("GLIMRA_BENCH_SIZE");
    int width = 0, height = 0;
    if (!text || std::sscanf(text, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
        return true;
    return benchgl::SizeWindow(render, width, height);
}

// The shared renderer (1280x720 unless GLIMRA_BENCH_SIZE says otherwise) and the application object
// that the nodes find the renderer, the settings and the sound analyser through; the user folder is
// a temporary one (the log goes there).
CRenderOGL* Renderer()
{
    static bool s_Tried = false;
    if (!s_Tried) {
        s_Tried = true;
        if (!platform::HasDisplay())
            return nullptr;
        // Registered before the renderer's own clean-up, so it runs after it.
        std::atexit(DeleteApp);
        g_UserFolder = new QTemporaryDir();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "GLIMRA_REGISTRY_DIR"})
            qputenv(name, (g_UserFolder->path() + "/" + name).toLocal8Bit());
        QDir::setCurrent(benchgl::ProgramFolder());
        g_UserApp = new CSceneFrameApp();
        g_App = new CAppTypeWin(0, g_UserApp);
        g_App->m_RunMode = RM_Windowed;
        // The music comes from the benchmark, as a music-player host feeds it: the scene
        // manager then leaves the capture closed.
        g_App->m_AppKind = AK_WMP;
        g_App->m_pSoundAnalyzer->SetEnabled(true);
        g_App->m_pSoundAnalyzer->m_MusicPresent = true;
        g_Render = benchgl::Renderer();
        g_App->m_pRender = g_Render;
        if (g_Render && !SizeWindowFromEnvironment(g_Render))
            g_Render = nullptr;
    }
    return g_Render;
}

// The music of every frame: 1/60 s of the synthetic signal that the projectM harness
// feeds its visualizer (110 Hz and 880 Hz tones swelling twice a second, a little
// noise), handed to the analyser as a music-player host would.
class CSynthMusic {
public:
    void Feed(CSoundAnalyzer* analyzer)
    {
        constexpr int kRate = 44100, kFrames = 576;
        const double tau = 2.0 * M_PI;
        for (int i = 0; i < kFrames; ++i, ++m_Sample) {
            const double t = double(m_Sample) / kRate;
            const double swell = 0.55 + 0.45 * std::sin(tau * 2.0 * t);
            m_Rng = m_Rng * 1664525u + 1013904223u;
            const double noise = (double(m_Rng >> 8) / double(1u << 24) - 0.5) * 0.04;
            m_Block[2 * i] =
                float(swell * (0.6 * std::sin(tau * 110.0 * t) + 0.3 * std::sin(tau * 880.0 * t)) +
                      noise);
            m_Block[2 * i + 1] = float(swell * (0.6 * std::sin(tau * 110.0 * t + 0.5) +
                                                0.3 * std::sin(tau * 880.0 * t + 1.0)) -
                                       noise);
        }
        m_Sample += kRate / 60 - kFrames; // the block covers the start of the frame's time
        analyzer->ProcessBlock(kFrames, m_Block.data(), SBF_FloatStereo);
    }

private:
    uint64_t m_Sample = 0;
    uint32_t m_Rng = 12345u;
    std::vector<float> m_Block = std::vector<float>(2 * 576);
};

// Every frame drawn for its picture (GLIMRA_BENCH_PICTURE=1), as a record draws them.
bool EveryPictureWanted()
{
    const char* text = std::getenv("GLIMRA_BENCH_PICTURE");
    return text && std::atoi(text) != 0;
}

int FramesPerScene()
{
    const char* text = std::getenv("GLIMRA_BENCH_FRAMES");
    const int frames = text ? std::atoi(text) : 0;
    return frames > 0 ? frames : 300;
}

// Loads what a benchmark shows into the scene manager and returns the scene to show.
using SceneSetup = std::function<CSceneBase*(CGlimra&)>;

void BM_SceneFrame(benchmark::State& state, const SceneSetup& setup)
{
    CRenderOGL* render = Renderer();
    if (!render) {
        state.SkipWithError("no X display");
        return;
    }
    CSynthMusic music;
    CSoundAnalyzer* analyzer = g_App->m_pSoundAnalyzer;
    CGlimra glimra;
    glimra.m_pActiveScene = setup(glimra);
    if (!glimra.m_pActiveScene) {
        state.SkipWithError("the scene did not load");
        return;
    }
    glimra.ResetSceneTimer();
    glimra.m_ShowTime = 1.0e9f; // no scene change inside the measurement
    render->SwitchToRenderWindow(0);
    glimra.RestoreDevice(render);
    // The renderer's frame draws, presents and finishes it through the scene manager.
    render->m_pUserApp = g_UserApp;
    g_UserApp->m_pGlimra = &glimra;
    const bool withPicture = EveryPictureWanted();
    auto frame = [&] {
        music.Feed(analyzer);
        glimra.Update(1.0f / 60.0f);
        // A frame drawn for its picture leaves the frame's end to its caller.
        if (withPicture && render->RenderFrameForPicture())
            g_UserApp->FrameFinished();
        else
            render->Render3DEnvironment(false);
    };
    for (int i = 0; i < 30; ++i) // warm-up, not measured
        frame();
    glFinish();
    for (auto _ : state) {
        frame();
        glFinish();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    g_UserApp->m_pGlimra = nullptr;
    render->m_pUserApp = nullptr;
    glimra.InvalidateDevice(render);
}

void Register(const QString& name, const SceneSetup& setup)
{
    benchmark::RegisterBenchmark(("BM_SceneFrame/" + name).toUtf8().constData(), BM_SceneFrame,
                                 setup)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime() // the GPU work is on llvmpipe's threads: wall time counts
        ->Iterations(FramesPerScene());
}

QStringList SceneFiles(const QString& folder)
{
    QDirIterator it(folder, {"*.zqc"}, QDir::Files);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// One benchmark per shipped standalone scene, the layered combination and the
// transitions into it, registered before the run.
const bool g_Registered = [] {
    const QString scenes = benchgl::ProgramFolder() + "/scenes";
    for (const QString& file : SceneFiles(scenes + "/Glimra")) {
        Register(QFileInfo(file).baseName(), [file](CGlimra& glimra) -> CSceneBase* {
            glimra.LoadScene(file);
            return glimra.m_Scenes.value(0);
        });
    }
    // The default playlist's layered entry, and the scene shown before it.
    const QString layers = scenes + "/Layers/";
    const QString layered =
        layers + "TextureGarden.zqc;" + layers + "Words.zqc;" + layers + "Glow.zqc";
    const QString before = scenes + "/Glimra/Citadel.zqc";
    Register("Layered:TextureGarden;Words;Glow", [layered](CGlimra& glimra) -> CSceneBase* {
        return glimra.PrepareLayeredScenes(layered);
    });
    // A transition keeps drawing both scenes for as long as it is shown: its time stops
    // at the end, the frame's work does not.
    for (const QString& file : SceneFiles(scenes + "/Transitions")) {
        Register("Transition:" + QFileInfo(file).baseName() + ":Citadel>Layered",
                 [file, layered, before](CGlimra& glimra) -> CSceneBase* {
                     if (!glimra.LoadScene(before))
                         return nullptr;
                     auto* transition = new CSceneTransition();
                     glimra.m_Transitions.append(transition); // the manager deletes it
                     transition->m_pTransitionScene = CGlimra::LoadSceneFile(file);
                     transition->m_pFrom = glimra.m_Scenes.value(0);
                     transition->m_pTo = glimra.PrepareLayeredScenes(layered);
                     transition->Init();
                     return transition;
                 });
    }
    return true;
}();

} // namespace
