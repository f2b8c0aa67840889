/*
 * Renders either an effect over a fullscreen quad or the render queue of the node wired to Render
 * into a pooled render target, and publishes its colour texture as Color. Two records alternate:
 * the current one is drawn into each step, while the other, requested only when ColorNext has
 * consumers, is published as ColorNext. Update marks a swap due once ColorNextSwapTime has passed,
 * and FrameFinished then flips the records. Size or format changes and device invalidation drop
 * both targets.
 */
#include "nodes/texture/rendertotexturenode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/pdeffect.h"
#include "nodes/texture/shaderinputs.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "scene/frameinfo.h"
#include "util/matrix.h"

namespace {

// Value -1 selects the custom pixel size; 0 to 5 name fractions of the render size, halving with
// each step.
void AddSizeNames(CPortInt* port)
{
    port->AddNamedValue(-1, "Custom size in pixels");
    port->AddNamedValue(0, "100% of render size");
    port->AddNamedValue(1, "50% of render size");
    port->AddNamedValue(2, "25% of render size");
    port->AddNamedValue(3, "12.5% of render size");
    port->AddNamedValue(4, "6.25% of render size");
    port->AddNamedValue(5, "3.125% of render size");
}

// Clears colour to transparent black and depth to 1, so a target with nothing drawn reads as
// empty.
void ClearTarget(CRender* render, const CRenderTargetPtr& target)
{
    target->Begin(render);
    const float transparent[4] = {0, 0, 0, 0};
    render->Clear(transparent, 1.0f, CF_Color | CF_Depth);
    target->End();
}

} // namespace

// Reads the target through the record on each call, so it follows a target replaced or dropped by
// the node; empty when there is none.
CTexturePtr CRTTColor::GetTexture(CRender*)
{
    if (!m_pRecord || !m_pRecord->m_Target)
        return CTexturePtr();
    return m_pRecord->m_Target->GetColorTexture();
}

CNodeInfo* CRenderToTextureNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(4, "RenderToTexture",
                                []() -> CNode* { return new CRenderToTextureNode; });
        i->m_Desc = "Converts a render port to a texture port.";
        // Values 2 and 3 are in range but unnamed; RequestTarget asks for a target only when
        // IsRenderTargetFormat accepts the value.
        CPortInt* format = i->AddInPort(new CPortInt("Format", "Format of the texture", 1, 1, 6));
        format->AddNamedValue(1, "RGBA 8bit");
        format->AddNamedValue(4, "RGBA 32bit float");
        format->AddNamedValue(5, "RGBA 16bit float");
        format->AddNamedValue(6, "RGB R11,G11,B10 bit float");
        AddSizeNames(i->AddInPort(new CPortInt("Width", "Width of texture", 0, -1, 5)));
        AddSizeNames(i->AddInPort(new CPortInt("Height", "Height of texture", 0, -1, 5)));
        i->AddInPort(new CPortInt("WidthCustom",
                                  "Width of texture in pixels. Width must be set to 'Custom'", 256,
                                  1, 4096));
        i->AddInPort(new CPortInt("HeightCustom",
                                  "Height of texture in pixels. Height must be set to 'Custom'",
                                  256, 2, 4096));
        i->AddInPort(new CPortBool("CreateMipMaps",
                                   "Create mip maps for the new texture. If you only use the full "
                                   "size of the texture then turn this off for a performance boost",
                                   true));
        i->AddInPort(new CPortFloat(
            "ColorNextSwapTime",
            "How long between each update of the ColorNext from the current Color texture (sec)",
            0.0f, 0.001f, 0.0f, 10.0f));
        i->AddInPort(new CPortEffect("Effect", "Effect to be applied to the whole texture"));
        i->AddInPort(new CPortRender("Render", "Render"));
        i->AddOutPort(new CPortTexture("Color", "Color texture"));
        i->AddOutPort(new CPortTexture("ColorNext",
                                       "The next color texture we are going to render to. Use "
                                       "this texture before its overwritten/reused in the next "
                                       "frame"));
        return i;
    }();
    return info;
}

CRenderToTextureNode::~CRenderToTextureNode()
{
    for (SRecord& r : m_Records)
        r.m_Target.reset();
}

bool CRenderToTextureNode::Init()
{
    m_pFormat = static_cast<CPortInt*>(FindInPort("Format"));
    m_pWidth = static_cast<CPortInt*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortInt*>(FindInPort("Height"));
    m_pWidthCustom = static_cast<CPortInt*>(FindInPort("WidthCustom"));
    m_pHeightCustom = static_cast<CPortInt*>(FindInPort("HeightCustom"));
    m_pCreateMipMaps = static_cast<CPortBool*>(FindInPort("CreateMipMaps"));
    m_pSwapTime = static_cast<CPortFloat*>(FindInPort("ColorNextSwapTime"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pRender = static_cast<CPortRender*>(FindInPort("Render"));
    m_pColor = static_cast<CPortTexture*>(FindOutPort("Color"));
    m_pColorNext = static_cast<CPortTexture*>(FindOutPort("ColorNext"));
    m_SwapTimer = 0.0f;
    // A swap is due from the start, so the first FrameFinished with ColorNext connected flips the
    // records.
    m_SwapDue = true;
    m_Current = 0;
    // Each record's colour data points back at its record, so GetTexture finds whatever target the
    // record currently holds.
    for (SRecord& r : m_Records) {
        r.m_pNode = this;
        r.m_Color.m_pRecord = &r;
    }
    return true;
}

// Returns an empty target when the format is not a render-target format or there is no texture
// manager; the failure is logged only while m_Logged is unset, and this sets it.
CRenderTargetPtr CRenderToTextureNode::RequestTarget(CRender* render, int width, int height,
                                                     const char* name)
{
    CTextureManager* manager = render->GetTextureManager();
    const int format = m_pFormat->m_Value;
    CRenderTargetPtr target;
    if (IsRenderTargetFormat(format) && manager)
        target = m_Targets.Get(manager, width, height, format, TF_D24S8, name,
                               m_pCreateMipMaps->m_Value);
    if (!target && !m_Targets.m_Logged) {
        m_Targets.m_Logged = true;
        CLog::Log("%s: no render target of %dx%d in format %d", name, width, height, format);
    }
    return target;
}

void CRenderToTextureNode::Update(float time, CFrameInfo* frame)
{
    CRender* render = frame ? frame->m_pRender : nullptr;
    const float dt = frame ? frame->m_Dt : 0.0f;
    m_SwapTimer += dt;
    // With a swap time of 0.5 and steps of 1/60 s the timer reaches 0.5 after about 30 steps; a
    // time of 0 or less marks a swap due in every step.
    if (m_SwapTimer >= m_pSwapTime->m_Value || m_pSwapTime->m_Value <= 0.0f) {
        m_SwapTimer = 0.0f;
        m_SwapDue = true;
    }
    // Read before this step's pull: changes made to the ports directly.
    if (m_pWidth->m_Changed || m_pHeight->m_Changed || m_pWidthCustom->m_Changed ||
        m_pHeightCustom->m_Changed || m_pFormat->m_Changed) {
        // Size or format changes drop both targets, so this step requests new ones with the new
        // values.
        m_Records[0].m_Target.reset();
        m_Records[1].m_Target.reset();
        m_Current = 0;
    }
    const bool nextUsed = !m_pColorNext->GetConnections().isEmpty();
    // Without a renderer the step ends here: nothing is requested, published or drawn.
    if (!render)
        return;

    int width = frame ? int(frame->m_Width) : 0;
    int height = frame ? int(frame->m_Height) : 0;
    ApplyRenderTargetSizeClass(m_pWidth->m_Value, m_pHeight->m_Value, m_pWidthCustom->m_Value,
                               m_pHeightCustom->m_Value, width, height);
    SRecord& current = m_Records[m_Current];
    SRecord& other = m_Records[1 - m_Current];
    if (!current.m_Target)
        current.m_Target = RequestTarget(render, width, height, "RenderToTextureNode1");
    // The other target exists only while ColorNext has consumers, and is cleared when created so
    // its first reading is transparent.
    if (nextUsed && !other.m_Target) {
        other.m_Target = RequestTarget(render, width, height, "RenderToTextureNode2");
        if (other.m_Target)
            ClearTarget(render, other.m_Target);
    }

    const int flags = 32 | (m_pCreateMipMaps->m_Value ? 8 : 0);
    // Without a target this step publishes nothing new: consumers see no texture.
    current.m_Color.m_Flags = flags;
    current.m_Color.m_Dimensions = 2;
    // Publishing happens before the inputs are pulled; a port whose target is missing gets null
    // data.
    m_pColor->Publish(current.m_Target ? &current.m_Color : nullptr);
    if (nextUsed && other.m_Target) {
        other.m_Color.m_Flags = flags;
        other.m_Color.m_Dimensions = 2;
        m_pColorNext->Publish(&other.m_Color);
    } else {
        m_pColorNext->Publish(nullptr);
    }

    UpdateInputs(time);
    m_Queue.Reset();
    if (!current.m_Target)
        return;

    CPDEffect* effect = m_pEffect->m_pData;
    if (!effect) {
        if (m_pRender->IsConnected())
            CNode::AddToRenderQueueGuarded(m_pRender->GetSourceNode(), &m_Queue,
                                           m_Queue.GetRootList(),
                                           frame ? frame->m_pCamera : nullptr);
        // An empty queue means nothing to draw: the target is only cleared, and no mip maps are
        // built.
        if (m_Queue.GetRootItem()->m_Children.IsEmpty()) {
            ClearTarget(render, current.m_Target);
            return;
        }
    }

    current.m_Target->Begin(render);
    if (effect) {
        const float transparent[4] = {0, 0, 0, 0};
        render->Clear(transparent, 1.0f, CF_Color | CF_Depth);
        effect->m_pRender = render;
        const float white[4] = {1, 1, 1, 1};
        float identity[16];
        MatrixIdentity(identity);
        // Each pass draws one fullscreen quad with white colour and an identity world transform,
        // set on both the effect and the renderer; the loop ends when the effect returns a zero
        // pass handle.
        for (uintptr_t pass = effect->Begin(); pass; pass = effect->NextPass(pass)) {
            effect->BeginPass(pass);
            effect->SetColor(white);
            effect->SetTransform(TS_World, identity);
            render->SetTransform(TS_World, identity);
            effect->Commit(render);
            render->DrawFullscreenQuad();
            effect->EndPass(pass);
        }
        effect->End();
    } else {
        m_Queue.Draw(render);
    }
    current.m_Target->End();
    if (m_pCreateMipMaps->m_Value) {
        CTexturePtr color = current.m_Target->GetColorTexture();
        if (color)
            color->GenerateMipmaps();
    }
}

void CRenderToTextureNode::FrameFinished()
{
    // Without ColorNext consumers, record 0's target is released at every frame end and the next
    // Update requests one again.
    if (m_pColorNext->GetConnections().isEmpty()) {
        m_Records[0].m_Target.reset();
        return;
    }
    // With current 0, this step drew into record 0 and ColorNext showed record 1; a due swap
    // releases record 1's target and makes it current, so the next step draws into a new target
    // and shows record 0's image as ColorNext.
    if (m_SwapDue) {
        m_Records[1 - m_Current].m_Target.reset();
        m_Current = 1 - m_Current;
        m_SwapDue = false;
    }
}

void CRenderToTextureNode::InvalidateDevice(CRender*)
{
    // Both targets go and record 0 becomes current; the swap timer and due flag keep their values.
    m_Records[0].m_Target.reset();
    m_Records[1].m_Target.reset();
    m_Current = 0;
}
