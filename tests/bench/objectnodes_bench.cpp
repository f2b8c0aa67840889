// CPU cost of one update step plus the render-queue fill of the hot object nodes:
// 10 000 clones of a mesh object through CloneExpression with its default expression,
// Ribbons holding 100 000 points, Bars at 10 000 bars sampling a local input.
// Goal: each under 2 ms on one core; "allocs_per_step" 0 once grown.
#include "tests/nodes/object/objectscenarios.h"
#include "tests/util/alloccounter.h"

#include <benchmark/benchmark.h>

namespace {

template <class TScene> void Measure(benchmark::State& state, TScene& scene, int warmup)
{
    for (int s = 0; s < warmup; ++s)
        scene.Step();
    testutil::CAllocationScope allocations;
    for (auto _ : state)
        scene.Step();
    state.counters["allocs_per_step"] =
        double(allocations.Count()) / double(std::max<int64_t>(1, state.iterations()));
}

} // namespace

static void BM_CloneExpressionMeshClones(benchmark::State& state)
{
    objtest::CCloneScenario scene(100, int(state.range(0)) / 100);
    Measure(state, scene, 3);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CloneExpressionMeshClones)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_RibbonsPoints(benchmark::State& state)
{
    // 1000 ribbons of 100 points: 100 000 points, rebuilt every step.
    objtest::CRibbonsScenario scene(1000, int(state.range(0)) / 1000);
    Measure(state, scene, int(state.range(0)) / 1000 + 2);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RibbonsPoints)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_BarsLocalPulls(benchmark::State& state)
{
    objtest::CBarsScenario scene(int(state.range(0)));
    Measure(state, scene, 2);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BarsLocalPulls)->Arg(10000)->Unit(benchmark::kMillisecond);
