// The post-processing passes of a layered frame at 1280x720, before and after they were
// made cheaper, side by side in one run: Bloom and Streak (their defaults, 16-bit float
// targets) of an 8-bit picture of the layers below, then the anti-aliasing copy of an
// 8-bit frame to the window. Besides the wall time each benchmark reports the processor
// time of the whole process per iteration and the load average. "before" loads the effect
// files as they were (tests/data/effects-before in the source tree); "after" loads the
// shipped ones. Every run ends with glFinish, so the time is the GPU's too. Needs an X
// display (Xvfb); without one every benchmark reports an error.
#include "nodes/node.h"
#include "nodes/nodeinfo.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/bloomnode.h"
#include "nodes/texture/streaknode.h"
#include "platform/window/window.h"
#include "ports/portdata.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/fxtechnique.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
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
#include <ctime>
#include <memory>

namespace {

using benchgl::MakeNode;
using benchgl::ProgramFolder;
using benchgl::Renderer;

// The one-minute load average, to judge a run by (0 when it cannot be read).
double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return 0.0;
    return file.readLine().split(' ').value(0).toDouble();
}

// The effect files of one variant: the cache is keyed by the relative name, so it is
// emptied and the current folder moved to the variant's folder before anything loads.
void UseEffectsOf(CRender* render, const QString& folder)
{
    CFxManager* manager = render->GetRenderContext()->m_pFxManager;
    qDeleteAll(manager->m_Cache);
    manager->m_Cache.clear();
    QDir::setCurrent(folder);
}

// A 1280x720 8-bit picture (what a PreviousLayer node hands out): a dark ground with
// bright squares, handed out like a texture node.
class CPictureNode : public CNode, public CPDTexture {
public:
    explicit CPictureNode(CRender* render)
    {
        m_pOut = new CPortTexture("Texture", "Texture");
        m_pOut->m_pOwner = this;
        m_OutPorts.push_back(m_pOut);
        m_Target =
            render->GetTextureManager()->GetRenderTarget(1280, 720, TF_A8R8G8B8, 0, "BenchPicture");
        m_Target->Begin(render);
        const float dark[4] = {0.1f, 0.1f, 0.15f, 1.0f};
        render->Clear(dark, 1.0f, CF_Color);
        glEnable(GL_SCISSOR_TEST);
        for (int i = 0; i < 6; ++i) {
            glScissor(100 + i * 190, 200 + (i % 3) * 120, 60, 40);
            glClearColor(1.0f, 0.9f - 0.1f * i, 0.6f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
        m_Target->End();
        m_Texture = m_Target->GetColorTexture();
    }
    ~CPictureNode() override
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

// The scene manager's anti-aliasing copy of a frame to the window, set up as it does.
class CCopyToWindow {
public:
    explicit CCopyToWindow(CRender* render) : m_pRender(render)
    {
        m_pFx =
            render->GetRenderContext()->m_pFxManager->LoadEffect("nodedata/scenefxaa.cgfx", false);
        if (!m_pFx)
            return;
        m_pTechnique.reset(m_pFx->GetBestTechnique());
        if (!m_pTechnique)
            return;
        m_Pass = m_pTechnique->GetPass("MainPass");
        m_Src = m_pFx->GetParameter("gSrcSampler");
        m_Size = m_pFx->GetParameter("tex1size");
        m_Transform = m_pFx->GetParameter("tex1transform");
    }
    ~CCopyToWindow()
    {
        m_pTechnique.reset();
        delete m_pFx;
    }
    bool IsValid() const { return m_pTechnique && m_Pass.m_Pass && m_Src.IsValid(); }
    void Draw(const CTexturePtr& frame)
    {
        const float size[4] = {1280.0f, 720.0f, 1.0f / 1280.0f, 1.0f / 720.0f};
        m_Size.SetFloat4(size);
        m_pFx->SetSampler(m_Src, frame);
        CRenderStateManager* states = m_pRender->GetRenderStateManager();
        states->ClearFlags(RS_DepthTest | RS_DepthWrite | RS_AlphaTest);
        states->SetBlend(BLEND_One, BLEND_Zero);
        states->SetCull(CULL_None);
        const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        m_Transform.SetFloat4(whole);
        m_Pass.SetState();
        m_pFx->SetMatrixParameters(m_pRender);
        m_pRender->DrawFullscreenQuad();
        m_Pass.ResetState();
        m_pFx->SetSampler(m_Src, CTexturePtr());
    }

private:
    CRender* m_pRender;
    CFx* m_pFx = nullptr;
    std::unique_ptr<CFxTechnique> m_pTechnique;
    CFxPass m_Pass;
    CFxParam m_Src, m_Size, m_Transform;
};

// Which of the three a benchmark times.
enum EPart { PART_Bloom = 1, PART_Streak = 2, PART_Copy = 4, PART_All = 7 };

void BloomStreakAndCopy(benchmark::State& state, const QString& folder, int parts = PART_All)
{
    CRenderOGL* render = Renderer();
    if (!render) {
        state.SkipWithError("no X display or no effect manager");
        return;
    }
    UseEffectsOf(render, folder);
    {
        CPictureNode picture(render);
        std::unique_ptr<CNode> bloom = MakeNode<CBloomNode>();
        std::unique_ptr<CNode> streak = MakeNode<CStreakNode>();
        bloom->Connect("Texture", &picture, "Texture");
        streak->Connect("Texture", &picture, "Texture");
        CFrameInfo frame;
        frame.m_pRender = render;
        CNode::UpdateOnce(bloom.get(), 0.0f, &frame);
        CNode::UpdateOnce(streak.get(), 0.0f, &frame);
        CCopyToWindow copy(render);
        auto* bloomData = dynamic_cast<CPDTexture*>(bloom.get());
        auto* streakData = dynamic_cast<CPDTexture*>(streak.get());
        if (!copy.IsValid() || !bloomData->GetTexture(render) || !streakData->GetTexture(render)) {
            state.SkipWithError("an effect did not load");
        } else {
            const std::clock_t start = std::clock();
            for (auto _ : state) {
                CTexturePtr a, b;
                if (parts & PART_Bloom)
                    a = bloomData->GetTexture(render);
                if (parts & PART_Streak)
                    b = streakData->GetTexture(render);
                if (parts & PART_Copy)
                    copy.Draw(picture.m_Texture);
                glFinish();
                benchmark::DoNotOptimize(a.data());
                benchmark::DoNotOptimize(b.data());
            }
            // The processor time of every thread of the process, the rasteriser's included:
            // steadier than the wall time when other work shares the machine.
            const double ms = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC;
            state.counters["process_cpu_ms"] =
                benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
            state.counters["load_average"] = LoadAverage();
        }
    }
    UseEffectsOf(render, ProgramFolder());
}

void BM_BloomStreakAndCopy_before(benchmark::State& state)
{
    BloomStreakAndCopy(state, QStringLiteral(GLIMRA_TEST_DATA_DIR "/effects-before"));
}
BENCHMARK(BM_BloomStreakAndCopy_before)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BloomStreakAndCopy_after(benchmark::State& state)
{
    BloomStreakAndCopy(state, ProgramFolder());
}
BENCHMARK(BM_BloomStreakAndCopy_after)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each of the three on its own, before and after, to show where a change went.
void BM_Part_before(benchmark::State& state)
{
    BloomStreakAndCopy(state, QStringLiteral(GLIMRA_TEST_DATA_DIR "/effects-before"),
                       int(state.range(0)));
}
void BM_Part_after(benchmark::State& state)
{
    BloomStreakAndCopy(state, ProgramFolder(), int(state.range(0)));
}
void EachPart(benchmark::internal::Benchmark* b)
{
    b->ArgName("bloom1_streak2_copy4")
        ->Arg(PART_Bloom)
        ->Arg(PART_Streak)
        ->Arg(PART_Copy)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
BENCHMARK(BM_Part_before)->Apply(EachPart);
BENCHMARK(BM_Part_after)->Apply(EachPart);

} // namespace
