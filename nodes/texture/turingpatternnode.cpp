#include "nodes/texture/turingpatternnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
#include "nodes/texture/rowjobs.h"
#include "ports/portdata.h"
#include "ports/types/portint.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "scene/frameinfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr float kStep = 0.033333335f; // 1/30 s
constexpr float kNinth = 0.11111111f;

// Visits the columns x of a row of width w whose ring sample is column (x + dx) AND
// (w - 1) as runs fn(x0, x1, shift) where that column is x + shift, so the inner loops
// read contiguously. With a power-of-two width the AND wraps around the row in at most
// two runs; otherwise (or for a shift of a whole row or more) every column is its own.
template <class Fn> void ForSegments(int w, int dx, bool pow2, const Fn& fn)
{
    if (pow2 && dx > -w && dx < w) {
        if (dx >= 0) {
            fn(0, w - dx, dx);
            fn(w - dx, w, dx - w);
        } else {
            fn(0, -dx, dx + w);
            fn(-dx, w, dx);
        }
        return;
    }
    const int mask = w - 1;
    for (int x = 0; x < w; ++x)
        fn(x, x + 1, ((x + dx) & mask) - x);
}
} // namespace

CNodeInfo* CTuringPatternNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(4, "TuringPattern", []() -> CNode* { return new CTuringPatternNode; });
        i->m_Desc = "Turing pattern generator. Think petri dish simulator";
        AddTextureSizeNames(i->AddInPort(new CPortInt("Width", "Width of texture", 256, 1, 4096)),
                            4);
        AddTextureSizeNames(i->AddInPort(new CPortInt("Height", "Height of texture", 256, 1, 4096)),
                            4);
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

bool CTuringPatternNode::Init()
{
    m_pWidth = static_cast<CPortInt*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortInt*>(FindInPort("Height"));
    m_pTexture = static_cast<CPortTexture*>(FindOutPort("Texture"));
    m_TexWidth = 0;
    m_TexHeight = 0;
    m_Accumulator = 0.0f;
    m_Random.x = 0x2B1F4D63u;
    m_Random.y = 0xA6ED44BDu;
    m_Random.z = 0x147914E7u;
    m_Random.w = 0xFA12BC98u;
    return true;
}

bool CTuringPatternNode::AllowsGrid(int w, int h)
{
    // Each per-scale array holds four values a cell: the cells are bounded so that
    // every array stays within the budget.
    const int64_t cells = w >= 1 && h >= 1 ? BudgetMul(w, h) : -1;
    const QByteArray text = QString("grid of %1x%2 cells").arg(w).arg(h).toUtf8();
    return m_Budget.Allows("TuringPattern", text.constData(),
                           cells < 0 ? -1 : BudgetMul(cells, kScales), sizeof(float));
}

void CTuringPatternNode::Update(float time, CFrameInfo* frame)
{
    (void)time;
    m_pTexture->Publish(this);
    m_Accumulator += frame ? frame->m_Dt : 0.0f;
    if (m_Phase == PHASE_Idle) {
        if (m_Accumulator < kStep && m_Grid.m_Capacity > 0)
            return;
        m_Accumulator -= kStep;
        if (m_Accumulator > 0.5f)
            m_Accumulator = 0.0f; // the backlog is dropped
        const int w = m_pWidth->m_Value;
        const int h = m_pHeight->m_Value;
        if (!AllowsGrid(w, h))
            return; // the grid and the texture stay as they are
        const int n = w * h;
        if (m_Grid.m_Capacity < n) {
            m_Grid.SetCapacity(n);
            for (int i = 0; i < n; ++i)
                m_Grid[i] = m_Random.GetFloat();
        }
        m_Mean.SetCapacity(kScales * n);
        m_Vote.SetCapacity(kScales * n);
        m_Variation.SetCapacity(kScales * n);
        PrepareStep(m_Step, w, h, m_Random.GetFloat() * 6.2831855f);
        m_Rows.Start(h, w, 0, RowsPerJob(w), false, kSumsCost);
        m_Phase = PHASE_Sums;

        m_Flags = 0;
        // A grid one cell high makes a 1D texture; its sampler is declared from this count.
        m_Dimensions = h == 1 ? 1 : 2;
        // A refused texture is asked for again only once the pool could give it: asked in
        // every step, each request cost a device restore and its trace lines.
        CTextureManager* manager =
            frame && frame->m_pRender ? frame->m_pRender->GetTextureManager() : nullptr;
        const bool couldCome =
            !m_Refused || !manager || manager->CouldMakeTexture(w, h, 0, TF_A8R8G8B8, TT_Dynamic);
        if ((m_TexWidth != w || m_TexHeight != h) && couldCome)
            SetAllDevicesDirty();
    }
    // A step of a large grid goes on over as many updates as the step's count of fill work
    // makes it take; the texture shows the grid of the last whole step meanwhile.
    if (m_Phase == PHASE_Sums) {
        if (!m_Rows.Continue([this](unsigned char*, int begin, int end) {
                SumRows(m_Step, m_Grid.m_pItems, m_Mean.m_pItems, m_Vote.m_pItems,
                        m_Variation.m_pItems, begin, end);
            }))
            return;
        m_Rows.Start(m_Step.m_Height, m_Step.m_Width, 0, RowsPerJob(m_Step.m_Width), false,
                     kCombinationCost);
        m_Phase = PHASE_Combination;
    }
    if (!m_Rows.Continue([this](unsigned char*, int begin, int end) {
            CombineRows(m_Step, m_Grid.m_pItems, m_Vote.m_pItems, m_Variation.m_pItems, begin, end);
        }))
        return;
    m_Rows.Cancel();
    Normalize(m_Grid.m_pItems, int64_t(m_Step.m_Width) * m_Step.m_Height);
    m_Phase = PHASE_Idle;
    ++m_Steps;
}

void CTuringPatternNode::PrepareStep(SStep& step, int w, int h, float a0)
{
    step.m_Width = w;
    step.m_Height = h;
    for (int k = 0; k < kScales; ++k) {
        const float r = float(2 << k);
        step.m_Thresholds[k] = float(k) * 0.05f + 0.5f;
        for (int s = 0; s < kOffsets; ++s) {
            const float angle = float(s) * 6.2831855f / 9.0f + a0;
            step.m_Dx[k][s] = int(std::cos(angle) * r);
            step.m_Dy[k][s] = int(std::sin(angle) * r);
        }
    }
}

int CTuringPatternNode::RowsPerJob(int w)
{
    // A thread is worth starting for a quarter of a 512 x 512 grid or more; smaller
    // grids step in a few milliseconds on the calling thread.
    return std::max(8, int(65536 / w));
}

void CTuringPatternNode::SumRows(const SStep& step, const float* grid, float* mean, float* vote,
                                 float* variation, int begin, int end)
{
    // Every cell's sums run over the offsets in order, whichever thread does its row,
    // and the grid is only read until every row's sums are done: the split changes
    // nothing.
    const int w = step.m_Width;
    const int64_t n = int64_t(w) * step.m_Height;
    const int maskX = w - 1;
    const int maskY = step.m_Height - 1;
    const bool pow2 = (w & maskX) == 0;
    for (int k = 0; k < kScales; ++k) {
        float* m = mean + int64_t(k) * n;
        float* vo = vote + int64_t(k) * n;
        float* va = variation + int64_t(k) * n;
        std::fill(m + int64_t(begin) * w, m + int64_t(end) * w, 0.0f);
        std::fill(vo + int64_t(begin) * w, vo + int64_t(end) * w, 0.0f);
        std::fill(va + int64_t(begin) * w, va + int64_t(end) * w, 0.0f);
        for (int s = 0; s < kOffsets; ++s) {
            const int dx = step.m_Dx[k][s];
            const int dy = step.m_Dy[k][s];
            for (int y = begin; y < end; ++y) {
                const float* src = grid + int64_t((y + dy) & maskY) * w;
                float* row = m + int64_t(y) * w;
                ForSegments(w, dx, pow2, [&](int x0, int x1, int shift) {
                    for (int x = x0; x < x1; ++x)
                        row[x] += src[x + shift] * kNinth;
                });
            }
        }
        const float t = step.m_Thresholds[k];
        for (int s = 0; s < kOffsets; ++s) {
            const int dx = step.m_Dx[k][s];
            const int dy = step.m_Dy[k][s];
            for (int y = begin; y < end; ++y) {
                const float* src = grid + int64_t((y + dy) & maskY) * w;
                const float* mrow = m + int64_t(y) * w;
                float* varRow = va + int64_t(y) * w;
                float* voteRow = vo + int64_t(y) * w;
                ForSegments(w, dx, pow2, [&](int x0, int x1, int shift) {
                    for (int x = x0; x < x1; ++x) {
                        const float sample = src[x + shift];
                        varRow[x] += std::fabs(sample - mrow[x]) * kNinth;
                        voteRow[x] += sample > t ? 0.005f : -0.005f;
                    }
                });
            }
        }
    }
}

void CTuringPatternNode::CombineRows(const SStep& step, float* grid, const float* vote,
                                     const float* variation, int begin, int end)
{
    const int w = step.m_Width;
    const int64_t n = int64_t(w) * step.m_Height;
    for (int64_t c = int64_t(begin) * w; c < int64_t(end) * w; ++c) {
        int kmin = 0;
        int kmax = 0;
        float vmin = variation[c];
        float vmax = vmin;
        for (int k = 1; k < kScales; ++k) {
            const float v = variation[int64_t(k) * n + c];
            if (v <= vmin) {
                vmin = v;
                kmin = k;
            }
            if (v >= vmax) {
                vmax = v;
                kmax = k;
            }
        }
        for (int k = kmin; k <= kmax; ++k)
            grid[c] += vote[int64_t(k) * n + c] + 0.5f * variation[int64_t(k) * n + c];
    }
}

void CTuringPatternNode::Normalize(float* grid, int64_t n)
{
    float lo = 3.4028235e38f;
    float hi = -3.4028235e38f;
    for (int64_t c = 0; c < n; ++c) {
        lo = std::min(lo, grid[c]);
        hi = std::max(hi, grid[c]);
    }
    // A grid of one value everywhere has no range to stretch; it stays as it is.
    if (hi > lo) {
        const float range = hi - lo;
        for (int64_t c = 0; c < n; ++c)
            grid[c] = (grid[c] - lo) / range;
    }
}

void CTuringPatternNode::Step(float* grid, int w, int h, float a0, float* mean, float* vote,
                              float* variation)
{
    SStep step;
    PrepareStep(step, w, h, a0);
    RunRowJobs(h, RowsPerJob(w),
               [&](int begin, int end) { SumRows(step, grid, mean, vote, variation, begin, end); });
    // The combination writes the grid, so it starts after every row's sums are done.
    RunRowJobs(h, RowsPerJob(w),
               [&](int begin, int end) { CombineRows(step, grid, vote, variation, begin, end); });
    Normalize(grid, int64_t(w) * h);
}

bool CTuringPatternNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CTuringPatternNode::RestoreDevice");
    CTextureManager* manager = render ? render->GetTextureManager() : nullptr;
    if (!manager)
        return false;
    const int width = m_pWidth->m_Value;
    const int height = m_pHeight->m_Value;
    if (!AllowsGrid(width, height))
        return false;
    CTexturePtr& texture = m_Textures[GetRenderDeviceIndex(render)];
    texture = manager->GetTextureFor(m_Refusals, width, height, 0, TF_A8R8G8B8, TT_Dynamic);
    if (!texture) {
        // No texture of any size: the next step asks again (the memory budget may have
        // room by then), logging only the first refusal of a run of them.
        m_TexWidth = 0;
        m_TexHeight = 0;
        if (!m_Refused)
            CLog::LogCheckFailed("!(dObjs->m_Texture = render->GetTextureManager()->GetTexture("
                                 "width, height, 0, TF_A8R8G8B8, TT_Dynamic))",
                                 "nodes\\texture\\turingpattern", 88);
        m_Refused = true;
        return false;
    }
    m_Refused = false;
    m_TexWidth = width;
    m_TexHeight = height;
    return true;
}

void CTuringPatternNode::InvalidateDevice(CRender* render)
{
    m_Textures[GetRenderDeviceIndex(render)].clear();
    m_TexWidth = 0;
    m_TexHeight = 0;
}

CTexturePtr CTuringPatternNode::GetTexture(CRender* render)
{
    CTexturePtr texture = m_Textures[GetRenderDeviceIndex(render)];
    // Mid-way through its combination the grid is part old, part new.
    if (!texture || m_Phase == PHASE_Combination)
        return texture;
    unsigned char* texels = texture->Lock();
    if (texels) {
        // Only the cells of the size the texture was made with, and only those the
        // grid has: a size change waits for the next step to re-create the texture.
        const int64_t texelCount = int64_t(texture->m_Width) * std::max(texture->m_Height, 1);
        const int64_t cells = std::min(texelCount, int64_t(m_Grid.m_Capacity));
        for (int64_t c = 0; c < cells; ++c) {
            const uint32_t g = UnitToByte(m_Grid[int(c)]);
            const uint32_t word = TexelWord(g, g, g, 255u);
            std::memcpy(texels + c * 4, &word, 4);
        }
    }
    texture->Unlock();
    return texture;
}
