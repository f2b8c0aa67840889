#pragma once
// CNoiseTextures: the three lookup textures that noise effects sample: a 32^3 volume of
// two periodic Perlin noises (red, green), and the 1D and 2D permutation tables of the
// improved-noise reference. Made once per context, while the context is current.
#include "render/texture.h"

class CRenderContext;
class CTextureManager;

class CNoiseTextures {
public:
    explicit CNoiseTextures(CRenderContext* context) : m_pRenderContext(context) {}
    ~CNoiseTextures() { Free(); }

    bool Create(CTextureManager* manager);
    // Drops the handles: the textures go back to the pool.
    void Free();

    CTexturePtr GetNoiseVolume() const { return m_NoiseVolume; }
    CTexturePtr GetPermutation1d() const { return m_Permutation1d; }
    CTexturePtr GetPermutation2d() const { return m_Permutation2d; }

    // The texel of the 2D permutation texture at row r, column c (R, G, B, A).
    static void Permutation2dTexel(int r, int c, unsigned char* rgba);
    // byte(v): 255 for v >= 1, 0 for v <= 0, else v x 255 truncated.
    static unsigned char ToByte(float v);

    CRenderContext* m_pRenderContext;
    CTexturePtr m_NoiseVolume;
    CTexturePtr m_Permutation1d;
    CTexturePtr m_Permutation2d;
};
