/*
 * Fills a 1D, 2D or 3D A8R8G8B8 texture by evaluating the Expression text once per texel, with x,
 * y and z running from 0 towards 1 and the colour read from col.r..col.a. Update reparses on a
 * text change and asks for a fill. The device step (RestoreDevice, ResetDevice) calls Fill, which
 * starts a fill, evaluates texels until the evaluator stops, and resumes at that point in later
 * steps. A finished fill replaces this device's texture and republishes it; a dropped fill puts
 * the evaluator's values back as they were when the fill began.
 */
#include "nodes/texture/expressiontexturenode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "scene/frameinfo.h"
#include "util/random.h"

#include <algorithm>
#include <cstring>

CNodeInfo* CExpressionTextureNode::GetNodeInfo()
{
    // Built once and shared. Width defaults to 256, and Height and Depth to 1, each ranging from 1
    // to 4096.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(4, "ExpressionTexture",
                                []() -> CNode* { return new CExpressionTextureNode; });
        i->m_Desc = "Uses a expression to create a texture";
        AddTextureSizeNames(i->AddInPort(new CPortInt("Width", "Width of texture", 256, 1, 4096)));
        AddTextureSizeNames(i->AddInPort(new CPortInt("Height", "Height of texture", 1, 1, 4096)));
        AddTextureSizeNames(i->AddInPort(new CPortInt("Depth", "Depth of texture", 1, 1, 4096)));
        for (int k = 1; k <= 5; ++k)
            i->AddInPort(new CPortFloat(QString("In%1").arg(k), QString("Input value %1").arg(k),
                                        0.0f, 0.01f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortInt("RandomSeed",
                                  "Random seed to be used by the rand() and srand() functions", 1,
                                  1, 100000));
        i->AddInPort(new CPortString(
            "Expression",
            "Expression to be evaluated. Inputs are x,y,z,in1,in2,in3,in4,in5,perm (Not reset "
            "for the life of the node. Initial value 0) and permrand (Not reset for the life of "
            "the node. Initial value 0.0-1.0).. Outputs are named col.r,col.g,col.b and col.a. "
            "Please see the website for detailed description of this port. Some of the allowed "
            "values are abs, mod, min, max, sqrt, sin, cos, tan, atan, log, lb, exp, ceil, floor, "
            "deg, rad, if, select, equal, above, below, clip, clamp, and, or, not.",
            "out.r = out.g = out.b = out.a = 1.0"));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

CExpressionTextureNode::CExpressionTextureNode()
{
    // permrand gets its random start once per node, and Update keeps it across reparses.
    m_PermRand = double(RandomFloat());
}

bool CExpressionTextureNode::Init()
{
    m_pWidth = static_cast<CPortInt*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortInt*>(FindInPort("Height"));
    m_pDepth = static_cast<CPortInt*>(FindInPort("Depth"));
    for (int k = 0; k < 5; ++k)
        m_pIn[k] = static_cast<CPortFloat*>(FindInPort(QString("In%1").arg(k + 1)));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    m_pExpression = static_cast<CPortString*>(FindInPort("Expression"));
    m_pTexture = static_cast<CPortTexture*>(FindOutPort("Texture"));

    // The evaluator reads and writes these members directly, so a fill sets them before each
    // evaluation and reads col afterwards.
    m_Evaluator.AddVariable("x", &m_X);
    m_Evaluator.AddVariable("y", &m_Y);
    m_Evaluator.AddVariable("z", &m_Z);
    m_Evaluator.AddVariable("width", &m_Width);
    m_Evaluator.AddVariable("height", &m_Height);
    m_Evaluator.AddVariable("depth", &m_Depth);
    ExprEval::ValueList& values = m_Evaluator.GetValueList();
    // Value-list entries carry a start value: perm starts at 0, permrand at the constructor's
    // random number, and in1..in5 and time at 1 until BeginFill copies the ports in.
    values.AddAddress("perm", &m_Perm, 0.0);
    values.AddAddress("permrand", &m_PermRand, m_PermRand);
    const char* inNames[5] = {"in1", "in2", "in3", "in4", "in5"};
    for (int k = 0; k < 5; ++k)
        values.AddAddress(inNames[k], &m_In[k], 1.0);
    values.AddAddress("time", &m_Time, 1.0);
    m_Evaluator.AddVariable("col.r", &m_Col[0]);
    m_Evaluator.AddVariable("col.g", &m_Col[1]);
    m_Evaluator.AddVariable("col.b", &m_Col[2]);
    m_Evaluator.AddVariable("col.a", &m_Col[3]);
    m_Evaluator.Init();
    m_Evaluator.SetOwnerName(&m_Name);
    m_Evaluator.SetCount(CBoundedExpression::COUNT_Fills);
    return true;
}

void CExpressionTextureNode::Update(float time, CFrameInfo* frame)
{
    m_pTexture->Publish(this);
    m_LastTime = time;
    // A reparse or a new fill is asked for only when UpdateInputs reports true.
    if (UpdateInputs(time)) {
        if (m_pExpression->m_Changed) {
            // The fill under way computes the old text.
            DropFill();
            // A parse puts every variable back to its first value; perm and permrand
            // live as long as the node.
            const double perm = m_Perm;
            const double permRand = m_PermRand;
            m_Evaluator.Parse(m_pExpression->GetValue());
            m_Perm = perm;
            m_PermRand = permRand;
        }
        // Every such update asks for a fill, including one where only a number input changed.
        m_FillAsked = true;
    }
    // A texture the memory budget refused is asked for again once the pool could give it
    // (the scene that held the memory may have left the screen), not in every step.
    if (m_WaitsForMemory) {
        // Returning here also skips marking devices dirty, even for a fill asked for above.
        if (!TextureCouldCome(frame))
            return;
        m_WaitsForMemory = false;
        m_FillAsked = true;
    }
    // The device step (ResetDevice) fills.
    if (m_Evaluator.m_Valid && (m_FillAsked || IsFilling()))
        SetAllDevicesDirty();
}

bool CExpressionTextureNode::TextureCouldCome(const CFrameInfo* frame) const
{
    // Uses the same shape StartFill requests, so the check matches the later request.
    const STextureShape shape =
        TextureShapeFor(m_pWidth->m_Value, m_pHeight->m_Value, m_pDepth->m_Value);
    return PoolCouldGiveTexture(frame, shape.m_Width, shape.m_Height, shape.m_Depth);
}

bool CExpressionTextureNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CExpressionTextureNode::RestoreDevice");
    CTextureManager* manager = render ? render->GetTextureManager() : nullptr;
    if (!manager)
        return false;
    // A device without a texture of its own gets a fill asked for.
    if (!m_Textures[GetRenderDeviceIndex(render)])
        m_FillAsked = true;
    Fill(render);
    return true;
}

bool CExpressionTextureNode::ResetDevice(CRender* render)
{
    Fill(render);
    return true;
}

void CExpressionTextureNode::InvalidateDevice(CRender* render)
{
    // Dropping the fill under way as well keeps no half-filled texture across the device loss.
    m_Textures[GetRenderDeviceIndex(render)].clear();
    DropFill();
}

void CExpressionTextureNode::DropFill()
{
    if (IsFilling()) {
        // The texels evaluated so far moved perm and the text's own variables on; a fill
        // that is not published leaves them as they were before it.
        ExprEval::ValueList& values = m_Evaluator.GetValueList();
        // Limited to the shorter of the value list and the snapshot, in case their sizes differ.
        const int count = std::min(values.GetCount(), int(m_ValuesBeforeFill.size()));
        for (int i = 0; i < count; ++i)
            *values.GetItem(i).GetAddress() = m_ValuesBeforeFill[size_t(i)];
    }
    m_FillTexture.clear();
}

void CExpressionTextureNode::Fill(CRender* render)
{
    if (!m_Evaluator.m_Valid)
        return;
    if (m_FillAsked && !IsFilling())
        StartFill(render);
    if (!IsFilling())
        return;
    // FillTexels continues from the texel where the previous step stopped.
    if (!FillTexels(m_FillTexture->Lock())) {
        // Stopped between two texels by the step's count (or an end request), the fill
        // goes on from there in the next step; by a texel's own budget, it is cut: a
        // text like this would hold the player for good.
        if (m_Evaluator.GetStop() == CBoundedExpression::STOP_Budget)
            DropFill();
        return;
    }
    // Once complete, the texture is unlocked, becomes this device's texture, and the node
    // publishes it with the fill's shape.
    m_FillTexture->Unlock();
    m_Textures[GetRenderDeviceIndex(render)] = m_FillTexture;
    m_FillTexture.clear();
    m_Dimensions = m_FillShape.m_Dimensions;
    m_Flags = m_FillShape.m_Dimensions == 3 ? 0 : 8;
    m_pTexture->Publish(this);
}

void CExpressionTextureNode::StartFill(CRender* render)
{
    // Both are cleared first, so a refusal below waits for the next input change or the memory
    // watch instead of retrying every step.
    m_FillAsked = false;
    m_WaitsForMemory = false;
    CTextureManager* manager = render ? render->GetTextureManager() : nullptr;
    if (!manager)
        return;
    const STextureShape shape =
        TextureShapeFor(m_pWidth->m_Value, m_pHeight->m_Value, m_pDepth->m_Value);
    // A refusal by the budget returns quietly and sets no wait for memory.
    if (!m_Budget.AllowsTexture("ExpressionTexture", shape.m_Width, shape.m_Height, shape.m_Depth))
        return;
    CTexturePtr texture = manager->GetTextureFor(m_Refusals, shape.m_Width, shape.m_Height,
                                                 shape.m_Depth, TF_A8R8G8B8, TT_Normal);
    if (!texture) {
        // Refused by the memory budget, the texture is asked for again once the pool could
        // give it; a failure of another kind waits for the next change of an input. The
        // stretch of refusals logs its line once.
        m_WaitsForMemory = !manager->CouldMakeTexture(shape.m_Width, shape.m_Height, shape.m_Depth,
                                                      TF_A8R8G8B8, TT_Normal);
        // Logged once per run of refusals; a successful request resets the flag.
        if (m_RefusalLogged)
            return;
        m_RefusalLogged = true;
        static const char* const checks[3] = {
            "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, 0, 0, "
            "TF_A8R8G8B8, TT_Normal))",
            "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, height, 0, "
            "TF_A8R8G8B8, TT_Normal))",
            "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, height, depth, "
            "TF_A8R8G8B8, TT_Normal))"};
        static const long lines[3] = {131, 136, 141};
        // Indexed by the number of dimensions, from 1 to 3.
        CLog::LogCheckFailed(checks[shape.m_Dimensions - 1], "nodes\\texture\\expressiontexture",
                             lines[shape.m_Dimensions - 1]);
        return;
    }
    m_RefusalLogged = false;
    // A texture that cannot be locked starts no fill and is not kept.
    if (!texture->Lock())
        return;
    m_FillTexture = texture;
    m_FillShape = shape;
    // A height or depth of zero counts as one row or one slice.
    BeginFill(shape.m_Width, shape.m_Height > 0 ? shape.m_Height : 1,
              shape.m_Depth > 0 ? shape.m_Depth : 1, uint32_t(m_pRandomSeed->m_Value));
}

void CExpressionTextureNode::BeginFill(int w, int h, int d, uint32_t seed)
{
    // Resets the position and the coordinates to the first texel.
    m_Fill = SFill();
    m_Fill.w = w;
    m_Fill.h = h;
    m_Fill.d = d;
    // The inputs of the fill: they stay as they are until it is done.
    for (int k = 0; k < 5; ++k)
        m_In[k] = double(m_pIn[k]->m_Value);
    // time is the step time recorded by the last Update, and it holds for the whole fill.
    m_Time = double(m_LastTime);
    m_Width = double(m_pWidth->m_Value);
    m_Height = double(m_pHeight->m_Value);
    m_Depth = double(m_pDepth->m_Value);
    // Seeded at each fill start, so every fill begins from the RandomSeed port's seed.
    m_Evaluator.SetRandomSeed(seed);
    ExprEval::ValueList& values = m_Evaluator.GetValueList();
    // Snapshot for DropFill, taken after the inputs are set.
    m_ValuesBeforeFill.resize(size_t(values.GetCount()));
    for (int i = 0; i < values.GetCount(); ++i)
        m_ValuesBeforeFill[size_t(i)] = *values.GetItem(i).GetAddress();
}

bool CExpressionTextureNode::FillTexels(unsigned char* texels)
{
    // The product is 64-bit because 4096 x 4096 x 4096 texels is 2^36, beyond the range of int.
    const int64_t count = int64_t(m_Fill.w) * m_Fill.h * m_Fill.d;
    const float stepX = float(1.0 / m_Fill.w);
    const float stepY = float(1.0 / m_Fill.h);
    const float stepZ = float(1.0 / m_Fill.d);
    // Resumes at m_Fill.next. A texel whose evaluation stopped is neither written nor counted, so
    // it is evaluated again when the fill resumes.
    for (; m_Fill.next < count; ++m_Fill.next) {
        m_X = double(m_Fill.x);
        m_Y = double(m_Fill.y);
        m_Z = double(m_Fill.z);
        // Channels start at 0, so any channel the text does not assign is converted from 0.
        m_Col[0] = m_Col[1] = m_Col[2] = m_Col[3] = 0.0;
        if (m_Evaluator.m_Valid) {
            m_Evaluator.Evaluate();
            if (m_Evaluator.IsStopped())
                return false;
        }
        const uint32_t word = TexelWord(UnitToByte(float(m_Col[0])), UnitToByte(float(m_Col[1])),
                                        UnitToByte(float(m_Col[2])), UnitToByte(float(m_Col[3])));
        // Texels are packed at 4 bytes each in x, then y, then z order, with no row padding.
        std::memcpy(texels + 4 * m_Fill.next, &word, 4);
        // The coordinates advance by sums of steps, row by row and slice by slice.
        m_Fill.x += stepX;
        if (++m_Fill.column < m_Fill.w)
            continue;
        m_Fill.column = 0;
        m_Fill.x = 0.0f;
        m_Fill.y += stepY;
        if (++m_Fill.row < m_Fill.h)
            continue;
        m_Fill.row = 0;
        m_Fill.y = 0.0f;
        m_Fill.z += stepZ;
    }
    return true;
}
