#pragma once
// CTuringPatternNode ("TuringPattern", group 4): a multi-scale Turing pattern grown on
// the CPU from noise at 30 steps a second and shown as an opaque grey texture, refilled
// from the grid whenever a consumer asks for it. Every node starts from the same noise
// (its generator is set to fixed words in Init). A step of a large grid goes on over as
// many updates as the step's count of fill work makes it take (CSlicedFill), the texture
// showing the grid of the last whole step meanwhile. Main thread only; a step spreads rows
// over the cores.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/slicedfill.h"
#include "nodes/texture/texturesize.h"
#include "render/refusalstretch.h"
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

    // A step's parts: the ring offsets of its angle, the sums of rows (which read the grid
    // around them), the combination of rows into the grid once every row's sums are done,
    // and the stretch of the grid to 0..1 once every row is combined.
    static constexpr int kScales = 4;
    // What a cell costs in units of the sliced fills: its sums read 72 ring samples, its
    // combination a few values (the stretch to 0..1 after it goes with the combination).
    static constexpr int64_t kSumsCost = 8;
    static constexpr int64_t kCombinationCost = 1;
    static constexpr int kOffsets = 9;
    struct SStep {
        int m_Width = 0;
        int m_Height = 0;
        int m_Dx[kScales][kOffsets] = {};
        int m_Dy[kScales][kOffsets] = {};
        float m_Thresholds[kScales] = {};
    };
    static void PrepareStep(SStep& step, int w, int h, float a0);
    static void SumRows(const SStep& step, const float* grid, float* mean, float* vote,
                        float* variation, int begin, int end);
    static void CombineRows(const SStep& step, float* grid, const float* vote,
                            const float* variation, int begin, int end);
    static void Normalize(float* grid, int64_t n);
    static int RowsPerJob(int w);

    const float* GetGrid() const { return m_Grid.m_pItems; }
    int GetGridCapacity() const { return m_Grid.m_Capacity; }
    float GetAccumulator() const { return m_Accumulator; }
    int GetSteps() const { return m_Steps; }
    // True while a step is under way over several updates.
    bool IsStepping() const { return m_Phase != PHASE_Idle; }

private:
    bool AllowsGrid(int w, int h);

    CPortInt* m_pWidth = nullptr;
    CPortInt* m_pHeight = nullptr;
    CPortTexture* m_pTexture = nullptr;
    CPodArray<float> m_Grid;
    CPodArray<float> m_Mean;
    CPodArray<float> m_Vote;
    CPodArray<float> m_Variation;
    int m_TexWidth = 0; // 0 while the node has no texture
    int m_TexHeight = 0;
    bool m_Refused = false; // the last request for a texture was refused
    // The manager's refusal line comes once until the node is granted a texture again.
    CRefusalStretch m_Refusals;
    CRandom m_Random;
    float m_Accumulator = 0.0f;
    int m_Steps = 0;
    CTextureBudget m_Budget;
    enum EPhase { PHASE_Idle, PHASE_Sums, PHASE_Combination };
    EPhase m_Phase = PHASE_Idle;
    SStep m_Step;       // the step under way
    CSlicedFill m_Rows; // its rows of the current phase (no texels of its own)
};
