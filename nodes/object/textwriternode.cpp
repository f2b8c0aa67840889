/*
 * Drives the TextWriter node: each Update counts up how many characters are written, then asks the
 * font to lay out the text lines, and the font calls LayoutGlyph once per glyph. Layout runs the
 * per-character expression on fields bound to the evaluator, stores the result in that character's
 * record and writes a rotated quad of four vertices. Characters age only once they are written,
 * and a record freezes after CharExpressionTime, so from then on it reuses its last result.
 * Drawing goes through the font's render queue entry with this node as the CPDEffect, and
 * CTextEffect does the shader work.
 */
#include "nodes/object/textwriternode.h"

#include "app/log.h"
#include "app/path.h"
#include "nodes/object/objectports.h"
#include "nodes/usershadersource.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/memorybudget.h"
#include "util/random.h"
#include "util/safeint.h"
#include "util/sizebudget.h"

#include <algorithm>
#include <cmath>

using namespace objectports;

namespace {

const char kFontFile[] = "nodedata/fonts/font1.fnt";

QString FontPath()
{
    return CPath::Combine(CPath(GetAppPath()), CPath(kFontFile));
}

} // namespace

CNodeInfo* CTextWriterNode::GetNodeInfo()
{
    // The lambda runs once, so every TextWriter node shares a single port table.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "TextWriter", []() -> CNode* { return new CTextWriterNode; });
        i->m_Desc = "Text writer";
        AddInt(i, "TextAlign", "How to align the text", 1, 0, 3,
               {"Left", "Center", "Right", "Justify"});
        AddVector(i, "Pos", "Position of the text", 0, 0, 0);
        i->AddInPort(
            new CPortBool("UseCharsPerSec", "Will write all text directly if false", true));
        AddFloat(i, "CharsPerSec", "Number of characters to write per second", 2, 0, 10000, 1);
        AddFloat(i, "CharExpressionTime",
                 "How long of the chars life the expression should be evaluated (sec)", 2, 0, 10000,
                 1);
        AddFloat(i, "ResetDelay",
                 "How many seconds to wait before the writer starts over when all text has been "
                 "written. Set to -1 to disable and never restart the writer",
                 3, -1, 10000, 1);
        i->AddInPort(new CPortString("TextLines", "The lines of text to show", "Hello\r\nworld!"));
        AddInt(i, "RandomSeed", "Random seed to be used by the rand() and srand() functions", 1, 1,
               100000);
        i->AddInPort(new CPortString(
            "Expression",
            "Expression to be evaluated for each character. Inputs are "
            "charnr,numchars,linenr,numlines,time,age (of character). Inputs/outputs are pos "
            "x/y/z,rot x/y/z,width,height,col r/g/b/a. Please see the website for detailed "
            "description of this port.",
            "pos.x = pos.x + noise2(age, charnr)*(1-age)*2;\r\npos.y = pos.y + noise2(age, "
            "charnr*2)*(1-age)*2;\r\nwidth = width * age;\r\nheight = height * age;\r\ncol.a = "
            "age;\r\n"));
        AddInt(i, "SrcBlend", "Source blend mode", 6, 0, 11, BlendLabels());
        AddInt(i, "DstBlend", "Destination blend mode", 8, 0, 11, BlendLabels());
        AddInt(i, "CullMode", "Cull mode", 2, 0, 2, CullLabels());
        // The shared effect inputs and the Object output come last, after the node's own ports.
        AddTextEffectInputs(i);
        AddObjectOutput(i);
        return i;
    }();
    return info;
}

CTextWriterNode::~CTextWriterNode()
{
    m_Effect.Release();
}

bool CTextWriterNode::Init()
{
    m_pTextAlign = static_cast<CPortInt*>(FindInPort("TextAlign"));
    m_pPos = static_cast<CPortVector*>(FindInPort("Pos"));
    m_pUseCharsPerSec = static_cast<CPortBool*>(FindInPort("UseCharsPerSec"));
    m_pCharsPerSec = static_cast<CPortFloat*>(FindInPort("CharsPerSec"));
    m_pCharExpressionTime = static_cast<CPortFloat*>(FindInPort("CharExpressionTime"));
    m_pResetDelay = static_cast<CPortFloat*>(FindInPort("ResetDelay"));
    m_pTextLines = static_cast<CPortString*>(FindInPort("TextLines"));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    m_pExpression = static_cast<CPortString*>(FindInPort("Expression"));
    m_pSrcBlend = static_cast<CPortInt*>(FindInPort("SrcBlend"));
    m_pDstBlend = static_cast<CPortInt*>(FindInPort("DstBlend"));
    m_pCullMode = static_cast<CPortInt*>(FindInPort("CullMode"));
    m_pIn1 = static_cast<CPortVector*>(FindInPort("In1"));
    m_pColor1 = static_cast<CPortColor*>(FindInPort("Color1"));
    m_pColor2 = static_cast<CPortColor*>(FindInPort("Color2"));
    m_pColor3 = static_cast<CPortColor*>(FindInPort("Color3"));
    m_pShader = static_cast<CPortString*>(FindInPort("Shader"));
    m_pTexture1 = static_cast<CPortTexture*>(FindInPort("Texture1"));
    m_pTexture2 = static_cast<CPortTexture*>(FindInPort("Texture2"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));

    struct SBinding {
        const char* name;
        double* value;
    };
    const SBinding bindings[] = {
        {"pos.x", &m_PosX},    {"pos.y", &m_PosY},        {"pos.z", &m_PosZ},
        {"rot.x", &m_RotX},    {"rot.y", &m_RotY},        {"rot.z", &m_RotZ},
        {"col.r", &m_ColR},    {"col.g", &m_ColG},        {"col.b", &m_ColB},
        {"col.a", &m_ColA},    {"charnr", &m_CharNr},     {"numchars", &m_NumChars},
        {"linenr", &m_LineNr}, {"numlines", &m_NumLines}, {"time", &m_Time},
        {"age", &m_Age}};
    // The evaluator reads and writes these doubles directly; Layout fills the inputs before each
    // Evaluate and reads the outputs back after it.
    for (const SBinding& b : bindings)
        m_Evaluator.AddVariable(b.name, b.value);
    // Drawn once: constant for the node's life, also across new parses.
    m_Evaluator.GetValueList().AddAddress("permrand", &m_PermRand, double(RandomFloat()));
    m_Evaluator.AddVariable("width", &m_Width);
    m_Evaluator.AddVariable("height", &m_Height);
    m_Evaluator.Init();
    m_Evaluator.SetOwnerName(&m_Name);

    // With the callback set, AddTextLines calls LayoutGlyph for each glyph, passing this node as
    // the user pointer.
    m_Font.m_pGlyphCallback = &CTextWriterNode::LayoutGlyph;
    m_Font.m_pGlyphUser = this;
    m_Font.Load(FontPath().toUtf8().constData(), 500);
    m_Chars.SetCapacity(500);
    // These are cleared before the first Restore composes the shader.
    m_Effect.m_TextureDimensions[0] = m_Effect.m_TextureDimensions[1] = 0;
    m_Effect.m_Time = 0.0f;
    m_Effect.Release();
    ResetWriter();
    return true;
}

int CTextWriterNode::TextLength()
{
    // A text from a file or a connection may have any length: one state record and one
    // quad per character.
    const int n = m_pTextLines->GetValue().size();
    // Each character needs one state record and four vertices, and both counts are checked against
    // the size budget.
    if (!FitsSizeBudget(n, int64_t(sizeof(CTextWriterChar))) ||
        !FitsSizeBudget(4 * int64_t(n), int64_t(sizeof(SVertexPNTBTC)))) {
        // The flag limits the log to the first refusal, while each later refusal still returns 0
        // and so lays out no text.
        if (!m_SizeLogged)
            CLog::Log("TextWriter: text of %d characters refused", n);
        m_SizeLogged = true;
        return 0;
    }
    // The records and the quads that a longer text adds count against the memory budget
    // across the scene's nodes.
    const int64_t growth =
        std::max<int64_t>(0, n - int64_t(m_Chars.m_Capacity)) * int64_t(sizeof(CTextWriterChar)) +
        std::max<int64_t>(0, 4 * int64_t(n) - m_Font.m_Quads.m_Vertices.m_Capacity) *
            int64_t(sizeof(SVertexPNTBTC));
    if (MemoryBudget::Admits(growth))
        return n;
    if (!m_MemoryLogged)
        CLog::Log("TextWriter: text of %d characters refused: above the memory budget of the scene",
                  n);
    m_MemoryLogged = true;
    return 0;
}

void CTextWriterNode::ResetWriter()
{
    m_Accumulator = 0.0f;
    m_Written = 0.0f;
    m_ResetStart = 0.0f;
    const int n = TextLength();
    // The count is raised but never lowered, so records past n stay until Layout or a longer text
    // uses them.
    m_Chars.SetCapacity(n);
    if (m_Chars.m_Count < n)
        m_Chars.m_Count = n;
    for (int i = 0; i < n; ++i) {
        m_Chars[i].age = 0.0f;
        m_Chars[i].frozen = false;
    }
}

void CTextWriterNode::Update(float time, CFrameInfo* frame)
{
    m_pObject->m_pData = static_cast<CPDObject*>(this);
    // A scene restart starts the writing over.
    if (frame && frame->m_Restart)
        ResetWriter();
    UpdateInputs(time);
    const float sceneTime = frame ? frame->m_Time : time;
    const float dt = frame ? frame->m_Dt : 0.0f;

    std::copy(m_pIn1->m_Value, m_pIn1->m_Value + 3, m_Effect.m_In1);
    std::copy(m_pColor1->m_Value, m_pColor1->m_Value + 4, m_Effect.m_Color1);
    std::copy(m_pColor2->m_Value, m_pColor2->m_Value + 4, m_Effect.m_Color2);
    std::copy(m_pColor3->m_Value, m_pColor3->m_Value + 4, m_Effect.m_Color3);
    m_Effect.m_Time = sceneTime;
    // Marking the devices dirty leads to RestoreDevice, which composes the shader again.
    if (m_Effect.NeedsRebuild(m_pShader, m_pTexture1, m_pTexture2))
        SetAllDevicesDirty();

    if (m_pExpression->m_Changed)
        m_Evaluator.Parse(m_pExpression->GetValue());
    // While the expression does not parse, nothing is laid out and no character ages during this
    // step.
    if (!m_Evaluator.m_Valid)
        return;

    const int n = TextLength();
    m_NumChars = n;
    // A new text resizes the records and the font's buffers, and then starts the writing over.
    if (m_pTextLines->m_Changed) {
        m_Chars.SetCapacity(n);
        m_Font.Load(FontPath().toUtf8().constData(), n);
        ResetWriter();
    }
    m_Evaluator.SetRandomSeed(uint32_t(m_pRandomSeed->m_Value));

    if (m_pUseCharsPerSec->m_Value) {
        // The rate is truncated to an integer. Once any characters are due, the whole accumulator
        // is reset and its fraction is dropped: at 2 per second with 0.3 s frames, 0.6 s gives 1
        // character, so one comes every second frame.
        const int r = SafeFloatToInt(m_pCharsPerSec->m_Value);
        m_Accumulator += dt;
        const int k = SafeFloatToInt(float(r) * m_Accumulator);
        if (k > 0) {
            m_Accumulator = 0.0f;
            m_Written = std::min(float(n), m_Written + float(k));
        }
    } else {
        m_Written = float(n);
    }

    // A negative ResetDelay never restarts the writer.
    if (m_Written == float(n) && m_pResetDelay->m_Value >= 0.0f) {
        // A value of 0 means not started, so the first step with all characters written records
        // the start time. ResetWriter sets it back to 0.
        if (m_ResetStart <= 0.0f)
            m_ResetStart = sceneTime;
        if (sceneTime - m_ResetStart >= m_pResetDelay->m_Value)
            ResetWriter();
    }
    m_Time = time;

    m_Font.ResetLaidOut();
    const QByteArray text = m_pTextLines->GetValue().toLatin1();
    m_Font.m_pGlyphUser = this;
    // Clearing m_Stopped lets each step begin evaluating again from its first glyph.
    m_Stopped = false;
    m_Font.AddTextLines(m_pPos->m_Value[0], m_pPos->m_Value[1], m_pPos->m_Value[2],
                        text.constData(), n, m_pTextAlign->m_Value);

    // Aging happens after layout, so a newly written glyph is evaluated first with age 0.
    for (int i = 0; float(i) < m_Written && i < m_Chars.m_Count; ++i)
        m_Chars[i].age += dt;
}

// This is a static trampoline from the font's callback to the node, and the fourth argument is not
// used.
SVertexPNTBTC* CTextWriterNode::LayoutGlyph(void* user, SVertexPNTBTC* vertex, int index, int,
                                            CVector3* position, float width, float height,
                                            float* uvTopLeft, float* uvBottomRight)
{
    return static_cast<CTextWriterNode*>(user)->Layout(vertex, index, *position, width, height,
                                                       uvTopLeft, uvBottomRight);
}

SVertexPNTBTC* CTextWriterNode::Layout(SVertexPNTBTC* vertex, int k, const CVector3& position,
                                       float width, float height, const float* uvTopLeft,
                                       const float* uvBottomRight)
{
    if (k < 0)
        return nullptr;
    // A glyph index beyond the records grows the array and default-constructs the new records.
    if (k >= m_Chars.m_Count) {
        m_Chars.ElementAt(k);
        for (int i = m_Chars.m_Count; i <= k; ++i)
            m_Chars[i] = CTextWriterChar();
        m_Chars.m_Count = k + 1;
    }
    // Glyphs beyond the written count return null.
    if (float(k) > m_Written)
        return nullptr;
    CTextWriterChar& c = m_Chars[k];
    // Once an evaluation of the step is stopped (by its budget or by the step's
    // expression work), the glyphs after it keep what their last evaluation gave.
    if (!c.frozen && !m_Stopped) {
        const float expressionTime = m_pCharExpressionTime->m_Value;
        bool freeze = false;
        // The age is clamped to the expression time, and the record freezes only if this last
        // evaluation completes.
        if (c.age > expressionTime) {
            c.age = expressionTime;
            freeze = true;
        }
        // The expression sees the glyph's centre: half a width to the right of the given position
        // and half a height below it.
        m_PosX = position.x + width * 0.5f;
        m_PosY = position.y - height * 0.5f;
        m_PosZ = position.z;
        m_RotX = m_RotY = m_RotZ = 0.0;
        m_ColR = m_ColG = m_ColB = m_ColA = 1.0;
        m_Width = width;
        m_Height = height;
        m_CharNr = k;
        m_LineNr = 0.0;
        // m_Age is normalised to 0..1. Example: expression time 2 s and age 0.5 s give 0.25, while
        // an expression time near 0 gives 1.
        m_Age = std::fabs(expressionTime) <= 0.00001f ? 1.0 : c.age / expressionTime;
        m_Evaluator.Evaluate();
        m_Stopped = m_Evaluator.IsStopped();
        // A stopped evaluation stores nothing, so the glyph keeps the results of its last
        // completed evaluation.
        if (!m_Stopped) {
            c.pos[0] = float(m_PosX);
            c.pos[1] = float(m_PosY);
            c.pos[2] = float(m_PosZ);
            c.halfWidth = float(m_Width * 0.5);
            c.halfHeight = float(m_Height * 0.5);
            c.color = ColorToPacked(float(m_ColR), float(m_ColG), float(m_ColB), float(m_ColA));
            c.rot[0] = float(m_RotX);
            c.rot[1] = float(m_RotY);
            c.rot[2] = float(m_RotZ);
            if (freeze)
                c.frozen = true;
        }
    }
    // The rotation angles are in degrees and are converted to radians.
    const float ax = c.rot[0] * 0.017453292f, ay = c.rot[1] * 0.017453292f,
                az = c.rot[2] * 0.017453292f;
    const float sx = std::sin(ax), cx = std::cos(ax), sy = std::sin(ay), cy = std::cos(ay);
    const float sz = std::sin(az), cz = std::cos(az);
    // r0 and r1 are the rotated x and y axes. With no rotation they are (1,0,0) and (0,1,0), so
    // the corners fall at the centre ± halfWidth and ± halfHeight.
    const float r0[3] = {cy * cz, cy * sz, -sy};
    const float r1[3] = {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy};
    const float hw = c.halfWidth, hh = c.halfHeight;
    const struct {
        float a, b, u, v;
    } corners[4] = {{hw, hh, uvBottomRight[0], uvTopLeft[1]},
                    {-hw, hh, uvTopLeft[0], uvTopLeft[1]},
                    {hw, -hh, uvBottomRight[0], uvBottomRight[1]},
                    {-hw, -hh, uvTopLeft[0], uvBottomRight[1]}};
    for (const auto& corner : corners) {
        const CVector3 p = {c.pos[0] + corner.a * r0[0] + corner.b * r1[0],
                            c.pos[1] + corner.a * r0[1] + corner.b * r1[1],
                            c.pos[2] + corner.a * r0[2] + corner.b * r1[2]};
        SetVertexPNTBTC(*vertex++, p, c.color, corner.u, corner.v, {0, 0, -1}, {1, 0, 0},
                        {0, -1, 0});
    }
    // The returned pointer is just past the four vertices written, for the font to continue from.
    return vertex;
}

bool CTextWriterNode::RestoreDevice(CRender* render)
{
    return m_Effect.Restore(render, m_pShader->GetValue(), m_pTexture1, m_pTexture2, &m_Font,
                            GetTextWriterShaderVariant());
}

void CTextWriterNode::InvalidateDevice(CRender* render)
{
    m_Effect.Invalidate(render, &m_Font);
}

void CTextWriterNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                       CCamera* camera)
{
    // The node passes itself as the CPDEffect, so drawing calls back into Begin and the other
    // operations, which forward to m_Effect.
    m_Font.AddToRenderQueue(queue, instances, camera, static_cast<CPDEffect*>(this));
}

uintptr_t CTextWriterNode::Begin()
{
    return m_Effect.Begin(m_pRender, m_pTexture1, m_pTexture2, m_pSrcBlend->m_Value,
                          m_pDstBlend->m_Value, m_pCullMode->m_Value, &m_Font);
}
