// CGlimra: drawing a frame through the anti-aliasing copy, the device operations, and
// the preset and menu operations of music-player hosts.
#include "scene/glimra.h"

#include "app/appmessages.h"
#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "platform/menu.h"
#include "platform/messagebox.h"
#include "render/camera.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/render.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
#include "render/renderwin.h"
#include "render/texturemanager.h"
#include "scene/scenebase.h"
#include "util/workclock.h"

#include <QProcess>

#include <algorithm>
#include <cstring>

namespace {

const char* const kFxaaFile = "nodedata/scenefxaa.cgfx";

} // namespace

// Sets the virtual screen to the size the scene is drawn at, moved to the origin. In percent mode
// the settings scale the window size: 1920x1080 at 0.5 and 0.5 gives 960x540. Otherwise the
// settings are taken as pixels and truncated to int.
void ApplyRenderTargetSize(CRender* render)
{
    if (!render)
        return;
    const CCfg* cfg = CGlimra::GetCfg();
    RECT& screen = render->m_VirtualScreen;
    int w = 0;
    int h = 0;
    if (cfg->RenderTargetInPercent) {
        const int width = screen.right - screen.left;
        const int height = screen.bottom - screen.top;
        // Small windows are always drawn at full size.
        if (width < 800 && height < 600 &&
            (cfg->RenderTargetWidth < 1.0 || cfg->RenderTargetHeight < 1.0))
            return;
        w = int(double(width) * cfg->RenderTargetWidth);
        h = int(double(height) * cfg->RenderTargetHeight);
    } else {
        w = int(cfg->RenderTargetWidth);
        h = int(cfg->RenderTargetHeight);
    }
    // The rect keeps none of the window's offset; Draw restores the saved rect after the frame.
    screen.left = 0;
    screen.top = 0;
    screen.right = w;
    screen.bottom = h;
}

// Draws the active scene into a pooled target at the configured size, then copies it to the window
// through the anti-aliasing effect. Every path after the size change puts the saved virtual screen
// back.
void CGlimra::Draw(CRender* render)
{
    CCallStackScope scope("CGlimra::Draw");
    if (!render)
        return;
    // With no scene, colour is cleared to transparent black and depth to 1.
    if (!m_pActiveScene) {
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        render->Clear(black, 1.0f, CF_Color | CF_Depth);
        return;
    }
    // The first frame, or one after InvalidateDevice, loads the effect here. A failed load leaves
    // m_pFxaa null, and the copy below is skipped.
    if (!m_pFxaa)
        RestoreDevice(render);

    const RECT saved = render->m_VirtualScreen;
    // Preview mode draws at the window's own size.
    if (GetRunMode() != RM_Preview)
        ApplyRenderTargetSize(render);
    const int width = render->m_VirtualScreen.right - render->m_VirtualScreen.left;
    const int height = render->m_VirtualScreen.bottom - render->m_VirtualScreen.top;
    CTextureManager* textures = render->GetTextureManager();
    // The pool takes only sizes of at least 1: a zero size (settings, or a window
    // without client area) leaves the window as it is.
    CRenderTargetPtr target;
    if (textures && width >= 1 && height >= 1)
        target = textures->GetFrameTarget(width, height, TF_A8R8G8B8, TF_D24S8,
                                          QStringLiteral("GlimraDraw"));
    if (target.isNull()) {
        render->m_VirtualScreen = saved;
        return;
    }

    CCamera camera;
    camera.SetProjection(60.0f, 0.0f, 100.0f, CAMERA_Orthographic);
    render->SetCamera(camera);
    WorkClock::StartPass();
    target->Begin(render);
    m_pActiveScene->Draw(render);
    target->End();

    // The copy needs the effect with its pass and all three parameters; without them
    // the window keeps what it showed.
    if (m_pFxaa && m_pFxaaTechnique && m_EffectComplete) {
        const float W = float(width);
        const float H = float(height);
        // For a 960x540 target this gives {960, 540, 1/960, 1/540}; width and height are at least
        // 1 here, so the reciprocals are finite.
        const float size[4] = {W, H, 1.0f / W, 1.0f / H};
        m_Tex1Size.SetFloat4(size);
        CTexturePtr color = target->GetColorTexture();
        m_pFxaa->SetSampler(m_SrcSampler, color);

        if (CRenderStateManager* states = render->GetRenderStateManager()) {
            states->ClearFlags(RS_DepthTest | RS_DepthWrite | RS_AlphaTest);
            states->SetBlend(BLEND_One, BLEND_Zero);
            states->SetCull(CULL_None);
        }
        // The identity mapping {0,0,1,1} and a zero window size stay in use when a framebuffer is
        // bound.
        float transform[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        float window[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (!render->IsFramebufferBound()) {
            // Each window shows its own part of the one picture.
            const double sw = double(saved.right - saved.left);
            const double sh = double(saved.bottom - saved.top);
            const RECT& section = render->m_CurrentSection;
            if (sw > 0.0 && sh > 0.0) {
                // Offsets and extents of the current section as fractions of the saved window
                // rect: a saved width 0..1920 with a section 960..1920 gives a left of 0.5 and a
                // width of 0.5.
                transform[0] = float(double(section.left - saved.left) / sw);
                transform[1] = float(double(section.top - saved.top) / sh);
                transform[2] = float(double(section.right - section.left) / sw);
                transform[3] = float(double(section.bottom - section.top) / sh);
            }
            const float ww = float(render->GetWidth());
            const float wh = float(render->GetHeight());
            // The window size is set only when it is at least 1 pixel, keeping the reciprocals
            // finite; otherwise it stays zero.
            if (ww >= 1.0f && wh >= 1.0f) {
                window[0] = ww;
                window[1] = wh;
                window[2] = 1.0f / ww;
                window[3] = 1.0f / wh;
            }
        }
        m_Tex1Transform.SetFloat4(transform);
        // windowsize is not part of m_EffectComplete, so it is set only when the effect has it.
        if (m_WindowSize.m_Param)
            m_WindowSize.SetFloat4(window);
        // The copy's cheap reads hold only where every pixel of the window is one texel
        // of the target.
        const bool pixelForPixel =
            width == saved.right - saved.left && height == saved.bottom - saved.top;
        // The scaled pass is used only when the target size differs from the window and the effect
        // has a valid FxaaScaled technique; otherwise the main pass is used.
        CFxPass& pass = pixelForPixel || !m_FxaaScaledPass.m_Pass ? m_FxaaPass : m_FxaaScaledPass;
        pass.SetState();
        m_pFxaa->SetMatrixParameters(render);
        render->DrawFullscreenQuad();
        pass.ResetState();
        // Unbinds the target's colour texture from the sampler before the target is released.
        m_pFxaa->SetSampler(m_SrcSampler, CTexturePtr());
    }
    // The target goes back to the pool before the window's rect is restored.
    target.clear();
    render->m_VirtualScreen = saved;
}

// Fetches the effect's techniques, passes and parameters. Returns true with no scene or renderer,
// false when any step fails, and otherwise the scene's own result. m_EffectComplete is cleared
// first, so a failure part way leaves Draw skipping the copy.
bool CGlimra::RestoreDevice(CRender* render)
{
    CCallStackScope scope("CGlimra::RestoreDevice");
    if (!m_pActiveScene || !render)
        return true;
    CFxManager* fx =
        render->GetRenderContext() ? render->GetRenderContext()->m_pFxManager : nullptr;
    m_EffectComplete = false;
    if (!fx)
        return false;
    // The effect file is loaded once and kept until InvalidateDevice; the techniques are fetched
    // anew on each call, and the previous ones are deleted.
    if (!m_pFxaa) {
        QString file = QString::fromLatin1(kFxaaFile);
        file.replace(QLatin1Char('\\'), QLatin1Char('/'));
        m_pFxaa = fx->LoadFrameEffect(file);
    }
    if (!m_pFxaa)
        return false;
    delete m_pFxaaTechnique;
    m_pFxaaTechnique = m_pFxaa->GetBestTechnique();
    if (!m_pFxaaTechnique)
        return false;
    m_FxaaPass = m_pFxaaTechnique->GetPass("MainPass");
    delete m_pFxaaScaledTechnique;
    m_pFxaaScaledTechnique = m_pFxaa->GetTechnique("FxaaScaled");
    // FxaaScaled is optional: when it is absent or invalid the pass is empty, and Draw then uses
    // the main pass.
    m_FxaaScaledPass = m_pFxaaScaledTechnique && m_pFxaaScaledTechnique->IsValid()
                           ? m_pFxaaScaledTechnique->GetPass("MainPass")
                           : CFxPass();
    m_SrcSampler = m_pFxaa->GetParameter("gSrcSampler");
    m_Tex1Size = m_pFxaa->GetParameter("tex1size");
    m_Tex1Transform = m_pFxaa->GetParameter("tex1transform");
    m_WindowSize = m_pFxaa->GetParameter("windowsize");
    // windowsize is left out of the check: the copy runs without it.
    m_EffectComplete =
        m_FxaaPass.m_Pass && m_SrcSampler.m_Param && m_Tex1Size.m_Param && m_Tex1Transform.m_Param;
    return m_pActiveScene->RestoreDevice(render);
}

// Frees the effect and its techniques and clears every handle, so the next Draw finds m_pFxaa null
// and calls RestoreDevice. The active scene is invalidated as well, when both it and render exist.
void CGlimra::InvalidateDevice(CRender* render)
{
    CCallTrace trace("CGlimra::InvalidateDevice");
    delete m_pFxaaTechnique;
    m_pFxaaTechnique = nullptr;
    delete m_pFxaaScaledTechnique;
    m_pFxaaScaledTechnique = nullptr;
    delete m_pFxaa;
    m_pFxaa = nullptr;
    // The handles died with the effect: none may be used before the next restore.
    m_FxaaPass = CFxPass();
    m_FxaaScaledPass = CFxPass();
    m_SrcSampler = CFxParam();
    m_Tex1Size = CFxParam();
    m_Tex1Transform = CFxParam();
    m_WindowSize = CFxParam();
    m_EffectComplete = false;
    if (m_pActiveScene && render)
        m_pActiveScene->InvalidateDevice(render);
}

// Counts only plain scene entries; layered entries and other kinds are not counted.
int CGlimra::GetPresetCount()
{
    int count = 0;
    for (CSceneBase* scene : m_Scenes)
        if (scene->m_Kind == CSceneBase::SK_Scene)
            ++count;
    return count;
}

// Walks m_Scenes, lowering index at each plain scene, and stops where it drops below 0. For kinds
// [Scene, Layered, Scene] and index 1, the first scene gives 0, the layered entry leaves 0, and
// the second scene gives -1, so the second scene is chosen.
void CGlimra::GetPresetTitle(int index, char* title, int size)
{
    if (!title || size <= 0)
        return;
    title[0] = 0;
    CSceneBase* candidate = nullptr;
    for (CSceneBase* scene : m_Scenes) {
        candidate = scene;
        if (scene->m_Kind == CSceneBase::SK_Scene)
            --index;
        if (index < 0)
            break;
    }
    if (!candidate)
        return;
    const QByteArray name = candidate->GetName().toLocal8Bit();
    // The name is cut to size - 1 bytes and always terminated: with size 8 and a 12-byte name, 7
    // bytes are copied and title[7] is 0.
    const int length = std::min(int(name.size()), size - 1);
    std::memcpy(title, name.constData(), size_t(length));
    title[length] = 0;
}

void CGlimra::SetCurrentPreset(int index)
{
    ActivateAnotherScene(SC_Index, index, true);
}

int CGlimra::GetCurrentPreset()
{
    return m_SceneIndex;
}

CSceneBase* CGlimra::NextPreset()
{
    // When RandomizeScene is set, next and previous both pick a random scene.
    return ActivateAnotherScene(GetCfg()->RandomizeScene ? SC_Random : SC_Next, 0, true);
}

CSceneBase* CGlimra::PreviousPreset()
{
    return ActivateAnotherScene(GetCfg()->RandomizeScene ? SC_Random : SC_Previous, 0, true);
}

// jumpNow jumps at once. A change of the auto-advance flag stores it and turns RandomizeScene on.
// Turning auto-advance on without jumpNow also jumps, so each call jumps at most once.
void CGlimra::SetRandomPresets(bool random, bool jumpNow)
{
    if (jumpNow)
        ActivateAnotherScene(SC_Random, 0, true);
    CCfg* cfg = GetCfg();
    if (random != cfg->AutoGotoNextScene) {
        cfg->AutoGotoNextScene = random;
        cfg->RandomizeScene = true;
        if (cfg->AutoGotoNextScene && !jumpNow)
            ActivateAnotherScene(SC_Random, 0, true);
    }
}

// The menu is built on the first call and kept in m_hMenu; later calls show the same three items.
BOOL CGlimra::ShowContextMenu(HWND owner, int x, int y)
{
    if (!m_hMenu) {
        m_hMenu = platform::CreatePopupMenu();
        const platform::SMenuItem items[3] = {
            {UINT(kMenuConfiguration), QStringLiteral("Show configuration window")},
            {UINT(kMenuWebSite), QStringLiteral("Visit the Glimra web site")},
            {UINT(kMenuExit), QStringLiteral("Exit visualizer")}};
        for (UINT i = 0; i < 3; ++i)
            platform::InsertMenuItem(m_hMenu, i, items[i]);
    }
    return platform::TrackPopupMenuEx(
        m_hMenu, platform::TPM_NONOTIFY | platform::TPM_CENTERALIGN | platform::TPM_RIGHTBUTTON, x,
        y, owner);
}

void CGlimra::OnMenuCommand(int id)
{
    // Ids from kMenuPresetBase up to the base plus the size of m_Scenes map to list positions; all
    // other ids are ignored.
    if (id < kMenuPresetBase || id >= kMenuPresetBase + m_Scenes.size())
        return;
    CLog::Log("Selected: %ld", long(id - kMenuPresetBase));
    SetCurrentPreset(id - kMenuPresetBase);
}

void CGlimra::InvalidateScene()
{
    if (m_pActiveScene)
        m_pActiveScene->InvalidateScene();
}

void CGlimra::ShowConfiguration()
{
    // Started by its full path in the application folder, with an argument list:
    // never through a shell, never found on a search path.
    const QString appPath = GetAppPath();
    const QString program = appPath + QStringLiteral("/Glimra.Config");
    // The program runs with the application folder as its working directory; an empty application
    // path counts as a failed launch.
    if (appPath.isEmpty() || !QProcess::startDetached(program, QStringList(), appPath)) {
        platform::CMessageBox::Show(0, QStringLiteral("Failed to launch the configuration"),
                                    QStringLiteral("Glimra"), platform::MB_OK);
    }
    // After the launch attempt, kClose is posted to the main window, with handle 0 when the
    // renderer is not a CRenderWin.
    HWND first = 0;
    if (auto* win = dynamic_cast<CRenderWin*>(GetRender()))
        first = win->GetMainWindow();
    if (g_pAppType && g_pAppType->m_pSystem)
        g_pAppType->m_pSystem->PostMessage(first, appmsg::kClose, 0, 0);
}
