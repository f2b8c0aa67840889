// CGlimra: set-up, tear-down, the update step and the choice and activation of scenes.
#include "scene/glimra.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "app/stats.h"
#include "nodes/nodefactory.h"
#include "platform/menu.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/render.h"
#include "render/texturemanager.h"
#include "scene/frameprofiler.h"
#include "scene/glimrahost.h"
#include "scene/scene.h"
#include "scene/scenelayered.h"
#include "scene/scenetransition.h"
#include "scene/scriptengine.h"
#include "util/random.h"
#include "util/workclock.h"

#include <algorithm>

CGlimra* CGlimra::s_pAppManager = nullptr;

namespace {

// A float draw of the process-wide generator turned into an index below count (the
// draw may be exactly 1.0). count must be above 0.
int DrawIndex(int count)
{
    const int i = int(float(count) * RandomFloat());
    return std::min(std::max(i, 0), count - 1);
}

QString StatsName(const CSceneBase* scene)
{
    QString file = scene->GetFile();
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return CompactPath(file);
}

bool IsMusicPlayerKind(int kind)
{
    return kind == AK_Winamp || kind == AK_WMP || kind == AK_iTunes;
}

template <class T> void DeleteAll(QList<T*>& list)
{
    while (!list.isEmpty())
        delete list.takeFirst();
}

} // namespace

CCfg* CGlimra::GetCfg()
{
    if (g_pAppType && g_pAppType->m_pCfg)
        return g_pAppType->m_pCfg;
    static CCfg defaults; // without an application object: the settings' defaults
    return &defaults;
}

CRender* CGlimra::GetRender()
{
    return g_pAppType ? g_pAppType->m_pRender : nullptr;
}

int CGlimra::GetRunMode()
{
    return g_pAppType ? int(g_pAppType->m_RunMode) : int(RM_Windowed);
}

int CGlimra::GetAppKind()
{
    return g_pAppType ? int(g_pAppType->m_AppKind) : int(AK_Screensaver);
}

uint32_t CGlimra::NowMs()
{
    if (g_pAppType && g_pAppType->m_pSystem)
        return g_pAppType->m_pSystem->TimeGetTime();
    static const CTimer clock; // without an application object
    return uint32_t(uint64_t(clock.GetTimeMs()));
}

CGlimra::CGlimra()
{
    m_pScriptEngine = CScriptEngine::GetInstance();
    m_pNodeFactory = CNodeFactory::GetInstance();
    m_pNodeFactory->Init();
    m_pScriptEngine->RegisterCommands(this);
}

CGlimra::~CGlimra()
{
    CCallTrace trace("CGlimra::~CGlimra");
    Free();
    delete m_pFxaaTechnique;
    m_pFxaaTechnique = nullptr;
    delete m_pFxaaScaledTechnique;
    m_pFxaaScaledTechnique = nullptr;
    delete m_pFxaa;
    m_pFxaa = nullptr;
    if (m_pNodeFactory)
        m_pNodeFactory->Release();
    m_pNodeFactory = nullptr;
    if (m_pScriptEngine) {
        // The interpreter may outlive this manager: no command may keep pointing at it.
        m_pScriptEngine->UnregisterCommands(this);
        m_pScriptEngine->Release();
    }
    m_pScriptEngine = nullptr;
    if (m_hMenu)
        platform::DestroyMenu(m_hMenu);
    m_hMenu = 0;
    if (s_pAppManager == this)
        s_pAppManager = nullptr;
}

bool CGlimra::Init()
{
    CCallTrace trace("CGlimra::Init");
    Free();
    CStats::Get()->Init();
    CFrameProfiler::Start();
    // The first scene's effects are made at the device's restore, before the first update:
    // the first frame's compile budget counts them too.
    CFxManager::EngineStarted();
    GlimraSoundApplySettings(GetCfg()->CaptureSound, GetCfg()->MaxSilenceTime);
    return true;
}

void CGlimra::Free()
{
    CCallTrace trace("CGlimra::Free");
    CStats::Get()->Exit();
    if (m_pActiveScene && m_pActiveScene->m_Kind == CSceneBase::SK_Transition) {
        // A wrapper kept out of the pool while a transition leaves it.
        auto* transition = static_cast<CSceneTransition*>(m_pActiveScene);
        m_pActiveScene = nullptr;
        ReturnWrapper(transition->m_pFrom);
        ReturnWrapper(transition->m_pTo);
    }
    if (m_pActiveScene && m_pActiveScene->m_Temporary)
        delete m_pActiveScene;
    m_pActiveScene = nullptr;
    DeleteAll(m_Transitions);
    DeleteAll(m_Scenes);
    DeleteAll(m_BackgroundScenes);
    DeleteAll(m_ForegroundScenes);
    DeleteAll(m_PostprocessingScenes);
    DeleteAll(m_UsedScenes);
    DeleteAll(m_UsedBackgroundScenes);
    DeleteAll(m_UsedForegroundScenes);
    DeleteAll(m_UsedPostprocessingScenes);
    DeleteAll(m_LayeredPool);
    m_Unloaded.clear();
    m_ReadFrom.clear();
    m_LastShown.clear();
    m_pDocuments.reset();
    m_InitLayeredEntries = false;
}

bool CGlimra::HoldsAnyScene() const
{
    return !m_Scenes.isEmpty() || !m_BackgroundScenes.isEmpty() || !m_ForegroundScenes.isEmpty() ||
           !m_UsedScenes.isEmpty() || !m_UsedBackgroundScenes.isEmpty() ||
           !m_UsedForegroundScenes.isEmpty();
}

void CGlimra::ResetSceneTimer()
{
    m_StepCount = 0;
    m_SceneTime = 0.0f;
    m_SceneStartMs = NowMs();
}

void CGlimra::Update(float dt)
{
    CCallStackScope scope("CGlimra::Update");
    // A step begins the pool's frame: the targets the last one gave back are asked again.
    if (CRender* render = GetRender())
        if (CTextureManager* textures = render->GetTextureManager())
            textures->BeginFrame();
    m_SceneTime += dt;
    const int kind = GetAppKind();
    if (!IsMusicPlayerKind(kind))
        GlimraSoundUpdate(dt); // music-player hosts feed the analyser themselves

    const CCfg* cfg = GetCfg();
    const int mode = GetRunMode();
    const bool autoSwitch =
        mode == RM_Record || (cfg->AutoGotoNextScene &&
                              (mode == RM_Preview || mode == RM_FullScreen || mode == RM_Windowed ||
                               (IsMusicPlayerKind(kind) && mode == RM_Child)));
    if (autoSwitch) {
        ++m_StepCount;
        const float elapsed =
            mode == RM_Record ? m_SceneTime : float(uint32_t(NowMs() - m_SceneStartMs)) / 1000.0f;
        if (elapsed > m_ShowTime) {
            if (m_pActiveScene && m_pActiveScene->m_Kind == CSceneBase::SK_Transition) {
                auto* transition = static_cast<CSceneTransition*>(m_pActiveScene);
                const float runTime = transition->GetRunTime();
                if (runTime >= m_ShowTime) {
                    CLog::Log("Transition done %f", double(runTime));
                    m_ShowTime = transition->m_NextShowTime;
                    ResetSceneTimer();
                    SetActiveScene(transition->m_pTo);
                }
            } else {
                const int choice = cfg->RandomizeScene && mode != RM_Record ? SC_Random : SC_Next;
                ActivateAnotherScene(choice, 0, true);
            }
        } else if (m_StepCount < kTooSlowSteps && elapsed > kTooSlowSeconds &&
                   mode != RM_Windowed) {
            CLog::Log("Scene too slow. Switching to new scene. %f fps",
                      double(float(m_StepCount) / elapsed));
            ActivateAnotherScene(cfg->RandomizeScene ? SC_Random : SC_Next, 0, true);
        }
    }

    m_pScriptEngine->Run();

    // The commands may have read entries; what is shown now is shown last.
    MarkShown();
    FreeGraphsPastBounds();

    // The scene's step gets its own allowance of the work clock, after the commands.
    WorkClock::StartPass();
    if (m_pActiveScene) {
        CRender* render = GetRender();
        RECT saved = {0, 0, 0, 0};
        if (render) {
            saved = render->m_VirtualScreen;
            if (mode != RM_Preview)
                ApplyRenderTargetSize(render);
        }
        m_pActiveScene->Update(dt, render);
        if (render)
            render->m_VirtualScreen = saved;
    }
}

template <class T>
T* CGlimra::PickFromBag(const char* roleName, QList<T*>& remaining, QList<T*>& used)
{
    if (remaining.isEmpty())
        return nullptr;
    const int i = DrawIndex(remaining.size());
    T* pick = remaining[i];
    CLog::Log("*** Picked %s scene %ld/%ld used: %ld", roleName, long(i), long(remaining.size()),
              long(used.size()));
    remaining.removeAt(i);
    used.append(pick);
    if (remaining.isEmpty())
        remaining.swap(used); // used is left with the emptied list: a new cycle begins
    return pick;
}

template CSceneBase* CGlimra::PickFromBag<CSceneBase>(const char*, QList<CSceneBase*>&,
                                                      QList<CSceneBase*>&);
template CScene* CGlimra::PickFromBag<CScene>(const char*, QList<CScene*>&, QList<CScene*>&);

CScene* CGlimra::ReadOrPickAgain(CScene* pick, const char* roleName, QList<CScene*>& remaining,
                                 QList<CScene*>& used)
{
    // Each pick that cannot be read leaves the lists, so this ends.
    while (pick) {
        if (CScene* ready = LoadEntry(pick))
            return ready;
        pick = PickFromBag(roleName, remaining, used);
    }
    return nullptr;
}

CSceneBase* CGlimra::ActivateAnotherScene(int choice, int index, bool withTransition)
{
    CCallTrace trace("CGlimra::ActivateAnotherScene");
    const double startMs = m_Timer.GetTimeMs();
    ResetSceneTimer();
    const CCfg* cfg = GetCfg();
    m_ShowTime =
        float(cfg->MinRunTime) + (float(cfg->MaxRunTime) - float(cfg->MinRunTime)) * RandomFloat();

    // An entry is read when it is first chosen, unless it is the scene shown already;
    // one whose file cannot be read leaves the lists and the choice is made again, so
    // this ends.
    auto prepare = [this, withTransition](CSceneBase* pick) {
        return withTransition && IsShownAlready(pick) ? pick : PrepareToShow(pick);
    };
    CSceneBase* result = nullptr;
    while (!result) {
        if (m_Scenes.isEmpty() && m_BackgroundScenes.isEmpty() && m_ForegroundScenes.isEmpty())
            return nullptr;

        // A choice in order needs standalone scenes; with only layer lists it becomes a
        // random layer combination (an empty list must never be indexed).
        if (m_Scenes.isEmpty())
            choice = SC_Random;

        if (choice == SC_Random) {
            const int n = m_BackgroundScenes.size() + m_ForegroundScenes.size() + m_Scenes.size();
            // A draw of exactly 1.0 gives the last entry: with standalone scenes only, it
            // must not build an empty combination.
            const int i = DrawIndex(n);
            if (i < m_Scenes.size()) {
                result = prepare(PickFromBag("standalone", m_Scenes, m_UsedScenes));
                continue;
            }
            CSceneLayered* layered = nullptr;
            if (!m_LayeredPool.isEmpty()) {
                layered = m_LayeredPool.takeFirst();
            } else {
                layered = new CSceneLayered();
                layered->m_Temporary = true;
            }
            layered->m_pBackground =
                PickFromBag("background", m_BackgroundScenes, m_UsedBackgroundScenes);
            layered->m_pForeground =
                PickFromBag("foreground", m_ForegroundScenes, m_UsedForegroundScenes);
            layered->m_pPostprocessing = nullptr;
            if (cfg->PostProcessingProbability >= RandomFloat())
                layered->m_pPostprocessing = PickFromBag("postprocessing", m_PostprocessingScenes,
                                                         m_UsedPostprocessingScenes);
            if (!withTransition || !IsShownAlready(layered)) {
                layered->m_pBackground =
                    ReadOrPickAgain(layered->m_pBackground, "background", m_BackgroundScenes,
                                    m_UsedBackgroundScenes);
                layered->m_pForeground =
                    ReadOrPickAgain(layered->m_pForeground, "foreground", m_ForegroundScenes,
                                    m_UsedForegroundScenes);
                layered->m_pPostprocessing =
                    ReadOrPickAgain(layered->m_pPostprocessing, "postprocessing",
                                    m_PostprocessingScenes, m_UsedPostprocessingScenes);
            }
            layered->Init();
            result = layered;
        } else {
            const int c = m_Scenes.size();
            const int before = m_SceneIndex;
            if (choice == SC_Next)
                m_SceneIndex = (m_SceneIndex + 1) % c;
            else if (choice == SC_Previous)
                m_SceneIndex = m_SceneIndex <= 0 ? c - 1 : (m_SceneIndex - 1) % c;
            else
                m_SceneIndex = index <= 0 ? 0 : std::min(index, c - 1);
            // A stale index from a longer list must not reach past the end.
            m_SceneIndex = std::min(std::max(m_SceneIndex, 0), c - 1);
            result = prepare(m_Scenes[m_SceneIndex]);
            if (!result) {
                // Dropped: the entries behind it moved up by one.
                if (choice == SC_Next)
                    m_SceneIndex = std::min(before, m_SceneIndex - 1);
            }
        }
    }

    // The show starts once the choice is ready: reading a scene file may take longer
    // than the show time, and a clock that ran meanwhile would end the show at its
    // first step (the step that a change without transition runs would choose again).
    ResetSceneTimer();
    if (result->m_ShowTime > 0.0f)
        m_ShowTime = result->m_ShowTime;

    if (withTransition) {
        if (m_pActiveScene && m_pActiveScene->GetId() == result->GetId()) {
            // The same scene again: it stays, with its clock restarted. An unused
            // wrapper goes back to the pool.
            if (result != m_pActiveScene)
                ReturnWrapper(result);
            LogChoice(startMs, m_pActiveScene);
            return m_pActiveScene;
        }
        result = StartTransition(result);
    } else {
        CStats::Get()->SceneEnd();
        CStats::Get()->SceneStart(StatsName(result));
    }
    LogChoice(startMs, result);
    return result;
}

CSceneBase* CGlimra::StartTransition(CSceneBase* result)
{
    if (m_Transitions.isEmpty()) {
        SetActiveScene(result);
        Update(0.0f);
        // That step ran the commands waiting, which may have changed or deleted the
        // scene just shown (a new project deletes them all).
        return m_pActiveScene;
    }
    // A transition is read when it is first used; one that cannot be read leaves the
    // list.
    CSceneTransition* transition = nullptr;
    while (!transition) {
        const int count = m_Transitions.size();
        if (count == 0)
            return StartTransition(result);
        if (GetRunMode() == RM_Record)
            m_TransitionIndex = (m_TransitionIndex + 1) % count;
        else
            m_TransitionIndex = std::min(std::max(RandomInt(count), 0), count - 1);
        transition = m_Transitions[m_TransitionIndex];
        if (!ReadWaitingScene(transition->m_pTransitionScene)) {
            DropTransition(transition);
            transition = nullptr;
            --m_TransitionIndex; // the next one moved into its place
        }
    }

    CSceneBase* from = m_pActiveScene;
    if (from && from->m_Kind == CSceneBase::SK_Transition) {
        // A change asked for while a transition shows: the new transition starts from
        // the shown one's target, so that no transition ever contains itself. The shown
        // one ends here and starts at time 0 when it is used again.
        auto* shown = static_cast<CSceneTransition*>(from);
        from = shown->m_pTo;
        CSceneBase* left = shown->m_pFrom;
        if (shown->m_pTransitionScene)
            shown->m_pTransitionScene->Restart();
        if (left && left != from) {
            left->Restart();
            if (CRender* render = GetRender())
                left->InvalidateDevice(render);
            ReturnWrapper(left);
        }
        m_pActiveScene = from; // the shown transition leaves the screen
    }
    if (from == result) {
        // The shown transition was already going to this scene.
        SetActiveScene(result);
        return result;
    }
    transition->m_pFrom = from;
    transition->m_pTo = result;
    transition->m_NextShowTime = m_ShowTime;
    transition->Init();
    m_ShowTime = 1.0f;
    SetActiveScene(transition);
    return transition;
}

void CGlimra::ReturnWrapper(CSceneBase* scene)
{
    if (!scene || !scene->m_Temporary || scene == m_pActiveScene)
        return;
    auto* layered = static_cast<CSceneLayered*>(scene);
    if (!m_LayeredPool.contains(layered))
        m_LayeredPool.append(layered);
}

void CGlimra::LogChoice(double startMs, CSceneBase* result)
{
    if (!result)
        return;
    const double t = m_Timer.GetTimeMs() - startMs;
    if (result->m_Kind == CSceneBase::SK_Transition) {
        auto* transition = static_cast<CSceneTransition*>(result);
        const float length = GetCfg()->TransitionTime;
        CLog::Log("{%.3f} Transition '%s' then new scene '%s'. Next scene in %ldm %lds", t,
                  transition->GetFile().toLocal8Bit().constData(),
                  transition->m_pTo ? transition->m_pTo->GetFile().toLocal8Bit().constData() : "",
                  long(int(length / 60.0f)), long(int(length) % 60));
    } else {
        CLog::Log("{%.3f} New scene: '%s'. Next scene in %ldm %lds", t,
                  result->GetFile().toLocal8Bit().constData(), long(int(m_ShowTime / 60.0f)),
                  long(int(m_ShowTime) % 60));
    }
}

void CGlimra::SetActiveScene(CSceneBase* scene)
{
    CCallTrace trace("CGlimra::SetActiveScene");
    // An entry not read yet is read now; one that cannot be read is gone and nothing
    // changes.
    if (IsShownAlready(scene))
        return;
    MarkShown(); // what leaves the screen now was shown until now
    if (scene) {
        scene = PrepareToShow(scene);
        if (!scene)
            return;
    }
    if (m_pActiveScene && scene && m_pActiveScene->GetId() == scene->GetId())
        return;
    CStats::Get()->SceneEnd();
    CSceneBase* old = m_pActiveScene;
    const bool toTransition = scene && scene->m_Kind == CSceneBase::SK_Transition;
    const bool fromTransition = old && old->m_Kind == CSceneBase::SK_Transition;
    if (old && !toTransition) {
        old->Restart();
        CRender* render = GetRender();
        if (render) {
            if (scene && scene->m_Kind == CSceneBase::SK_Layered && fromTransition)
                static_cast<CSceneTransition*>(old)->InvalidateForLayered(render);
            else
                old->InvalidateDevice(render);
        }
    }
    m_pActiveScene = scene;
    // A wrapper goes back to the pool unless it stays on screen inside the transition
    // that replaces it; it returns when that transition ends.
    if (old && !(toTransition && static_cast<CSceneTransition*>(scene)->Contains(old)))
        ReturnWrapper(old);
    if (fromTransition && !toTransition) {
        // A transition that ends leaves its from-scene; one stopped before its end
        // (no scene, or another one) leaves its to-scene as well.
        auto* ended = static_cast<CSceneTransition*>(old);
        ReturnWrapper(ended->m_pFrom);
        ReturnWrapper(ended->m_pTo);
    }
    if (scene && !fromTransition)
        scene->InvalidateScene();
    if (m_pActiveScene)
        CStats::Get()->SceneStart(StatsName(m_pActiveScene));
    FreeGraphsPastBounds();
}

bool CGlimra::FrameFinished()
{
    CCallStackScope scope("CGlimra::FrameFinished");
    if (m_pActiveScene)
        m_pActiveScene->FrameFinished();
    // Effect programs that a step's compile budget put off wait for a frame to be shown:
    // the next steps compile them.
    CFxManager::FrameShown();
    CStats::Get()->OnFrame();
    m_pScriptEngine->Profile();
    return true;
}

void CGlimra::ExecuteCommands(const QString& xml)
{
    m_pScriptEngine->Submit(xml);
}
