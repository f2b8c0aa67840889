// Evaluation cost of the node graph: a chain of 1000 float nodes per pass.
// Goal: under 100 ns per node (counter "per_node", seconds).
#include "scene/frameinfo.h"
#include "tests/support/chainnodes.h"

#include <benchmark/benchmark.h>

static void BM_FloatChainPass(benchmark::State& state)
{
    const int count = int(state.range(0));
    testnodes::CChain chain(count);
    CFrameInfo frame;
    chain.Step(0, &frame);
    float time = 0;
    for (auto _ : state) {
        chain.Step(time, &frame);
        time += 1.0f / 30.0f;
        benchmark::DoNotOptimize(chain.Result());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_node"] =
        benchmark::Counter(double(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FloatChainPass)->Arg(1000)->Arg(100);
