// Scene costs: one update step of a 100-node scene of value and render nodes (goal:
// under 1 ms of CPU), loading a 100-node ".zqc" archive (goal: under 20 ms), and 100
// playlist entries naming that one archive, read through one document cache as the
// scene manager does against each opening it (goal: the cache clearly cheaper).
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "scene/scene.h"
#include "tests/support/fakerender.h"

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Clear -> 32 RenderObjects -> RenderRect -> Screen; each RenderObject placed by a
// Vector node whose x comes from a Sin node; a Sin node drives the camera's field of
// view: 3 + 32 * 3 + 1 = 100 nodes.
void Build(CScene& scene)
{
    scene.CreateNode("Screen");
    scene.CreateNode("Clear");
    scene.CreateNode("RenderRect");
    QString previous = "Clear1";
    for (int i = 1; i <= 32; ++i) {
        const QString ro = scene.CreateNode("RenderObject")->GetName();
        const QString vector = scene.CreateNode("Vector")->GetName();
        const QString sin = scene.CreateNode("Sin")->GetName();
        scene.Connect(previous + ".Render", ro + ".Render");
        scene.Connect(vector + ".Vector", ro + ".Pos");
        scene.Connect(sin + ".Value", vector + ".x");
        previous = ro;
    }
    scene.Connect(previous + ".Render", "RenderRect1.Render");
    scene.Connect("RenderRect1.Render", "Screen1.Render");
    scene.Connect(scene.CreateNode("Sin")->GetName() + ".Value", "Screen1.CamFov");
}

struct SFactory {
    SFactory() { CNodeFactory::GetInstance()->Init(); }
};

} // namespace

static void BM_SceneUpdate100Nodes(benchmark::State& state)
{
    static SFactory s_Factory;
    CScene scene;
    Build(scene);
    testnodes::CFakeRender render;
    render.m_VirtualScreen = {0, 0, 1280, 720};
    scene.Update(1.0f / 30.0f, &render);
    for (auto _ : state) {
        scene.Update(1.0f / 30.0f, &render);
        benchmark::DoNotOptimize(scene.GetRenderQueue().GetRootItem());
    }
    state.counters["nodes"] = double(scene.GetNodes().size());
    scene.InvalidateDevice(&render);
}
BENCHMARK(BM_SceneUpdate100Nodes)->Unit(benchmark::kMicrosecond);

static void BM_SceneLoad100NodeArchive(benchmark::State& state)
{
    static SFactory s_Factory;
    QTemporaryDir dir;
    const QString path = dir.path() + "/bench.zqc";
    {
        CScene scene;
        Build(scene);
        if (!scene.Save(path, false)) {
            state.SkipWithError("the archive could not be written");
            return;
        }
    }
    for (auto _ : state) {
        CScene scene;
        scene.Load(path);
        benchmark::DoNotOptimize(scene.GetNodes().size());
    }
}
BENCHMARK(BM_SceneLoad100NodeArchive)->Unit(benchmark::kMillisecond);

// 100 entries of one archive; the argument says whether they share a document cache.
static void BM_SceneLoadOneArchive100Times(benchmark::State& state)
{
    static SFactory s_Factory;
    QTemporaryDir dir;
    const QString path = dir.path() + "/bench.zqc";
    {
        CScene scene;
        Build(scene);
        if (!scene.Save(path, false)) {
            state.SkipWithError("the archive could not be written");
            return;
        }
    }
    const bool shared = state.range(0) != 0;
    for (auto _ : state) {
        SSceneDocuments documents;
        for (int i = 0; i < 100; ++i) {
            CScene scene;
            scene.Load(path, true, shared ? &documents : nullptr);
            benchmark::DoNotOptimize(scene.GetNodes().size());
        }
    }
}
BENCHMARK(BM_SceneLoadOneArchive100Times)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
