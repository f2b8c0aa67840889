// Frames a second of every shipped scene (scenes/ beside the program) at 1280x720,
// drawn by the scene manager through its off-screen target and the anti-aliasing copy:
// one update step and one frame per iteration, glFinish after each, no frame limiter.
// Compare with the projectM harness (/work/shared/bench/projectm) run at the same size
// in the same session. Needs an X display (Xvfb); without one each benchmark reports an
// error.
#include "platform/window/window.h"
#include "render/rendercontext.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"
#include "scene/glimra.h"
#include "scene/scenebase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hwnd, msg, wParam, lParam);
}

CRenderOGL* g_Render = nullptr;

void DeleteRenderer()
{
    delete g_Render;
    g_Render = nullptr;
}

// One 1280x720 window for the whole run; the application folder is the program's.
CRenderOGL* Renderer()
{
    static bool s_Tried = false;
    if (!s_Tried) {
        s_Tried = true;
        if (!platform::HasDisplay())
            return nullptr;
        QDir::setCurrent(QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath());
        platform::RegisterWindowClass("ZQClass", Proc);
        g_Render = new CRenderOGL(0, nullptr);
        const bool ok = g_Render->Init() && g_Render->CreateScreen(RM_Windowed, 0, false) &&
                        g_Render->Initialize3DEnvironment(RM_Windowed);
        std::atexit(DeleteRenderer);
        if (!ok || !g_Render->GetRenderContext()->m_pFxManager)
            return nullptr;
    }
    return g_Render;
}

void BM_SceneFrame(benchmark::State& state, const QString& file)
{
    CRenderOGL* render = Renderer();
    if (!render) {
        state.SkipWithError("no X display");
        return;
    }
    CGlimra glimra;
    glimra.LoadScene(file);
    glimra.m_pActiveScene = glimra.m_Scenes.value(0);
    glimra.ResetSceneTimer();
    glimra.m_ShowTime = 1.0e9f; // no scene change inside the measurement
    render->SwitchToRenderWindow(0);
    glimra.RestoreDevice(render);
    for (int i = 0; i < 30; ++i) { // warm-up, not measured
        glimra.Update(1.0f / 60.0f);
        glimra.Draw(render);
        glimra.FrameFinished();
    }
    glFinish();
    for (auto _ : state) {
        glimra.Update(1.0f / 60.0f);
        glimra.Draw(render);
        glimra.FrameFinished();
        glFinish();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    glimra.InvalidateDevice(render);
}

// One benchmark per shipped scene, registered before the run.
const bool g_Registered = [] {
    const QString folder =
        QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath() + "/scenes/Glimra";
    QDirIterator it(folder, {"*.zqc"}, QDir::Files);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& file : files) {
        benchmark::RegisterBenchmark(
            ("BM_SceneFrame/" + QFileInfo(file).baseName()).toUtf8().constData(), BM_SceneFrame,
            file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime() // the GPU work is on llvmpipe's threads: wall time counts
            ->MinTime(1.0);
    }
    return true;
}();

} // namespace
