/*
 * CShaderNode compiles an author-written Cg effect built from the Shader port and hands itself out
 * on the Effect port. Render nodes then drive it through Begin, the pass calls, SetColor,
 * SetTransform, Commit and End. Update reads the ports each frame and runs the optional Expression
 * through m_Evaluator to rewrite the inputs and time. It marks devices dirty when the shader text,
 * a due compile retry or a texture input's dimensions call for a new compile. RestoreDevice
 * composes, compiles and looks up the fixed parameter names, while ResetDevice skips this when the
 * composed text is unchanged.
 */
#include "nodes/texture/shadernode.h"

#include "nodes/nodeinfo.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/shaderinputs.h"
#include "nodes/usershadersource.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"
#include "render/camera.h"
#include "render/fx.h"
#include "render/fxtechnique.h"
#include "render/render.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
#include "renderogl/noisetextures.h"
#include "scene/frameinfo.h"
#include "util/random.h"

#include <cstring>

// The default shader scales each vertex colour by color1 and color and fades the pixel colour with
// distance from the quad's centre. p = tex*2-1, so texture coordinate (0.5, 0.5) gets the full
// colour and (1, 0.5) gets none.
const char* const CShaderNode::s_DefaultShader =
    "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : COLOR0;\r\n\tfloat2 "
    "tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) \r\n{\r\n\tPSInput "
    "pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, 1.0));\r\n\tpi.tex\t\t= "
    "vi.tex;\r\n\tpi.diffuse = vi.col*color1*color;\r\n\treturn pi;\r\n}\r\n\r\nfloat4 "
    "PS_Program(PSInput pi) : COLOR\r\n{\r\n\tfloat2 p = pi.tex*2.0 - 1.0;\r\n\t// return "
    "tex2D(tex1, pi.tex)*pi.diffuse;\r\n\treturn pi.diffuse*(1.0-length(p));\r\n}";

namespace {

const char kShaderDesc[] =
    "Cgfx shader to be used.\n\t\t\t\t\t\tCommon matrices are "
    "gW,gWVP,gWIT,gVI,gV,gP,gWV,gVP,gWT,gVT,gPT,gWVPT,gWVT,gVPT. So gWVP is the "
    "WorldViewProjection matrix.\n\t\t\t\t\t\tThere is also "
    "time,in1.x/y/z,in2.x/y/z,in3.x/y/z,color1,color2,tex1,tex2,tex3,tex1size,tex2size,tex3size,"
    "targetsize,znear and zfar.\n\t\t\t\t\t\tVSInput contains "
    "pos,col,tex,normal,tangent,binormal\n\t\t\t\t\t\tAll size variables store width and height "
    "in xy and 1.0/width, 1.0/height in zw.\n\t\t\t\t\t\tFast noise: "
    "_noisefast,_noisegradientfast,_fbmfast,_turbulencefast,_ridgedmffast,_voronoi\n\t\t\t\t\t\t"
    "Detailed noise: _noise,_fbm,_turbulence,_ridgedmf\n\t\t\t\t\t\tHelpers: _bump,_cubicpulse";

const char kExpressionDesc[] =
    "Preprocessing expression. Inputs are the same as the node inputs in1.x, in2.y and so on. "
    "There is also time,deltatime,perm (Not reset for the life of the node. Initial value 0) "
    "and permrand (Not reset for the life of the node. Initial value 0.0-1.0). Before the input "
    "values will be set they can be changed using this expression. Use this to moving an "
    "expression like 'sin(time)' from the vertex/pixel shader. Please see the website for "
    "detailed description of this port.";

// This table is indexed by the P_ enum, so its order must match it: RestoreDevice looks up entry i
// into m_Params[i]. A list longer than P_Count fails to compile.
const char* const kParamNames[CShaderNode::P_Count] = {"znear",
                                                       "zfar",
                                                       "time",
                                                       "framenr",
                                                       "in1",
                                                       "in2",
                                                       "in3",
                                                       "color",
                                                       "color1",
                                                       "color2",
                                                       "tex1size",
                                                       "tex2size",
                                                       "tex3size",
                                                       "tex1",
                                                       "tex2",
                                                       "tex3",
                                                       "targetsize",
                                                       "gFastPerlinNoiseSampler",
                                                       "gPermutation1dSampler",
                                                       "gPermutation2dSampler"};

// These are the names the expression sees for each input component. The colours are col1/col2
// here, not color1/color2 as in the shader.
const char* const kVectorVars[3][3] = {
    {"in1.x", "in1.y", "in1.z"}, {"in2.x", "in2.y", "in2.z"}, {"in3.x", "in3.y", "in3.z"}};
const char* const kColorVars[2][4] = {{"col1.r", "col1.g", "col1.b", "col1.a"},
                                      {"col2.r", "col2.g", "col2.b", "col2.a"}};

// (w, h, 1/w, 1/h); a reciprocal is 0 for an extent that is not positive.
void SizeVector(float w, float h, float* out)
{
    out[0] = w;
    out[1] = h;
    out[2] = w > 0.0f ? 1.0f / w : 0.0f;
    out[3] = h > 0.0f ? 1.0f / h : 0.0f;
}

} // namespace

CNodeInfo* CShaderNode::GetNodeInfo()
{
    // The info is built once, on the first call, and kept for the program's life. Init finds ports
    // by these names, so a rename here must be matched there.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(5, "Shader", []() -> CNode* { return new CShaderNode; });
        i->m_Desc = "A customer cgfx shader";
        i->AddInPort(
            new CPortBool("DepthTest", "Test any written values against the depth buffer", true));
        i->AddInPort(new CPortBool("DepthWrite",
                                   "Write to the depth buffer when rendering new objects", true));
        // SrcBlend defaults to 1 and DstBlend to 0, which are One / Zero in the blend names.
        AddBlendNames(i->AddInPort(new CPortInt("SrcBlend", "Source blend mode", 1, 0, 11)));
        AddBlendNames(i->AddInPort(new CPortInt("DstBlend", "Destination blend mode", 0, 0, 11)));
        CPortInt* cull = i->AddInPort(new CPortInt("CullMode", "Cull mode", 2, 0, 2));
        cull->AddNamedValue(0, "None");
        cull->AddNamedValue(1, "Cull forward facing polygons");
        cull->AddNamedValue(2, "Cull backward facing polygons");
        for (int k = 1; k <= 3; ++k)
            i->AddInPort(MakeInputVectorPort(k));
        for (int k = 1; k <= 2; ++k)
            i->AddInPort(MakeInputColorPort(k));
        i->AddInPort(new CPortString("Shader", kShaderDesc, s_DefaultShader));
        i->AddInPort(new CPortInt("RandomSeed",
                                  "Random seed to be used by the rand() and srand() functions", 1,
                                  1, 100000));
        i->AddInPort(new CPortString("Expression", kExpressionDesc, ""));
        for (int k = 1; k <= 3; ++k)
            i->AddInPort(
                new CPortTexture(QString("Texture%1").arg(k), QString("Texture %1").arg(k)));
        i->AddOutPort(new CPortEffect("Effect", "Effect"));
        return i;
    }();
    return info;
}

CShaderNode::CShaderNode() = default;

CShaderNode::~CShaderNode()
{
    // The technique is deleted before the effect it belongs to.
    delete m_pTechnique;
    m_pTechnique = nullptr;
    delete m_pFx;
    m_pFx = nullptr;
}

bool CShaderNode::Init()
{
    // Each lookup is cast without a check, so the names must match those GetNodeInfo creates.
    m_pDepthTest = static_cast<CPortBool*>(FindInPort("DepthTest"));
    m_pDepthWrite = static_cast<CPortBool*>(FindInPort("DepthWrite"));
    m_pSrcBlend = static_cast<CPortInt*>(FindInPort("SrcBlend"));
    m_pDstBlend = static_cast<CPortInt*>(FindInPort("DstBlend"));
    m_pCullMode = static_cast<CPortInt*>(FindInPort("CullMode"));
    for (int k = 0; k < 3; ++k)
        m_pIn[k] = static_cast<CPortVector*>(FindInPort(QString("In%1").arg(k + 1)));
    for (int k = 0; k < 2; ++k)
        m_pColor[k] = static_cast<CPortColor*>(FindInPort(QString("Color%1").arg(k + 1)));
    m_pShader = static_cast<CPortString*>(FindInPort("Shader"));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    m_pExpression = static_cast<CPortString*>(FindInPort("Expression"));
    for (int k = 0; k < 3; ++k)
        m_pTexture[k] = static_cast<CPortTexture*>(FindInPort(QString("Texture%1").arg(k + 1)));
    m_pEffect = static_cast<CPortEffect*>(FindOutPort("Effect"));
    // Sampler k pairs the shader's texN name with Texture port N. RestoreDevice hands this list to
    // ComposeUserShaderSource.
    static const char* const kSamplers[3] = {"tex1", "tex2", "tex3"};
    for (int k = 0; k < 3; ++k)
        m_ShaderTextures[k] = {kSamplers[k], m_pTexture[k]};

    // The evaluator reads and writes these double fields by address, so they must stay in place
    // for as long as m_Evaluator holds them.
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c)
            m_Evaluator.AddVariable(kVectorVars[v][c], &m_VarIn[v][c]);
    for (int v = 0; v < 2; ++v)
        for (int c = 0; c < 4; ++c)
            m_Evaluator.AddVariable(kColorVars[v][c], &m_VarColor[v][c]);
    m_Evaluator.AddVariable("time", &m_VarTime);
    m_Evaluator.AddVariable("scenetime", &m_VarSceneTime);
    m_Evaluator.AddVariable("deltatime", &m_VarDeltaTime);
    m_Evaluator.AddVariable("aspect", &m_VarAspect);
    ExprEval::ValueList& values = m_Evaluator.GetValueList();
    // perm starts at 0 and permrand at one random float drawn in Init, and Update keeps both
    // across re-parses.
    values.AddAddress("perm", &m_Perm, 0.0);
    m_PermRandValue = double(RandomFloat());
    values.AddAddress("permrand", &m_PermRand, m_PermRandValue);
    m_Evaluator.Init();
    m_Evaluator.SetOwnerName(&m_Name);

    // The masks and recorded dimensions stay empty until Update and RestoreDevice fill them.
    m_SetMask = m_ClearMask = 0;
    m_Dimensions[0] = m_Dimensions[1] = m_Dimensions[2] = 0;
    return true;
}

void CShaderNode::Update(float time, CFrameInfo* frame)
{
    // The node is published on Effect before anything else, so consumers reach it in every step.
    // Begin still gives them no pass while no technique exists.
    if (m_pEffect)
        m_pEffect->m_pData = this;
    UpdateInputs(time);
    // The expression is re-parsed only when its text changed.
    if (m_pExpression->m_Changed) {
        // Parsing puts every variable back to its default; perm and permrand live as
        // long as the node.
        const double perm = m_Perm;
        const double permRand = m_PermRand;
        m_Evaluator.Parse(m_pExpression->GetValue());
        m_Perm = perm;
        m_PermRand = permRand;
    }

    // The raw port values are copied first. They are what the shader gets when the expression is
    // invalid, and the starting values the expression sees otherwise.
    for (int v = 0; v < 3; ++v)
        std::memcpy(m_In[v], m_pIn[v]->m_Value, sizeof(m_In[v]));
    for (int v = 0; v < 2; ++v)
        std::memcpy(m_Colors[v], m_pColor[v]->m_Value, sizeof(m_Colors[v]));
    m_Time = time;
    // Without frame info, scene time falls back to the node time, aspect to 1, and later the frame
    // number to 0.
    m_VarSceneTime = frame ? frame->m_Time : time;
    m_VarAspect = frame ? frame->m_AspectRatio : 1.0f;
    // The seed is a port value; a connection may bring any integer, used as its bits.
    m_Evaluator.SetRandomSeed(uint32_t(m_pRandomSeed->m_Value));
    m_FrameNr = frame ? float(frame->m_FrameCounter) : 0.0f;

    // If the expression assigns 2 to in1.x while the port holds 0.5, the shader gets 2 in this
    // step.
    if (m_Evaluator.m_Valid) {
        m_VarDeltaTime = frame ? frame->m_Dt : 0.0f;
        m_VarTime = m_Time;
        for (int v = 0; v < 3; ++v)
            for (int c = 0; c < 3; ++c)
                m_VarIn[v][c] = m_In[v][c];
        for (int v = 0; v < 2; ++v)
            for (int c = 0; c < 4; ++c)
                m_VarColor[v][c] = m_Colors[v][c];
        m_Evaluator.Evaluate();
        if (!m_Evaluator.IsStopped()) {
            for (int v = 0; v < 3; ++v)
                for (int c = 0; c < 3; ++c)
                    m_In[v][c] = float(m_VarIn[v][c]);
            for (int v = 0; v < 2; ++v)
                for (int c = 0; c < 4; ++c)
                    m_Colors[v][c] = float(m_VarColor[v][c]);
            m_Time = float(m_VarTime);
            // The last whole evaluation is saved so that a later stopped one can fall back to it.
            std::memcpy(m_ExpressedIn, m_In, sizeof(m_In));
            std::memcpy(m_ExpressedColors, m_Colors, sizeof(m_Colors));
            m_ExpressedTime = m_Time;
            m_HasExpressed = true;
        } else if (m_HasExpressed) {
            // A stopped evaluation may have assigned part of the variables, or none:
            // the shader keeps what the last whole one gave.
            std::memcpy(m_In, m_ExpressedIn, sizeof(m_In));
            std::memcpy(m_Colors, m_ExpressedColors, sizeof(m_Colors));
            m_Time = m_ExpressedTime;
        }
    }

    // A changed shader text or a due compile retry always recompiles. Otherwise the first texture
    // input that needs a rebuild triggers it, and the remaining inputs need not be checked.
    if (m_pShader->m_Changed || m_CompileRetry.Due()) {
        SetAllDevicesDirty();
    } else {
        for (int k = 0; k < 3; ++k) {
            if (TextureInputNeedsRebuild(m_pTexture[k], m_Dimensions[k])) {
                SetAllDevicesDirty();
                break;
            }
        }
    }

    // Each depth flag ends up in exactly one mask. For example, DepthTest on and DepthWrite off
    // give set = RS_DepthTest and clear = RS_DepthWrite.
    m_SetMask = m_ClearMask = 0;
    (m_pDepthTest->m_Value ? m_SetMask : m_ClearMask) |= RS_DepthTest;
    (m_pDepthWrite->m_Value ? m_SetMask : m_ClearMask) |= RS_DepthWrite;
}

bool CShaderNode::RestoreDevice(CRender* render)
{
    // The technique refers to the effect, so neither outlives the other.
    delete m_pTechnique;
    m_pTechnique = nullptr;
    delete m_pFx;
    m_pFx = nullptr;
    for (CFxParam& p : m_Params)
        p = CFxParam();

    // Without a render, device kind 2 is used for composing. m_Dimensions receives the texture
    // dimensions the source was composed for, which Update compares with the inputs.
    m_Composed = ComposeUserShaderSource(m_pShader->GetValue(), GetShaderNodeShaderVariant(),
                                         m_ShaderTextures, 3, render ? render->m_DeviceKind : 2,
                                         m_Dimensions);
    const EUserShaderResult result =
        CompileUserShaderSource(m_Composed, render, &m_pFx, &m_pTechnique, &m_CompileRetry);
    // The counter grows for each non-empty composed source, whatever the compile result.
    if (!m_Composed.isEmpty())
        ++m_CompileCount;
    // An empty result counts as success without an effect, so the node stays without a technique
    // and Begin draws nothing.
    if (result == USR_Empty)
        return true;
    if (!m_pFx)
        return false;
    // Any name the shader lacks gives an invalid handle, which Begin skips.
    for (int i = 0; i < P_Count; ++i)
        m_Params[i] = m_pFx->GetParameter(kParamNames[i]);
    return m_pTechnique != nullptr;
}

// The compiled effect is kept when composing again gives the same non-empty text, and only the new
// dimensions are taken over. Any other case rebuilds through InvalidateDevice and RestoreDevice:
// no technique, or an empty or changed composition. The method reports true even when that rebuild
// fails.
bool CShaderNode::ResetDevice(CRender* render)
{
    if (m_pTechnique) {
        int dimensions[3];
        const QString composed = ComposeUserShaderSource(
            m_pShader->GetValue(), GetShaderNodeShaderVariant(), m_ShaderTextures, 3,
            render ? render->m_DeviceKind : 2, dimensions);
        if (!composed.isEmpty() && composed == m_Composed) {
            for (int k = 0; k < 3; ++k)
                m_Dimensions[k] = dimensions[k];
            return true;
        }
    }
    InvalidateDevice(render);
    RestoreDevice(render);
    return true;
}

void CShaderNode::InvalidateDevice(CRender*)
{
    // Clearing m_Composed makes the next ResetDevice rebuild instead of reuse.
    m_Composed.clear();
    delete m_pTechnique;
    m_pTechnique = nullptr;
    delete m_pFx;
    m_pFx = nullptr;
    for (CFxParam& p : m_Params)
        p = CFxParam();
}

uintptr_t CShaderNode::Begin()
{
    CRender* render = m_pRender;
    // The first pass goes out as an integer handle, or 0 with nothing set when the technique,
    // effect or render is missing.
    if (!m_pTechnique || !m_pFx || !render)
        return 0;

    float v[4];
    if (m_Params[P_TargetSize].IsValid()) {
        SizeVector(float(render->GetWidth()), float(render->GetHeight()), v);
        m_Params[P_TargetSize].SetFloat4(v);
    }
    // Input textures are fetched only for connected ports whose sampler the shader uses. They are
    // held in m_Held until End so they outlive every pass.
    for (int k = 0; k < 3; ++k) {
        CPortTexture* port = m_pTexture[k];
        if (port->IsConnected() && m_Params[P_Tex1 + k].IsValid() && port->m_pData)
            m_Held[k] = port->m_pData->GetTexture(render);
    }

    CRenderStateManager* states = render->GetRenderStateManager();
    if (states) {
        states->SetFlags(m_SetMask);
        states->ClearFlags(m_ClearMask);
        states->SetCull(m_pCullMode->m_Value);
        states->SetBlend(m_pSrcBlend->m_Value, m_pDstBlend->m_Value);
    }

    const CFxParam* p = m_Params;
    for (int k = 0; k < 3; ++k) {
        if (p[P_In1 + k].IsValid())
            p[P_In1 + k].SetFloat3(m_In[k]);
    }
    if (p[P_Color1].IsValid())
        p[P_Color1].SetFloat4(m_Colors[0]);
    if (p[P_Color2].IsValid())
        p[P_Color2].SetFloat4(m_Colors[1]);
    if (p[P_Time].IsValid())
        p[P_Time].SetFloat(m_Time);
    // Near and far come from the render's current camera and stay unset without one.
    const CCamera* camera = render->GetCamera();
    if (p[P_ZNear].IsValid() && camera)
        p[P_ZNear].SetFloat(camera->m_Near);
    if (p[P_ZFar].IsValid() && camera)
        p[P_ZFar].SetFloat(camera->m_Far);
    if (p[P_FrameNr].IsValid())
        p[P_FrameNr].SetFloat(m_FrameNr);
    // Sizes come from the held textures, so an input the shader does not sample gets no size
    // either. For example, a 256x128 texture gives (256, 128, 0.00390625, 0.0078125).
    for (int k = 0; k < 3; ++k) {
        if (p[P_Tex1Size + k].IsValid() && m_Held[k]) {
            SizeVector(float(m_Held[k]->m_Width), float(m_Held[k]->m_Height), v);
            p[P_Tex1Size + k].SetFloat4(v);
        }
    }
    // Every used sampler is set, to an empty texture when its input gave none.
    for (int k = 0; k < 3; ++k) {
        if (p[P_Tex1 + k].IsValid())
            m_pFx->SetSampler(p[P_Tex1 + k], m_Held[k]);
    }
    BindNoiseSamplers(render, m_pFx, p[P_FastNoise], p[P_Permutation1d], p[P_Permutation2d]);
    // The pass pointer travels as a uintptr_t. BeginPass and EndPass cast it back and treat 0 as
    // no pass.
    return reinterpret_cast<uintptr_t>(m_pTechnique->FirstPass());
}

void CShaderNode::BeginPass(uintptr_t pass)
{
    if (pass)
        reinterpret_cast<CFxPass*>(pass)->SetState();
}

// The argument is ignored because the technique tracks the current pass itself, so passes must be
// walked in order from Begin.
uintptr_t CShaderNode::NextPass(uintptr_t)
{
    return m_pTechnique ? reinterpret_cast<uintptr_t>(m_pTechnique->NextPass()) : 0;
}

void CShaderNode::EndPass(uintptr_t pass)
{
    if (pass)
        reinterpret_cast<CFxPass*>(pass)->ResetState();
}

void CShaderNode::End()
{
    // Dropping the held textures means the inputs' textures are not kept past the draw.
    for (CTexturePtr& held : m_Held)
        held.reset();
}

void CShaderNode::SetColor(const float* rgba)
{
    // The colour is only stored here, and Commit uploads it to the color parameter.
    std::memcpy(m_ItemColor, rgba, sizeof(m_ItemColor));
}

// The index is ignored. The matrix goes into the effect's m_World, which Commit passes on through
// SetMatrixParameters, and without an effect the call does nothing.
void CShaderNode::SetTransform(int, const float* matrix)
{
    if (m_pFx)
        std::memcpy(m_pFx->m_World, matrix, sizeof(m_pFx->m_World));
}

// This runs per item, after that item's SetColor and SetTransform, and uploads its colour and
// matrices to the effect.
void CShaderNode::Commit(CRender* render)
{
    if (!m_pFx)
        return;
    if (m_Params[P_Color].IsValid())
        m_Params[P_Color].SetFloat4(m_ItemColor);
    m_pFx->SetMatrixParameters(render);
}
