// One command round trip as an outside host makes it: Submit a PortSet text, the
// update step's Run, TakeReplies. Goal: under 50 microseconds.
#include "nodes/node.h"
#include "scene/glimra.h"
#include "scene/scene.h"
#include "scene/scriptengine.h"

#include <QString>

#include <benchmark/benchmark.h>

static void BM_PortSetRoundTrip(benchmark::State& state)
{
    CGlimra glimra;
    CScene* scene = new CScene();
    scene->CreateNode(QStringLiteral("Screen"));
    scene->CreateNode(QStringLiteral("Sin"));
    glimra.m_Scenes.append(scene);
    glimra.m_pActiveScene = scene;
    CScriptEngine* engine = glimra.m_pScriptEngine;
    const QString command = QStringLiteral("<zqs><PortSet Name=\"Sin1.Max\" Value=\"2.5\"/></zqs>");
    int replies = 0;
    for (auto _ : state) {
        engine->Submit(command);
        engine->Run();
        const QString text = engine->TakeReplies();
        replies += text.size() > 20;
        benchmark::DoNotOptimize(text);
    }
    if (replies != int(state.iterations()))
        state.SkipWithError("a round trip gave no reply");
    glimra.m_pActiveScene = nullptr;
}
BENCHMARK(BM_PortSetRoundTrip)->Unit(benchmark::kMicrosecond);
