// The analysis of one block (pre-filter, both channels' FFTs, four spectra, bands, beat,
// waveform alignment) next to FFTW's transform of the same size alone. The goal: the
// whole analysis under three times FFTW's 1024-point transform.
#include "sound/fft.h"
#include "sound/soundanalyzer.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Music-like blocks: a few tones and some noise, different from block to block.
std::vector<std::vector<float>> MakeBlocks(int count)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<std::vector<float>> blocks(size_t(count), std::vector<float>(2 * 576));
    int t = 0;
    for (auto& b : blocks) {
        for (int i = 0; i < 576; ++i, ++t) {
            const float x = float(t);
            b[2 * i] = 0.4f * std::sin(x * 0.031f) + 0.2f * std::sin(x * 0.27f) + noise(rng);
            b[2 * i + 1] = 0.3f * std::sin(x * 0.047f) + 0.2f * std::sin(x * 0.61f) + noise(rng);
        }
    }
    return blocks;
}

void BM_AnalyseBlock(benchmark::State& state)
{
    const auto blocks = MakeBlocks(16);
    CSoundAnalyzer analyzer;
    size_t i = 0;
    for (auto _ : state) {
        analyzer.ProcessBlock(576, blocks[i++ & 15].data(), SBF_FloatStereo);
        benchmark::DoNotOptimize(analyzer.m_Beat);
    }
}
BENCHMARK(BM_AnalyseBlock);

void BM_CFftTransform(benchmark::State& state)
{
    const auto blocks = MakeBlocks(1);
    std::vector<float> in(576), out(512);
    for (int i = 0; i < 576; ++i)
        in[size_t(i)] = blocks[0][size_t(2 * i)];
    CFft fft;
    fft.Init(1.0f);
    for (auto _ : state) {
        fft.Transform(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CFftTransform);

// FFTW plans with FFTW_ESTIMATE: its heuristics pick the same plan on every run, where
// FFTW_MEASURE times candidate plans on the spot and, on a busy machine, picks a
// different one from run to run, which made the ratio to our transform jump.
constexpr unsigned kFftwPlanning = FFTW_ESTIMATE;

// FFTW's 1024-point transform of real input (the block is real), without window or
// magnitudes.
void BM_FftwReal1024(benchmark::State& state)
{
    float* in = fftwf_alloc_real(1024);
    fftwf_complex* out = fftwf_alloc_complex(513);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(1024, in, out, kFftwPlanning);
    const auto blocks = MakeBlocks(1);
    for (int i = 0; i < 1024; ++i)
        in[i] = i < 576 ? blocks[0][size_t(2 * i)] : 0.0f;
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}
BENCHMARK(BM_FftwReal1024);

// The same size as a complex transform, as the analyser's own FFT computes it.
void BM_FftwComplex1024(benchmark::State& state)
{
    fftwf_complex* in = fftwf_alloc_complex(1024);
    fftwf_complex* out = fftwf_alloc_complex(1024);
    fftwf_plan plan = fftwf_plan_dft_1d(1024, in, out, FFTW_FORWARD, kFftwPlanning);
    const auto blocks = MakeBlocks(1);
    for (int i = 0; i < 1024; ++i) {
        in[i][0] = i < 576 ? blocks[0][size_t(2 * i)] : 0.0f;
        in[i][1] = i < 576 ? blocks[0][size_t(2 * i + 1)] : 0.0f;
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}
BENCHMARK(BM_FftwComplex1024);

} // namespace
