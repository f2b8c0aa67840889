// Refill cost of the CPU-filled textures, each on one thread (Arg 1) and on every core
// (Arg 0); the animated ones (TuringPattern, SoundTexture) run per step and should stay
// under 4 ms. Run with --benchmark_format=json to compare two builds.
#include "expr/expressionevaluator.h"
#include "nodes/nodeinfo.h"
#include "nodes/texture/expressiontexturenode.h"
#include "nodes/texture/noisetexturenode.h"
#include "nodes/texture/rowjobs.h"
#include "nodes/texture/soundtexturenode.h"
#include "nodes/texture/turingpatternnode.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "scene/frameinfo.h"
#include "sound/soundanalyzer.h"
#include "tests/nodes/texture/memtextures.h"
#include "util/random.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<CNode> Make(CNodeInfo* info)
{
    std::unique_ptr<CNode> node(info->m_Factory());
    node->CreatePorts(info);
    node->Init();
    return node;
}

void Threads(benchmark::State& state)
{
    SetRowJobThreadLimit(int(state.range(0)));
    state.SetLabel(state.range(0) == 1   ? "one thread"
                   : state.range(0) == 0 ? "all cores"
                                         : std::to_string(state.range(0)) + " threads");
}

// 512 x 512, fractal sums and turbulence of 4 octaves in the four components.
void BM_NoiseTexture512Octaves4(benchmark::State& state)
{
    Threads(state);
    const int kinds[4] = {10, 15, 10, 15};
    const float offset[3] = {0, 0, 0};
    std::vector<unsigned char> texels(size_t(512) * 512 * 4);
    for (auto _ : state)
        CNoiseTextureNode::Fill(texels.data(), 512, 512, 1, false, kinds, offset);
    state.SetItemsProcessed(state.iterations() * 512 * 512);
    SetRowJobThreadLimit(0);
}
BENCHMARK(BM_NoiseTexture512Octaves4)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);

// 512 x 512 with the default kinds (frequencies 2, 4, 8 and 16: nothing shared).
void BM_NoiseTexture512Defaults(benchmark::State& state)
{
    Threads(state);
    const int kinds[4] = {2, 3, 4, 5};
    const float offset[3] = {0, 0, 0};
    std::vector<unsigned char> texels(size_t(512) * 512 * 4);
    for (auto _ : state)
        CNoiseTextureNode::Fill(texels.data(), 512, 512, 1, false, kinds, offset);
    state.SetItemsProcessed(state.iterations() * 512 * 512);
    SetRowJobThreadLimit(0);
}
BENCHMARK(BM_NoiseTexture512Defaults)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);

// 256 x 256 with a typical expression (the expression runs on one thread: it keeps
// state from texel to texel).
void BM_ExpressionTexture256(benchmark::State& state)
{
    std::unique_ptr<CNode> node = Make(CExpressionTextureNode::GetNodeInfo());
    static_cast<CPortString*>(node->FindInPort("Expression"))->m_Value =
        "col.r = sin(x * 12 + in1) * 0.5 + 0.5; col.g = y; col.b = x * y; col.a = 1";
    CFrameInfo frame;
    node->Update(0.0f, &frame); // parses
    auto* texture = static_cast<CExpressionTextureNode*>(node.get());
    std::vector<unsigned char> texels(size_t(256) * 256 * 4);
    for (auto _ : state) {
        texture->BeginFill(256, 256, 1, 1);
        texture->FillTexels(texels.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_ExpressionTexture256)->Unit(benchmark::kMillisecond);

// The layered background's ring at 1024 x 1024 following time: one update step's fill,
// with the node evaluations a texel counts against the step's count of the fills
// (CBoundedExpression::kFillEvaluations).
void BM_ExpressionTextureRing1024(benchmark::State& state)
{
    std::unique_ptr<CNode> node = Make(CExpressionTextureNode::GetNodeInfo());
    static_cast<CPortString*>(node->FindInPort("Expression"))->m_Value =
        "d = sqrt((x-0.5)*(x-0.5)+(y-0.5)*(y-0.5));col.r = col.g = col.b = "
        "(0.5+0.5*sin(d*40-in1))*clamp(1-2*d, 0, 1); col.a = 1;";
    CFrameInfo frame;
    node->Update(0.0f, &frame); // parses
    auto* texture = static_cast<CExpressionTextureNode*>(node.get());
    std::vector<unsigned char> texels(size_t(1024) * 1024 * 4);
    int64_t counted = 0;
    for (auto _ : state) {
        WorkClock::StartPass(); // a step of its own: the whole count
        const int64_t before = CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills);
        texture->BeginFill(1024, 1024, 1, 1);
        const bool whole = texture->FillTexels(texels.data());
        counted = before - CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills);
        if (!whole)
            state.SkipWithError("the fill did not end in one step");
    }
    state.counters["evaluations_per_texel"] = double(counted) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_ExpressionTextureRing1024)->Unit(benchmark::kMillisecond);

// The whole count of a step's fills (CBoundedExpression::kFillEvaluations): rings of
// about 250 node evaluations a texel at 1024 x 1024, the largest texture that follows time
// and is rebuilt in every step.
void BM_ExpressionTextureRings256At1024(benchmark::State& state)
{
    std::unique_ptr<CNode> node = Make(CExpressionTextureNode::GetNodeInfo());
    static_cast<CPortString*>(node->FindInPort("Expression"))->m_Value =
        "a = x - 0.5 - 0.2 * sin(in1); b = y - 0.5 - 0.2 * cos(in1); d = sqrt(a * a + b * b);"
        "col.r = (0.5 + 0.5 * sin(d * 40 - in1 * 3)) * clamp(1 - 2 * d, 0, 1);"
        "a = x - 0.3 + 0.1 * cos(in1 * 2); b = y - 0.6; d = sqrt(a * a + b * b);"
        "col.g = (0.5 + 0.5 * sin(d * 30 + in1)) * clamp(1 - 3 * d, 0, 1);"
        "a = x - 0.7; b = y - 0.4 + 0.1 * sin(in1 * 3); d = sqrt(a * a + b * b);"
        "col.b = (0.5 + 0.5 * sin(d * 50 - in1 * 2)) * clamp(1 - 3 * d, 0, 1);"
        "a = x - 0.5 + 0.3 * sin(in1 * 0.5); b = y - 0.5 + 0.3 * cos(in1 * 0.7);"
        "d = sqrt(a * a + b * b); e = (0.5 + 0.5 * sin(d * 60 + in1 * 4)) * clamp(1 - 4 * d, "
        "0, 1);"
        "col.r = max(col.r, e); col.g = max(col.g, e * 0.5); col.b = max(col.b, e * 0.25);"
        "g = (a * a - b * b) * 4; col.g = clamp(col.g + 0.1 * sin(g * 20 + in1), 0, 1);"
        "col.b = clamp(col.b + 0.1 * cos(g * 30 - in1), 0, 1);"
        "col.a = max(max(col.r, col.g), col.b);";
    CFrameInfo frame;
    node->Update(0.0f, &frame); // parses
    auto* texture = static_cast<CExpressionTextureNode*>(node.get());
    std::vector<unsigned char> texels(size_t(1024) * 1024 * 4);
    int64_t counted = 0;
    for (auto _ : state) {
        WorkClock::StartPass();
        const int64_t before = CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills);
        texture->BeginFill(1024, 1024, 1, 1);
        const bool whole = texture->FillTexels(texels.data());
        counted = before - CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills);
        if (!whole)
            state.SkipWithError("the fill did not end in one step");
    }
    state.counters["evaluations_per_texel"] = double(counted) / (1024.0 * 1024.0);
    state.counters["evaluations"] = double(counted);
}
BENCHMARK(BM_ExpressionTextureRings256At1024)->Unit(benchmark::kMillisecond);

// The whole count of a step's other expressions (CBoundedExpression::kStepEvaluations):
// texts of about nine million node evaluations each, evaluated until the count stops them.
void BM_ExpressionStepCount(benchmark::State& state)
{
    QString lengths = "1,0";
    for (int i = 0; i < 21; ++i)
        lengths = "length(" + lengths + "),0";
    lengths.chop(2);
    CExpressionEvaluator evaluator;
    evaluator.Init();
    evaluator.Parse("n = n + 1; " + lengths);
    int64_t counted = 0;
    for (auto _ : state) {
        WorkClock::StartPass();
        const int64_t before = CBoundedExpression::GetStepLeft();
        do
            evaluator.Evaluate();
        while (!evaluator.IsStopped());
        counted = before - CBoundedExpression::GetStepLeft();
    }
    state.counters["evaluations"] = double(counted);
}
BENCHMARK(BM_ExpressionStepCount)->Unit(benchmark::kMillisecond);

// One simulation step of a 256 x 256 grid, then the conversion a fetch does.
void BM_TuringPattern256Step(benchmark::State& state)
{
    Threads(state);
    testtextures::CMemRender render;
    std::unique_ptr<CNode> node = Make(CTuringPatternNode::GetNodeInfo());
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Dt = 1.0f / 30.0f;
    auto* turing = static_cast<CTuringPatternNode*>(node.get());
    for (auto _ : state) {
        node->m_Updated = false;
        CNode::UpdateOnce(node.get(), 0.0f, &frame);
        benchmark::DoNotOptimize(turing->GetTexture(&render));
    }
    SetRowJobThreadLimit(0);
}
BENCHMARK(BM_TuringPattern256Step)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);

// One step of the default 256-row history with a new analyser block every step, then
// the upload a fetch does.
void BM_SoundTextureStep(benchmark::State& state)
{
    testtextures::CMemRender render;
    CSoundAnalyzer analyzer;
    std::vector<float> block(2 * CSoundAnalyzer::kBlockFrames);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = float(0.5 * std::sin(double(i) * 0.05));
    analyzer.ProcessBlock(CSoundAnalyzer::kBlockFrames, block.data(), SBF_FloatStereo);
    analyzer.SetEnabled(true);
    analyzer.m_MusicPresent = true;
    std::unique_ptr<CNode> node = Make(CSoundTextureNode::GetNodeInfo());
    auto* sound = static_cast<CSoundTextureNode*>(node.get());
    sound->SetAnalyzer(&analyzer);
    static_cast<CPortInt*>(node->FindInPort("SoundType"))->m_Value = int(state.range(0));
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Dt = 1.0f / 30.0f;
    for (auto _ : state) {
        ++analyzer.m_BlockCounter; // a new block without the analysis cost
        node->m_Updated = false;
        CNode::UpdateOnce(node.get(), 0.0f, &frame);
        benchmark::DoNotOptimize(sound->GetTexture(&render));
    }
    state.SetLabel(state.range(0) == 0 ? "spectrum" : "waveform");
}
BENCHMARK(BM_SoundTextureStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
