#include "nodes/texture/noisetexturenode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
#include "nodes/texture/rowjobs.h"
#include "ports/portdata.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "render/texturemanager.h"
#include "util/noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
constexpr float kLacunarity = 2.1362815f;
constexpr float kGain = 0.5f;

void AddNoiseKindNames(CPortInt* port, bool withNone)
{
    if (withNone)
        port->AddNamedValue(0, "None");
    for (int k = 0; k < 7; ++k)
        port->AddNamedValue(k + 1, QString("Noise frequency %1").arg(1 << k));
    for (int n = 2; n <= 6; ++n)
        port->AddNamedValue(n + 6, QString("Fractal sum %1").arg(n));
    for (int n = 2; n <= 6; ++n)
        port->AddNamedValue(n + 11, QString("Turbulence %1").arg(n));
}

uint32_t NoiseByte(float v)
{
    return UnitToByte(v * 0.5f + 0.5f);
}

// The four components of one texel. Fractal sums and turbulence sample the same
// octaves (frequency lacunarity^i), so each octave is sampled once per texel and summed
// per component in the order TileableFbm and TileableTurbulence sum them: the values
// are theirs. Components of one kind are computed once.
void EvaluateTexel(const int k[4], bool volume, float x, float y, float z, float out[4])
{
    int octaves = 0;
    for (int c = 0; c < 4; ++c) {
        if (k[c] >= 8 && k[c] <= 17)
            octaves = std::max(octaves, k[c] <= 12 ? k[c] - 6 : k[c] - 11);
    }
    float samples[6];
    float f = 1.0f;
    for (int i = 0; i < octaves; ++i) {
        samples[i] = volume ? TileableNoise3D(x * f, y * f, z * f, f, f, f)
                            : TileableNoise2D(x * f, y * f, f, f);
        f *= kLacunarity;
    }
    for (int c = 0; c < 4; ++c) {
        const int kind = k[c];
        int same = 0;
        while (same < c && k[same] != kind)
            ++same;
        if (same < c) {
            out[c] = out[same];
        } else if (kind >= 8 && kind <= 17) {
            const bool turbulence = kind >= 13;
            const int n = turbulence ? kind - 11 : kind - 6;
            float g = 1.0f, total = 0.0f, weights = 0.0f;
            for (int i = 0; i < n; ++i) {
                total += (turbulence ? std::fabs(samples[i]) : samples[i]) * g;
                weights += g;
                g *= kGain;
            }
            out[c] = total / weights;
        } else {
            out[c] = CNoiseTextureNode::Evaluate(kind, volume, x, y, z);
        }
    }
}
} // namespace

CNodeInfo* CNoiseTextureNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(4, "NoiseTexture", []() -> CNode* { return new CNoiseTextureNode; });
        i->m_Desc = "Creates a noise texture in up to 3 dimensions. Each component (R,G,B,A) of "
                    "the texture can be a different noise function. The created textures are "
                    "tilable.";
        AddTextureSizeNames(i->AddInPort(new CPortInt("Width", "Width of texture", 256, 1, 4096)));
        AddTextureSizeNames(
            i->AddInPort(new CPortInt("Height", "Height of texture", 256, 1, 4096)));
        AddTextureSizeNames(i->AddInPort(new CPortInt("Depth", "Depth of texture", 1, 1, 4096)));
        const char* names[4] = {"NoiseR", "NoiseG", "NoiseB", "NoiseA"};
        const char* parts[4] = {"R", "G", "B", "A"};
        const int defaults[4] = {2, 3, 4, 5};
        for (int c = 0; c < 4; ++c) {
            AddNoiseKindNames(
                i->AddInPort(new CPortInt(names[c],
                                          QString("Type of noise to place in the %1 component "
                                                  "of the texture")
                                              .arg(parts[c]),
                                          defaults[c], c == 0 ? 1 : 0, 17)),
                c != 0);
        }
        i->AddInPort(new CPortVector("Offset", "Position offset of the generated noise",
                                     {0.0f, 0.0f, 0.0f}, {0.001f, 0.001f, 0.001f},
                                     {-10000.0f, -10000.0f, -10000.0f},
                                     {10000.0f, 10000.0f, 10000.0f}));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

bool CNoiseTextureNode::Init()
{
    m_pWidth = static_cast<CPortInt*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortInt*>(FindInPort("Height"));
    m_pDepth = static_cast<CPortInt*>(FindInPort("Depth"));
    const char* names[4] = {"NoiseR", "NoiseG", "NoiseB", "NoiseA"};
    for (int c = 0; c < 4; ++c)
        m_pNoise[c] = static_cast<CPortInt*>(FindInPort(names[c]));
    m_pOffset = static_cast<CPortVector*>(FindInPort("Offset"));
    m_pTexture = static_cast<CPortTexture*>(FindOutPort("Texture"));
    return true;
}

void CNoiseTextureNode::Update(float time, CFrameInfo* frame)
{
    // The port takes the flags and dimension count of the last texture made whole; a new
    // shape reaches it on the update after.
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

bool CNoiseTextureNode::TextureCouldCome(const CFrameInfo* frame) const
{
    const STextureShape shape =
        TextureShapeFor(m_pWidth->m_Value, m_pHeight->m_Value, m_pDepth->m_Value);
    return PoolCouldGiveTexture(frame, shape.m_Width, shape.m_Height, shape.m_Depth);
}

bool CNoiseTextureNode::ResetDevice(CRender* render)
{
    // In every step with fill work: without the trace lines of a device restore, which
    // would fill the log of a long run.
    MakeTexture(render);
    return true;
}

bool CNoiseTextureNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CNoiseTextureNode::RestoreDevice");
    return MakeTexture(render);
}

bool CNoiseTextureNode::MakeTexture(CRender* render)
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
        const STextureShape shape =
            TextureShapeFor(m_pWidth->m_Value, m_pHeight->m_Value, m_pDepth->m_Value);
        if (!m_Budget.AllowsTexture("NoiseTexture", shape.m_Width, shape.m_Height, shape.m_Depth)) {
            m_Fill.Cancel();
            m_Reserved.clear();
            m_Refused = false;
            texture.clear();
            return false;
        }
        if (m_Refused) {
            // The memory budget refused the last texture: a fill waits until the pool can
            // give one again (another scene left, say; the update asks the pool first).
            m_Reserved = manager->GetTextureFor(m_Refusals, shape.m_Width, shape.m_Height,
                                                shape.m_Depth, TF_A8R8G8B8, TT_Normal);
            if (!m_Reserved)
                return false;
            m_Refused = false;
        }
        int kinds[4];
        for (int c = 0; c < 4; ++c)
            kinds[c] = m_pNoise[c]->m_Value;
        const int h = shape.m_Height > 0 ? shape.m_Height : 1;
        const int d = shape.m_Depth > 0 ? shape.m_Depth : 1;
        PrepareRows(m_FillRows, shape.m_Width, h, d, shape.m_Dimensions == 3, kinds,
                    m_pOffset->m_Value);
        m_FillShape = shape;
        m_Fill.Start(h * d, shape.m_Width, 4, 8, false, TexelCost(kinds, shape.m_Dimensions == 3));
    }
    const bool whole = m_Fill.Continue([this](unsigned char* texels, int begin, int end) {
        FillRows(texels, m_FillRows, begin, end);
    });
    if (!whole)
        return true;

    const STextureShape& shape = m_FillShape;
    m_Dimensions = shape.m_Dimensions;
    m_Flags = shape.m_Dimensions == 3 ? 0 : 8;
    texture.clear();
    if (m_Reserved && m_Reserved->m_Width == shape.m_Width &&
        m_Reserved->m_Height == shape.m_Height && m_Reserved->m_Depth == shape.m_Depth)
        texture = std::move(m_Reserved);
    else
        texture = manager->GetTextureFor(m_Refusals, shape.m_Width, shape.m_Height, shape.m_Depth,
                                         TF_A8R8G8B8, TT_Normal);
    m_Reserved.clear();
    if (!texture) {
        m_Fill.Cancel();
        m_Refused = true;
        static const char* const checks[3] = {
            "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, 0, 0, "
            "TF_A8R8G8B8, TT_Normal))",
            "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, height, 0, "
            "TF_A8R8G8B8, TT_Normal))",
            "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, height, depth, "
            "TF_A8R8G8B8, TT_Normal))"};
        static const long lines[3] = {105, 110, 115};
        CLog::LogCheckFailed(checks[shape.m_Dimensions - 1], "nodes\\texture\\noisetexture",
                             lines[shape.m_Dimensions - 1]);
        return false;
    }
    if (!m_Fill.CopyTo(texture.data()))
        m_Fill.Cancel();
    return true;
}

void CNoiseTextureNode::InvalidateDevice(CRender* render)
{
    m_Fill.Cancel();
    m_Reserved.clear();
    m_Textures[GetRenderDeviceIndex(render)].clear();
}

// Fractal sums and turbulence share their octaves; components of one frequency share it.
int64_t CNoiseTextureNode::TexelCost(const int k[4], bool volume)
{
    int octaves = 0;
    int singles = 0;
    for (int c = 0; c < 4; ++c) {
        if (k[c] >= 8 && k[c] <= 17) {
            octaves = std::max(octaves, k[c] <= 12 ? k[c] - 6 : k[c] - 11);
        } else if (k[c] >= 1 && k[c] <= 7) {
            int same = 0;
            while (same < c && k[same] != k[c])
                ++same;
            singles += same == c ? 1 : 0;
        }
    }
    return int64_t(std::max(1, octaves + singles)) * (volume ? 64 : 16);
}

float CNoiseTextureNode::Evaluate(int kind, bool volume, float x, float y, float z)
{
    if (kind >= 1 && kind <= 7) {
        const float f = float(1 << (kind - 1));
        return volume ? TileableNoise3D(x * f, y * f, z * f, f, f, f)
                      : TileableNoise2D(x * f, y * f, f, f);
    }
    if (kind >= 8 && kind <= 12) {
        const int n = kind - 6;
        return volume ? TileableFbm3D(x, y, z, n, kLacunarity, kGain)
                      : TileableFbm2D(x, y, n, kLacunarity, kGain);
    }
    if (kind >= 13 && kind <= 17) {
        const int n = kind - 11;
        return volume ? TileableTurbulence3D(x, y, z, n, kLacunarity, kGain)
                      : TileableTurbulence2D(x, y, n, kLacunarity, kGain);
    }
    return 0.0f;
}

void CNoiseTextureNode::Fill(unsigned char* texels, int w, int h, int d, bool volume,
                             const int kinds[4], const float offset[3])
{
    SRows rows;
    PrepareRows(rows, w, h, d, volume, kinds, offset);
    RunRowJobs(h * d, 8, [&](int begin, int end) { FillRows(texels, rows, begin, end); });
}

void CNoiseTextureNode::PrepareRows(SRows& rows, int w, int h, int d, bool volume,
                                    const int kinds[4], const float offset[3])
{
    // Positions advance by repeated addition of steps rounded to float. Every row
    // restarts x, so rows are independent once their y and z are known: those are
    // accumulated here in order, and the rows are then filled in any order.
    const float stepY = float(1.0 / h);
    const float stepZ = float(1.0 / d);
    rows.m_Width = w;
    rows.m_Volume = volume;
    for (int c = 0; c < 4; ++c)
        rows.m_Kinds[c] = kinds[c];
    rows.m_X0 = offset[0];
    rows.m_Y.resize(size_t(h));
    rows.m_Z.resize(size_t(d));
    float y = offset[1];
    for (int r = 0; r < h; ++r) {
        rows.m_Y[size_t(r)] = y;
        y += stepY;
    }
    float z = offset[2];
    for (int s = 0; s < d; ++s) {
        rows.m_Z[size_t(s)] = z;
        z += stepZ;
    }
}

void CNoiseTextureNode::FillRows(unsigned char* texels, const SRows& rows, int begin, int end)
{
    const int w = rows.m_Width;
    const float stepX = float(1.0 / w);
    for (int row = begin; row < end; ++row) {
        const float y = rows.m_Y[size_t(row) % rows.m_Y.size()];
        const float z = rows.m_Z[size_t(row) / rows.m_Y.size()];
        float x = rows.m_X0;
        unsigned char* out = texels + size_t(row) * size_t(w) * 4;
        for (int i = 0; i < w; ++i) {
            float values[4];
            EvaluateTexel(rows.m_Kinds, rows.m_Volume, x, y, z, values);
            const uint32_t word = TexelWord(NoiseByte(values[0]), NoiseByte(values[1]),
                                            NoiseByte(values[2]), NoiseByte(values[3]));
            std::memcpy(out + size_t(i) * 4, &word, 4);
            x += stepX;
        }
    }
}
