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

void CNoiseTextureNode::Update(float time, CFrameInfo*)
{
    // The port takes the flags and dimension count of the last build; a new shape
    // reaches it on the next update.
    m_pTexture->Publish(this);
    if (!UpdateInputs(time))
        return;
    const STextureShape shape =
        TextureShapeFor(m_pWidth->m_Value, m_pHeight->m_Value, m_pDepth->m_Value);
    m_Dimensions = shape.m_Dimensions;
    m_Flags = shape.m_Dimensions == 3 ? 0 : 8;
    SetAllDevicesDirty();
}

bool CNoiseTextureNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CNoiseTextureNode::RestoreDevice");
    CTextureManager* manager = render ? render->GetTextureManager() : nullptr;
    if (!manager)
        return false;
    const STextureShape shape =
        TextureShapeFor(m_pWidth->m_Value, m_pHeight->m_Value, m_pDepth->m_Value);
    if (!m_Budget.AllowsTexture("NoiseTexture", shape.m_Width, shape.m_Height, shape.m_Depth))
        return false;
    CTexturePtr& texture = m_Textures[GetRenderDeviceIndex(render)];
    texture =
        manager->GetTexture(shape.m_Width, shape.m_Height, shape.m_Depth, TF_A8R8G8B8, TT_Normal);
    if (!texture) {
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
    unsigned char* texels = texture->Lock();
    if (texels) {
        int kinds[4];
        for (int c = 0; c < 4; ++c)
            kinds[c] = m_pNoise[c]->m_Value;
        const int h = shape.m_Height > 0 ? shape.m_Height : 1;
        const int d = shape.m_Depth > 0 ? shape.m_Depth : 1;
        Fill(texels, shape.m_Width, h, d, shape.m_Dimensions == 3, kinds, m_pOffset->m_Value);
    }
    texture->Unlock();
    return true;
}

void CNoiseTextureNode::InvalidateDevice(CRender* render)
{
    m_Textures[GetRenderDeviceIndex(render)].clear();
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
    // Positions advance by repeated addition of steps rounded to float. Every row
    // restarts x, so rows are independent once their y and z are known: those are
    // accumulated here in order, and the rows are then filled in any order.
    const float stepX = float(1.0 / w);
    const float stepY = float(1.0 / h);
    const float stepZ = float(1.0 / d);
    std::vector<float> ys(size_t(h) * size_t(d));
    std::vector<float> zs(size_t(h) * size_t(d));
    float z = offset[2];
    for (int s = 0; s < d; ++s) {
        float y = offset[1];
        for (int r = 0; r < h; ++r) {
            ys[size_t(s) * size_t(h) + size_t(r)] = y;
            zs[size_t(s) * size_t(h) + size_t(r)] = z;
            y += stepY;
        }
        z += stepZ;
    }
    const int k[4] = {kinds[0], kinds[1], kinds[2], kinds[3]};
    const float x0 = offset[0];
    RunRowJobs(h * d, 8, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            const float y = ys[size_t(row)];
            const float z = zs[size_t(row)];
            float x = x0;
            unsigned char* out = texels + size_t(row) * size_t(w) * 4;
            for (int i = 0; i < w; ++i) {
                float values[4];
                EvaluateTexel(k, volume, x, y, z, values);
                const uint32_t word = TexelWord(NoiseByte(values[0]), NoiseByte(values[1]),
                                                NoiseByte(values[2]), NoiseByte(values[3]));
                std::memcpy(out + size_t(i) * 4, &word, 4);
                x += stepX;
            }
        }
    });
}
