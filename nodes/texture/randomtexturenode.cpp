#include "nodes/texture/randomtexturenode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portrect.h"
#include "render/texturemanager.h"
#include "util/colour.h"
#include "util/safeint.h"

#include <algorithm>
#include <cstring>

namespace {
uint32_t Between(const float* a, const float* b, float u)
{
    return PackColorRGBA32(a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u,
                           a[2] + (b[2] - a[2]) * u, a[3] + (b[3] - a[3]) * u);
}

void Put(unsigned char* texels, int64_t index, uint32_t word)
{
    std::memcpy(texels + index * 4, &word, 4);
}
} // namespace

CNodeInfo* CRandomTextureNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(4, "RandomTexture", []() -> CNode* { return new CRandomTextureNode; });
        i->m_Desc = "A texture with random values";
        AddTextureSizeNames(i->AddInPort(new CPortInt("Width", "Width of texture", 256, 1, 4096)));
        AddTextureSizeNames(
            i->AddInPort(new CPortInt("Height", "Height of texture", 256, 1, 4096)));
        i->AddInPort(
            new CPortInt("Seed", "Seed value to use for the pseudo randomizer", 1, 1, 100000));
        i->AddInPort(new CPortInt("Count",
                                  "Number of values to randomize. If this value is 0 then "
                                  "CountRel will be used instead",
                                  0, 0, 1000000));
        i->AddInPort(new CPortFloat("CountRel",
                                    "Relative number of pixels to randomize as a percent of "
                                    "total texture area. Count must be 0 to use this value",
                                    10.0f, 0.1f, 0.0f, 100.0f));
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        i->AddInPort(new CPortColor(
            "BackgroundColor",
            "The whole texture will be filled with this color. It ignores the Rect value",
            opaqueBlack, zero, one));
        i->AddInPort(new CPortColor("Color1",
                                    "A random color will be picked between color1 and color2",
                                    opaqueBlack, zero, one));
        i->AddInPort(new CPortColor(
            "Color2", "A random color will be picked between color1 and color2", one, zero, one));
        // The rectangle port takes corners; its sub-ports hold x, y, width and height.
        auto* rect = i->AddInPort(new CPortRect(
            "Rect", "Region of texture to cover", {0.0f, 0.0f, 1.0f, 1.0f},
            {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 3.0f, 3.0f}));
        rect->m_X.m_Step = 0.01f;
        rect->m_Y.m_Step = 0.01f;
        rect->m_W.m_Step = 0.02f;
        rect->m_H.m_Step = 0.02f;
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

bool CRandomTextureNode::Init()
{
    m_pWidth = static_cast<CPortInt*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortInt*>(FindInPort("Height"));
    m_pSeed = static_cast<CPortInt*>(FindInPort("Seed"));
    m_pCount = static_cast<CPortInt*>(FindInPort("Count"));
    m_pCountRel = static_cast<CPortFloat*>(FindInPort("CountRel"));
    m_pBackground = static_cast<CPortColor*>(FindInPort("BackgroundColor"));
    m_pColor1 = static_cast<CPortColor*>(FindInPort("Color1"));
    m_pColor2 = static_cast<CPortColor*>(FindInPort("Color2"));
    m_pRect = static_cast<CPortRect*>(FindInPort("Rect"));
    m_pTexture = static_cast<CPortTexture*>(FindOutPort("Texture"));
    return true;
}

void CRandomTextureNode::Update(float time, CFrameInfo* frame)
{
    m_pTexture->Publish(this);
    if (UpdateInputs(time))
        m_Fill.Want();
    // A refused texture waits without a request, a fill or a line until memory is given
    // back: in every step, even the request alone would cost the step a device restore.
    if (m_Refused && !TextureCouldCome(frame))
        return;
    if (m_Fill.HasWork() || m_Refused)
        SetAllDevicesDirty();
}

bool CRandomTextureNode::TextureCouldCome(const CFrameInfo* frame) const
{
    return PoolCouldGiveTexture(frame, m_pWidth->m_Value, m_pHeight->m_Value, 0);
}

bool CRandomTextureNode::ResetDevice(CRender* render)
{
    // In every step with fill work: without the trace lines of a device restore, which
    // would fill the log of a long run.
    MakeTexture(render);
    return true;
}

bool CRandomTextureNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CRandomTextureNode::RestoreDevice");
    return MakeTexture(render);
}

bool CRandomTextureNode::MakeTexture(CRender* render)
{
    CTextureManager* manager = render ? render->GetTextureManager() : nullptr;
    if (!manager)
        return false;
    CTexturePtr& texture = m_Textures[GetRenderDeviceIndex(render)];
    // A texture whole for the inputs as they are stays. Filled again, it would take the
    // step's count from the fill of the next input change (the draw restores the device
    // once after a scene's first step has made its textures).
    if (texture && !m_Fill.HasWork() && !m_Refused)
        return true;
    if (!m_Fill.IsUnderWay()) {
        SParams p;
        p.m_Width = m_pWidth->m_Value;
        p.m_Height = m_pHeight->m_Value;
        if (!m_Budget.AllowsTexture("RandomTexture", p.m_Width, p.m_Height, 0) || p.m_Height < 1) {
            m_Fill.Cancel();
            m_Reserved.clear();
            m_Refused = false;
            texture.clear();
            return false;
        }
        if (m_Refused) {
            // The memory budget refused the last texture: a fill waits until the pool can
            // give one again (another scene left, say; the update asks the pool first).
            m_Reserved = manager->GetTextureFor(m_Refusals, p.m_Width, p.m_Height, 0, TF_A8R8G8B8,
                                                TT_Normal);
            if (!m_Reserved)
                return false;
            m_Refused = false;
        }
        p.m_Seed = m_pSeed->m_Value;
        p.m_Count = m_pCount->m_Value;
        p.m_CountRel = m_pCountRel->m_Value;
        std::memcpy(p.m_Background, m_pBackground->m_Value, sizeof(p.m_Background));
        std::memcpy(p.m_Color1, m_pColor1->m_Value, sizeof(p.m_Color1));
        std::memcpy(p.m_Color2, m_pColor2->m_Value, sizeof(p.m_Color2));
        p.m_Rect[0] = m_pRect->m_X.m_Value;
        p.m_Rect[1] = m_pRect->m_Y.m_Value;
        p.m_Rect[2] = m_pRect->m_W.m_Value;
        p.m_Rect[3] = m_pRect->m_H.m_Value;
        PrepareRows(m_FillRows, p);
        // A texel costs a unit of the sliced fills (a draw and its colour where dense, the
        // background where sparse) and a sparse draw two more; sparse draws may outnumber
        // the texels of their rows, so a texel of a row carries a share of its draws.
        const int64_t drawsPerRow = m_FillRows.m_Dense ? 0 : m_FillRows.m_Draws / p.m_Height;
        const int64_t cost = 1 + (2 * drawsPerRow + p.m_Width - 1) / p.m_Width;
        m_Fill.Start(p.m_Height, p.m_Width, 4, 1, true, cost);
    }
    const bool whole = m_Fill.Continue([this](unsigned char* texels, int begin, int end) {
        FillRows(texels, m_FillRows, m_Random, begin, end);
    });
    if (!whole)
        return true;

    // A texture one texel high is uploaded as 1D; consumers declare their sampler
    // from this count, so it follows the texture as the other generators' does.
    m_Dimensions = m_FillRows.m_Height == 1 ? 1 : 2;
    texture.clear();
    if (m_Reserved && m_Reserved->m_Width == m_FillRows.m_Width &&
        m_Reserved->m_Height == m_FillRows.m_Height)
        texture = std::move(m_Reserved);
    else
        texture = manager->GetTextureFor(m_Refusals, m_FillRows.m_Width, m_FillRows.m_Height, 0,
                                         TF_A8R8G8B8, TT_Normal);
    m_Reserved.clear();
    if (!texture) {
        m_Fill.Cancel();
        m_Refused = true;
        CLog::LogCheckFailed("!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, "
                             "height, 0, TF_A8R8G8B8, TT_Normal))",
                             "nodes\\texture\\randomtexture", 112);
        return false;
    }
    if (!m_Fill.CopyTo(texture.data()))
        m_Fill.Cancel();
    return true;
}

void CRandomTextureNode::InvalidateDevice(CRender* render)
{
    m_Fill.Cancel();
    m_Reserved.clear();
    m_Textures[GetRenderDeviceIndex(render)].clear();
}

void CRandomTextureNode::Fill(unsigned char* texels, const SParams& p, CRandom& random)
{
    SRows rows;
    PrepareRows(rows, p);
    FillRows(texels, rows, random, 0, rows.m_Height);
}

void CRandomTextureNode::PrepareRows(SRows& rows, const SParams& p)
{
    const int w = p.m_Width;
    const int h = p.m_Height;
    const int64_t area = int64_t(w) * h;
    int64_t n = p.m_Count;
    if (n == 0)
        n = SafeFloatToInt(p.m_CountRel / 100.0f * float(area));
    if (n < 0)
        n = 0;

    // The rectangle is held as its corners; its size is taken back from them in
    // single precision, as the sums below are written.
    const float rx = p.m_Rect[0];
    const float ry = p.m_Rect[1];
    const float right = rx + p.m_Rect[2];
    const float bottom = ry + p.m_Rect[3];
    const float rw = right - rx;
    const float rh = bottom - ry;
    const int x0 = SafeFloatToIntClamped(float(w) * rx, 0, w);
    const int y0 = SafeFloatToIntClamped(float(h) * ry, 0, h);
    // A rectangle of negative size ends before it starts: its region is empty.
    const int regionW = int(std::max(
        std::min(int64_t(x0) + SafeFloatToInt(float(w) * rw), int64_t(w)) - x0, int64_t(0)));
    const int regionH = int(std::max(
        std::min(int64_t(y0) + SafeFloatToInt(float(h) * rh), int64_t(h)) - y0, int64_t(0)));

    rows.m_Width = w;
    rows.m_Height = h;
    rows.m_Seed = p.m_Seed;
    rows.m_Draws = n;
    rows.m_X0 = x0;
    rows.m_Y0 = y0;
    rows.m_RegionW = regionW;
    rows.m_RegionH = regionH;
    rows.m_Background =
        PackColorRGBA32(p.m_Background[0], p.m_Background[1], p.m_Background[2], p.m_Background[3]);
    const int64_t regionArea = int64_t(regionW) * regionH;
    rows.m_Dense = n >= regionArea || (p.m_Count == 0 && p.m_CountRel >= 100.0f);
    std::memcpy(rows.m_Color1, p.m_Color1, sizeof(rows.m_Color1));
    std::memcpy(rows.m_Color2, p.m_Color2, sizeof(rows.m_Color2));
}

void CRandomTextureNode::FillRows(unsigned char* texels, const SRows& p, CRandom& random, int begin,
                                  int end)
{
    const int w = p.m_Width;
    const int h = p.m_Height;
    if (begin == 0)
        random.Seed(uint32_t(p.m_Seed));
    if (p.m_Dense) {
        // Row by row, the background first where the region does not cover the row, and
        // the region's texels in the order of the draws.
        const bool whole = p.m_RegionW >= w && p.m_RegionH >= h;
        for (int y = begin; y < end; ++y) {
            if (!whole) {
                for (int x = 0; x < w; ++x)
                    Put(texels, int64_t(y) * w + x, p.m_Background);
            }
            if (y < p.m_Y0 || y >= p.m_Y0 + p.m_RegionH)
                continue;
            for (int x = p.m_X0; x < p.m_X0 + p.m_RegionW; ++x)
                Put(texels, int64_t(y) * w + x, Between(p.m_Color1, p.m_Color2, random.GetFloat()));
        }
        return;
    }
    if (begin == 0) {
        const int64_t area = int64_t(w) * h;
        for (int64_t i = 0; i < area; ++i)
            Put(texels, i, p.m_Background);
    }
    // Row r makes the draws n*r/h .. n*(r+1)/h - 1; a draw may land on any row.
    const int64_t first = p.m_Draws * begin / h;
    const int64_t last = p.m_Draws * end / h;
    for (int64_t k = first; k < last; ++k) {
        const float u1 = random.GetFloat();
        const float u2 = random.GetFloat();
        const float u3 = random.GetFloat();
        // A draw of exactly 1.0 would land one past the region: it takes the last
        // column or row.
        const int x = p.m_X0 + std::min(SafeFloatToInt(u1 * float(p.m_RegionW)), p.m_RegionW - 1);
        const int y = p.m_Y0 + std::min(SafeFloatToInt(u2 * float(p.m_RegionH)), p.m_RegionH - 1);
        Put(texels, int64_t(y) * w + x, Between(p.m_Color1, p.m_Color2, u3));
    }
}
