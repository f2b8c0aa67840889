// CGlimra: filling the scene lists from a playlist ("project"), from single scene
// files or from a layered scene given as three file names, and removing scenes.
#include "scene/glimra.h"

#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "nodes/node.h"
#include "ports/port.h"
#include "scene/scene.h"
#include "scene/scenelayered.h"
#include "scene/scenetransition.h"
#include "util/timer.h"

#include <QXmlStreamReader>

namespace {

constexpr int kBackground = 1;
constexpr int kForeground = 2;
constexpr int kPostprocessing = 4;

// Loads every scene of the list from its own file; drops (and hands to drop) those
// that cannot be read. Archives already read through documents are not read again.
template <class T, class F> void LoadList(QList<T*>& list, CSceneDocuments* documents, F drop)
{
    for (int i = 0; i < list.size();) {
        T* entry = list[i];
        if (entry->m_Kind == CSceneBase::SK_Scene) {
            CScene* scene = static_cast<CScene*>(static_cast<CSceneBase*>(entry));
            // An entry without a file (a layered text with an empty part) names nothing
            // to show.
            if (scene->GetFile().isEmpty() || !scene->Load(scene->GetFile(), true, documents)) {
                list.removeAt(i);
                drop(scene);
                continue;
            }
        }
        ++i;
    }
}

QString FixPath(const QString& text)
{
    QString path = text;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return ExpandPath(path);
}

} // namespace

void CGlimra::LoadExternal()
{
    CCallTrace trace("CGlimra::LoadExternal");
    // A layer that cannot be read leaves the layered entries that named it; an entry
    // left without background and foreground is dropped as well.
    auto dropLayer = [this](CScene* scene) {
        ForgetScene(scene);
        delete scene;
    };
    // Entries that name one file share its document only while loading; each entry
    // gets a graph of its own, so that what one shows never depends on another.
    CSceneDocuments documents;
    LoadList(m_Scenes, &documents, [this](CScene* scene) {
        ForgetScene(scene);
        delete scene;
    });
    LoadList(m_BackgroundScenes, &documents, dropLayer);
    LoadList(m_ForegroundScenes, &documents, dropLayer);
    LoadList(m_PostprocessingScenes, &documents, dropLayer);
    for (int i = 0; i < m_Transitions.size();) {
        CSceneTransition* transition = m_Transitions[i];
        CScene* scene = transition->m_pTransitionScene;
        if (!scene || !scene->Load(scene->GetFile(), true, &documents)) {
            m_Transitions.removeAt(i);
            if (m_pActiveScene == transition)
                m_pActiveScene = nullptr;
            delete transition;
            continue;
        }
        ++i;
    }
    for (int i = 0; i < m_Scenes.size();) {
        CSceneBase* entry = m_Scenes[i];
        if (entry->m_Kind == CSceneBase::SK_Layered &&
            static_cast<CSceneLayered*>(entry)->IsEmpty()) {
            m_Scenes.removeAt(i);
            ForgetScene(entry);
            delete entry;
            continue;
        }
        ++i;
    }
}

CScene* CGlimra::LoadSceneFile(const QString& path)
{
    CScene* scene = new CScene();
    scene->Load(path, true);
    return scene;
}

bool CGlimra::LoadScene(const QString& path)
{
    CCallTrace trace("CGlimra::LoadScene");
    // A file that cannot be opened adds nothing: an empty scene in the list would be
    // shown as if it had loaded (the reader has logged why).
    CScene* scene = new CScene();
    if (path.isEmpty() || !scene->Load(path, true)) {
        delete scene;
        return false;
    }
    m_Scenes.append(scene);
    return true;
}

CSceneBase* CGlimra::FindScene(const QString& file)
{
    for (CSceneBase* scene : m_Scenes)
        if (scene->GetFile() == file)
            return scene;
    return nullptr;
}

bool CGlimra::DeleteScene(const QString& file)
{
    CSceneBase* scene = FindScene(file);
    if (!scene) {
        CLog::LogError("Delete failed. Unable to find '%s'", file.toLocal8Bit().constData());
        return false;
    }
    ForgetScene(scene); // also stops it when it is shown, alone or inside a transition
    m_Scenes.removeAll(scene);
    if (CRender* render = GetRender())
        scene->InvalidateDevice(render);
    delete scene;
    return true;
}

void CGlimra::ForgetScene(CSceneBase* scene)
{
    if (!scene)
        return;
    if (m_pActiveScene) {
        bool shown = m_pActiveScene == scene;
        if (m_pActiveScene->m_Kind == CSceneBase::SK_Transition)
            shown = shown || static_cast<CSceneTransition*>(m_pActiveScene)->Contains(scene);
        if (m_pActiveScene->m_Kind == CSceneBase::SK_Layered) {
            auto* layered = static_cast<CSceneLayered*>(m_pActiveScene);
            shown = shown || layered->m_pBackground == scene || layered->m_pForeground == scene ||
                    layered->m_pPostprocessing == scene;
        }
        if (shown)
            SetActiveScene(nullptr);
    }
    for (CSceneTransition* transition : m_Transitions) {
        if (transition->m_pFrom == scene)
            transition->m_pFrom = nullptr;
        if (transition->m_pTo == scene)
            transition->m_pTo = nullptr;
    }
    for (QList<CSceneBase*>* list : {&m_Scenes, &m_UsedScenes})
        for (CSceneBase* entry : *list)
            if (entry->m_Kind == CSceneBase::SK_Layered)
                static_cast<CSceneLayered*>(entry)->ForgetScene(scene);
    for (CSceneLayered* wrapper : m_LayeredPool)
        wrapper->ForgetScene(scene);
}

CSceneLayered* CGlimra::PrepareLayeredScenes(const QString& spec)
{
    const int first = spec.indexOf(QLatin1Char(';'));
    const int second = first < 0 ? -1 : spec.indexOf(QLatin1Char(';'), first + 1);
    const QString background = FixPath(first < 0 ? spec : spec.left(first));
    const QString foreground =
        FixPath(first < 0 ? QString() : spec.mid(first + 1, second < 0 ? -1 : second - first - 1));
    // One ";" only: no post-processing part (the whole text would name no file).
    const QString postprocessing = FixPath(second < 0 ? QString() : spec.mid(second + 1));

    CSceneLayered* layered = new CSceneLayered();
    layered->m_pBackground = LoadSceneFile(background);
    m_BackgroundScenes.append(layered->m_pBackground);
    layered->m_pBackground->m_SceneType = kBackground;
    if (!foreground.isEmpty()) {
        layered->m_pForeground = LoadSceneFile(foreground);
        m_ForegroundScenes.append(layered->m_pForeground);
        layered->m_pForeground->m_SceneType = kForeground;
    }
    if (!postprocessing.isEmpty()) {
        layered->m_pPostprocessing = LoadSceneFile(postprocessing);
        m_PostprocessingScenes.append(layered->m_pPostprocessing);
        layered->m_pPostprocessing->m_SceneType = kPostprocessing;
    }
    PrepareLayeredScenes();
    layered->Init();
    m_Scenes.append(layered);
    return layered;
}

void CGlimra::PrepareLayeredScenes()
{
    CCallTrace trace("CGlimra::PrepareLayeredScenes");
    for (CScene* scene : m_ForegroundScenes)
        if (scene->m_pRenderRoot)
            RemoveClearNodes(scene, scene->m_pRenderRoot);
}

bool CGlimra::RemoveClearNodes(CScene* scene, CNode* node)
{
    if (!scene || !node)
        return false;
    if (node->GetTypeName() == QLatin1String("Clear")) {
        scene->RemoveNode(node->GetName());
        return true;
    }
    // A chain of Render connections that leads back to itself ends the walk there.
    if (!node->EnterWalk(CNode::WALK_Search))
        return false;
    for (size_t i = 0; i < node->m_InPorts.size(); ++i) {
        CPort* port = node->m_InPorts[i];
        if (port->m_Type != EPT_Render || !port->IsConnected())
            continue;
        if (RemoveClearNodes(scene, port->GetSourceNode()))
            i = 0; // the walk resumes at the node's second input port
    }
    node->LeaveWalk(CNode::WALK_Search);
    return false;
}

void CGlimra::MakeLayeredScene(CScene* background, CScene* foreground, CScene* postprocessing)
{
    if (!background)
        return;
    const int a = background->GetCompatibility(foreground);
    const int b = background->GetCompatibility(postprocessing);
    int c = 1;
    if (foreground)
        c = foreground->GetCompatibility(postprocessing);
    else if (postprocessing)
        c = postprocessing->GetCompatibility(nullptr);
    if (a == 0 || b == 0 || c == 0)
        return;
    CSceneLayered* layered = new CSceneLayered();
    layered->m_pBackground = background;
    layered->m_pForeground = foreground;
    layered->m_pPostprocessing = postprocessing;
    layered->Init();
    m_Scenes.append(layered);
}
