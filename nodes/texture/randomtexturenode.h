#pragma once
// CRandomTextureNode ("RandomTexture", group 4): a texture of BackgroundColor in which a
// number of random texels (or every texel) of a rectangular region get a random colour
// between Color1 and Color2. The node's own generator is re-seeded from Seed before
// every fill, so equal ports give equal texels. Refilled when an input changes: the fill
// goes on over as many steps as the step's count of fill work makes it take
// (CSlicedFill), the last whole texture shown meanwhile. A texture the memory budget
// refused is asked for again in every step until the pool gives one. Main thread only;
// the fill runs on the calling thread, in the order of the generator's draws.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/slicedfill.h"
#include "nodes/texture/texturesize.h"
#include "render/refusalstretch.h"
#include "util/random.h"

class CNodeInfo;
class CPortColor;
class CPortFloat;
class CPortInt;
class CPortRect;
class CPortTexture;

class CRandomTextureNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    // The fill's inputs.
    struct SParams {
        int m_Width = 256;
        int m_Height = 256;
        int m_Seed = 1;
        int m_Count = 0;
        float m_CountRel = 10.0f;
        float m_Background[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float m_Color1[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float m_Color2[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float m_Rect[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // x, y, width, height as fractions
    };

    // What a fill computes its rows from. A fill has Height rows; where the draws are
    // sparse, row r makes the draws from n*r/Height on, and the first row writes the
    // background of every row before it.
    struct SRows {
        int m_Width = 0;
        int m_Height = 0;
        int m_Seed = 1;
        int64_t m_Draws = 0;
        int m_X0 = 0;
        int m_Y0 = 0;
        int m_RegionW = 0;
        int m_RegionH = 0;
        bool m_Dense = false;
        uint32_t m_Background = 0;
        float m_Color1[4] = {};
        float m_Color2[4] = {};
    };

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

    // Fills Width x Height texels, re-seeding random from the seed first.
    static void Fill(unsigned char* texels, const SParams& params, CRandom& random);
    static void PrepareRows(SRows& rows, const SParams& params);
    // Fills rows [begin, end) of texels; rows go in order from 0, random re-seeded by
    // row 0.
    static void FillRows(unsigned char* texels, const SRows& rows, CRandom& random, int begin,
                         int end);

    // The fill under way (tests look at its progress).
    const CSlicedFill& GetFill() const { return m_Fill; }

private:
    // RestoreDevice without its trace lines.
    bool MakeTexture(CRender* render);
    // Whether the pool could give a texture of the ports' size now (true without one).
    bool TextureCouldCome(const CFrameInfo* frame) const;

    CPortInt* m_pWidth = nullptr;
    CPortInt* m_pHeight = nullptr;
    CPortInt* m_pSeed = nullptr;
    CPortInt* m_pCount = nullptr;
    CPortFloat* m_pCountRel = nullptr;
    CPortColor* m_pBackground = nullptr;
    CPortColor* m_pColor1 = nullptr;
    CPortColor* m_pColor2 = nullptr;
    CPortRect* m_pRect = nullptr;
    CPortTexture* m_pTexture = nullptr;
    CRandom m_Random;
    CTextureBudget m_Budget;
    CSlicedFill m_Fill;
    SRows m_FillRows;
    // The memory budget refused the texture of the last whole fill: a step asks the pool
    // again once it could give one (TextureCouldCome), and the texture it gives is kept
    // here for the fill that then starts. Meanwhile the node neither asks nor fills.
    bool m_Refused = false;
    CTexturePtr m_Reserved;
    // The manager's refusal line comes once until the node is granted a texture again.
    CRefusalStretch m_Refusals;
};
