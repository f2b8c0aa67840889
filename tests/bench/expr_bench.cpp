// Evaluation cost of a typical node expression, parsed once and evaluated per step, next
// to muparser on the same text with the same time() and band() behind it. The
// allocs_per_eval counter shows that an evaluation allocates nothing.
#include "expr/exprclock.h"
#include "expr/expressionevaluator.h"
#include "expr/exprsoundsource.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_Allocations{0};

const char* const kTypical = "sin(time(0)*2)*0.5 + band(0,0,1)*2 + x*y";
const char* const kArithmetic = "(x*y + (x-y)/3)*0.5 - sin(x)*cos(y) + x^2";

// time() as the expression function computes it: the selector within 1e-5 as a float.
double TimeFunction(double selector)
{
    const float f = float(selector);
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(f - float(k)) < 1e-5f) {
            const SExprLocalTime now = GetExpressionLocalTime();
            const int fields[4] = {now.hour, now.minute, now.second, now.millisecond};
            return fields[k];
        }
    }
    return 0.0;
}

// band() without music, as in a scene before the music starts.
double BandFunction(double, double, double)
{
    const CExprSoundSource* music = GetExpressionSoundSource();
    return music && music->IsSoundAvailable() ? 1.0 : 0.0;
}

void RunGlimra(benchmark::State& state, const char* text)
{
    CExpressionEvaluator evaluator;
    double x = 0.0, y = 0.5;
    evaluator.AddVariable("x", &x);
    evaluator.AddVariable("y", &y);
    evaluator.Init();
    if (!evaluator.Parse(QString::fromLatin1(text))) {
        state.SkipWithError("parse failed");
        return;
    }
    const long before = g_Allocations.load();
    for (auto _ : state) {
        x += 0.001;
        benchmark::DoNotOptimize(evaluator.Evaluate());
    }
    state.counters["allocs_per_eval"] =
        benchmark::Counter(double(g_Allocations.load() - before) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

void RunMuParser(benchmark::State& state, const char* text)
{
    double x = 0.0, y = 0.5;
    mu::Parser parser;
    parser.DefineVar("x", &x);
    parser.DefineVar("y", &y);
    // Both functions read changing state, so muparser may not fold them.
    parser.DefineFun("time", TimeFunction, false);
    parser.DefineFun("band", BandFunction, false);
    parser.SetExpr(text);
    parser.Eval(); // compiles the bytecode
    const long before = g_Allocations.load();
    for (auto _ : state) {
        x += 0.001;
        benchmark::DoNotOptimize(parser.Eval());
    }
    state.counters["allocs_per_eval"] =
        benchmark::Counter(double(g_Allocations.load() - before) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

void BM_Glimra_Typical(benchmark::State& state)
{
    RunGlimra(state, kTypical);
}
void BM_MuParser_Typical(benchmark::State& state)
{
    RunMuParser(state, kTypical);
}
void BM_Glimra_Arithmetic(benchmark::State& state)
{
    RunGlimra(state, kArithmetic);
}
void BM_MuParser_Arithmetic(benchmark::State& state)
{
    RunMuParser(state, kArithmetic);
}

BENCHMARK(BM_Glimra_Typical);
BENCHMARK(BM_MuParser_Typical);
BENCHMARK(BM_Glimra_Arithmetic);
BENCHMARK(BM_MuParser_Arithmetic);

} // namespace

void* operator new(std::size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
