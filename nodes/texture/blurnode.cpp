/*
 * Produces a blurred copy of the Texture input on demand. GetTexture reads the input, then runs
 * chunks of six- or four-tap passes of the blur effect, horizontal and/or vertical as Dir selects,
 * each into a pooled target of the input's size and format, and feeds each result to the next
 * pass. RestoreDevice must succeed first, because it loads the effect and looks up its parameters
 * and passes by name; InvalidateDevice drops the technique again. Update only republishes and
 * marks devices dirty when the input changed.
 */
#include "nodes/texture/blurnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/texture/shaderinputs.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "render/camera.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/render.h"
#include "render/rendercontext.h"
#include "util/matrix.h"

namespace {
// The widest blur the port offers; a connection may bring more.
constexpr int kMaxWidth = 1000;
} // namespace

CNodeInfo* CNTBlur::GetNodeInfo()
{
    // Built once on the first call and shared afterwards; the lambda's factory creates the node.
    // Dir defaults to Both (2). Value 3 is allowed but unnamed and selects neither axis, so
    // GetTexture hands back the input unchanged.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(4, "Blur", []() -> CNode* { return new CNTBlur; });
        i->m_Desc = "Blurs a texture";
        CPortInt* dir = i->AddInPort(new CPortInt("Dir", "Blur direction", 2, 0, 3));
        dir->AddNamedValue(0, "X");
        dir->AddNamedValue(1, "Y");
        dir->AddNamedValue(2, "Both");
        // Width defaults to 6 and the named values are common sizes; a width of 1 leaves the image
        // unblurred.
        CPortInt* width = i->AddInPort(new CPortInt("Width", "Size of the blur", 6, 1, kMaxWidth));
        for (int w : {4, 6, 8, 12, 16, 18, 20, 24, 28, 32})
            width->AddNamedValue(w, QString("%1 pixels").arg(w));
        i->AddInPort(new CPortFloat("Brightness", "How much to amplify the image", 1.0f, 0.1f, 0.0f,
                                    1000.0f));
        i->AddInPort(new CPortTexture("Texture", "Texture"));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

CNTBlur::~CNTBlur()
{
    delete m_pTechnique;
}

bool CNTBlur::Init()
{
    m_pDir = static_cast<CPortInt*>(FindInPort("Dir"));
    m_pWidth = static_cast<CPortInt*>(FindInPort("Width"));
    m_pBrightness = static_cast<CPortFloat*>(FindInPort("Brightness"));
    m_pInput = static_cast<CPortTexture*>(FindInPort("Texture"));
    m_pOutput = static_cast<CPortTexture*>(FindOutPort("Texture"));
    m_pFx = nullptr;
    m_pTechnique = nullptr;
    m_Textures[0].reset();
    return true;
}

void CNTBlur::Update(float time, CFrameInfo*)
{
    m_pOutput->Publish(this);
    UpdateInputs(time);
    // Only an input change marks devices dirty; changes to Dir, Width or Brightness take effect at
    // the next GetTexture without a restore.
    if (m_pInput->m_Changed)
        SetAllDevicesDirty();
}

bool CNTBlur::RestoreDevice(CRender* render)
{
    CCallTrace trace("CNTBlur::RestoreDevice");
    CRenderContext* context = render ? render->GetRenderContext() : nullptr;
    // Fails without a render context or effect manager, leaving m_pFx null as Init set it, so
    // GetTexture draws nothing.
    if (!context || !context->m_pFxManager)
        return false;
    if (!LoadFilterEffect(context->m_pFxManager, "nodedata/blur.cgfx", &m_pFx, &m_pTechnique))
        return false;
    // Parameters and passes are looked up by name and may come back invalid. GetTexture refuses to
    // draw without gBrightness, while the sampler and the size are set only when valid.
    m_SrcSampler = m_pFx->GetParameter("srcSampler");
    m_SourceTextureSize = m_pFx->GetParameter("gSourceTextureSize");
    m_Brightness = m_pFx->GetParameter("gBrightness");
    m_H4 = m_pTechnique->GetPass("horizontalPass4");
    m_V4 = m_pTechnique->GetPass("verticalPass4");
    m_H6 = m_pTechnique->GetPass("horizontalPass6");
    m_V6 = m_pTechnique->GetPass("verticalPass6");
    return true;
}

void CNTBlur::InvalidateDevice(CRender*)
{
    CCallTrace trace("CNTBlur::InvalidateDevice");
    delete m_pTechnique;
    m_pTechnique = nullptr;
}

CTexturePtr CNTBlur::GetTexture(CRender* render)
{
    // Reset first so that every early return reports zero passes.
    m_LastPassCount = 0;
    if (!m_pInput->IsConnected() || !m_Brightness.IsValid() || !m_pFx)
        return CTexturePtr();
    CTexturePtr current = GetInputTexture(m_pInput, render);
    if (!current)
        return CTexturePtr();

    const int dir = m_pDir->m_Value;
    const float brightness = m_pBrightness->m_Value;
    int n = m_pWidth->m_Value > kMaxWidth ? kMaxWidth : m_pWidth->m_Value;
    const bool horizontal = dir == 0 || dir == 2;
    const bool vertical = dir == 1 || dir == 2;
    // Width 1 or Dir 3 needs no pass, so the input texture itself is returned.
    if (n <= 1 || (!horizontal && !vertical))
        return current;

    // Brightness stays 1 on every pass but the last, so the gain is applied only once.
    m_Brightness.SetFloat(1.0f);
    render->SetCamera(MakeFullscreenCamera());
    float identity[16];
    MatrixIdentity(identity);
    render->SetTransform(TS_World, identity);
    SetFullscreenPassStates(render);

    const int width = current->m_Width;
    const int height = current->m_Height;
    // Each chunk consumes six taps when at least six remain, else four, until at most one is left.
    // Width 10 goes 10→4 (a six-tap chunk), then 4→0 (a four-tap chunk), so Both draws four
    // passes. Width 7 goes 7→1, one six-tap chunk. Width 3 goes 3→-1, one four-tap chunk.
    while (n > 1) {
        const bool six = n >= 6;
        n -= six ? 6 : 4;
        const bool lastChunk = n <= 1;
        for (int axis = 0; axis < 2; ++axis) {
            if ((axis == 0 && !horizontal) || (axis == 1 && !vertical))
                continue;
            // The final pass is the vertical one of the last chunk, or the horizontal one when
            // only X is blurred.
            const bool last = lastChunk && (axis == 1 || !vertical);
            // Texel size in UV units of the texture being read, e.g. 1/512 for a 512-wide source.
            const float size[2] = {1.0f / float(current->m_Width), 1.0f / float(current->m_Height)};
            if (m_SourceTextureSize.IsValid())
                m_SourceTextureSize.SetFloat2(size);
            if (last)
                m_Brightness.SetFloat(brightness);
            CRenderTargetPtr target =
                GetFilterTarget(render, width, height, current->m_Format,
                                axis == 0 ? "BlurNodeHBlur" : "BlurNodeVBlur", &m_Targets);
            // Without a target nothing is drawn and nothing new is handed out.
            if (!target)
                return CTexturePtr();
            target->Begin(render);
            if (m_SrcSampler.IsValid())
                m_pFx->SetSampler(m_SrcSampler, current);
            const CFxPass& pass = axis == 0 ? (six ? m_H6 : m_H4) : (six ? m_V6 : m_V4);
            DrawFullscreenPass(render, m_pFx, pass);
            target->End();
            // The result becomes the source of the next pass; the last one is returned.
            current = target->GetColorTexture();
            ++m_LastPassCount;
        }
    }
    return current;
}
