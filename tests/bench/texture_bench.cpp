// Refill cost of the CPU-filled textures, each on one thread (Arg 1) and on every core
// (Arg 0); the animated ones (TuringPattern, SoundTexture) run per step and should stay
// under 4 ms. Run with --benchmark_format=json to compare two builds.
#include "expr/expressionevaluator.h"
#include "nodes/nodeinfo.h"
#include "nodes/texture/expressiontexturenode.h"
#include "nodes/texture/gradientnode.h"
#include "nodes/texture/noisetexturenode.h"
#include "nodes/texture/randomtexturenode.h"
#include "nodes/texture/rowjobs.h"
#include "nodes/texture/slicedfill.h"
#include "nodes/texture/soundtexturenode.h"
#include "nodes/texture/turingpatternnode.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"
#include "scene/frameinfo.h"
#include "sound/soundanalyzer.h"
#include "tests/nodes/texture/memtextures.h"
#include "tests/nodes/texture/ringstext.h"
#include "util/random.h"
#include "util/workclock.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Fills `texture` at 1024 x 1024 in one step of its own (the whole count of the fills);
// the node evaluations it counted.
int64_t FillOneStepAt1024(benchmark::State& state, CExpressionTextureNode* texture,
                          std::vector<unsigned char>* texels)
{
    WorkClock::StartPass();
    const int64_t before = CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills);
    texture->BeginFill(1024, 1024, 1, 1);
    const bool whole = texture->FillTexels(texels->data());
    if (!whole)
        state.SkipWithError("the fill did not end in one step");
    return before - CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills);
}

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
    for (auto _ : state)
        counted = FillOneStepAt1024(state, texture, &texels);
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
    static_cast<CPortString*>(node->FindInPort("Expression"))->m_Value = testtextures::kRings;
    CFrameInfo frame;
    node->Update(0.0f, &frame); // parses
    auto* texture = static_cast<CExpressionTextureNode*>(node.get());
    std::vector<unsigned char> texels(size_t(1024) * 1024 * 4);
    int64_t counted = 0;
    for (auto _ : state)
        counted = FillOneStepAt1024(state, texture, &texels);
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

// What a unit of the sliced fills' count costs in time, per kind of fill, on one thread:
// a fill of a known count of units (the node's own cost figures), reported as time per
// unit. The units are meant to cost about the same whatever fills them, so that a
// step's count takes about the same time whatever the scene.
enum EUnitCase {
    UC_LinearGradient,
    UC_RadialGradient,
    UC_ConicalGradient,
    UC_SquareGradient,
    UC_NoiseFrequency,
    UC_NoiseSum6AndThreeFrequencies,
    UC_NoiseVolumeFrequency,
    UC_NoiseVolumeTurbulence6,
    UC_RandomDense,
    UC_RandomSparse,
    UC_TuringStep,
    UC_Count
};

void BM_FillUnitCost(benchmark::State& state)
{
    SetRowJobThreadLimit(1);
    const int which = int(state.range(0));
    static const char* const names[UC_Count] = {
        "linear gradient",      "radial gradient",     "conical gradient",
        "square gradient",      "noise frequency 2",   "noise sum 6 and 3 frequencies",
        "volume frequency 2",   "volume turbulence 6", "random, every texel",
        "random, 99.9% sparse", "turing step"};
    state.SetLabel(names[which]);
    const int size = which == UC_NoiseVolumeFrequency || which == UC_NoiseVolumeTurbulence6 ? 64
                     : which <= UC_SquareGradient || which >= UC_RandomDense                ? 1024
                                                                                            : 512;
    std::vector<unsigned char> texels(
        size_t(size) * size *
        (which >= UC_NoiseVolumeFrequency && which <= UC_NoiseVolumeTurbulence6 ? size : 1) * 4);
    int64_t units = 0;
    const float offset[3] = {0, 0, 0};
    if (which <= UC_SquareGradient) {
        CGradientNode::SParams p;
        p.m_Width = p.m_Height = size;
        p.m_Type = which - UC_LinearGradient;
        for (int k = 0; k < 5; ++k) {
            for (int q = 0; q < 4; ++q)
                p.m_Stops[k].m_Color[q] = float(k) * 0.2f;
            p.m_Stops[k].m_Peak = float(k) * 0.25f;
        }
        for (float& b : p.m_Background)
            b = 0.0f;
        units = int64_t(size) * size * CGradientNode::TexelCost(p.m_Type);
        for (auto _ : state)
            CGradientNode::Fill(texels.data(), p);
    } else if (which <= UC_NoiseVolumeTurbulence6) {
        static const int kinds[4][4] = {
            {2, 0, 0, 0}, {12, 2, 3, 4}, {2, 0, 0, 0}, {17, 17, 17, 17}};
        const int* k = kinds[which - UC_NoiseFrequency];
        const bool volume = which >= UC_NoiseVolumeFrequency;
        const int depth = volume ? size : 1;
        units = int64_t(size) * size * depth * CNoiseTextureNode::TexelCost(k, volume);
        for (auto _ : state)
            CNoiseTextureNode::Fill(texels.data(), size, size, depth, volume, k, offset);
    } else if (which <= UC_RandomSparse) {
        CRandomTextureNode::SParams p;
        p.m_Width = p.m_Height = size;
        p.m_CountRel = which == UC_RandomDense ? 100.0f : 99.9f;
        // The node's figures: a unit a texel, and two more for each sparse draw.
        const int64_t draws =
            which == UC_RandomDense ? 0 : int64_t(double(p.m_CountRel) / 100.0 * size * size);
        units = int64_t(size) * size + 2 * draws;
        CRandom random;
        for (auto _ : state)
            CRandomTextureNode::Fill(texels.data(), p, random);
    } else {
        std::vector<float> grid(size_t(size) * size);
        CRandom random;
        for (float& v : grid)
            v = random.GetFloat();
        std::vector<float> mean(grid.size() * 4), vote(grid.size() * 4), variation(grid.size() * 4);
        units = int64_t(size) * size *
                (CTuringPatternNode::kSumsCost + CTuringPatternNode::kCombinationCost);
        for (auto _ : state)
            CTuringPatternNode::Step(grid.data(), size, size, random.GetFloat(), mean.data(),
                                     vote.data(), variation.data());
    }
    state.counters["per_unit"] = benchmark::Counter(
        double(units), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    SetRowJobThreadLimit(0);
}
BENCHMARK(BM_FillUnitCost)->DenseRange(0, UC_Count - 1)->Unit(benchmark::kMillisecond);

// What one update step's fills take when they spend the step's count (or, for the
// dearest ordinary fills, when they are whole in it), with the inputs changed in every
// step as a scene that follows the time changes them: the time of a step's full count
// on this machine. Arg 0: every core, 1: one thread.
enum EStepCase {
    SC_Noise1024Sum6AndThreeFrequencies, // whole in the step: 144 x 2^20 units
    SC_NoiseVolumeTurbulence6,           // 256^3, the count every step
    SC_ConicalGradients4096,             // three at once, the count every step
    SC_RandomSparse4096,                 // whole in the step: 48 x 2^20
    SC_Turing2048,                       // a step, whole: 36 x 2^20
    SC_Count
};

void BM_StepCount(benchmark::State& state)
{
    Threads(state);
    const int which = int(state.range(1));
    static const char* const names[SC_Count] = {
        "noise 1024x1024, sum 6 + 3 frequencies", "noise volume 256^3, turbulence 6",
        "three conical gradients 4096x4096", "random texture 4096x4096, 99.9% drawn",
        "Turing step 2048x2048"};
    state.SetLabel(std::string(names[which]) + ", " +
                   (state.range(0) == 1 ? "one thread" : "all cores"));
    testtextures::CMemRender render;
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Dt = 1.0f / 30.0f;
    std::vector<std::unique_ptr<CNode>> nodes;
    const auto setInt = [](CNode* node, const char* name, int value) {
        auto* port = static_cast<CPortInt*>(node->FindInPort(name));
        port->m_Value = value;
        port->m_Changed = true;
    };
    switch (which) {
    case SC_Noise1024Sum6AndThreeFrequencies:
    case SC_NoiseVolumeTurbulence6: {
        nodes.push_back(Make(CNoiseTextureNode::GetNodeInfo()));
        const bool volume = which == SC_NoiseVolumeTurbulence6;
        const int size = volume ? 256 : 1024;
        setInt(nodes[0].get(), "Width", size);
        setInt(nodes[0].get(), "Height", size);
        setInt(nodes[0].get(), "Depth", volume ? size : 1);
        const int kinds[4] = {volume ? 17 : 12, volume ? 17 : 2, volume ? 17 : 3, volume ? 17 : 4};
        const char* ports[4] = {"NoiseR", "NoiseG", "NoiseB", "NoiseA"};
        for (int c = 0; c < 4; ++c)
            setInt(nodes[0].get(), ports[c], kinds[c]);
        break;
    }
    case SC_ConicalGradients4096:
        for (int i = 0; i < 3; ++i) {
            nodes.push_back(Make(CGradientNode::GetNodeInfo()));
            setInt(nodes.back().get(), "Width", 4096);
            setInt(nodes.back().get(), "Height", 4096);
            setInt(nodes.back().get(), "GradientType", 2);
        }
        break;
    case SC_RandomSparse4096:
        nodes.push_back(Make(CRandomTextureNode::GetNodeInfo()));
        setInt(nodes[0].get(), "Width", 4096);
        setInt(nodes[0].get(), "Height", 4096);
        static_cast<CPortFloat*>(nodes[0]->FindInPort("CountRel"))->m_Value = 99.9f;
        break;
    default:
        nodes.push_back(Make(CTuringPatternNode::GetNodeInfo()));
        setInt(nodes[0].get(), "Width", 2048);
        setInt(nodes[0].get(), "Height", 2048);
        break;
    }
    int step = 0;
    const auto runStep = [&] {
        ++step;
        for (auto& node : nodes) {
            if (which == SC_Noise1024Sum6AndThreeFrequencies ||
                which == SC_NoiseVolumeTurbulence6) {
                auto* offset = static_cast<CPortVector*>(node->FindInPort("Offset"));
                offset->m_Value[0] = float(step) * 0.01f;
                offset->m_Changed = true;
            } else if (which == SC_ConicalGradients4096) {
                auto* angle = static_cast<CPortFloat*>(node->FindInPort("Angle"));
                angle->m_Value = float(step);
                angle->m_Changed = true;
            } else if (which == SC_RandomSparse4096) {
                setInt(node.get(), "Seed", 1 + step % 1000);
            }
        }
        WorkClock::StartPass();
        for (auto& node : nodes) {
            node->m_Updated = false;
            CNode::UpdateOnce(node.get(), float(step) / 30.0f, &frame);
            for (CPort* port : node->m_InPorts)
                port->m_Changed = false;
        }
        return CSlicedFill::kStepUnits - CSlicedFill::StepUnitsLeft();
    };
    // The first steps take textures from the pool and start the fills.
    for (int i = 0; i < 3; ++i)
        runStep();
    int64_t units = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        units += runStep();
        ++steps;
    }
    state.counters["units_per_step"] = double(units) / double(std::max<int64_t>(1, steps));
    SetRowJobThreadLimit(0);
}
BENCHMARK(BM_StepCount)
    ->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(0, SC_Count - 1, 1)})
    ->Unit(benchmark::kMillisecond);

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
