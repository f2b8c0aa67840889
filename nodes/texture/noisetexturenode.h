#pragma once
// CNoiseTextureNode ("NoiseTexture", group 4): a 1D, 2D or 3D texture of tileable
// simplex noise, each of R, G, B and A from its own noise kind (a frequency, a fractal
// sum or turbulence). Rebuilt (released, taken from the pool, filled, uploaded) in the
// step an input changes; untouched otherwise. Main thread only; the fill spreads rows
// over the cores.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/texturesize.h"

class CNodeInfo;
class CPortInt;
class CPortVector;
class CPortTexture;

class CNoiseTextureNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    // Takes a texture of the ports' size from the pool and fills it; false without one.
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;

    // The value of noise kind (0..17) at a position; 2D kinds use x and y only.
    static float Evaluate(int kind, bool volume, float x, float y, float z);
    // Fills texels (x fastest, then rows, then slices) of a w x h x d texture (h and d
    // at least 1) from the kinds of R, G, B, A and the offset.
    static void Fill(unsigned char* texels, int w, int h, int d, bool volume, const int kinds[4],
                     const float offset[3]);

private:
    CPortInt* m_pWidth = nullptr;
    CPortInt* m_pHeight = nullptr;
    CPortInt* m_pDepth = nullptr;
    CPortInt* m_pNoise[4] = {};
    CPortVector* m_pOffset = nullptr;
    CPortTexture* m_pTexture = nullptr;
    CTextureBudget m_Budget;
};
