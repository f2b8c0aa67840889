/*
 * Helpers shared by the shader and filter nodes: port prototypes with fixed names, defaults and
 * ranges; a test of whether a texture input calls for a new shader composition; binding of the
 * render context's noise textures; and the state, camera and draw steps of one full-screen pass.
 * GetFilterTarget asks a CTargetRequests for a pooled target and uses that object's m_Logged flag
 * to log only the first refusal. SDownscaleEffect loads its effect through LoadFilterEffect and
 * then looks up its parameters and passes by name.
 */
#include "nodes/texture/shaderinputs.h"

#include "app/log.h"
#include "nodes/pdtexture.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "render/camera.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/fxtechnique.h"
#include "render/render.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
#include "render/texturemanager.h"
#include "renderogl/noisetextures.h"
#include "util/matrix.h"

// Values 0..10 get the eleven names in table order, so value 3 reads "Destination Color".
// Returning the port lets a caller wrap AddInPort in this call, as the shader node does.
CPortInt* AddBlendNames(CPortInt* port)
{
    static const char* const kNames[] = {"Zero",
                                         "One",
                                         "Source Color",
                                         "Destination Color",
                                         "Inverse Source Color",
                                         "Inverse Destination Color",
                                         "Source Alpha",
                                         "Destination Alpha",
                                         "Inverse Source Alpha",
                                         "Inverse Destination Alpha",
                                         "Source Alpha Saturate"};
    // The count 11 must match the length of kNames, which holds exactly that many entries.
    for (int i = 0; i < 11; ++i)
        port->AddNamedValue(i, kNames[i]);
    return port;
}

// k only numbers the name and description, so k = 2 gives "In2" / "Input vector 2". The caller
// receives the new port.
CPortVector* MakeInputVectorPort(int k)
{
    const float value[3] = {0, 0, 0};
    const float step[3] = {0.001f, 0.001f, 0.001f};
    const float minimum[3] = {-10000, -10000, -10000};
    const float maximum[3] = {10000, 10000, 10000};
    return new CPortVector(QString("In%1").arg(k), QString("Input vector %1").arg(k), value, step,
                           minimum, maximum);
}

CPortColor* MakeInputColorPort(int k)
{
    const float value[4] = {1, 1, 1, 1};
    const float minimum[4] = {0, 0, 0, 0};
    const float maximum[4] = {1, 1, 1, 1};
    return new CPortColor(QString("Color%1").arg(k), QString("Input color %1").arg(k), value,
                          minimum, maximum);
}

// The order of the checks matters. An unconnected port returns false before anything else is read,
// and a set changed flag wins over the dimension check. Only a source of type EPT_Texture is cast
// to CPortTexture. Any other source type, or a texture source without data, gives false. Example:
// recorded dimension 2 and source data with m_Dimensions 3 gives true.
bool TextureInputNeedsRebuild(const CPortTexture* port, int recordedDimension)
{
    if (!port || !port->IsConnected())
        return false;
    if (port->m_Changed)
        return true;
    const CPort* source = port->GetSource();
    if (source->m_Type != EPT_Texture)
        return false;
    const CPDTexture* data = static_cast<const CPortTexture*>(source)->m_pData;
    return data && data->m_Dimensions != recordedDimension;
}

// Each sampler is bound only when the effect has that parameter. Without a render, a context or
// noise textures, the present samplers get an empty texture instead of keeping what they had.
void BindNoiseSamplers(CRender* render, CFx* fx, const CFxParam& fastNoise,
                       const CFxParam& permutation1d, const CFxParam& permutation2d)
{
    CRenderContext* context = render ? render->GetRenderContext() : nullptr;
    const CNoiseTextures* noise = context ? context->m_pNoiseTextures : nullptr;
    if (fastNoise.IsValid())
        fx->SetSampler(fastNoise, noise ? noise->GetNoiseVolume() : CTexturePtr());
    if (permutation1d.IsValid())
        fx->SetSampler(permutation1d, noise ? noise->GetPermutation1d() : CTexturePtr());
    if (permutation2d.IsValid())
        fx->SetSampler(permutation2d, noise ? noise->GetPermutation2d() : CTexturePtr());
}

// The result is whatever the port's own data returns from GetTexture for this render.
CTexturePtr GetInputTexture(const CPortTexture* port, CRender* render)
{
    if (!port || !port->IsConnected() || !port->m_pData)
        return CTexturePtr();
    return port->m_pData->GetTexture(render);
}

// Only these four formats pass. GetFilterTarget checks this before asking the texture manager, and
// its log message keeps this case apart from a size refusal.
bool IsRenderTargetFormat(int format)
{
    return format == TF_A8R8G8B8 || format == TF_A32R32G32B32F || format == TF_A16R16G16B16F ||
           format == TF_R11G11B10F;
}

CCamera MakeFullscreenCamera()
{
    CCamera camera;
    camera.SetProjection(60.0f, 0.0f, 1000.0f, CAMERA_Orthographic);
    return camera;
}

void SetFullscreenPassStates(CRender* render)
{
    CRenderStateManager* states = render->GetRenderStateManager();
    if (!states)
        return;
    // With depth test and writes cleared, culling off and blend One / Zero, each quad replaces the
    // target's texels with the pass output. Without a state manager no state is changed.
    states->ClearFlags(RS_DepthTest | RS_DepthWrite);
    states->SetBlend(BLEND_One, BLEND_Zero);
    states->SetCull(CULL_None);
}

// The pass state is active only around the single quad: set the state, upload the matrices, draw,
// then reset.
void DrawFullscreenPass(CRender* render, CFx* fx, const CFxPass& pass)
{
    pass.SetState();
    fx->SetMatrixParameters(render);
    render->DrawFullscreenQuad();
    pass.ResetState();
}

CRenderTargetPtr GetFilterTarget(CRender* render, int width, int height, int format,
                                 const char* name, CTargetRequests* requests)
{
    CTextureManager* manager = render ? render->GetTextureManager() : nullptr;
    const bool formatOk = IsRenderTargetFormat(format);
    CRenderTargetPtr target;
    // A target is requested only when the format passes IsRenderTargetFormat and the render has a
    // texture manager. The argument 0 asks for no depth buffer.
    if (formatOk && manager)
        target = requests->Get(manager, width, height, format, 0, QString::fromLatin1(name));
    // Logging happens once per requests object. After m_Logged is set, later refusals stay silent,
    // whatever their cause.
    if (!target && !requests->m_Logged) {
        requests->m_Logged = true;
        if (!formatOk)
            CLog::Log("%s: render targets of format %d are not supported", name, format);
        else
            CLog::Log("%s: no render target of %dx%d", name, width, height);
    }
    return target;
}

// Only 0, 1, 4, 5 and 6 get names, and the values in between stay unnamed.
void AddFilterFormatNames(CPortInt* port)
{
    port->AddNamedValue(0, "Keep source format");
    port->AddNamedValue(1, "RGBA 8bit");
    port->AddNamedValue(4, "RGBA 32bit float");
    port->AddNamedValue(5, "RGBA 16bit float");
    port->AddNamedValue(6, "RGB R11,G11,B10 bit float");
}

// The effect comes from the manager and is not owned here. When LoadEffect fails, *technique is
// left untouched.
bool LoadFilterEffect(CFxManager* manager, const char* file, CFx** fx, CFxTechnique** technique)
{
    *fx = manager->LoadEffect(file, true);
    if (!*fx)
        return false;
    // The old technique is deleted before the new one is taken, so loading again into the same
    // holder does not leave the previous technique behind.
    delete *technique;
    *technique = (*fx)->GetBestTechnique();
    return *technique != nullptr;
}

bool SDownscaleEffect::Load(CFxManager* manager)
{
    if (!LoadFilterEffect(manager, "nodedata/downscale2.cgfx", &fx, &technique))
        return false;
    // Missing parameters or passes do not make Load fail. It returns true once the effect and
    // technique exist, so users test the handles, for example with IsValid.
    src = fx->GetParameter("gSrcSampler");
    halfTexel = fx->GetParameter("gSourceTextureHalfTexelSize");
    threshold = fx->GetParameter("gThreshold");
    mainPass = technique->GetPass("mainPass");
    thresholdPass = technique->GetPass("thresholdPass");
    return true;
}

// Only the technique is released, and fx still points at the manager's effect.
void SDownscaleEffect::Release()
{
    delete technique;
    technique = nullptr;
}
