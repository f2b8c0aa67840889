#pragma once
// CGradientNode ("Gradient", group 4): a 1D (Height 1) or 2D texture of a linear,
// radial, conical or square gradient through five colour stops, BackgroundColor past
// the last stop. Refilled when an input changes: the fill goes on over as many steps as
// the step's count of fill work makes it take (CSlicedFill), the last whole texture shown
// meanwhile; once it is whole, a texture of the same size is given its texels in place,
// any other is replaced. A texture the memory budget refused is asked for again in every
// step until the pool gives one. Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/slicedfill.h"
#include "nodes/texture/texturesize.h"
#include "render/refusalstretch.h"

class CNodeInfo;
class CPortColor;
class CPortFloat;
class CPortInt;
class CPortTexture;

class CGradientNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    // One stop: colour R, G, B, A and its peak (0..1).
    struct SStop {
        float m_Color[4];
        float m_Peak;
    };
    // The gradient's inputs as the fill reads them.
    struct SParams {
        int m_Width = 256;
        int m_Height = 1;
        int m_Type = 0; // 0 linear (and anything but 1..3), 1 radial, 2 conical, 3 square
        float m_Angle = 0.0f;
        float m_CenterX = 0.5f;
        float m_CenterY = 0.5f;
        SStop m_Stops[5];
        float m_Background[4];
    };

    // What a fill computes its rows from.
    struct SRows {
        SStop m_Stops[5]; // sorted
        int m_Width = 1;
        int m_Height = 1;
        int m_Type = 0;
        float m_Extent = 1.0f;
        float m_CenterX = 0.0f; // in texels
        float m_CenterY = 0.0f;
        float m_Cos = 1.0f;
        float m_Sin = 0.0f;
        uint32_t m_Background = 0;
    };

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    // Starts a fill from the ports unless one is under way, and goes on with it; once it
    // is whole, gives its texels to the current texture when that has the fill's size,
    // else to a new one from the pool. False when the size is refused or the pool has no
    // texture (the node then has none, and starts the next fill once the pool gives one).
    bool RestoreDevice(CRender* render) override;
    // The same as RestoreDevice: the texture stays until the next one is whole.
    bool ResetDevice(CRender* render) override;
    // Drops the texture and the fill under way.
    void InvalidateDevice(CRender* render) override;

    // What a texel of a gradient type costs in units of the sliced fills: a linear or
    // square one is the unit, a radial one takes a square root, a conical one an arc
    // tangent.
    static int64_t TexelCost(int type);
    // Sorts the stops by peak (stable within 1e-5) as the fill does.
    static void SortStops(SStop stops[5]);
    // Fills Width x Height texels (x fastest) from the parameters.
    static void Fill(unsigned char* texels, const SParams& params);
    static void PrepareRows(SRows& rows, const SParams& params);
    // Fills rows [begin, end) of texels (Width texels a row).
    static void FillRows(unsigned char* texels, const SRows& rows, int begin, int end);

    // The fill under way (tests look at its progress).
    const CSlicedFill& GetFill() const { return m_Fill; }

private:
    // RestoreDevice without its trace lines.
    bool MakeTexture(CRender* render);
    // Whether the pool could give a texture of the ports' size now (true without one).
    bool TextureCouldCome(const CFrameInfo* frame) const;

    SParams ReadParams() const;

    CPortInt* m_pWidth = nullptr;
    CPortInt* m_pHeight = nullptr;
    CPortInt* m_pType = nullptr;
    CPortFloat* m_pAngle = nullptr;
    CPortFloat* m_pCenterX = nullptr;
    CPortFloat* m_pCenterY = nullptr;
    CPortFloat* m_pPeak[5] = {};
    CPortColor* m_pColor[5] = {};
    CPortColor* m_pBackground = nullptr;
    CPortTexture* m_pTexture = nullptr;
    CTextureBudget m_Budget{CTextureBudget::kSlicedElements};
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
