/*
 * Gradient textures come out of a fill that spreads over device steps. Update marks the devices
 * dirty while the fill has work or a refused texture may now come. Both device steps go through
 * MakeTexture, which starts a CSlicedFill from the ports, runs it over row ranges through FillRows
 * and copies the whole result into the output texture. PrepareRows reduces the parameters once per
 * fill to an SRows: sorted stops, extent, centre in texels, rotation and background word. The
 * static Fill does the same work in one call through RunRowJobs.
 */
#include "nodes/texture/gradientnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
#include "nodes/texture/rowjobs.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "render/texturemanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

CNodeInfo* CGradientNode::GetNodeInfo()
{
    // Built on the first call and shared by every node after it. Height defaults to 1, so a new
    // node gives a 1D texture of 256 texels.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(4, "Gradient", []() -> CNode* { return new CGradientNode; });
        i->m_Desc = "Creates a texture with a specific gradient on it";
        AddTextureSizeNames(i->AddInPort(new CPortInt("Width", "Width of texture", 256, 1, 4096)));
        AddTextureSizeNames(i->AddInPort(new CPortInt("Height", "Height of texture", 1, 1, 4096)));
        CPortInt* type = i->AddInPort(new CPortInt("GradientType", "Gradient type", 0, 0, 3));
        type->AddNamedValue(0, "Linear");
        type->AddNamedValue(1, "Radial");
        type->AddNamedValue(2, "Conical");
        type->AddNamedValue(3, "Square");
        i->AddInPort(
            new CPortFloat("Angle", "Rotation angle in degress", 0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("CenterX", "Center position X", 0.5f, 0.001f, -100.0f, 100.0f));
        i->AddInPort(new CPortFloat("CenterY", "Center position Y", 0.5f, 0.001f, -100.0f, 100.0f));
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Stop 1 defaults to black at peak 0 and stops 2 to 5 to white at peak 1, which makes the
        // default a black-to-white ramp.
        for (int k = 1; k <= 5; ++k) {
            i->AddInPort(new CPortFloat(
                QString("Color%1Peak").arg(k),
                QString("Where in the gradient the color %1 has it's peak value").arg(k),
                k == 1 ? 0.0f : 1.0f, 0.01f, 0.0f, 1.0f));
            i->AddInPort(new CPortColor(QString("Color%1").arg(k), QString("Input color %1").arg(k),
                                        k == 1 ? black : white, black, white));
        }
        i->AddInPort(new CPortColor("BackgroundColor", "Background color", black, black, white));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

bool CGradientNode::Init()
{
    // Each name must match one added in GetNodeInfo, and the static casts rely on the port types
    // given there.
    m_pWidth = static_cast<CPortInt*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortInt*>(FindInPort("Height"));
    m_pType = static_cast<CPortInt*>(FindInPort("GradientType"));
    m_pAngle = static_cast<CPortFloat*>(FindInPort("Angle"));
    m_pCenterX = static_cast<CPortFloat*>(FindInPort("CenterX"));
    m_pCenterY = static_cast<CPortFloat*>(FindInPort("CenterY"));
    for (int k = 0; k < 5; ++k) {
        m_pPeak[k] = static_cast<CPortFloat*>(FindInPort(QString("Color%1Peak").arg(k + 1)));
        m_pColor[k] = static_cast<CPortColor*>(FindInPort(QString("Color%1").arg(k + 1)));
    }
    m_pBackground = static_cast<CPortColor*>(FindInPort("BackgroundColor"));
    m_pTexture = static_cast<CPortTexture*>(FindOutPort("Texture"));
    return true;
}

void CGradientNode::Update(float time, CFrameInfo* frame)
{
    // Published before the early return, so the output is published in every step, even while a
    // refused texture waits.
    m_pTexture->Publish(this);
    if (UpdateInputs(time))
        m_Fill.Want();
    // A refused texture waits without a request, a fill or a line until memory is given
    // back: in every step, even the request alone would cost the step a device restore.
    if (m_Refused && !TextureCouldCome(frame))
        return;
    // Dirty devices make the next device step run MakeTexture, which continues the fill or asks
    // the pool again.
    if (m_Fill.HasWork() || m_Refused)
        SetAllDevicesDirty();
}

bool CGradientNode::TextureCouldCome(const CFrameInfo* frame) const
{
    const int h = m_pHeight->m_Value;
    // A Height of 1 is asked as height 0, the 1D form that MakeTexture's budget check and pool
    // requests also use.
    return PoolCouldGiveTexture(frame, m_pWidth->m_Value, h == 1 ? 0 : h, 0);
}

CGradientNode::SParams CGradientNode::ReadParams() const
{
    SParams p;
    // Connected values are not clamped by the ports; a size must stay positive.
    p.m_Width = std::max(1, m_pWidth->m_Value);
    p.m_Height = std::max(1, m_pHeight->m_Value);
    p.m_Type = m_pType->m_Value;
    p.m_Angle = m_pAngle->m_Value;
    p.m_CenterX = m_pCenterX->m_Value;
    p.m_CenterY = m_pCenterY->m_Value;
    for (int k = 0; k < 5; ++k) {
        // The stops are copied in port order; PrepareRows sorts them later.
        std::memcpy(p.m_Stops[k].m_Color, m_pColor[k]->m_Value, sizeof(float) * 4);
        p.m_Stops[k].m_Peak = m_pPeak[k]->m_Value;
    }
    std::memcpy(p.m_Background, m_pBackground->m_Value, sizeof(float) * 4);
    return p;
}

bool CGradientNode::ResetDevice(CRender* render)
{
    // In every step with fill work: without the trace lines of a device restore, which
    // would fill the log of a long run.
    MakeTexture(render);
    return true;
}

bool CGradientNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CGradientNode::RestoreDevice");
    return MakeTexture(render);
}

bool CGradientNode::MakeTexture(CRender* render)
{
    CTextureManager* manager = render ? render->GetTextureManager() : nullptr;
    if (!manager)
        return false;
    // Each render device has its own texture slot.
    CTexturePtr& texture = m_Textures[GetRenderDeviceIndex(render)];
    // A texture whole for the inputs as they are stays. Filled again, it would take the
    // step's count from the fill of the next input change (the draw restores the device
    // once after a scene's first step has made its textures).
    if (texture && !m_Fill.HasWork() && !m_Refused)
        return true;
    // A fill under way keeps the parameters it started with. The ports are read again only when
    // the next fill starts.
    if (!m_Fill.IsUnderWay()) {
        const int w = m_pWidth->m_Value;
        const int h = m_pHeight->m_Value;
        // A size over the budget drops the fill, the reserved texture and the current texture.
        // m_Refused is cleared because this refusal concerns the size, not memory.
        if (!m_Budget.AllowsTexture("Gradient", w, h == 1 ? 0 : h, 0)) {
            m_Fill.Cancel();
            m_Reserved.clear();
            m_Refused = false;
            texture.clear();
            return false;
        }
        if (m_Refused) {
            // The memory budget refused the last texture: a fill waits until the pool can
            // give one again (another scene left, say; the update asks the pool first).
            m_Reserved =
                manager->GetTextureFor(m_Refusals, w, h == 1 ? 0 : h, 0, TF_A8R8G8B8, TT_Normal);
            if (!m_Reserved)
                return false;
            m_Refused = false;
        }
        const SParams p = ReadParams();
        PrepareRows(m_FillRows, p);
        // The row grain is max(16, 65536 / Width), the same grain Fill passes to RunRowJobs. That
        // is 256 rows at Width 256 and 16 rows at Width 4096, since 65536 / 4096 = 16.
        m_Fill.Start(p.m_Height, p.m_Width, 4, std::max(16, 65536 / p.m_Width), false,
                     TexelCost(p.m_Type));
    }
    const bool whole = m_Fill.Continue([this](unsigned char* texels, int begin, int end) {
        FillRows(texels, m_FillRows, begin, end);
    });
    // When the fill is not yet whole, the previous texture stays on the output and the step still
    // succeeds.
    if (!whole)
        return true;

    // The size is taken from the fill, not the ports, because the ports may have changed while it
    // ran.
    const int w = m_FillRows.m_Width;
    const int h = m_FillRows.m_Height;
    m_Flags = 40;
    m_Dimensions = h == 1 ? 1 : 2;
    // A 1D fill accepts any non-cube texture of its width with height 0 or 1. A 2D fill also needs
    // the same height and a depth of 0 or 1.
    const auto fits = [w, h](const CTexturePtr& t) {
        return t && t->GetShape() != TS_Cube && t->m_Width == w &&
               (h == 1 ? t->m_Height <= 1 : t->m_Height > 1 && t->m_Depth <= 1 && t->m_Height == h);
    };
    // A texture that fits is kept and gets the new texels in place. Otherwise the reserved texture
    // is used if it fits, and a new texture is asked for only as a last resort.
    if (!fits(texture)) {
        texture.clear();
        if (fits(m_Reserved))
            texture = std::move(m_Reserved);
        else
            texture =
                manager->GetTextureFor(m_Refusals, w, h == 1 ? 0 : h, 0, TF_A8R8G8B8, TT_Normal);
    }
    // A reserved texture is released whether it was used or not.
    m_Reserved.clear();
    // From here Update waits until TextureCouldCome reports room before it asks again.
    if (!texture) {
        m_Fill.Cancel();
        m_Refused = true;
        if (h == 1)
            CLog::LogCheckFailed("!(dObjs->m_Texture = render->GetTextureManager()->"
                                 "GetTexture(width, 0, 0, TF_A8R8G8B8, TT_Normal))",
                                 "nodes\\texture\\gradient", 156);
        else
            CLog::LogCheckFailed("!(dObjs->m_Texture = render->GetTextureManager()->"
                                 "GetTexture(width, height, 0, TF_A8R8G8B8, TT_Normal))",
                                 "nodes\\texture\\gradient", 160);
        return false;
    }
    // The fill is cancelled when the copy fails, but the step still succeeds.
    if (!m_Fill.CopyTo(texture.data()))
        m_Fill.Cancel();
    return true;
}

void CGradientNode::InvalidateDevice(CRender* render)
{
    // The fill is dropped together with the texture, so the next restore starts a fresh fill.
    m_Fill.Cancel();
    m_Reserved.clear();
    m_Textures[GetRenderDeviceIndex(render)].clear();
}

int64_t CGradientNode::TexelCost(int type)
{
    // Type 2 costs 4, type 1 costs 2, and types 0, 3 and any out-of-range value cost 1.
    return type == 2 ? 4 : type == 1 ? 2 : 1;
}

void CGradientNode::SortStops(SStop stops[5])
{
    // Bubble sort: five passes are enough for five stops. Stops whose peaks lie within 1e-5 of
    // each other are never swapped, so they keep their port order.
    for (int pass = 0; pass < 5; ++pass) {
        bool swapped = false;
        for (int k = 1; k < 5; ++k) {
            if (stops[k - 1].m_Peak - stops[k].m_Peak > 1e-5f) {
                std::swap(stops[k - 1], stops[k]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

void CGradientNode::Fill(unsigned char* texels, const SParams& params)
{
    SRows rows;
    PrepareRows(rows, params);
    RunRowJobs(rows.m_Height, std::max(16, 65536 / rows.m_Width),
               [&](int begin, int end) { FillRows(texels, rows, begin, end); });
}

void CGradientNode::PrepareRows(SRows& rows, const SParams& params)
{
    std::copy(params.m_Stops, params.m_Stops + 5, rows.m_Stops);
    SortStops(rows.m_Stops);

    const int w = params.m_Width;
    const int h = params.m_Height;
    float extent;
    // Radial and conical use half the diagonal, rounded. For 256x1, sqrt(65537) ≈ 256.002 gives
    // half 128.001, so floor(128.501) = 128. FillRows never divides a conical t by the extent.
    switch (params.m_Type) {
    case 3:
        extent = 0.5f * float(std::max(w, h));
        break;
    case 1:
    case 2: {
        const int64_t sum = int64_t(w) * w + int64_t(h) * h;
        const float root = float(std::sqrt(double(sum)));
        const float half = float(double(root) * 0.5);
        extent = std::floor(half + 0.5f);
        break;
    }
    default:
        extent = float(w);
        break;
    }
    rows.m_Width = w;
    rows.m_Height = h;
    rows.m_Type = params.m_Type;
    rows.m_Extent = extent;
    // The centre is scaled to texels: CenterX 0.5 at Width 256 gives 128.
    rows.m_CenterX = params.m_CenterX * float(w);
    rows.m_CenterY = params.m_CenterY * float(h);
    // The angle is converted from degrees to radians.
    const float a = float(double(params.m_Angle) / 180.0 * 3.1415927410125732);
    rows.m_Cos = float(std::cos(double(a)));
    rows.m_Sin = float(std::sin(double(a)));
    rows.m_Background =
        TexelWord(UnitToByte(params.m_Background[0]), UnitToByte(params.m_Background[1]),
                  UnitToByte(params.m_Background[2]), UnitToByte(params.m_Background[3]));
}

void CGradientNode::FillRows(unsigned char* texels, const SRows& rows, int begin, int end)
{
    const SStop* stops = rows.m_Stops;
    const int w = rows.m_Width;
    const float extent = rows.m_Extent;
    const float cx = rows.m_CenterX;
    const float cy = rows.m_CenterY;
    const float c = rows.m_Cos;
    const float s = rows.m_Sin;
    const uint32_t background = rows.m_Background;
    const int type = rows.m_Type;
    for (int i = begin; i < end; ++i) {
        unsigned char* out = texels + size_t(i) * size_t(w) * 4;
        // Distances are measured from texel centres, hence the +0.5.
        const float dy = (float(i) + 0.5f) - cy;
        for (int j = 0; j < w; ++j) {
            const float dx = (float(j) + 0.5f) - cx;
            // (dx, dy) is rotated by the angle into (u, v).
            const float u = dx * c - dy * s;
            const float v = dx * s + dy * c;
            float t;
            switch (type) {
            // Radial t is the distance from the centre over the extent.
            case 1:
                t = std::sqrt(u * u + v * v) / extent;
                break;
            case 2:
                // Conical t is the absolute angle from the +u axis over pi. It is 0 along +u and 1
                // in the opposite direction.
                t = std::fabs(std::atan2(v, u)) / 3.1415927f;
                break;
            case 3:
                // Square t is the larger of |u| and |v| over half the longer side.
                t = std::max(std::fabs(u), std::fabs(v)) / extent;
                break;
            default:
                // Linear example: 256x1, centre 0.5, angle 0. Texel 0 has u = -127.5, so t ≈
                // 0.002. Texel 255 gives t ≈ 0.998.
                t = u / extent + 0.5f;
                break;
            }
            t = std::min(std::max(t, 0.0f), 1.0f);
            uint32_t word = background;
            // The first stop k ≥ 1 whose peak is at or above t pairs with stop k-1. A t below stop
            // 0's peak lands in the first pair with a negative f. A t above stop 4's peak keeps
            // the background. With the defaults (peaks 0, 1, 1, 1, 1), t = 0.25 gives k = 1 and f
            // = 0.25, a quarter of the way from black to white.
            for (int k = 1; k < 5; ++k) {
                if (t <= stops[k].m_Peak) {
                    const SStop& lo = stops[k - 1];
                    const SStop& hi = stops[k];
                    const float span = hi.m_Peak - lo.m_Peak;
                    // Two stops at one peak leave no span to weigh by: the texels up
                    // to that peak take the earlier stop's colour.
                    const float f = span != 0.0f ? (t - lo.m_Peak) / span : 0.0f;
                    uint32_t bytes[4];
                    for (int q = 0; q < 4; ++q)
                        bytes[q] = UnitToByte(lo.m_Color[q] + (hi.m_Color[q] - lo.m_Color[q]) * f);
                    word = TexelWord(bytes[0], bytes[1], bytes[2], bytes[3]);
                    break;
                }
            }
            std::memcpy(out + size_t(j) * 4, &word, 4);
        }
    }
}
