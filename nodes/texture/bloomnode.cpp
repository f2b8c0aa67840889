/*
 * Implements the Bloom node on the GPU. Update only publishes the output and marks devices dirty
 * when the input texture changed. The work happens in GetTexture: it halves the source into up to
 * kMaxLevels levels through the downscale effect, thresholding the first. It then walks the levels
 * from smallest to largest with BlurLevel, each call blurring one level and adding the result
 * built so far. RestoreDevice must load both effects before GetTexture can return anything.
 */
#include "nodes/texture/bloomnode.h"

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
#include "util/matrix.h"

namespace {

// One description per weight port, indexed by level; the array length ties it to kMaxLevels.
const char* const kWeightDescs[CBloomNode::kMaxLevels] = {
    "The weight to add to the smallest blur radius",
    "The weight to add to the medium-smallest blur radius",
    "The weight to add to the medium blur radius",
    "The weight to add to the medium-largest blur radius",
    "The weight to add to the largest blur radius"};

CPortFloat* MakeWeightPort(const char* name, const char* desc, float value)
{
    return new CPortFloat(name, desc, value, 0.1f, 0.0f, 100000.0f);
}

} // namespace

CNodeInfo* CBloomNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(4, "Bloom", []() -> CNode* { return new CBloomNode; });
        i->m_Desc = "Applies a bloom/glow effect. It simulates the effect that happens when "
                    "watching very bright lights that overwhelm the camera/eye.";
        AddFilterFormatNames(i->AddInPort(
            new CPortInt("Format",
                         "Format of the texture. The 8 bit format is not recommended for bloom "
                         "since it needs higher precision.",
                         5, 0, 6)));
        i->AddInPort(
            new CPortInt("BlurIterations", "Each iteration creates a wider bloom", 3, 1, 5));
        i->AddInPort(MakeWeightPort("WeightScale", "How much to scale all the weights", 1.0f));
        // Registers Weight1 to Weight5; Init later finds them by the same generated names.
        for (int k = 0; k < kMaxLevels; ++k)
            i->AddInPort(MakeWeightPort(QString("Weight%1").arg(k + 1).toLatin1().constData(),
                                        kWeightDescs[k], 1.0f));
        i->AddInPort(MakeWeightPort("Threshold",
                                    "Any region above this threshold will recived bloom", 0.0f));
        i->AddInPort(new CPortTexture("Texture", "Texture"));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

CBloomNode::~CBloomNode()
{
    // InvalidateDevice nulls this pointer after deleting it, so a destructor that follows
    // invalidation deletes nothing.
    delete m_pBloomTechnique;
}

bool CBloomNode::Init()
{
    m_pFormat = static_cast<CPortInt*>(FindInPort("Format"));
    m_pBlurIterations = static_cast<CPortInt*>(FindInPort("BlurIterations"));
    m_pWeightScale = static_cast<CPortFloat*>(FindInPort("WeightScale"));
    for (int k = 0; k < kMaxLevels; ++k)
        m_pWeight[k] = static_cast<CPortFloat*>(FindInPort(QString("Weight%1").arg(k + 1)));
    m_pThreshold = static_cast<CPortFloat*>(FindInPort("Threshold"));
    m_pInput = static_cast<CPortTexture*>(FindInPort("Texture"));
    m_pOutput = static_cast<CPortTexture*>(FindOutPort("Texture"));
    // Starts with no effects loaded, so GetTexture returns an empty texture until RestoreDevice
    // succeeds.
    m_Down.fx = m_pBloomFx = nullptr;
    m_Down.technique = m_pBloomTechnique = nullptr;
    m_Textures[0].reset();
    return true;
}

void CBloomNode::Update(float time, CFrameInfo*)
{
    m_pOutput->Publish(this);
    m_Flags = 4;
    m_Dimensions = 2;
    UpdateInputs(time);
    if (m_pInput->m_Changed)
        SetAllDevicesDirty();
}

bool CBloomNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CBloomNode::RestoreDevice");
    CRenderContext* context = render ? render->GetRenderContext() : nullptr;
    if (!context || !context->m_pFxManager)
        return false;
    CFxManager* manager = context->m_pFxManager;
    // The restore fails when the bloom effect cannot be loaded; the parameters and passes below
    // are looked up by name on it.
    if (!LoadFilterEffect(manager, "nodedata/bloom.cgfx", &m_pBloomFx, &m_pBloomTechnique))
        return false;
    m_BloomSrc = m_pBloomFx->GetParameter("gSrcSampler");
    m_BloomPrev = m_pBloomFx->GetParameter("gPrevSampler");
    m_BloomTexelSize = m_pBloomFx->GetParameter("gSourceTextureSize");
    m_BloomScale = m_pBloomFx->GetParameter("gScale");
    m_BlurHorizontal = m_pBloomTechnique->GetPass("blurHorizontal");
    m_BlurVertical = m_pBloomTechnique->GetPass("blurVertical");
    m_BlurVerticalPrev = m_pBloomTechnique->GetPass("blurVerticalPrev");

    return m_Down.Load(manager);
}

void CBloomNode::InvalidateDevice(CRender*)
{
    CCallTrace trace("CBloomNode::InvalidateDevice");
    delete m_pBloomTechnique;
    m_pBloomTechnique = nullptr;
    m_Down.Release();
}

CTexturePtr CBloomNode::GetTexture(CRender* render)
{
    m_LastLevelCount = 0;
    // Any missing input or effect handle yields an empty texture, with the level count left at 0.
    if (!m_pInput->IsConnected() || !m_BloomSrc.IsValid() || !m_Down.src.IsValid() || !m_pBloomFx ||
        !m_Down.fx)
        return CTexturePtr();
    CTexturePtr source = GetInputTexture(m_pInput, render);
    // A source of 5 to 9 pixels passes this test but gives no level, since its half is 4 or less,
    // so the result is then empty.
    if (!source || source->m_Width <= 4 || source->m_Height <= 4)
        return CTexturePtr();

    int wanted = m_pBlurIterations->m_Value;
    if (wanted > kMaxLevels)
        wanted = kMaxLevels;
    const float threshold = m_pThreshold->m_Value;
    float weights[kMaxLevels];
    for (int k = 0; k < kMaxLevels; ++k)
        weights[k] = m_pWeight[k]->m_Value * m_pWeightScale->m_Value;
    // Format 0 keeps the source's own format; any other value is used as the level format.
    const int format = m_pFormat->m_Value == 0 ? source->m_Format : m_pFormat->m_Value;

    float identity[16];
    MatrixIdentity(identity);
    render->SetTransform(TS_World, identity);
    SetFullscreenPassStates(render);

    // Example: a 64 by 64 source with five iterations gives levels of 32, 16 and 8 pixels. It then
    // stops because 4 is not above 4, so count is 3.
    CTexturePtr levels[kMaxLevels];
    CTexturePtr current = source;
    // The only reference now is current, which the loop replaces with each new level.
    source.reset();
    int count = 0;
    for (int i = 0; i < wanted; ++i) {
        const int w = current->m_Width >> 1;
        const int h = current->m_Height >> 1;
        if (w <= 4 || h <= 4)
            break;
        CRenderTargetPtr target = GetFilterTarget(render, w, h, format, "BloomNode", &m_Targets);
        if (!target)
            return CTexturePtr();
        target->Begin(render);
        // Only the first level applies the threshold, through the threshold pass; later levels use
        // the plain downscale pass.
        if (i == 0 && m_Down.threshold.IsValid())
            m_Down.threshold.SetFloat(threshold);
        m_Down.fx->SetSampler(m_Down.src, current);
        // The half texel comes from the target size: a 32 pixel target gives 0.015625.
        const float half[2] = {0.5f / float(w), 0.5f / float(h)};
        if (m_Down.halfTexel.IsValid())
            m_Down.halfTexel.SetFloat2(half);
        DrawFullscreenPass(render, m_Down.fx, i == 0 ? m_Down.thresholdPass : m_Down.mainPass);
        target->End();
        current = target->GetColorTexture();
        levels[i] = current;
        count = i + 1;
    }
    current.reset();
    m_LastLevelCount = count;

    CTexturePtr result;
    // Levels are blurred from smallest to largest, each adding the result built so far. The final
    // texture therefore has the size of level 0, half the source.
    for (int j = count - 1; j >= 0; --j) {
        CTexturePtr level;
        // Swapping moves the level out of the array so its slot no longer holds a reference.
        level.swap(levels[j]);
        result = BlurLevel(render, level, weights[j], format, result);
        if (!result)
            return CTexturePtr();
    }
    return result;
}

CTexturePtr CBloomNode::BlurLevel(CRender* render, CTexturePtr level, float weight, int format,
                                  const CTexturePtr& previous)
{
    const int w = level->m_Width;
    const int h = level->m_Height;
    // Texel size for the horizontal pass: 1/32 for a 32 pixel wide level.
    const float texel[2] = {1.0f / float(w), 1.0f / float(h)};
    if (m_BloomTexelSize.IsValid())
        m_BloomTexelSize.SetFloat2(texel);
    CRenderTargetPtr target = GetFilterTarget(render, w, h, format, "BloomNodeHBlur", &m_Targets);
    if (!target)
        return CTexturePtr();
    target->Begin(render);
    m_pBloomFx->SetSampler(m_BloomSrc, level);
    DrawFullscreenPass(render, m_pBloomFx, m_BlurHorizontal);
    target->End();
    CTexturePtr blurred = target->GetColorTexture();
    // The horizontal target and the input level are released before the vertical pass.
    target.reset();
    level.reset();

    const float texel2[2] = {1.0f / float(blurred->m_Width), 1.0f / float(blurred->m_Height)};
    if (m_BloomTexelSize.IsValid())
        m_BloomTexelSize.SetFloat2(texel2);
    // The vertical pass writes to a second target of the same size and applies this level's weight
    // through gScale.
    target = GetFilterTarget(render, w, h, format, "BloomNodeVBlur", &m_Targets);
    if (!target)
        return CTexturePtr();
    target->Begin(render);
    if (m_BloomScale.IsValid())
        m_BloomScale.SetFloat(weight);
    m_pBloomFx->SetSampler(m_BloomSrc, blurred);
    // The first call, for the smallest level, has no previous result and uses the plain vertical
    // pass. Later calls also sample the previous result.
    if (previous && m_BloomPrev.IsValid())
        m_pBloomFx->SetSampler(m_BloomPrev, previous);
    DrawFullscreenPass(render, m_pBloomFx, previous ? m_BlurVerticalPrev : m_BlurVertical);
    target->End();
    return target->GetColorTexture();
}
