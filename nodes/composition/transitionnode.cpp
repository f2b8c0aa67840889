/*
 * Gives a transition scene textures of the scene being left and the scene being entered. Update
 * copies the owner's from- and to-scenes into the two CTransitionNodeTexture objects, sets their
 * scale, mip-map and frame flags, and publishes them on the output ports. Every GetTexture call
 * then draws its scene, or the example fallback, or a clear colour, into a freshly taken target.
 * Init loads the example scenes when the transition is opened on its own and points both textures
 * at the one request object, m_Targets. FrameFinished and InvalidateDevice drop the held targets,
 * so each frame starts without one.
 */
#include "nodes/composition/transitionnode.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "nodes/nodeinfo.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "scene/frameinfo.h"
#include "scene/glimra.h"
#include "scene/scene.h"
#include "scene/scenetransition.h"

#include <algorithm>

namespace {

const char* const kExampleFrom = "[apppath]scenes/Special/TransitionFromExample.zqc";
const char* const kExampleTo = "[apppath]scenes/Special/TransitionToExample.zqc";

bool IsEditor()
{
    // The editor check is true only when an app type exists and its kind is the editor.
    return g_pAppType && g_pAppType->m_AppKind == AK_Editor;
}

} // namespace

CTransitionNodeTexture::~CTransitionNodeTexture() = default;

CTexturePtr CTransitionNodeTexture::GetTexture(CRender* render)
{
    // The previous picture's target is dropped first, so any early return below leaves no target
    // held.
    m_Target.clear();
    if (!render || !render->GetTextureManager())
        return CTexturePtr();
    const RECT& screen = render->m_VirtualScreen;
    const int screenWidth = screen.right - screen.left;
    const int screenHeight = screen.bottom - screen.top;
    // The pool takes only sizes of at least 1: an empty window has no picture.
    if (screenWidth < 1 || screenHeight < 1)
        return CTexturePtr();
    // A scale that leaves no pixel on an axis (a window one pixel high at half size, a
    // tiny scale) leaves one: without a picture the scene would not be shown at all.
    const int width = std::max(1, int(float(screenWidth) * m_Scale));
    // With a 1920 by 1 screen at scale 0.5, the width is 960 and the height int(0.5) = 0, which is
    // raised to 1.
    const int height = std::max(1, int(float(screenHeight) * m_Scale));
    CTextureManager* manager = render->GetTextureManager();
    const QString name = QStringLiteral("TransitionNode");
    // The transition the playlist shows takes the frame's own target. Any other texture asks
    // through the node's requests. With neither, m_Target stays null and the method returns an
    // empty texture.
    if (m_ForFrame)
        m_Target = manager->GetFrameTarget(width, height, TF_A8R8G8B8, TF_D24S8, name);
    else if (m_pTargets)
        m_Target =
            m_pTargets->Get(manager, width, height, TF_A8R8G8B8, TF_D24S8, name, m_CreateMipMaps);
    if (m_Target.isNull()) {
        // Only refusals through the requests are logged. Both textures share one request object,
        // so a node logs one line for the pair.
        if (!m_ForFrame && m_pTargets && !m_pTargets->m_Logged) {
            m_pTargets->m_Logged = true;
            CLog::Log("TransitionNode: no render target of %dx%d", width, height);
        }
        return CTexturePtr();
    }

    // The caller's camera, or a default one, is copied before the scene draws and set again after
    // End, so the rest of the frame sees it unchanged.
    const CCamera camera = render->GetCamera() ? *render->GetCamera() : CCamera();
    m_Target->Begin(render);
    // The owner's scene takes precedence. The example scene is used only when no owner scene was
    // set.
    CSceneBase* scene = m_pScene ? m_pScene : static_cast<CSceneBase*>(m_pFallback);
    if (scene)
        scene->Draw(render);
    else
        render->Clear(m_ClearColor, 0.0f, CF_Color | CF_Depth);
    m_Target->End();
    render->SetCamera(camera);

    CTexturePtr texture = m_Target->GetColorTexture();
    // Mip maps are built after End, from the finished picture.
    if (m_CreateMipMaps && texture)
        texture->GenerateMipmaps();
    return texture;
}

CNodeInfo* CTransitionNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        // The record is built once, on the first call, and shared by every later call.
        auto* i = new CNodeInfo(12, "Transition", []() -> CNode* { return new CTransitionNode; });
        i->m_Desc = "The scene we are moving from and the scene we are moving to during a "
                    "transition. This node only works in transition scenes.";
        i->AddInPort(
            new CPortBool("CreateMipMaps", "Create mip maps for the scene textures.", false));
        i->AddOutPort(new CPortTexture("FromScene", "The scene we are moving away from. At scene "
                                                    "time 0.0 this should cover the whole screen"));
        i->AddOutPort(new CPortTexture("ToScene", "The scene we are moving to. At scene time 1.0 "
                                                  "this should cover the whole screen."));
        return i;
    }();
    return info;
}

CTransitionNode::~CTransitionNode()
{
    // The pooled targets are dropped before the example scenes are deleted.
    m_FromTexture.ReleaseTarget();
    m_ToTexture.ReleaseTarget();
    delete m_pExampleFrom;
    delete m_pExampleTo;
}

bool CTransitionNode::Init()
{
    m_pCreateMipMaps = static_cast<CPortBool*>(FindInPort("CreateMipMaps"));
    m_pFromScene = static_cast<CPortTexture*>(FindOutPort("FromScene"));
    m_pToScene = static_cast<CPortTexture*>(FindOutPort("ToScene"));
    // The owner is null after Init until the owning transition sets it. Until then Update leaves
    // the textures' scenes unchanged.
    m_pOwner = nullptr;
    m_FromTexture.m_ClearColor[0] = 0.0f;
    m_FromTexture.m_ClearColor[1] = 0.0f;
    m_FromTexture.m_ClearColor[2] = 0.0f;
    m_FromTexture.m_ClearColor[3] = 1.0f;
    m_ToTexture.m_ClearColor[0] = 0.5f;
    m_ToTexture.m_ClearColor[1] = 0.5f;
    m_ToTexture.m_ClearColor[2] = 1.0f;
    m_ToTexture.m_ClearColor[3] = 1.0f;

    // A transition scene opened on its own shows two example scenes; inside a
    // playlist the owner's scenes take their place, so none are loaded there.
    // An example file that holds a Transition node itself must not load the examples
    // again (and again): only the outermost node loads them.
    static int s_Loading = 0;
    CGlimra* manager = CGlimra::GetAppManager();
    // Examples are loaded in the editor, or when an app manager exists and holds no scene.
    // s_Loading is shared by all Transition nodes, so nodes created inside the example files load
    // nothing themselves.
    if (s_Loading == 0 && (IsEditor() || (manager && !manager->HoldsAnyScene()))) {
        ++s_Loading;
        m_pExampleFrom = CGlimra::LoadSceneFile(ExpandPath(QString::fromLatin1(kExampleFrom)));
        m_pExampleTo = CGlimra::LoadSceneFile(ExpandPath(QString::fromLatin1(kExampleTo)));
        --s_Loading;
    }
    // The fallbacks are set even when they are null, and a texture with neither a scene nor a
    // fallback then clears to its colour.
    m_FromTexture.m_pFallback = m_pExampleFrom;
    m_ToTexture.m_pFallback = m_pExampleTo;
    // Both textures share the node's request object, so one refusal flag covers the pair.
    m_FromTexture.m_pTargets = &m_Targets;
    m_ToTexture.m_pTargets = &m_Targets;
    return true;
}

void CTransitionNode::Update(float time, CFrameInfo* frame)
{
    // The example scenes advance by the frame's time step only when a frame is given.
    if (frame) {
        if (m_pExampleFrom)
            m_pExampleFrom->Update(frame->m_Dt, frame->m_pRender);
        if (m_pExampleTo)
            m_pExampleTo->Update(frame->m_Dt, frame->m_pRender);
    }
    if (m_pOwner) {
        m_FromTexture.m_pScene = m_pOwner->m_pFrom;
        m_ToTexture.m_pScene = m_pOwner->m_pTo;
    }
    const bool mipmaps = m_pCreateMipMaps && m_pCreateMipMaps->m_Value;
    // Only the node that the owner names as its transition node draws into the frame's own
    // targets. Other Transition nodes in the same scene go through the memory-budgeted requests.
    const bool forFrame = m_pOwner && m_pOwner->m_pTransitionNode == this;
    const CCfg* cfg = g_pAppType ? g_pAppType->m_pCfg : nullptr;
    const bool editor = IsEditor();
    struct SOut {
        CTransitionNodeTexture* texture;
        CPortTexture* port;
        float scale;
    } outs[2] = {{&m_FromTexture, m_pFromScene, cfg ? cfg->SceneFromScale : 1.0f},
                 {&m_ToTexture, m_pToScene, cfg ? cfg->SceneToScale : 1.0f}};
    for (SOut& out : outs) {
        out.texture->m_CreateMipMaps = mipmaps;
        out.texture->m_ForFrame = forFrame;
        out.texture->m_Dimensions = 2;
        out.texture->m_Flags = 0x20 | (mipmaps ? 8 : 0);
        out.texture->m_Scale = editor ? 1.0f : out.scale;
        if (out.port)
            out.port->Publish(out.texture);
    }
    // The inputs are read only after both textures are published, so CreateMipMaps as read near
    // the top of Update is the value from before this update.
    UpdateInputs(time);
}

void CTransitionNode::FrameFinished()
{
    if (m_pExampleFrom)
        m_pExampleFrom->FrameFinished();
    if (m_pExampleTo)
        m_pExampleTo->FrameFinished();
    // The targets go back at the end of the frame. The next GetTexture takes a fresh one from the
    // pool.
    m_FromTexture.ReleaseTarget();
    m_ToTexture.ReleaseTarget();
}

bool CTransitionNode::RestoreDevice(CRender* render)
{
    if (m_pExampleFrom)
        m_pExampleFrom->RestoreDevice(render);
    if (m_pExampleTo)
        m_pExampleTo->RestoreDevice(render);
    return true;
}

void CTransitionNode::InvalidateDevice(CRender* render)
{
    // Held targets are dropped first, and then the example scenes invalidate their own device
    // resources.
    m_FromTexture.ReleaseTarget();
    m_ToTexture.ReleaseTarget();
    if (m_pExampleFrom)
        m_pExampleFrom->InvalidateDevice(render);
    if (m_pExampleTo)
        m_pExampleTo->InvalidateDevice(render);
}

bool CTransitionNode::ResetDevice(CRender*)
{
    // The textures take their targets from the pool on every use.
    return true;
}

// The node queues nothing itself: its pictures reach the scene only through the two texture ports.
void CTransitionNode::AddToRenderQueue(CRenderQueue*, CRenderItemList*, CCamera*) {}
