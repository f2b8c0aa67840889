/*
 * Wraps a compiled glyph effect for the text nodes: Restore composes and compiles the Shader
 * port's text, finds the named parameters and makes the font page, and Invalidate or Release drop
 * the device objects. Each draw runs Begin, then a BeginPass/EndPass pair for each pass that
 * NextPass hands out, with SetColor, SetTransform and Commit for each item, then End. Begin binds
 * textures and uploads the node's inputs, and the textures stay held in m_Held until End. Passes
 * travel as uintptr_t handles, and 0 means no pass.
 */
#include "nodes/object/texteffect.h"

#include "nodes/object/objectports.h"
#include "nodes/pdtexture.h"
#include "nodes/usershadersource.h"
#include "ports/portdata.h"
#include "ports/types/portstring.h"
#include "render/font.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/fxtechnique.h"
#include "render/render.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
#include "renderogl/noisetextures.h"

#include <cstring>

namespace {

// The Shader port of both text nodes: its description and the default text, which reads
// the font page's alpha as a distance and cuts it softly between 0.475 and 0.525.
const char kDefaultShader[] =
    "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : COLOR0;\r\n\tfloat2 "
    "tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) \r\n{\r\n\tPSInput "
    "pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, 1.0));\r\n\tpi.tex\t\t= "
    "vi.tex;\r\n\tpi.diffuse = vi.col*color*color1;\r\n\treturn pi;\r\n}\r\n\r\nfloat4 "
    "PS_Program(PSInput pi) : COLOR\r\n{\r\n\tfloat4 c = tex2D( texfont, pi.tex );\r\n\tfloat "
    "dist = c.a;\r\n\tc.a = smoothstep(0.475,0.525,dist);\r\n\treturn c*pi.diffuse;\r\n}";

const char kShaderDesc[] = "Cgfx shader to be used.\n\t\t\t\t\t\tInputs are "
                           "in1.x/y/z,color1,color2,color3,texfont,tex1,tex2,tex1size,tex2size."
                           "\n\t\t\t\t\t\tVSInput contains pos,col,tex";

// The order must match EParam, because Restore fills m_Params[i] from kParamNames[i].
const char* const kParamNames[] = {"time",
                                   "in1",
                                   "color",
                                   "color1",
                                   "color2",
                                   "color3",
                                   "texfont",
                                   "tex1",
                                   "tex2",
                                   "tex1size",
                                   "tex2size",
                                   "gFastPerlinNoiseSampler",
                                   "gPermutation1dSampler",
                                   "gPermutation2dSampler"};

// The texture data behind a connected Texture input, or null.
CPDTexture* SourceData(const CPortTexture* port)
{
    // An unconnected port counts as having no texture, even if it has data of its own.
    if (!port || !port->IsConnected())
        return nullptr;
    const CPort* source = port->GetSource();
    // A source that is not a Texture port yields null, so the caller binds nothing for that input.
    return source && source->m_Type == EPT_Texture
               ? static_cast<const CPortTexture*>(source)->m_pData
               : nullptr;
}

} // namespace

// Adds the ports in the order they appear here, so this order is the order of the ports at the end
// of both text nodes' tables.
void AddTextEffectInputs(CNodeInfo* info)
{
    using namespace objectports;
    AddVector(info, "In1", "Input vector 1", 0, 0, 0, 0.001f);
    AddColor(info, "Color1", "Color 1", 1, 1, 1, 1);
    AddColor(info, "Color2", "Color 2", 1, 1, 1, 1);
    AddColor(info, "Color3", "Color 3", 1, 1, 1, 1);
    info->AddInPort(new CPortString("Shader", kShaderDesc, kDefaultShader));
    info->AddInPort(new CPortTexture("Texture1", "Texture 1"));
    info->AddInPort(new CPortTexture("Texture2", "Texture 2"));
}

void CTextEffect::Release()
{
    delete m_pTechnique;
    m_pTechnique = nullptr;
    delete m_pFx;
    m_pFx = nullptr;
    // Clearing each held texture gives up this effect's reference to it.
    for (CTexturePtr& t : m_Held)
        t.clear();
    // Each handle is reset to a default-constructed CFxParam, so no handle still refers to the
    // deleted effect.
    for (CFxParam& p : m_Params)
        p = CFxParam();
}

bool CTextEffect::Restore(CRender* render, const QString& shader, const CPortTexture* texture1,
                          const CPortTexture* texture2, CFont* font,
                          const SUserShaderVariant& variant)
{
    // Releasing first means a failed compile leaves no old effect or technique behind.
    Release();
    const SUserShaderTexture textures[2] = {{"tex1", texture1}, {"tex2", texture2}};
    // The composition also records into m_TextureDimensions the dimension each texture was
    // declared with; NeedsRebuild compares against these later.
    m_Source = ComposeUserShaderSource(shader, variant, textures, 2, render->m_DeviceKind,
                                       m_TextureDimensions);
    const EUserShaderResult result =
        CompileUserShaderSource(m_Source, render, &m_pFx, &m_pTechnique, &m_Retry);
    // An empty text gives no technique, so Begin returns 0 and nothing is drawn, yet the restore
    // still counts as a success.
    if (result == USR_Empty)
        return true;
    if (result != USR_Ok)
        return false;
    // A name the shader does not use leaves its handle invalid, and Begin and Commit skip every
    // invalid handle.
    for (int i = 0; i < P_Count; ++i)
        m_Params[i] = m_pFx->GetParameter(kParamNames[i]);
    // The font page is made only after a successful compile.
    if (font)
        font->RestoreDevice(render);
    return true;
}

// Unlike Release, this keeps the parameter handles and the held textures. Begin returns 0 while
// the technique is null, so the handles are not used again until Restore looks them up anew.
void CTextEffect::Invalidate(CRender* render, CFont* font)
{
    delete m_pTechnique;
    m_pTechnique = nullptr;
    delete m_pFx;
    m_pFx = nullptr;
    if (font)
        font->InvalidateDevice(render);
}

bool CTextEffect::NeedsRebuild(const CPortString* shader, const CPortTexture* texture1,
                               const CPortTexture* texture2) const
{
    if (shader->m_Changed || m_Retry.Due())
        return true;
    const CPortTexture* inputs[2] = {texture1, texture2};
    for (int i = 0; i < 2; ++i) {
        if (!inputs[i] || !inputs[i]->IsConnected())
            continue;
        if (inputs[i]->m_Changed)
            return true;
        const CPDTexture* data = SourceData(inputs[i]);
        // Example: tex1 was declared for 2 dimensions and the source now delivers a 3-dimensional
        // texture, so the text must be composed again.
        if (data && data->m_Dimensions != m_TextureDimensions[i])
            return true;
    }
    return false;
}

uintptr_t CTextEffect::Begin(CRender* render, const CPortTexture* texture1,
                             const CPortTexture* texture2, int srcBlend, int dstBlend, int cullMode,
                             CFont* font)
{
    if (!m_pTechnique || !render)
        return 0;
    const CPortTexture* inputs[2] = {texture1, texture2};
    const EParam samplers[2] = {P_Tex1, P_Tex2};
    for (int i = 0; i < 2; ++i) {
        CPDTexture* data = SourceData(inputs[i]);
        // A texture is held only when the shader samples it; otherwise the slot keeps whatever it
        // held before.
        if (data && m_Params[samplers[i]].IsValid())
            m_Held[i] = data->GetTexture(render);
    }
    if (CRenderStateManager* states = render->GetRenderStateManager()) {
        // Glyphs are drawn with no depth test and no depth writes.
        states->ClearFlags(RS_DepthTest | RS_DepthWrite);
        states->SetBlend(srcBlend, dstBlend);
        states->SetCull(cullMode);
    }
    if (m_Params[P_In1].IsValid())
        m_Params[P_In1].SetFloat3(m_In1);
    if (m_Params[P_Color1].IsValid())
        m_Params[P_Color1].SetFloat4(m_Color1);
    if (m_Params[P_Color2].IsValid())
        m_Params[P_Color2].SetFloat4(m_Color2);
    if (m_Params[P_Color3].IsValid())
        m_Params[P_Color3].SetFloat4(m_Color3);
    if (m_Params[P_Time].IsValid())
        m_Params[P_Time].SetFloat(m_Time);
    // The font page goes into slot 2 so that it stays held until End, like the two texture inputs.
    if (font)
        m_Held[2] = font->GetTexture(render);
    if (m_Params[P_TexFont].IsValid())
        m_pFx->SetSampler(m_Params[P_TexFont], m_Held[2]);
    const EParam sizes[2] = {P_Tex1Size, P_Tex2Size};
    for (int i = 0; i < 2; ++i) {
        // The size uniform is set from the held texture's width and height, for example {256,
        // 128}, and is left unchanged when no texture is held.
        if (m_Params[sizes[i]].IsValid() && !m_Held[i].isNull()) {
            const float size[2] = {float(m_Held[i]->m_Width), float(m_Held[i]->m_Height)};
            m_Params[sizes[i]].SetFloat2(size);
        }
        if (m_Params[samplers[i]].IsValid())
            m_pFx->SetSampler(m_Params[samplers[i]], m_Held[i]);
    }
    CRenderContext* context = render->GetRenderContext();
    CNoiseTextures* noise = context ? context->m_pNoiseTextures : nullptr;
    // The noise samplers are bound only when the render context provides noise textures.
    if (noise) {
        if (m_Params[P_FastNoise].IsValid())
            m_pFx->SetSampler(m_Params[P_FastNoise], noise->GetNoiseVolume());
        if (m_Params[P_Permutation1d].IsValid())
            m_pFx->SetSampler(m_Params[P_Permutation1d], noise->GetPermutation1d());
        if (m_Params[P_Permutation2d].IsValid())
            m_pFx->SetSampler(m_Params[P_Permutation2d], noise->GetPermutation2d());
    }
    // The returned handle is the technique's first pass, passed as an integer; the caller hands it
    // back to BeginPass and EndPass.
    return reinterpret_cast<uintptr_t>(m_pTechnique->FirstPass());
}

void CTextEffect::BeginPass(uintptr_t pass)
{
    if (pass)
        reinterpret_cast<CFxPass*>(pass)->SetState();
}

// The argument is ignored, because the technique itself keeps track of which pass is current.
uintptr_t CTextEffect::NextPass(uintptr_t)
{
    return m_pTechnique ? reinterpret_cast<uintptr_t>(m_pTechnique->NextPass()) : 0;
}

void CTextEffect::EndPass(uintptr_t pass)
{
    if (pass)
        reinterpret_cast<CFxPass*>(pass)->ResetState();
}

void CTextEffect::End()
{
    for (CTexturePtr& t : m_Held)
        t.clear();
}

void CTextEffect::SetColor(const float* rgba)
{
    // The color is only stored here; Commit uploads it to "color".
    std::memcpy(m_ItemColor, rgba, sizeof(m_ItemColor));
}

void CTextEffect::SetTransform(const float* matrix)
{
    // The matrix is copied straight into the effect's world matrix; Commit then applies it through
    // SetMatrixParameters.
    if (m_pFx)
        std::memcpy(m_pFx->m_World, matrix, sizeof(m_pFx->m_World));
}

void CTextEffect::Commit(CRender* render)
{
    // Without an effect, that is after an empty text or a failed restore, nothing is uploaded.
    if (!m_pFx)
        return;
    if (m_Params[P_Color].IsValid())
        m_Params[P_Color].SetFloat4(m_ItemColor);
    m_pFx->SetMatrixParameters(render);
}
