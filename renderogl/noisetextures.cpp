/*
 * Builds three textures for noise effects from the shared permutation table and periodic Perlin
 * noise: a 32x32x32 volume holding two noise fields, a 256-texel row of the table, and a 256x256
 * grid of nested table lookups. Create fills each texture between Lock and Unlock and reports
 * success only when all three handles exist; Free drops the handles.
 */
#include "renderogl/noisetextures.h"

#include "render/texturemanager.h"
#include "util/noise.h"

unsigned char CNoiseTextures::ToByte(float v)
{
    // Clamps to 0..1 before scaling, so the byte never wraps; 0.5 gives 127 after truncation.
    if (v >= 1.0f)
        return 255;
    if (v <= 0.0f)
        return 0;
    return static_cast<unsigned char>(v * 255.0f);
}

void CNoiseTextures::Permutation2dTexel(int r, int c, unsigned char* rgba)
{
    const unsigned char* perm = NoisePermutationTable();
    // Indices reach 511 (a and c up to 255, plus one), so this relies on the table holding at
    // least 512 entries.
    int a = perm[r];
    int b = perm[r + 1];
    rgba[0] = perm[a + c];
    rgba[1] = perm[a + c + 1];
    rgba[2] = perm[b + c];
    rgba[3] = perm[b + c + 1];
}

bool CNoiseTextures::Create(CTextureManager* manager)
{
    if (!manager)
        return false;
    m_NoiseVolume = manager->GetTexture(32, 32, 32, TF_A8R8G8B8, TT_Normal);
    // A texture that fails to lock keeps its handle but stays unfilled, and Create still counts it
    // as made.
    if (unsigned char* p = m_NoiseVolume ? m_NoiseVolume->Lock() : nullptr) {
        for (int z = 0; z < 32; ++z)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    // Coordinates step by a quarter, so 32 texels span 8 noise units; the two
                    // calls differ only in their last argument.
                    float a = PerlinNoise3DPeriodic(x / 4.0f, y / 4.0f, z / 4.0f, 0);
                    float b = PerlinNoise3DPeriodic(x / 4.0f, y / 4.0f, z / 4.0f, 8);
                    *p++ = ToByte(a * 0.5f + 0.5f);
                    *p++ = ToByte(b * 0.5f + 0.5f);
                    *p++ = 127;
                    *p++ = 255;
                }
        m_NoiseVolume->Unlock();
    }

    const unsigned char* perm = NoisePermutationTable();
    m_Permutation1d = manager->GetTexture(256, 0, 0, TF_A8R8G8B8, TT_Normal);
    if (unsigned char* p = m_Permutation1d ? m_Permutation1d->Lock() : nullptr) {
        for (int i = 0; i < 256; ++i, p += 4)
            p[0] = p[1] = p[2] = p[3] = perm[i];
        m_Permutation1d->Unlock();
    }

    m_Permutation2d = manager->GetTexture(256, 256, 0, TF_A8R8G8B8, TT_Normal);
    if (unsigned char* p = m_Permutation2d ? m_Permutation2d->Lock() : nullptr) {
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c, p += 4)
                Permutation2dTexel(r, c, p);
        m_Permutation2d->Unlock();
    }
    return m_NoiseVolume && m_Permutation1d && m_Permutation2d;
}

void CNoiseTextures::Free()
{
    m_NoiseVolume.clear();
    m_Permutation1d.clear();
    m_Permutation2d.clear();
}
