// The GPU filter nodes and the user-shader composition through the OpenGL renderer at
// 1280x720: Blur (width 6, both ways), Bloom and Streak with their defaults, 20 Poisson
// iterations, and composing plus compiling the Shader node's default text, cold (a text
// the effect layer has not seen) and cached. Each filter run ends with glFinish, so the
// time is the GPU's too. Needs an X display (Xvfb); without one every benchmark reports
// an error.
#include "nodes/node.h"
#include "nodes/nodeinfo.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/bloomnode.h"
#include "nodes/texture/blurnode.h"
#include "nodes/texture/poissonsolvernode.h"
#include "nodes/texture/shadernode.h"
#include "nodes/texture/streaknode.h"
#include "nodes/usershadersource.h"
#include "platform/window/window.h"
#include "ports/portdata.h"
#include "ports/types/portint.h"
#include "render/fx.h"
#include "render/fxtechnique.h"
#include "render/rendercontext.h"
#include "render/texturemanager.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"
#include "scene/frameinfo.h"
#include "tests/bench/benchrenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using benchgl::MakeNode;
using benchgl::Renderer;

// A 1280x720 half-float picture with a bright square, handed out like a texture node.
class CSourceNode : public CNode, public CPDTexture {
public:
    explicit CSourceNode(CRender* render, int width = 1280, int height = 720,
                         int format = TF_A16R16G16B16F)
    {
        m_pOut = new CPortTexture("Texture", "Texture");
        m_pOut->m_pOwner = this;
        m_OutPorts.push_back(m_pOut);
        m_Target =
            render->GetTextureManager()->GetRenderTarget(width, height, format, 0, "BenchSource");
        m_Target->Begin(render);
        const float dark[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        render->Clear(dark, 1.0f, CF_Color);
        m_Target->End();
        m_Texture = m_Target->GetColorTexture();
    }
    ~CSourceNode() override
    {
        m_Texture.reset();
        m_Target.reset();
    }
    void Update(float, CFrameInfo*) override { m_pOut->Publish(this); }
    CTexturePtr GetTexture(CRender*) override { return m_Texture; }
    CPortTexture* m_pOut;
    CRenderTargetPtr m_Target;
    CTexturePtr m_Texture;
};

// One filter node fed by the source, updated once (which loads its effects); then one
// GetTexture per iteration.
template <class T>
void RunFilter(benchmark::State& state, const char* input, void (*setup)(CNode*) = nullptr,
               int width = 1280, int height = 720, int format = TF_A16R16G16B16F)
{
    CRenderOGL* render = Renderer();
    if (!render) {
        state.SkipWithError("no X display or no effect manager");
        return;
    }
    CSourceNode source(render, width, height, format);
    std::unique_ptr<CNode> node = MakeNode<T>();
    node->Connect(input, &source, "Texture");
    if (setup)
        setup(node.get());
    CFrameInfo frame;
    frame.m_pRender = render;
    CNode::UpdateOnce(node.get(), 0.0f, &frame);
    auto* data = dynamic_cast<CPDTexture*>(node.get());
    if (!data->GetTexture(render)) {
        state.SkipWithError("the filter gave no texture");
        return;
    }
    for (auto _ : state) {
        CTexturePtr result = data->GetTexture(render);
        glFinish();
        benchmark::DoNotOptimize(result.data());
    }
}

void BM_Blur6Both(benchmark::State& state)
{
    RunFilter<CNTBlur>(state, "Texture");
}
BENCHMARK(BM_Blur6Both)->Unit(benchmark::kMillisecond);

void BM_Bloom(benchmark::State& state)
{
    RunFilter<CBloomNode>(state, "Texture");
}
BENCHMARK(BM_Bloom)->Unit(benchmark::kMillisecond);

void BM_Streak(benchmark::State& state)
{
    RunFilter<CStreakNode>(state, "Texture");
}
BENCHMARK(BM_Streak)->Unit(benchmark::kMillisecond);

void BM_Poisson20(benchmark::State& state)
{
    RunFilter<CPoissonSolverNode>(state, "RightHandSide", [](CNode* node) {
        static_cast<CPortInt*>(node->FindInPort("Iterations"))->m_Value = 20;
    });
}
BENCHMARK(BM_Poisson20)->Unit(benchmark::kMillisecond);

// The small 8-bit filters of the default playlist's background layer: 20 Jacobi
// iterations on 128x128 (and on 16x16, where the pixels cost nothing and only the cost
// of a pass is left) and a width-3 blur both ways on 32x32.
void BM_Poisson20Small8Bit(benchmark::State& state)
{
    RunFilter<CPoissonSolverNode>(
        state, "RightHandSide",
        [](CNode* node) { static_cast<CPortInt*>(node->FindInPort("Iterations"))->m_Value = 20; },
        int(state.range(0)), int(state.range(0)), TF_A8R8G8B8);
}
BENCHMARK(BM_Poisson20Small8Bit)->Arg(128)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blur3BothSmall8Bit(benchmark::State& state)
{
    RunFilter<CNTBlur>(
        state, "Texture",
        [](CNode* node) { static_cast<CPortInt*>(node->FindInPort("Width"))->m_Value = 3; }, 32, 32,
        TF_A8R8G8B8);
}
BENCHMARK(BM_Blur3BothSmall8Bit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bloom and Streak of one picture, as a post-processing scene runs them per frame.
void BM_BloomAndStreak(benchmark::State& state)
{
    CRenderOGL* render = Renderer();
    if (!render) {
        state.SkipWithError("no X display or no effect manager");
        return;
    }
    CSourceNode source(render);
    std::unique_ptr<CNode> bloom = MakeNode<CBloomNode>();
    std::unique_ptr<CNode> streak = MakeNode<CStreakNode>();
    bloom->Connect("Texture", &source, "Texture");
    streak->Connect("Texture", &source, "Texture");
    CFrameInfo frame;
    frame.m_pRender = render;
    CNode::UpdateOnce(bloom.get(), 0.0f, &frame);
    CNode::UpdateOnce(streak.get(), 0.0f, &frame);
    for (auto _ : state) {
        CTexturePtr a = dynamic_cast<CPDTexture*>(bloom.get())->GetTexture(render);
        CTexturePtr b = dynamic_cast<CPDTexture*>(streak.get())->GetTexture(render);
        glFinish();
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_BloomAndStreak)->Unit(benchmark::kMillisecond);

// Composition and compile of the Shader node's default text into a technique; cold
// texts differ by a comment so the effect layer compiles them anew.
void ComposeAndCompile(benchmark::State& state, bool cold)
{
    CRenderOGL* render = Renderer();
    if (!render) {
        state.SkipWithError("no X display or no effect manager");
        return;
    }
    int serial = 0;
    for (auto _ : state) {
        QString text = CShaderNode::s_DefaultShader;
        if (cold)
            text += QString("\n// %1").arg(++serial);
        CFx* fx = nullptr;
        CFxTechnique* technique = nullptr;
        const EUserShaderResult result = BuildUserShaderSource(
            text, render, GetShaderNodeShaderVariant(), nullptr, 0, nullptr, &fx, &technique);
        if (result != USR_Ok)
            state.SkipWithError("the default text did not compile");
        delete technique;
        delete fx;
    }
}

void BM_ShaderDefaultTextCold(benchmark::State& state)
{
    ComposeAndCompile(state, true);
}
BENCHMARK(BM_ShaderDefaultTextCold)->Unit(benchmark::kMillisecond);

void BM_ShaderDefaultTextCached(benchmark::State& state)
{
    ComposeAndCompile(state, false);
}
BENCHMARK(BM_ShaderDefaultTextCached)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A Shader node asked to rebuild (a texture input's changed flag) when its composed
// text stays the same: the compiled effect is kept.
void BM_ShaderNodeRebuildUnchanged(benchmark::State& state)
{
    CRenderOGL* render = Renderer();
    if (!render) {
        state.SkipWithError("no X display or no effect manager");
        return;
    }
    std::unique_ptr<CNode> node = MakeNode<CShaderNode>();
    CFrameInfo frame;
    frame.m_pRender = render;
    CNode::UpdateOnce(node.get(), 0.0f, &frame);
    if (!static_cast<CShaderNode*>(node.get())->GetTechnique()) {
        state.SkipWithError("the default text did not compile");
        return;
    }
    for (auto _ : state)
        node->ResetDevice(render);
}
BENCHMARK(BM_ShaderNodeRebuildUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace
