#pragma once
// CGradientNode ("Gradient", group 4): a 1D (Height 1) or 2D texture of a linear,
// radial, conical or square gradient through five colour stops, BackgroundColor past
// the last stop. Refilled in the step an input changes; a texture of the same size is
// refilled in place rather than replaced. Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/texturesize.h"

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

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    // Refills the current texture when it still fits the ports, else replaces it.
    bool ResetDevice(CRender* render) override;

    // Sorts the stops by peak (stable within 1e-5) as the fill does.
    static void SortStops(SStop stops[5]);
    // Fills Width x Height texels (x fastest) from the parameters.
    static void Fill(unsigned char* texels, const SParams& params);

private:
    SParams ReadParams() const;
    void FillTexture(CTexture* texture);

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
    CTextureBudget m_Budget;
};
