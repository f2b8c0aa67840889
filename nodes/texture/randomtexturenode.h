#pragma once
// CRandomTextureNode ("RandomTexture", group 4): a texture of BackgroundColor in which a
// number of random texels (or every texel) of a rectangular region get a random colour
// between Color1 and Color2. The node's own generator is re-seeded from Seed before
// every fill, so equal ports give equal texels. Rebuilt in the step an input changes.
// Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/texturesize.h"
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

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;

    // Fills Width x Height texels, re-seeding random from the seed first.
    static void Fill(unsigned char* texels, const SParams& params, CRandom& random);

private:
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
};
