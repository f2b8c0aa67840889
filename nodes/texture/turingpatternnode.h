#pragma once
// CTuringPatternNode ("TuringPattern", group 4): a multi-scale Turing pattern grown on
// the CPU from noise at 30 steps a second and shown as an opaque grey texture, refilled
// from the grid whenever a consumer asks for it. Every node starts from the same noise
// (its generator is set to fixed words in Init). Main thread only; a step spreads rows
// over the cores.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/texturesize.h"
#include "util/podarray.h"
#include "util/random.h"

class CNodeInfo;
class CPortInt;
class CPortTexture;

class CTuringPatternNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    // Converts the grid into the texture and uploads it, on every call.
    CTexturePtr GetTexture(CRender* render) override;

    // One simulation step on a W x H grid (values row by row); mean, vote and
    // variation hold 4 x W x H floats each and are overwritten. a0 is the step's
    // random angle offset in radians.
    static void Step(float* grid, int w, int h, float a0, float* mean, float* vote,
                     float* variation);

    const float* GetGrid() const { return m_Grid.m_pItems; }
    int GetGridCapacity() const { return m_Grid.m_Capacity; }
    float GetAccumulator() const { return m_Accumulator; }
    int GetSteps() const { return m_Steps; }

private:
    bool AllowsGrid(int w, int h);

    CPortInt* m_pWidth = nullptr;
    CPortInt* m_pHeight = nullptr;
    CPortTexture* m_pTexture = nullptr;
    CPodArray<float> m_Grid;
    CPodArray<float> m_Mean;
    CPodArray<float> m_Vote;
    CPodArray<float> m_Variation;
    int m_TexWidth = 0;
    int m_TexHeight = 0;
    CRandom m_Random;
    float m_Accumulator = 0.0f;
    int m_Steps = 0;
    CTextureBudget m_Budget;
};
