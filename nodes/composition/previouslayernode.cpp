/*
 * Hands a post-processing scene the picture of the layers below it as a texture. BeginLayer takes
 * a frame target of the virtual screen's size, keeps the current camera and starts drawing into
 * that target. EndLayer ends the drawing, puts the camera back and builds mip maps when asked, and
 * the target then stays held for GetTexture until ReleaseLayer or destruction. Without a held
 * target, GetTexture draws a picture of its own through m_Targets. Update, FrameFinished and the
 * device calls are passed on to the editor-only background scene when one was loaded.
 */
#include "nodes/composition/previouslayernode.h"

#include "app/apptypewin.h"
#include "app/log.h"
#include "app/path.h"
#include "nodes/nodeinfo.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "scene/frameinfo.h"
#include "scene/glimra.h"
#include "scene/scene.h"

namespace {

const char* const kPostprocessingBackground =
    "[apppath]scenes/Special/PostprocessingBackground.zqc";

// A target of the renderer's virtual screen size: of the frame (the layers' picture), or
// through the node's requests. Null for an empty screen (the pool takes only sizes of at
// least 1) or a refused request, which the node logs once.
CRenderTargetPtr GetScreenTarget(CRender* render, const char* name, CTargetRequests* requests,
                                 bool mipmaps)
{
    // An empty virtual screen or a missing texture manager yields a null target, and callers treat
    // that as no picture at all.
    if (!render || !render->GetTextureManager())
        return CRenderTargetPtr();
    const RECT& screen = render->m_VirtualScreen;
    const int width = screen.right - screen.left;
    const int height = screen.bottom - screen.top;
    if (width < 1 || height < 1)
        return CRenderTargetPtr();
    CTextureManager* manager = render->GetTextureManager();
    const QString target = QString::fromLatin1(name);
    // Without a request object the frame's own target is taken: no mip maps are requested and a
    // refusal is not logged.
    if (!requests)
        return manager->GetFrameTarget(width, height, TF_A8R8G8B8, TF_D24S8, target);
    CRenderTargetPtr made =
        requests->Get(manager, width, height, TF_A8R8G8B8, TF_D24S8, target, mipmaps);
    // m_Logged stays set once a refusal is logged, so a node whose request keeps failing writes
    // one line in all, not one per frame.
    if (!made && !requests->m_Logged) {
        requests->m_Logged = true;
        CLog::Log("%s: no render target of %dx%d", name, width, height);
    }
    return made;
}

} // namespace

CNodeInfo* CPreviousLayerNode::GetNodeInfo()
{
    // The record is built on the first call only, and every later call returns the same pointer.
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(12, "PreviousLayer", []() -> CNode* { return new CPreviousLayerNode; });
        i->m_Desc = "A texture that contains the previous rendered layer (Background and "
                    "foreground layers combined). This node only works in postprocessing scenes";
        i->AddInPort(new CPortBool("CreateMipMaps", "Create mip maps for the new texture.", false));
        i->AddOutPort(new CPortTexture("Color", "Color texture"));
        return i;
    }();
    return info;
}

CPreviousLayerNode::~CPreviousLayerNode()
{
    delete m_pBackground;
    m_pBackground = nullptr;
    m_Target.clear();
}

bool CPreviousLayerNode::Init()
{
    m_pCreateMipMaps = static_cast<CPortBool*>(FindInPort("CreateMipMaps"));
    m_pColor = static_cast<CPortTexture*>(FindOutPort("Color"));
    m_pBackground = nullptr;
    // A post-processing scene edited on its own shows something under it. A background
    // file that holds a PreviousLayer node itself does not load it again.
    static int s_Loading = 0;
    if (s_Loading == 0 && g_pAppType && g_pAppType->m_AppKind == AK_Editor) {
        ++s_Loading;
        m_pBackground =
            CGlimra::LoadSceneFile(ExpandPath(QString::fromLatin1(kPostprocessingBackground)));
        --s_Loading;
    }
    return true;
}

void CPreviousLayerNode::Update(float time, CFrameInfo* frame)
{
    // The background scene is advanced by the frame's time step before this node's inputs are
    // read, and only when a frame is given.
    if (m_pBackground && frame)
        m_pBackground->Update(frame->m_Dt, frame->m_pRender);
    UpdateInputs(time);
    const bool mipmaps = m_pCreateMipMaps && m_pCreateMipMaps->m_Value;
    m_Dimensions = 2;
    // Bit 8 follows the CreateMipMaps input. Bit 0x20 is set in every case.
    m_Flags = 0x20 | (mipmaps ? 8 : 0);
    if (m_pColor)
        m_pColor->Publish(this);
}

void CPreviousLayerNode::FrameFinished()
{
    if (m_pBackground)
        m_pBackground->FrameFinished();
}

bool CPreviousLayerNode::RestoreDevice(CRender* render)
{
    if (m_pBackground)
        m_pBackground->RestoreDevice(render);
    return true;
}

void CPreviousLayerNode::InvalidateDevice(CRender* render)
{
    if (m_pBackground)
        m_pBackground->InvalidateDevice(render);
}

void CPreviousLayerNode::AddToRenderQueue(CRenderQueue*, CRenderItemList*, CCamera*) {}

bool CPreviousLayerNode::BeginLayer(CRender* render)
{
    // The frame's own target is asked for without mip maps. EndLayer builds them afterwards from
    // the finished picture.
    m_Target = GetScreenTarget(render, "PreviousLayerNode", nullptr, false);
    if (m_Target.isNull())
        return false;
    // The current camera, or a default one when none is set, is copied so that EndLayer can
    // restore it after the layers have drawn.
    m_SavedCamera = render->GetCamera() ? *render->GetCamera() : CCamera();
    m_Target->Begin(render);
    return true;
}

void CPreviousLayerNode::EndLayer(CRender* render)
{
    if (m_Target.isNull())
        return; // BeginLayer got no target: the layers went straight to the screen
    m_Target->End();
    render->SetCamera(m_SavedCamera);
    m_SavedCamera = CCamera();
    // Mip maps are built only after End, so they come from the complete layered picture.
    if (m_pCreateMipMaps && m_pCreateMipMaps->m_Value) {
        CTexturePtr texture = m_Target->GetColorTexture();
        if (texture)
            texture->GenerateMipmaps();
    }
}

CTexturePtr CPreviousLayerNode::GetTexture(CRender* render)
{
    // While a layer is held, its picture is returned as it is: EndLayer has already built any mip
    // maps.
    if (!m_Target.isNull())
        return m_Target->GetColorTexture();
    // Outside a layered scene: a picture of its own, made now.
    const bool mipmaps = m_pCreateMipMaps && m_pCreateMipMaps->m_Value;
    // This path goes through m_Targets with the mip-map flag, so the pool can refuse it and the
    // refusal is logged once.
    CRenderTargetPtr target =
        GetScreenTarget(render, "PreviousLayerGetTexture", &m_Targets, mipmaps);
    if (target.isNull())
        return CTexturePtr();
    target->Begin(render);
    if (m_pBackground) {
        m_pBackground->Draw(render);
    } else {
        // Without a background scene the picture is cleared to black with alpha 0, and depth is
        // cleared too.
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        render->Clear(black, 0.0f, CF_Color | CF_Depth);
    }
    target->End();
    CTexturePtr texture = target->GetColorTexture();
    // The local target pointer is dropped on return. Only the colour texture taken from it leaves
    // this method.
    if (texture && mipmaps)
        texture->GenerateMipmaps();
    return texture;
}
