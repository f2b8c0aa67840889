// CGlimra: filling the scene lists from a playlist ("project"), from single scene
// files or from a layered scene given as three file names, reading the entries that
// wait for their first show, and removing scenes.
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
#include "util/workclock.h"

#include <QSet>

#include <utility>

#include <QXmlStreamReader>

namespace {

constexpr int kBackground = 1;
constexpr int kForeground = 2;
constexpr int kPostprocessing = 4;

QString FixPath(const QString& text)
{
    QString path = text;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return ExpandPath(path);
}

// What one playlist load has built: the entry holding each file's graph, the files
// that cannot be read, and the reads and nodes counted against the load's bounds (a
// file that cannot be read counts as a read: opening it may have cost as much).
struct SLoadPass {
    SSceneDocuments documents;
    QHash<QString, CScene*> built;
    QSet<QString> unreadable;
    int reads = 0;
    int nodes = 0;
};

// Reads one entry of a playlist load: the first entry naming a file builds its graph
// while the bounds allow; the others wait for their first show. False when the file
// cannot be read (the entry is to be dropped).
bool ReadEntry(CScene* entry, SLoadPass& pass, QHash<const CScene*, QString>& unloaded,
               QHash<const CScene*, QString>& readFrom)
{
    const QString file = entry->GetFile();
    if (file.isEmpty() || pass.unreadable.contains(file))
        return false;
    const auto built = pass.built.constFind(file);
    const bool shared = built != pass.built.constEnd();
    const bool withinBounds =
        pass.reads < CGlimra::kMaxLoadGraphs && pass.nodes < CGlimra::kMaxLoadNodes;
    // Once an end is asked for nothing more is built: the player is about to go.
    if (shared || !withinBounds || WorkClock::IsEndRequested()) {
        if (shared)
            entry->m_Id = built.value()->m_Id;
        entry->m_PartialRead = true; // nothing may write this empty graph over its file
        unloaded.insert(entry, file);
        return true;
    }
    ++pass.reads;
    if (!entry->Load(file, true, &pass.documents)) {
        pass.unreadable.insert(file);
        return false;
    }
    pass.built.insert(file, entry);
    readFrom.insert(entry, file);
    pass.nodes += entry->GetNodes().size();
    return true;
}

} // namespace

void CGlimra::LoadExternal()
{
    CCallTrace trace("CGlimra::LoadExternal");
    // Entries naming one file share the graph of the first until they are shown: a
    // playlist that names a file many times builds it once. A layer that cannot be read
    // leaves the layered entries that named it; an entry left without background and
    // foreground is dropped as well.
    SLoadPass pass;
    for (int i = 0; i < m_Scenes.size();) {
        CSceneBase* entry = m_Scenes[i];
        if (entry->m_Kind == CSceneBase::SK_Scene &&
            !ReadEntry(static_cast<CScene*>(entry), pass, m_Unloaded, m_ReadFrom)) {
            m_Scenes.removeAt(i);
            ForgetScene(entry);
            delete entry;
            continue;
        }
        ++i;
    }
    for (QList<CScene*>* list :
         {&m_BackgroundScenes, &m_ForegroundScenes, &m_PostprocessingScenes}) {
        for (int i = 0; i < list->size();) {
            CScene* entry = (*list)[i];
            if (!ReadEntry(entry, pass, m_Unloaded, m_ReadFrom)) {
                list->removeAt(i);
                ForgetScene(entry);
                delete entry;
                continue;
            }
            ++i;
        }
    }
    for (int i = 0; i < m_Transitions.size();) {
        CSceneTransition* transition = m_Transitions[i];
        CScene* scene = transition->m_pTransitionScene;
        if (!scene || !ReadEntry(scene, pass, m_Unloaded, m_ReadFrom)) {
            m_Transitions.removeAt(i);
            if (m_pActiveScene == transition)
                m_pActiveScene = nullptr;
            m_ReadFrom.remove(scene);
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

bool CGlimra::ReadWaitingScene(CScene* entry)
{
    const auto waiting = m_Unloaded.constFind(entry);
    if (waiting == m_Unloaded.constEnd())
        return true;
    const QString file = waiting.value();
    m_Unloaded.erase(waiting);
    // The entry keeps the name it is known by (a project load renames its entries).
    const QString name = entry->m_File;
    entry->m_PartialRead = false;
    if (!entry->Load(file, true))
        return false;
    entry->m_File = name;
    m_ReadFrom.insert(entry, file);
    return true;
}

bool CGlimra::IsOnScreen(const CSceneBase* scene) const
{
    if (!m_pActiveScene || !scene)
        return false;
    if (m_pActiveScene == scene)
        return true;
    if (m_pActiveScene->m_Kind == CSceneBase::SK_Transition)
        return static_cast<const CSceneTransition*>(m_pActiveScene)->Contains(scene);
    if (m_pActiveScene->m_Kind == CSceneBase::SK_Layered) {
        const auto* layered = static_cast<const CSceneLayered*>(m_pActiveScene);
        return layered->m_pBackground == scene || layered->m_pForeground == scene ||
               layered->m_pPostprocessing == scene;
    }
    return false;
}

bool CGlimra::IsShownAlready(const CSceneBase* scene) const
{
    if (!m_pActiveScene || !scene)
        return false;
    auto known = [this](const CScene* part) {
        return !part || IsLoaded(part) || !part->m_Id.isEmpty();
    };
    if (scene->m_Kind == CSceneBase::SK_Scene && !known(static_cast<const CScene*>(scene)))
        return false;
    if (scene->m_Kind == CSceneBase::SK_Layered) {
        const auto* layered = static_cast<const CSceneLayered*>(scene);
        if (!known(layered->m_pBackground) || !known(layered->m_pForeground) ||
            !known(layered->m_pPostprocessing))
            return false;
    }
    return m_pActiveScene->GetId() == scene->GetId();
}

template <class T>
CScene* CGlimra::SwapWithTwin(QList<T*>& remaining, QList<T*>& used, CScene* entry)
{
    QList<T*>* bag[2] = {&remaining, &used};
    T* const self = entry;
    QList<T*>* entryList = nullptr;
    int entryIndex = -1;
    for (QList<T*>* list : bag) {
        entryIndex = list->indexOf(self);
        if (entryIndex >= 0) {
            entryList = list;
            break;
        }
    }
    if (!entryList)
        return nullptr;
    const QString file = m_Unloaded.value(entry);
    for (QList<T*>* list : bag) {
        for (int i = 0; i < list->size(); ++i) {
            T* candidate = (*list)[i];
            if (candidate == self || candidate->m_Kind != CSceneBase::SK_Scene)
                continue;
            auto* twin = static_cast<CScene*>(static_cast<CSceneBase*>(candidate));
            const auto read = m_ReadFrom.constFind(twin);
            if (read == m_ReadFrom.constEnd() || read.value() != file || IsOnScreen(twin))
                continue;
            (*entryList)[entryIndex] = candidate;
            (*list)[i] = self;
            std::swap(entry->m_ShowTime, twin->m_ShowTime);
            return twin;
        }
    }
    return nullptr;
}

CSceneTransition* CGlimra::SwapWithTwin(CSceneTransition* transition)
{
    CScene* waiting = transition->m_pTransitionScene;
    if (!waiting || IsLoaded(waiting))
        return nullptr;
    const int index = m_Transitions.indexOf(transition);
    if (index < 0)
        return nullptr;
    const QString file = m_Unloaded.value(waiting);
    for (int i = 0; i < m_Transitions.size(); ++i) {
        CSceneTransition* twin = m_Transitions[i];
        CScene* scene = twin->m_pTransitionScene;
        const auto read = m_ReadFrom.constFind(scene);
        if (twin == transition || read == m_ReadFrom.constEnd() || read.value() != file ||
            IsOnScreen(twin))
            continue;
        m_Transitions[index] = twin;
        m_Transitions[i] = transition;
        std::swap(waiting->m_ShowTime, scene->m_ShowTime); // the length of each place
        return twin;
    }
    return nullptr;
}

CScene* CGlimra::LoadEntry(CScene* entry)
{
    if (IsLoaded(entry))
        return entry;
    // Entries naming one file share one graph until two of them are on screen at once.
    CScene* twin = SwapWithTwin(m_BackgroundScenes, m_UsedBackgroundScenes, entry);
    if (!twin)
        twin = SwapWithTwin(m_ForegroundScenes, m_UsedForegroundScenes, entry);
    if (!twin)
        twin = SwapWithTwin(m_PostprocessingScenes, m_UsedPostprocessingScenes, entry);
    if (!twin)
        twin = SwapWithTwin(m_Scenes, m_UsedScenes, entry);
    if (twin)
        return twin;
    if (!ReadWaitingScene(entry)) {
        DropEntry(entry);
        return nullptr;
    }
    if (entry->m_pRenderRoot &&
        (m_ForegroundScenes.contains(entry) || m_UsedForegroundScenes.contains(entry)))
        RemoveClearNodes(entry, entry->m_pRenderRoot);
    return entry;
}

CSceneBase* CGlimra::PrepareToShow(CSceneBase* scene)
{
    if (!scene)
        return nullptr;
    switch (scene->m_Kind) {
    case CSceneBase::SK_Scene:
        return LoadEntry(static_cast<CScene*>(scene));
    case CSceneBase::SK_Layered: {
        auto* layered = static_cast<CSceneLayered*>(scene);
        bool changed = false;
        for (CScene** layer :
             {&layered->m_pBackground, &layered->m_pForeground, &layered->m_pPostprocessing}) {
            if (!*layer || IsLoaded(*layer))
                continue;
            // Null when dropped: a wrapper being filled lies in no list yet.
            *layer = LoadEntry(*layer);
            changed = true;
        }
        if (changed && (layered->m_Temporary || m_InitLayeredEntries))
            layered->Init();
        if (!layered->IsEmpty())
            return layered;
        if (!layered->m_Temporary)
            DropEntry(layered);
        return nullptr;
    }
    case CSceneBase::SK_Transition: {
        auto* transition = static_cast<CSceneTransition*>(scene);
        // A transition owns its scene, which lies in no list: it is read in place.
        if (!ReadWaitingScene(transition->m_pTransitionScene)) {
            DropTransition(transition);
            return nullptr;
        }
        return transition;
    }
    default:
        return scene;
    }
}

void CGlimra::DropEntry(CSceneBase* entry)
{
    ForgetScene(entry);
    m_Scenes.removeAll(entry);
    m_UsedScenes.removeAll(entry);
    if (entry->m_Kind == CSceneBase::SK_Scene) {
        auto* scene = static_cast<CScene*>(entry);
        for (QList<CScene*>* list :
             {&m_BackgroundScenes, &m_ForegroundScenes, &m_PostprocessingScenes,
              &m_UsedBackgroundScenes, &m_UsedForegroundScenes, &m_UsedPostprocessingScenes})
            list->removeAll(scene);
    }
    delete entry;
}

void CGlimra::DropTransition(CSceneTransition* transition)
{
    m_Transitions.removeAll(transition);
    if (m_pActiveScene == transition)
        SetActiveScene(nullptr);
    m_Unloaded.remove(transition->m_pTransitionScene);
    m_ReadFrom.remove(transition->m_pTransitionScene);
    delete transition;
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
    for (int i = 0; i < m_Scenes.size();) {
        CSceneBase* scene = m_Scenes[i];
        if (scene->GetFile() != file) {
            ++i;
            continue;
        }
        if (CSceneBase* ready = PrepareToShow(scene))
            return ready;
        // Dropped: the list is shorter and i names the next entry.
    }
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
    if (scene->m_Kind == CSceneBase::SK_Scene) {
        m_Unloaded.remove(static_cast<CScene*>(scene));
        m_ReadFrom.remove(static_cast<CScene*>(scene));
    }
    if (IsOnScreen(scene))
        SetActiveScene(nullptr);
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

    // A part whose file cannot be opened is left out (the reader has logged why), as a
    // playlist's layers are; with neither background nor foreground nothing is made.
    auto load = [](const QString& path) -> CScene* {
        if (path.isEmpty())
            return nullptr;
        CScene* scene = new CScene();
        if (!scene->Load(path, true)) {
            delete scene;
            return nullptr;
        }
        return scene;
    };
    CScene* layers[3] = {load(background), load(foreground), load(postprocessing)};
    if (!layers[0] && !layers[1]) {
        delete layers[2];
        return nullptr;
    }
    CSceneLayered* layered = new CSceneLayered();
    layered->m_pBackground = layers[0];
    layered->m_pForeground = layers[1];
    layered->m_pPostprocessing = layers[2];
    QList<CScene*>* lists[3] = {&m_BackgroundScenes, &m_ForegroundScenes, &m_PostprocessingScenes};
    const int types[3] = {kBackground, kForeground, kPostprocessing};
    for (int i = 0; i < 3; ++i) {
        if (!layers[i])
            continue;
        lists[i]->append(layers[i]);
        layers[i]->m_SceneType = types[i];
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
