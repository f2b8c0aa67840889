#include "nodes/texture/expressiontexturenode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "render/texturemanager.h"
#include "util/random.h"

#include <cstring>

CNodeInfo* CExpressionTextureNode::GetNodeInfo()
{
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

    m_Evaluator.AddVariable("x", &m_X);
    m_Evaluator.AddVariable("y", &m_Y);
    m_Evaluator.AddVariable("z", &m_Z);
    m_Evaluator.AddVariable("width", &m_Width);
    m_Evaluator.AddVariable("height", &m_Height);
    m_Evaluator.AddVariable("depth", &m_Depth);
    ExprEval::ValueList& values = m_Evaluator.GetValueList();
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
    return true;
}

void CExpressionTextureNode::Update(float time, CFrameInfo*)
{
    m_pTexture->Publish(this);
    if (!UpdateInputs(time))
        return;
    if (m_pExpression->m_Changed) {
        // A parse puts every variable back to its first value; perm and permrand
        // live as long as the node.
        const double perm = m_Perm;
        const double permRand = m_PermRand;
        m_Evaluator.Parse(m_pExpression->GetValue());
        m_Perm = perm;
        m_PermRand = permRand;
    }
    if (!m_Evaluator.m_Valid)
        return;
    for (int k = 0; k < 5; ++k)
        m_In[k] = double(m_pIn[k]->m_Value);
    m_Time = double(time);
    m_Width = double(m_pWidth->m_Value);
    m_Height = double(m_pHeight->m_Value);
    m_Depth = double(m_pDepth->m_Value);
    const STextureShape shape =
        TextureShapeFor(m_pWidth->m_Value, m_pHeight->m_Value, m_pDepth->m_Value);
    m_Dimensions = shape.m_Dimensions;
    m_Flags = shape.m_Dimensions == 3 ? 0 : 8;
    SetAllDevicesDirty();
}

bool CExpressionTextureNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CExpressionTextureNode::RestoreDevice");
    CTextureManager* manager = render ? render->GetTextureManager() : nullptr;
    if (!manager)
        return false;
    const STextureShape shape =
        TextureShapeFor(m_pWidth->m_Value, m_pHeight->m_Value, m_pDepth->m_Value);
    if (!m_Budget.AllowsTexture("ExpressionTexture", shape.m_Width, shape.m_Height, shape.m_Depth))
        return false;
    CTexturePtr& texture = m_Textures[GetRenderDeviceIndex(render)];
    texture =
        manager->GetTexture(shape.m_Width, shape.m_Height, shape.m_Depth, TF_A8R8G8B8, TT_Normal);
    if (!texture) {
        static const char* const checks[3] = {
            "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, 0, 0, "
            "TF_A8R8G8B8, TT_Normal))",
            "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, height, 0, "
            "TF_A8R8G8B8, TT_Normal))",
            "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture(width, height, depth, "
            "TF_A8R8G8B8, TT_Normal))"};
        static const long lines[3] = {131, 136, 141};
        CLog::LogCheckFailed(checks[shape.m_Dimensions - 1], "nodes\\texture\\expressiontexture",
                             lines[shape.m_Dimensions - 1]);
        return false;
    }
    if (unsigned char* texels = texture->Lock()) {
        Fill(texels, shape.m_Width, shape.m_Height > 0 ? shape.m_Height : 1,
             shape.m_Depth > 0 ? shape.m_Depth : 1, uint32_t(m_pRandomSeed->m_Value));
    }
    texture->Unlock();
    return true;
}

void CExpressionTextureNode::InvalidateDevice(CRender* render)
{
    m_Textures[GetRenderDeviceIndex(render)].clear();
}

void CExpressionTextureNode::Fill(unsigned char* texels, int w, int h, int d, uint32_t seed)
{
    m_Evaluator.SetRandomSeed(seed);
    const float stepX = float(1.0 / w);
    const float stepY = float(1.0 / h);
    const float stepZ = float(1.0 / d);
    unsigned char* out = texels;
    float z = 0.0f;
    // One budget for the whole fill: texels past it stay transparent black.
    m_Evaluator.BeginBatch();
    for (int s = 0; s < d; ++s) {
        float y = 0.0f;
        for (int r = 0; r < h; ++r) {
            float x = 0.0f;
            for (int i = 0; i < w; ++i) {
                m_X = double(x);
                m_Y = double(y);
                m_Z = double(z);
                m_Col[0] = m_Col[1] = m_Col[2] = m_Col[3] = 0.0;
                if (m_Evaluator.m_Valid)
                    m_Evaluator.Evaluate();
                const uint32_t word =
                    TexelWord(UnitToByte(float(m_Col[0])), UnitToByte(float(m_Col[1])),
                              UnitToByte(float(m_Col[2])), UnitToByte(float(m_Col[3])));
                std::memcpy(out, &word, 4);
                out += 4;
                x += stepX;
            }
            y += stepY;
        }
        z += stepZ;
    }
    m_Evaluator.EndBatch();
}
