/*
 * Renders the current local time as centred bitmap-font text through an effect that the node
 * itself provides. Update publishes the node as its object, copies the colour and vector inputs
 * into the effect, reloads the font when Font changes and lays out the formatted time again.
 * RestoreDevice and InvalidateDevice build and drop the effect's device state together with the
 * font's. The CPDEffect calls coming from the render queue are forwarded to m_Effect, and Begin
 * passes along the blend and cull ports.
 */
#include "nodes/object/clocknode.h"

#include "app/path.h"
#include "nodes/object/objectports.h"
#include "nodes/usershadersource.h"
#include "scene/frameinfo.h"

#include <algorithm>
#include <cstdio>

using namespace objectports;

CNodeInfo* CClockNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Clock", []() -> CNode* { return new CClockNode; });
        i->m_Desc = "A digital clock";
        AddInt(i, "SrcBlend", "Source blend mode", 6, 0, 11, BlendLabels());
        AddInt(i, "DstBlend", "Destination blend mode", 8, 0, 11, BlendLabels());
        AddInt(i, "CullMode", "Cull mode", 2, 0, 2, CullLabels());
        AddInt(i, "DigitalFormat", "Format of the time to show", 0, 0, 4,
               {"22:31", "22:31:42", "10:31 pm", "10:31:42 pm"});
        AddInt(i, "Font", "The font to use", 1, 0, 2, {"Normal", "Digital Led"});
        AddTextEffectInputs(i);
        AddObjectOutput(i);
        return i;
    }();
    return info;
}

QString CClockNode::FormatTime(int format, int hour, int minute, int second)
{
    // Twelve-hour value: 0 becomes 12, 1 to 12 stay as they are, and 13 to 23 lose 12. Example:
    // 22:31 in format 2 gives "10:31 PM", and 00:05 gives "12:05 AM".
    const int h12 = hour == 0 ? 12 : (hour <= 12 ? hour : hour - 12);
    char text[32];
    switch (format) {
    case 0:
        std::snprintf(text, sizeof(text), "%02d%c%02d", hour, ':', minute);
        break;
    case 2:
        std::snprintf(text, sizeof(text), hour <= 11 ? "%02d%c%02d AM" : "%02d%c%02d PM", h12, ':',
                      minute);
        break;
    case 3:
        std::snprintf(text, sizeof(text), hour < 12 ? "%02d%c%02d%c%02d AM" : "%02d%c%02d%c%02d PM",
                      h12, ':', minute, ':', second);
        break;
    default:
        std::snprintf(text, sizeof(text), "%02d%c%02d%c%02d", hour, ':', minute, ':', second);
        break;
    }
    return QString::fromLatin1(text);
}

const char* CClockNode::FontFile(int font)
{
    return font == 0 ? "nodedata/fonts/font1.fnt" : "nodedata/fonts/fontledbig.fnt";
}

float CClockNode::FontScale(int font)
{
    // The LED font is drawn at 0.7 of the normal font's size.
    return font == 0 ? 1.0f : 0.7f;
}

CClockNode::~CClockNode()
{
    // The effect's resources are released together with the node.
    m_Effect.Release();
}

bool CClockNode::Init()
{
    m_pSrcBlend = static_cast<CPortInt*>(FindInPort("SrcBlend"));
    m_pDstBlend = static_cast<CPortInt*>(FindInPort("DstBlend"));
    m_pCullMode = static_cast<CPortInt*>(FindInPort("CullMode"));
    m_pDigitalFormat = static_cast<CPortInt*>(FindInPort("DigitalFormat"));
    m_pFont = static_cast<CPortInt*>(FindInPort("Font"));
    m_pIn1 = static_cast<CPortVector*>(FindInPort("In1"));
    m_pColor1 = static_cast<CPortColor*>(FindInPort("Color1"));
    m_pColor2 = static_cast<CPortColor*>(FindInPort("Color2"));
    m_pColor3 = static_cast<CPortColor*>(FindInPort("Color3"));
    m_pShader = static_cast<CPortString*>(FindInPort("Shader"));
    m_pTexture1 = static_cast<CPortTexture*>(FindInPort("Texture1"));
    m_pTexture2 = static_cast<CPortTexture*>(FindInPort("Texture2"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    // Dropping any earlier effect state lets Init run again on the same node. The effect's time
    // starts at 0 and its colour starts at white.
    m_Effect.Release();
    m_Effect.m_Time = 0.0f;
    m_Effect.m_TextureDimensions[0] = m_Effect.m_TextureDimensions[1] = 0;
    const float white[4] = {1, 1, 1, 1};
    m_Effect.SetColor(white);
    return true;
}

void CClockNode::Update(float time, CFrameInfo* frame)
{
    // Set before anything else, so the output is in place even on updates that change nothing.
    m_pObject->m_pData = static_cast<CPDObject*>(this);
    const float frameTime = frame ? frame->m_Time : time;
    UpdateInputs(frameTime);
    std::copy(m_pIn1->m_Value, m_pIn1->m_Value + 3, m_Effect.m_In1);
    std::copy(m_pColor1->m_Value, m_pColor1->m_Value + 4, m_Effect.m_Color1);
    std::copy(m_pColor2->m_Value, m_pColor2->m_Value + 4, m_Effect.m_Color2);
    std::copy(m_pColor3->m_Value, m_pColor3->m_Value + 4, m_Effect.m_Color3);
    m_Effect.m_Time = frameTime;
    // A changed shader or texture needs a new device effect.
    if (m_Effect.NeedsRebuild(m_pShader, m_pTexture1, m_pTexture2))
        SetAllDevicesDirty();

    if (m_pFont->m_Changed) {
        const int font = m_pFont->m_Value;
        const QString path = CPath::Combine(CPath(GetAppPath()), CPath(FontFile(font)));
        // Loaded at size 50, after which the scale maps one line height to FontScale units.
        // Example: the LED font with a line height of 50 gets 0.7 / 50 = 0.014. A line height of 0
        // leaves the scale unchanged.
        m_Font.Load(path.toUtf8().constData(), 50);
        // The font size is its line height (the two are equal in the fonts we ship).
        if (m_Font.m_LineHeight > 0)
            m_Font.m_Scale = FontScale(font) / float(m_Font.m_LineHeight);
        SetAllDevicesDirty();
    }

    // m_TimeOverride replaces the system clock whenever it is valid.
    const QTime now = m_TimeOverride.isValid() ? m_TimeOverride : QTime::currentTime();
    m_Text = FormatTime(m_pDigitalFormat->m_Value, now.hour(), now.minute(), now.second());
    const QByteArray text = m_Text.toLatin1();
    // The text is laid out again on every update because the displayed time changes. Starting at
    // -width / 2 centres it on x = 0.
    m_Font.ResetLaidOut();
    const float width = m_Font.GetTextWidth(text.constData(), text.size());
    m_Font.AddText(-width / 2.0f, 0.0f, 0.0f, text.constData(), text.size(), 0.0f);
}

bool CClockNode::RestoreDevice(CRender* render)
{
    // The font is passed in so that its device resources are rebuilt together with the effect's.
    return m_Effect.Restore(render, m_pShader->GetValue(), m_pTexture1, m_pTexture2, &m_Font,
                            GetClockShaderVariant());
}

void CClockNode::InvalidateDevice(CRender* render)
{
    m_Effect.Invalidate(render, &m_Font);
}

void CClockNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera)
{
    // The node itself is the effect the font's text is drawn with.
    m_Font.AddToRenderQueue(queue, instances, camera, static_cast<CPDEffect*>(this));
}

uintptr_t CClockNode::Begin()
{
    return m_Effect.Begin(m_pRender, m_pTexture1, m_pTexture2, m_pSrcBlend->m_Value,
                          m_pDstBlend->m_Value, m_pCullMode->m_Value, &m_Font);
}
