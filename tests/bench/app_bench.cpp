// The main loop's own cost per frame: RunFrame with a user application that does
// nothing, no renderer and the limiter off, on the real clock (goal: under 20 us).
#include "app/apptypewin.h"
#include "app/log.h"
#include "app/userapp3d.h"

#include <QTemporaryDir>

#include "tests/support/nameduserapp.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RunFrameOverhead(benchmark::State& state)
{
    // The application object sets up its folders and log; keep them out of the user's.
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    qputenv("GLIMRA_REGISTRY_DIR", (dir.path() + "/registry").toLocal8Bit());
    CNamedUserApp userApp;
    CAppTypeWin app(0, &userApp);
    app.m_AppKind = static_cast<EAppKind>(state.range(0));
    app.m_MaxFps = 0.0f;
    CLog::Close();
    CLog::m_FileName[0] = 0; // no log writing in the loop
    for (auto _ : state)
        app.RunFrame();
    benchmark::DoNotOptimize(app.m_Fps);
    state.counters["frames"] = app.m_FrameCount;
}
// The player itself, and a host that also asks whether a system screensaver runs.
BENCHMARK(BM_RunFrameOverhead)->Arg(AK_Screensaver)->Arg(AK_Config);

} // namespace
