#pragma once
// CNoiseTextureNode ("NoiseTexture", group 4): a 1D, 2D or 3D texture of tileable
// simplex noise, each of R, G, B and A from its own noise kind (a frequency, a fractal
// sum or turbulence). Refilled when an input changes, untouched otherwise. A fill goes on
// over as many steps as the step's count of fill work makes it take (CSlicedFill), the
// last whole texture shown meanwhile; once it is whole the texture is released, taken from
// the pool and given its texels. A texture the memory budget refused is asked for again in
// every step until the pool gives one. Main thread only; the fill spreads rows over the
// cores.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/slicedfill.h"
#include "nodes/texture/texturesize.h"
#include "render/refusalstretch.h"

#include <vector>

class CNodeInfo;
class CPortInt;
class CPortVector;
class CPortTexture;

class CNoiseTextureNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    // Starts a fill from the ports unless one is under way, and goes on with it; once it
    // is whole, takes a texture of its size from the pool for it. False when the size
    // is refused or the pool has no texture (the node then has none, and starts the next
    // fill once the pool gives one).
    bool RestoreDevice(CRender* render) override;
    // The same as RestoreDevice: the texture stays until the next one is whole.
    bool ResetDevice(CRender* render) override;
    // Drops the texture and the fill under way.
    void InvalidateDevice(CRender* render) override;

    // The fill under way (tests look at its progress).
    const CSlicedFill& GetFill() const { return m_Fill; }

    // What a texel of these kinds costs in units of the sliced fills: a sample of 2D noise
    // is 16, of 3D noise 64.
    static int64_t TexelCost(const int kinds[4], bool volume);
    // The value of noise kind (0..17) at a position; 2D kinds use x and y only.
    static float Evaluate(int kind, bool volume, float x, float y, float z);
    // Fills texels (x fastest, then rows, then slices) of a w x h x d texture (h and d
    // at least 1) from the kinds of R, G, B, A and the offset.
    static void Fill(unsigned char* texels, int w, int h, int d, bool volume, const int kinds[4],
                     const float offset[3]);

    // What a fill computes its rows from: a row is one y of one slice, x fastest.
    struct SRows {
        int m_Width = 0;
        bool m_Volume = false;
        int m_Kinds[4] = {};
        float m_X0 = 0.0f;
        std::vector<float> m_Y; // the y of every row of a slice
        std::vector<float> m_Z; // the z of every slice
    };
    static void PrepareRows(SRows& rows, int w, int h, int d, bool volume, const int kinds[4],
                            const float offset[3]);
    // Fills rows [begin, end) of texels (w texels a row).
    static void FillRows(unsigned char* texels, const SRows& rows, int begin, int end);

private:
    // RestoreDevice without its trace lines.
    bool MakeTexture(CRender* render);
    // Whether the pool could give a texture of the ports' size now (true without one).
    bool TextureCouldCome(const CFrameInfo* frame) const;

    CPortInt* m_pWidth = nullptr;
    CPortInt* m_pHeight = nullptr;
    CPortInt* m_pDepth = nullptr;
    CPortInt* m_pNoise[4] = {};
    CPortVector* m_pOffset = nullptr;
    CPortTexture* m_pTexture = nullptr;
    CTextureBudget m_Budget{CTextureBudget::kSlicedElements};
    CSlicedFill m_Fill;
    STextureShape m_FillShape; // the shape of the fill under way
    SRows m_FillRows;
    // The memory budget refused the texture of the last whole fill: a step asks the pool
    // again once it could give one (TextureCouldCome), and the texture it gives is kept
    // here for the fill that then starts. Meanwhile the node neither asks nor fills.
    bool m_Refused = false;
    CTexturePtr m_Reserved;
    // The manager's refusal line comes once until the node is granted a texture again.
    CRefusalStretch m_Refusals;
};
