/*
 * Builds the "Streak" node record once, works out each streak pass's sample weights and offsets on
 * the CPU, and renders the effect on request. RestoreDevice loads the streak effect and the
 * downscale effect in m_Down; until it succeeds, GetTexture returns an empty texture. GetTexture
 * first runs one threshold-downsample pass, then runs Iterations passes for each star line, each
 * pass reading the previous pass's result. The last pass of every line is added into one
 * accumulation target. Update only publishes the output and marks the devices dirty when the input
 * changed.
 */
#include "nodes/texture/streaknode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/texture/shaderinputs.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/render.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
#include "util/matrix.h"

#include <cmath>

namespace {

// One base RGB colour per sample. TableColor pulls it toward a grey of 0.63 by the chromatic
// aberration and the row.
const float kBaseColors[CStreakNode::kSamples][3] = {
    {0.5f, 0.5f, 0.5f}, {0.8f, 0.3f, 0.3f}, {1.0f, 0.2f, 0.2f}, {0.5f, 0.2f, 0.6f},
    {0.2f, 0.2f, 1.0f}, {0.2f, 0.3f, 0.7f}, {0.2f, 0.6f, 0.2f}, {0.3f, 0.5f, 0.3f}};

} // namespace

CNodeInfo* CStreakNode::GetNodeInfo()
{
    // The record is made on the first call and never deleted; later calls return the same pointer.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(4, "Streak", []() -> CNode* { return new CStreakNode; });
        i->m_Desc = "Applies a streak effect.";
        // In GetTexture, a Format of 0 means the source texture's format.
        AddFilterFormatNames(i->AddInPort(
            new CPortInt("Format",
                         "Format of the texture. The 8 bit format is not recommended for streaks "
                         "since it needs higher precision.",
                         5, 0, 6)));
        i->AddInPort(new CPortInt("Iterations", "Each iteration creates a wider streak", 2, 1, 3));
        i->AddInPort(new CPortInt(
            "NumStarLines",
            "Number of start lines.\nThey will be spread out evenly around the star", 4, 1, 10));
        i->AddInPort(new CPortFloat("StarRotation", "Rotation of the star lines", 25.0f, 0.1f,
                                    -100000.0f, 100000.0f));
        i->AddInPort(
            new CPortFloat("StarLineLength", "Length of the star lines", 1.0f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortFloat("StarLineAttenuation", "Strength of the streaks", 0.95f, 0.01f,
                                    0.0f, 100000.0f));
        i->AddInPort(new CPortFloat("ChromaticAberration", "Chromatic aberration", 0.5f, 0.01f,
                                    0.0f, 100000.0f));
        i->AddInPort(new CPortFloat("Threshold",
                                    "Any region above this threshold will recived bloom", 0.0f,
                                    0.1f, 0.0f, 100000.0f));
        i->AddInPort(new CPortTexture("Texture", "Texture"));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

void CStreakNode::TableColor(int row, int sample, float aberration, float* rgba)
{
    // t is 1/3, 2/3 or 1 for rows 0..2, so row 2 is plain grey whatever the aberration. For
    // example, row 0, sample 2 and aberration 0.5 give a red of 0.63 + 0.5 * 2/3 * 0.37 ≈ 0.753
    // and a green of ≈ 0.487.
    const float t = float(row + 1) / 3.0f;
    for (int c = 0; c < 3; ++c)
        rgba[c] = 0.63f + aberration * (1.0f - t) * (kBaseColors[sample][c] - 0.63f);
    rgba[3] = 0.0f;
}

void CStreakNode::PassSamples(int j, int iterations, int lines, const float* step,
                              float attenuationScale, float attenuation, float aberration,
                              float* weights, float* offsets)
{
    // The rows run backward: the first iteration uses row iterations-1 and the last uses row 0,
    // the strongest fringes.
    const int row = iterations - 1 - j;
    const bool last = j == iterations - 1;
    for (int k = 0; k < kSamples; ++k) {
        // The falloff exponent grows with the sample index. attenuationScale is multiplied by 8
        // each iteration in GetTexture, so wider passes fade faster.
        const float lum = float(std::pow(double(attenuation), double(float(k) * attenuationScale)));
        float* w = weights + 4 * k;
        TableColor(row, k, aberration, w);
        for (int c = 0; c < 3; ++c) {
            // The weight grows with the iteration (j = 1 gives a factor of 1). The last pass is
            // divided by the line count because every line's last pass is summed into one target.
            w[c] = w[c] * lum * float(j + 1) * 0.5f;
            if (last)
                w[c] /= float(lines);
        }
        w[3] = 0.0f;
        float* o = offsets + 2 * k;
        o[0] = float(k) * step[0];
        o[1] = float(k) * step[1];
        // A sample that far away would read beyond the picture: dropped.
        if (std::fabs(o[0]) >= 0.9f || std::fabs(o[1]) >= 0.9f) {
            o[0] = o[1] = 0.0f;
            w[0] = w[1] = w[2] = w[3] = 0.0f;
        }
    }
}

// Only the technique is owned; the effect is borrowed.
CStreakNode::~CStreakNode()
{
    delete m_pStreakTechnique;
}

bool CStreakNode::Init()
{
    // These names must match the ports added in GetNodeInfo.
    m_pFormat = static_cast<CPortInt*>(FindInPort("Format"));
    m_pIterations = static_cast<CPortInt*>(FindInPort("Iterations"));
    m_pNumStarLines = static_cast<CPortInt*>(FindInPort("NumStarLines"));
    m_pStarRotation = static_cast<CPortFloat*>(FindInPort("StarRotation"));
    m_pStarLineLength = static_cast<CPortFloat*>(FindInPort("StarLineLength"));
    m_pStarLineAttenuation = static_cast<CPortFloat*>(FindInPort("StarLineAttenuation"));
    m_pChromaticAberration = static_cast<CPortFloat*>(FindInPort("ChromaticAberration"));
    m_pThreshold = static_cast<CPortFloat*>(FindInPort("Threshold"));
    m_pInput = static_cast<CPortTexture*>(FindInPort("Texture"));
    m_pOutput = static_cast<CPortTexture*>(FindOutPort("Texture"));
    // Both the effects start unloaded, so GetTexture yields nothing before RestoreDevice.
    m_Down.fx = m_pStreakFx = nullptr;
    m_Down.technique = m_pStreakTechnique = nullptr;
    return true;
}

void CStreakNode::Update(float time, CFrameInfo*)
{
    m_pOutput->Publish(this);
    UpdateInputs(time);
    if (m_pInput->m_Changed)
        SetAllDevicesDirty();
}

// Fails without a render context or effect manager, or when either effect does not load.
bool CStreakNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CStreakNode::RestoreDevice");
    CRenderContext* context = render ? render->GetRenderContext() : nullptr;
    if (!context || !context->m_pFxManager)
        return false;
    CFxManager* manager = context->m_pFxManager;
    if (!LoadFilterEffect(manager, "nodedata/streak.cgfx", &m_pStreakFx, &m_pStreakTechnique))
        return false;
    m_StreakSrc = m_pStreakFx->GetParameter("gSrcSampler");
    m_Weights = m_pStreakFx->GetParameter("gWeights");
    m_Offsets = m_pStreakFx->GetParameter("gOffsets");
    m_StreakPass = m_pStreakTechnique->GetPass("streak");

    return m_Down.Load(manager);
}

void CStreakNode::InvalidateDevice(CRender*)
{
    CCallTrace trace("CStreakNode::InvalidateDevice");
    delete m_pStreakTechnique;
    m_pStreakTechnique = nullptr;
    m_Down.Release();
}

CTexturePtr CStreakNode::GetTexture(CRender* render)
{
    // Reset first, so an early return reports 0 passes.
    m_LastPassCount = 0;
    if (!m_pInput->IsConnected() || !m_StreakSrc.IsValid() || !m_Down.src.IsValid() ||
        !m_pStreakFx || !m_Down.fx)
        return CTexturePtr();
    CTexturePtr source = GetInputTexture(m_pInput, render);
    // More than 4 texels on each axis keeps the quarter-size targets at least 1 texel wide and
    // high.
    if (!source || source->m_Width <= 4 || source->m_Height <= 4)
        return CTexturePtr();

    float identity[16];
    MatrixIdentity(identity);
    render->SetTransform(TS_World, identity);
    SetFullscreenPassStates(render);
    CRenderStateManager* states = render->GetRenderStateManager();
    const int format = m_pFormat->m_Value == 0 ? source->m_Format : m_pFormat->m_Value;

    // For example, a 1280 x 720 source gives 320 x 180 targets.
    const int w4 = source->m_Width >> 2;
    const int h4 = source->m_Height >> 2;
    CRenderTargetPtr target =
        GetFilterTarget(render, w4, h4, format, "StreakDownsample", &m_Targets);
    if (!target)
        return CTexturePtr();
    target->Begin(render);
    if (m_Down.threshold.IsValid())
        m_Down.threshold.SetFloat(m_pThreshold->m_Value);
    m_Down.fx->SetSampler(m_Down.src, source);
    const float half[2] = {0.5f / float(w4), 0.5f / float(h4)};
    if (m_Down.halfTexel.IsValid())
        m_Down.halfTexel.SetFloat2(half);
    DrawFullscreenPass(render, m_Down.fx, m_Down.thresholdPass);
    target->End();
    source.reset();
    CTexturePtr down = target->GetColorTexture();
    target.reset();
    // The downsample pass counts as one pass.
    m_LastPassCount = 1;

    // Values from connections are not clamped; the loops and the colour table are.
    int lines = m_pNumStarLines->m_Value;
    int iterations = m_pIterations->m_Value;
    if (lines > kMaxLines)
        lines = kMaxLines;
    if (iterations > kMaxIterations)
        iterations = kMaxIterations;
    // Connected values can be 0 or negative. In that case nothing is drawn, and the pass count
    // stays 1.
    if (lines < 1 || iterations < 1)
        return CTexturePtr();
    // Degrees to radians.
    const float rotation = m_pStarRotation->m_Value * 0.017453292f;
    const float length = m_pStarLineLength->m_Value;
    const float attenuation = m_pStarLineAttenuation->m_Value;
    const float aberration = m_pChromaticAberration->m_Value;
    const float wd = float(down->m_Width);
    const float hd = float(down->m_Height);
    const float angleStep = 6.2831855f / float(lines);
    // This is the attenuation scale of the first iteration, and it shrinks as the texture grows.
    // For a 320 x 180 downsampled texture: (0.3747 + 0.1) * 280 / 500 ≈ 0.266.
    const float a0 = (float(std::atan(0.39269909)) + 0.1f) * 280.0f / (wd + hd);

    // Holds the first line's last pass. The later lines' last passes draw into it additively.
    CRenderTargetPtr accumulation;
    float weights[4 * kSamples];
    float offsets[2 * kSamples];
    for (int i = 0; i < lines; ++i) {
        const float angle = float(i) * angleStep + rotation;
        // A per-sample step in texture coordinates: x uses sin and y uses cos. At angle 0 with a
        // length of 1 and a height of 180, the step is (0, 1/180).
        float step[2] = {std::sin(angle) / wd * length, std::cos(angle) / hd * length};
        float a = a0;
        CTexturePtr current = down;
        for (int j = 0; j < iterations; ++j) {
            const bool last = j == iterations - 1;
            PassSamples(j, iterations, lines, step, a, attenuation, aberration, weights, offsets);
            CRenderTargetPtr pass;
            // A later line's last pass is added into the accumulation with One/One blending
            // instead of getting its own target.
            if (last && accumulation) {
                pass = accumulation;
                if (states)
                    states->SetBlend(BLEND_One, BLEND_One);
            } else {
                // Every other pass gets a fresh target and overwrites it.
                pass = GetFilterTarget(render, w4, h4, format, "Streak", &m_Targets);
                if (!pass)
                    return CTexturePtr();
                if (states)
                    states->SetBlend(BLEND_One, BLEND_Zero);
            }
            pass->Begin(render);
            if (m_Offsets.IsValid())
                m_Offsets.SetValue(offsets, 2 * kSamples);
            if (m_Weights.IsValid())
                m_Weights.SetValue(weights, 4 * kSamples);
            // The first pass of each line reads the downsampled texture; later passes read the
            // previous pass.
            m_pStreakFx->SetSampler(m_StreakSrc, current);
            DrawFullscreenPass(render, m_pStreakFx, m_StreakPass);
            pass->End();
            ++m_LastPassCount;
            current.reset();
            // An intermediate result feeds the next iteration. The first line's last pass becomes
            // the accumulation target.
            if (!last)
                current = pass->GetColorTexture();
            else if (!accumulation)
                accumulation = pass;
            // Eight times wider each iteration, so the next pass's eight samples continue past the
            // 7 steps the last one reached (7, then 56, then 448 steps). Offsets of 0.9 or more
            // get weight 0 in PassSamples.
            step[0] *= 8.0f;
            step[1] *= 8.0f;
            a *= 8.0f;
        }
    }
    // Returns to replace blending after the additive passes.
    if (states)
        states->SetBlend(BLEND_One, BLEND_Zero);
    // On success, 1 + lines * iterations passes have run; for example, 4 lines and 2 iterations
    // give 9.
    return accumulation ? accumulation->GetColorTexture() : CTexturePtr();
}
