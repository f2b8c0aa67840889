// Cost of the noise functions per sample: the noise textures call them per texel and the
// noise mesh per vertex. Run with --benchmark_format=json to compare two builds.
#include "util/noise.h"

#include <benchmark/benchmark.h>

namespace {

// Each iteration evaluates f once at a sample that moves by 0.0137 and returns to 0 once it passes
// 64, so calls do not repeat one input; DoNotOptimize keeps the result from being discarded.
template <typename F> void Sweep(benchmark::State& state, F f)
{
    float x = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f(x));
        x += 0.0137f;
        // 64 / 0.0137 is about 4672 steps before the sweep starts over.
        if (x > 64.0f)
            x = 0.0f;
    }
    // One item per call, so items_per_second reads as samples per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_PerlinNoise3D(benchmark::State& s)
{
    Sweep(s, [](float x) { return PerlinNoise3D(x, x * 0.7f, x * 0.3f); });
}
void BM_PerlinNoise3DPeriodic(benchmark::State& s)
{
    Sweep(s, [](float x) { return PerlinNoise3DPeriodic(x, x * 0.7f, x * 0.3f, 8); });
}
void BM_Noise1D(benchmark::State& s)
{
    Sweep(s, [](float x) { return Noise1D(x); });
}
void BM_SimplexNoise2D(benchmark::State& s)
{
    Sweep(s, [](float x) { return SimplexNoise2D(x, x * 0.7f); });
}
void BM_SimplexNoise3D(benchmark::State& s)
{
    Sweep(s, [](float x) { return SimplexNoise3D(x, x * 0.7f, x * 0.3f); });
}
void BM_TileableFbm2D_4Octaves(benchmark::State& s)
{
    // Scaling by 0.01 keeps the first coordinate between 0 and 0.64 over the whole sweep.
    Sweep(s, [](float x) { return TileableFbm2D(x * 0.01f, 0.4f, 4, 2.0f, 0.5f); });
}
void BM_TileableFbm3D_4Octaves(benchmark::State& s)
{
    Sweep(s, [](float x) { return TileableFbm3D(x * 0.01f, 0.4f, 0.6f, 4, 2.0f, 0.5f); });
}

} // namespace

BENCHMARK(BM_PerlinNoise3D);
BENCHMARK(BM_PerlinNoise3DPeriodic);
BENCHMARK(BM_Noise1D);
BENCHMARK(BM_SimplexNoise2D);
BENCHMARK(BM_SimplexNoise3D);
BENCHMARK(BM_TileableFbm2D_4Octaves);
BENCHMARK(BM_TileableFbm3D_4Octaves);
