#pragma once
// CStreakNode ("Streak", group 4): star-shaped glare streaks from the bright parts of a
// texture, made on the GPU each time a consumer asks for it: what lies above Threshold
// is shrunk to a quarter ("nodedata/downscale2.cgfx"), smeared along NumStarLines evenly
// spread lines in Iterations growing eight-sample passes ("nodedata/streak.cgfx") with
// colour fringes, and the lines are added up. The result has a quarter of the source's
// width and height. Nothing is kept between requests. Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/shaderinputs.h"
#include "render/fxparam.h"
#include "render/fxtechnique.h"

class CFx;
class CNodeInfo;
class CPortFloat;
class CPortInt;
class CPortTexture;

class CStreakNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();
    static constexpr int kSamples = 8;
    static constexpr int kMaxIterations = 3; // rows of the colour table
    static constexpr int kMaxLines = 10;

    // The colour of sample s in row r for a chromatic aberration (RGBA, alpha 0).
    static void TableColor(int row, int sample, float aberration, float* rgba);
    // Weights (8 RGBA) and offsets (8 x, y) of iteration j of N for a line whose step
    // and attenuation scale are given; lines = the number of star lines.
    static void PassSamples(int j, int iterations, int lines, const float* step,
                            float attenuationScale, float attenuation, float aberration,
                            float* weights, float* offsets);

    ~CStreakNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override {}
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    CTexturePtr GetTexture(CRender* render) override;

    int GetLastPassCount() const { return m_LastPassCount; }

private:
    CPortInt* m_pFormat = nullptr;
    CPortInt* m_pIterations = nullptr;
    CPortInt* m_pNumStarLines = nullptr;
    CPortFloat* m_pStarRotation = nullptr;
    CPortFloat* m_pStarLineLength = nullptr;
    CPortFloat* m_pStarLineAttenuation = nullptr;
    CPortFloat* m_pChromaticAberration = nullptr;
    CPortFloat* m_pThreshold = nullptr;
    CPortTexture* m_pInput = nullptr;
    CPortTexture* m_pOutput = nullptr;

    SDownscaleEffect m_Down;

    CFx* m_pStreakFx = nullptr; // borrowed
    CFxTechnique* m_pStreakTechnique = nullptr;
    CFxParam m_StreakSrc, m_Weights, m_Offsets;
    CFxPass m_StreakPass;

    int m_LastPassCount = 0;
    CTargetRequests m_Targets;
};
