/*
 * Renders the Texture input, with up to two more textures, through a shader composed from the
 * Shader port into a pooled target whose size follows the TextureSize class. Update copies the
 * vector, colour and time inputs into plain members. It marks devices dirty when the shader, a due
 * retry or a texture input asks for a rebuild. RestoreDevice then rebuilds the effect, looks up
 * its parameters in EParam order and fills a six-vertex quad. GetTexture draws once per frame and
 * keeps the target until FrameFinished or InvalidateDevice drops it.
 */
#include "nodes/texture/copytexturenode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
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
#include "render/texturemanager.h"
#include "render/vertexbuffer.h"
#include "util/colour.h"
#include "util/matrix.h"

#include <cstring>

// The default text passes the vertex colour times color1 and samples tex1 at the quad's
// coordinates, giving a plain copy of the source.
const char* const CCopyTextureNode::s_DefaultShader =
    "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : COLOR0;\r\n\tfloat2 "
    "tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) \r\n{\r\n\tPSInput "
    "pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, 1.0));\r\n\tpi.tex\t\t= "
    "vi.tex;\r\n\tpi.diffuse = vi.col*color1;\r\n\treturn pi;\r\n}\r\n\r\nfloat4 "
    "PS_Program(PSInput pi) : COLOR\r\n{\r\n\t//float2 p = pi.tex*2.0 - 1.0;\r\n\treturn "
    "tex2D(tex1, pi.tex);\r\n}";

namespace {

// Names looked up in the composed effect and indexed by EParam, so their order and count (15) must
// match the enum up to P_Count.
const char* const kParamNames[] = {"time",
                                   "in1",
                                   "in2",
                                   "in3",
                                   "color1",
                                   "color2",
                                   "tex1size",
                                   "tex2size",
                                   "tex3size",
                                   "tex1",
                                   "tex2",
                                   "tex3",
                                   "gFastPerlinNoiseSampler",
                                   "gPermutation1dSampler",
                                   "gPermutation2dSampler"};

const char kShaderDesc[] =
    "Cgfx shader to be used.\n\t\t\t\t\t\tThere is also "
    "time,in1.x/y/z,in2.x/y/z,in3.x/y/z,color1,color2,tex1,tex2,tex3,tex1size,tex2size,"
    "tex3size.\n\t\t\t\t\t\tVSInput contains pos,col,tex,normal,tangent,binormal";

} // namespace

CNodeInfo* CCopyTextureNode::GetNodeInfo()
{
    // Built once and shared. TextureSize runs from 1 to 6 with default 2, and 6 carries no name.
    // Init finds the vector and colour ports under In1..In3 and Color1..Color2, so the ports the
    // helpers make must carry those names.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(4, "CopyTexture", []() -> CNode* { return new CCopyTextureNode; });
        i->m_Desc = "Copies one texture to another";
        CPortInt* size =
            i->AddInPort(new CPortInt("TextureSize", "Size of the texture to copy to", 2, 1, 6));
        size->AddNamedValue(1, "50% of source size");
        size->AddNamedValue(2, "25% of source size");
        size->AddNamedValue(3, "12.5% of source size");
        size->AddNamedValue(4, "6.25% of source size");
        size->AddNamedValue(5, "3.125% of source size");
        i->AddInPort(new CPortBool("CreateMipMaps", "Create mip maps for the new texture", false));
        for (int k = 1; k <= 3; ++k)
            i->AddInPort(MakeInputVectorPort(k));
        for (int k = 1; k <= 2; ++k)
            i->AddInPort(MakeInputColorPort(k));
        i->AddInPort(new CPortString("Shader", kShaderDesc, s_DefaultShader));
        i->AddInPort(new CPortTexture("Texture", "Texture"));
        i->AddInPort(new CPortTexture("Texture2", "Texture 2"));
        i->AddInPort(new CPortTexture("Texture3", "Texture 3"));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

CCopyTextureNode::~CCopyTextureNode()
{
    // Releases the cached target before the effect objects, then the vertex buffer of each device
    // slot.
    m_Target.reset();
    delete m_pTechnique;
    delete m_pFx;
    for (SDeviceObjects& d : m_DeviceObjects) {
        if (d.m_VertexBuffer)
            d.m_VertexBuffer->Release();
        d.m_VertexBuffer = nullptr;
    }
}

bool CCopyTextureNode::Init()
{
    m_pTextureSize = static_cast<CPortInt*>(FindInPort("TextureSize"));
    m_pCreateMipMaps = static_cast<CPortBool*>(FindInPort("CreateMipMaps"));
    for (int k = 0; k < 3; ++k)
        m_pIn[k] = static_cast<CPortVector*>(FindInPort(QString("In%1").arg(k + 1)));
    for (int k = 0; k < 2; ++k)
        m_pColor[k] = static_cast<CPortColor*>(FindInPort(QString("Color%1").arg(k + 1)));
    m_pShader = static_cast<CPortString*>(FindInPort("Shader"));
    m_pTexture[0] = static_cast<CPortTexture*>(FindInPort("Texture"));
    m_pTexture[1] = static_cast<CPortTexture*>(FindInPort("Texture2"));
    m_pTexture[2] = static_cast<CPortTexture*>(FindInPort("Texture3"));
    m_pOutput = static_cast<CPortTexture*>(FindOutPort("Texture"));
    m_DeviceObjects[0].m_VertexBuffer = nullptr;
    m_pFx = nullptr;
    m_pTechnique = nullptr;
    m_Time = 0.0f;
    m_Dimensions[0] = m_Dimensions[1] = 0;
    return true;
}

void CCopyTextureNode::Update(float time, CFrameInfo*)
{
    m_pOutput->Publish(this);
    UpdateInputs(time);
    // GetTexture reads these copies, not the ports, when it sets the shader's in, color and time
    // parameters.
    for (int v = 0; v < 3; ++v)
        std::memcpy(m_In[v], m_pIn[v]->m_Value, sizeof(m_In[v]));
    for (int v = 0; v < 2; ++v)
        std::memcpy(m_Colors[v], m_pColor[v]->m_Value, sizeof(m_Colors[v]));
    m_Time = time;

    // A rebuild is asked for when the shader text changed, a failed compile is due for another
    // try, the connected main texture changed, or Texture2/Texture3 no longer fit the dimensions
    // recorded at the last composition, as TextureInputNeedsRebuild judges.
    if (m_pShader->m_Changed || m_CompileRetry.Due() ||
        (m_pTexture[0]->IsConnected() && m_pTexture[0]->m_Changed) ||
        TextureInputNeedsRebuild(m_pTexture[1], m_Dimensions[0]) ||
        TextureInputNeedsRebuild(m_pTexture[2], m_Dimensions[1]))
        SetAllDevicesDirty();
}

void CCopyTextureNode::FrameFinished()
{
    // Dropping the target makes the first request of the next frame draw again.
    m_Target.reset();
}

bool CCopyTextureNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CCopyTextureNode::RestoreDevice");
    // The old effect and every parameter are dropped first, so a failed or empty build leaves
    // GetTexture with nothing to draw.
    delete m_pTechnique;
    m_pTechnique = nullptr;
    delete m_pFx;
    m_pFx = nullptr;
    for (CFxParam& p : m_Params)
        p = CFxParam();

    const SUserShaderTexture textures[3] = {
        {"tex1", m_pTexture[0]}, {"tex2", m_pTexture[1]}, {"tex3", m_pTexture[2]}};
    int dimensions[3] = {};
    const EUserShaderResult result =
        BuildUserShaderSource(m_pShader->GetValue(), render, GetCopyTextureShaderVariant(),
                              textures, 3, dimensions, &m_pFx, &m_pTechnique, &m_CompileRetry);
    // Only the dimensions of Texture2 and Texture3 are kept for Update's check; those of Texture
    // are not.
    m_Dimensions[0] = dimensions[1];
    m_Dimensions[1] = dimensions[2];
    // An empty result counts as success but loads no effect, so nothing is drawn.
    if (result == USR_Empty)
        return true;
    if (result != USR_Ok)
        return false;
    for (int i = 0; i < P_Count; ++i)
        m_Params[i] = m_pFx->GetParameter(kParamNames[i]);

    const uint32_t white = ColorToPacked(1.0f, 1.0f, 1.0f, 1.0f);
    const int vertexCount = 6;
    SDeviceObjects* dObjs = &m_DeviceObjects[GetRenderDeviceIndex(render)];
    // A buffer with fewer than the six vertices the quad needs is replaced.
    if (dObjs->m_VertexBuffer && dObjs->m_VertexBuffer->GetCount() <= 5) {
        dObjs->m_VertexBuffer->Release();
        dObjs->m_VertexBuffer = nullptr;
    }
    if (!dObjs->m_VertexBuffer) {
        if (!(dObjs->m_VertexBuffer = render->CreateVertexBuffer(vertexCount, 0, VBF_PNTBTC))) {
            CLog::LogCheckFailed(
                "!(dObjs->m_VertexBuffer = render->CreateVertexBuffer(vertexCount, 0, VBF_PNTBTC))",
                "nodes\\texture\\copytexture", 170);
            return false;
        }
    }
    // If the lock fails, the buffer keeps its old contents and the restore reports failure.
    auto* v = static_cast<SVertexPNTBTC*>(dObjs->m_VertexBuffer->Lock());
    if (!v)
        return false;
    // Two triangles of a unit quad centred on the origin, with x and y from -0.5 to 0.5, each
    // corner carrying its UV: (-0.5, 0.5) maps to (0, 1) and (0.5, -0.5) maps to (1, 0).
    static const float kCorners[6][4] = {{-0.5f, 0.5f, 0, 1}, {-0.5f, -0.5f, 0, 0},
                                         {0.5f, -0.5f, 1, 0}, {0.5f, -0.5f, 1, 0},
                                         {0.5f, 0.5f, 1, 1},  {-0.5f, 0.5f, 0, 1}};
    // The quad faces -z, with the tangent along x and the binormal along y. Every vertex is white,
    // so the colour comes from the shader.
    const CVector3 normal = {0, 0, -1}, tangent = {1, 0, 0}, binormal = {0, 1, 0};
    for (int i = 0; i < vertexCount; ++i) {
        const CVector3 position = {kCorners[i][0], kCorners[i][1], 0.0f};
        SetVertexPNTBTC(v[i], position, white, kCorners[i][2], kCorners[i][3], normal, tangent,
                        binormal);
    }
    dObjs->m_VertexBuffer->Unlock();
    return true;
}

void CCopyTextureNode::InvalidateDevice(CRender* render)
{
    CCallTrace trace("CCopyTextureNode::InvalidateDevice");
    m_Target.reset();
    delete m_pTechnique;
    m_pTechnique = nullptr;
    delete m_pFx;
    m_pFx = nullptr;
    // Only this device's slot loses its vertex buffer.
    SDeviceObjects& d = m_DeviceObjects[GetRenderDeviceIndex(render)];
    if (d.m_VertexBuffer)
        d.m_VertexBuffer->Release();
    d.m_VertexBuffer = nullptr;
}

CTexturePtr CCopyTextureNode::GetTexture(CRender* render)
{
    SDeviceObjects& d = m_DeviceObjects[GetRenderDeviceIndex(render)];
    // Needs this device's vertex buffer, a connected Texture and a built effect and technique;
    // otherwise it returns an empty pointer.
    if (!d.m_VertexBuffer || !m_pTexture[0]->IsConnected() || !m_pTechnique || !m_pFx)
        return CTexturePtr();
    CTexturePtr source = GetInputTexture(m_pTexture[0], render);
    if (!source)
        return CTexturePtr();
    // The source is fetched before the cache check, so losing it returns empty even after a draw
    // in this frame.
    if (m_Target)
        return m_Target->GetColorTexture();

    const CCamera camera = MakeFullscreenCamera();
    float identity[16];
    MatrixIdentity(identity);
    CTexturePtr extra[2];
    // The extra textures are fetched only when the effect uses their samplers.
    for (int k = 0; k < 2; ++k) {
        if (m_Params[P_Tex2 + k].IsValid())
            extra[k] = GetInputTexture(m_pTexture[k + 1], render);
    }
    int width = source->m_Width;
    int height = source->m_Height;
    const int sizeClass = m_pTextureSize->m_Value;
    // Width and height start at the source's size and are changed according to the TextureSize
    // class before the target is requested.
    ApplyRenderTargetSizeClass(sizeClass, sizeClass, 0, 0, width, height);
    CRenderTargetPtr target =
        GetFilterTarget(render, width, height, source->m_Format, "CopyTextureNode", &m_Targets);
    // Without a target nothing is drawn and nothing new is handed out.
    if (!target)
        return CTexturePtr();
    // Cached before drawing, so later requests in this frame get this target's texture without
    // another draw.
    m_Target = target;
    target->Begin(render);
    render->SetTransform(TS_World, identity);
    render->SetTransform(TS_View, identity);
    SetFullscreenPassStates(render);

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
    // Texture sizes reach the shader in pixels, e.g. 256 and 128 for a 256x128 source.
    const float size1[2] = {float(source->m_Width), float(source->m_Height)};
    if (p[P_Tex1Size].IsValid())
        p[P_Tex1Size].SetFloat2(size1);
    if (p[P_Tex1].IsValid())
        m_pFx->SetSampler(p[P_Tex1], source);
    for (int k = 0; k < 2; ++k) {
        if (p[P_Tex2Size + k].IsValid() && extra[k]) {
            const float size[2] = {float(extra[k]->m_Width), float(extra[k]->m_Height)};
            p[P_Tex2Size + k].SetFloat2(size);
        }
        // The sampler is set whether or not the extra texture was found.
        if (p[P_Tex2 + k].IsValid())
            m_pFx->SetSampler(p[P_Tex2 + k], extra[k]);
    }
    BindNoiseSamplers(render, m_pFx, p[P_FastNoise], p[P_Permutation1d], p[P_Permutation2d]);

    // Only the first pass of a technique is drawn.
    CFxPass* pass = m_pTechnique->FirstPass();
    if (pass)
        pass->SetState();
    // The camera is set after the pass state and before the matrix parameters, so those matrices
    // come from the fullscreen camera.
    render->SetCamera(camera);
    m_pFx->SetMatrixParameters(render);
    render->SetVertexBuffer(d.m_VertexBuffer);
    // Draws two triangles from the six vertices written in RestoreDevice.
    render->DrawPrimitive(PT_TriangleList, 0, 2);
    if (pass)
        pass->ResetState();
    target->End();
    // Counts completed draws; a request served from the cached target does not add to it.
    ++m_DrawCount;

    CTexturePtr color = target->GetColorTexture();
    // Mip maps are built only when CreateMipMaps is on and the target gave a texture.
    if (m_pCreateMipMaps->m_Value && color)
        color->GenerateMipmaps();
    return color;
}
