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

#include <functional>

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
    QHash<QString, CScene*> built;
    QSet<QString> unreadable;
    int reads = 0;
    int nodes = 0;
};

} // namespace

void CGlimra::LoadExternal()
{
    CCallTrace trace("CGlimra::LoadExternal");
    // The first entry naming a file builds its graph while the bounds allow; the others
    // wait for their first show, with the Id the file gave. A layer that cannot be read
    // leaves the layered entries that named it; an entry left without background and
    // foreground is dropped as well.
    if (!m_pDocuments)
        m_pDocuments.reset(new SSceneDocuments());
    SLoadPass pass;
    // False when the file cannot be read (the entry is to be dropped).
    auto readEntry = [this, &pass](CScene* entry) {
        const QString file = entry->GetFile();
        if (file.isEmpty() || pass.unreadable.contains(file))
            return false;
        const auto built = pass.built.constFind(file);
        const bool named = built != pass.built.constEnd();
        const bool withinBounds = pass.reads < kMaxLoadGraphs && pass.nodes < kMaxLoadNodes;
        // Once an end is asked for nothing more is built: the player is about to go.
        if (named || !withinBounds || WorkClock::IsEndRequested()) {
            if (named)
                entry->m_Id = built.value()->m_Id;
            entry->m_PartialRead = true; // nothing may write this empty graph over its file
            m_Unloaded.insert(entry, file);
            return true;
        }
        ++pass.reads;
        if (!entry->Load(file, true, m_pDocuments.get())) {
            pass.unreadable.insert(file);
            return false;
        }
        pass.built.insert(file, entry);
        HoldGraph(entry, file);
        pass.nodes += entry->GetNodes().size();
        return true;
    };
    for (int i = 0; i < m_Scenes.size();) {
        CSceneBase* entry = m_Scenes[i];
        if (entry->m_Kind == CSceneBase::SK_Scene && !readEntry(static_cast<CScene*>(entry))) {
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
            if (!readEntry(entry)) {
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
        if (!scene || !readEntry(scene)) {
            m_Transitions.removeAt(i);
            if (m_pActiveScene == transition)
                m_pActiveScene = nullptr;
            m_ReadFrom.remove(scene);
            m_LastShown.remove(scene);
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
    if (!m_pDocuments)
        m_pDocuments.reset(new SSceneDocuments());
    if (!entry->Load(file, true, m_pDocuments.get()))
        return false;
    entry->m_File = name;
    HoldGraph(entry, file);
    return true;
}

void CGlimra::HoldGraph(const CScene* entry, const QString& file)
{
    m_ReadFrom.insert(entry, file);
    m_LastShown.insert(entry, ++m_ShowMarks);
}

void CGlimra::KeepGraph(const CScene* scene)
{
    m_ReadFrom.remove(scene);
    m_LastShown.remove(scene);
}

QList<const CScene*> CGlimra::GraphsOnScreen() const
{
    // A transition's parts in a fixed order: from, to, then its own scene; each scene
    // looked at once, so a transition that held itself would still end the walk.
    QList<const CScene*> graphs;
    QList<const CSceneBase*> seen;
    std::function<void(const CSceneBase*)> walk = [&](const CSceneBase* scene) {
        if (!scene || seen.contains(scene))
            return;
        seen.append(scene);
        if (scene->m_Kind == CSceneBase::SK_Scene) {
            graphs.append(static_cast<const CScene*>(scene));
        } else if (scene->m_Kind == CSceneBase::SK_Layered) {
            const auto* layered = static_cast<const CSceneLayered*>(scene);
            walk(layered->m_pBackground);
            walk(layered->m_pForeground);
            walk(layered->m_pPostprocessing);
        } else if (scene->m_Kind == CSceneBase::SK_Transition) {
            const auto* transition = static_cast<const CSceneTransition*>(scene);
            walk(transition->m_pFrom);
            walk(transition->m_pTo);
            walk(transition->m_pTransitionScene);
        }
    };
    walk(m_pActiveScene);
    return graphs;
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

CScene* CGlimra::LoadEntry(CScene* entry)
{
    if (IsLoaded(entry))
        return entry;
    // Each entry runs a graph of its own, whatever other entries name its file.
    if (!ReadWaitingScene(entry)) {
        DropEntry(entry);
        return nullptr;
    }
    if (entry->m_pRenderRoot &&
        (m_ForegroundScenes.contains(entry) || m_UsedForegroundScenes.contains(entry)))
        RemoveClearNodes(entry, entry->m_pRenderRoot);
    return entry;
}

void CGlimra::MarkShown()
{
    for (const CScene* graph : GraphsOnScreen())
        if (m_LastShown.contains(graph))
            m_LastShown[graph] = ++m_ShowMarks;
}

void CGlimra::FreeGraphsPastBounds()
{
    auto pastBounds = [this] {
        if (m_ReadFrom.size() > kMaxLoadGraphs)
            return true;
        qint64 nodes = 0;
        for (auto it = m_ReadFrom.cbegin(); it != m_ReadFrom.cend(); ++it)
            nodes += it.key()->GetNodes().size();
        return nodes > kMaxLoadNodes;
    };
    if (!pastBounds())
        return;
    MarkShown();
    const QList<const CScene*> onScreen = GraphsOnScreen();
    do {
        // Every held entry has a mark of its own: the choice does not depend on the
        // order of the hash.
        const CScene* oldest = nullptr;
        quint64 oldestMark = 0;
        for (auto it = m_ReadFrom.cbegin(); it != m_ReadFrom.cend(); ++it) {
            const quint64 mark = m_LastShown.value(it.key());
            if ((!oldest || mark < oldestMark) && !onScreen.contains(it.key())) {
                oldest = it.key();
                oldestMark = mark;
            }
        }
        if (!oldest)
            return; // all on screen
        FreeGraph(const_cast<CScene*>(oldest));
    } while (pastBounds());
}

void CGlimra::FreeGraph(CScene* entry)
{
    const QString file = m_ReadFrom.take(entry);
    m_LastShown.remove(entry);
    if (CRender* render = GetRender())
        entry->InvalidateDevice(render);
    // Nothing may keep pointing at its nodes: the transition and the combinations
    // find theirs again when they are next initialised.
    for (CSceneTransition* transition : m_Transitions)
        if (transition->m_pTransitionScene == entry)
            transition->m_pTransitionNode = nullptr;
    auto forgetLayer = [entry](CSceneBase* scene) {
        if (scene->m_Kind == CSceneBase::SK_Layered &&
            static_cast<CSceneLayered*>(scene)->m_pPostprocessing == entry)
            static_cast<CSceneLayered*>(scene)->m_pPreviousLayer = nullptr;
    };
    for (QList<CSceneBase*>* list : {&m_Scenes, &m_UsedScenes})
        for (CSceneBase* scene : *list)
            forgetLayer(scene);
    for (CSceneLayered* wrapper : m_LayeredPool)
        forgetLayer(wrapper);
    entry->FreeGraph();
    entry->m_PartialRead = true; // nothing may write the empty graph over its file
    m_Unloaded.insert(entry, file);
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
    m_LastShown.remove(transition->m_pTransitionScene);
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

bool CGlimra::HoldsReadableScene() const
{
    // An entry waiting for its first show names a file that another entry may have read
    // already: it reads no better than that one did.
    QSet<QString> failed;
    for (auto it = m_ReadFrom.cbegin(); it != m_ReadFrom.cend(); ++it)
        if (it.key()->m_ReadFailed)
            failed.insert(it.value());
    auto reads = [this, &failed](const CScene* scene) {
        if (!scene)
            return false;
        const auto waiting = m_Unloaded.constFind(scene);
        if (waiting != m_Unloaded.constEnd())
            return !failed.contains(waiting.value());
        return !scene->m_ReadFailed;
    };
    for (const QList<CSceneBase*>* list : {&m_Scenes, &m_UsedScenes}) {
        for (const CSceneBase* entry : *list) {
            if (entry->m_Kind == CSceneBase::SK_Scene && reads(static_cast<const CScene*>(entry)))
                return true;
            if (entry->m_Kind != CSceneBase::SK_Layered)
                continue;
            const auto* layered = static_cast<const CSceneLayered*>(entry);
            if (reads(layered->m_pBackground) || reads(layered->m_pForeground))
                return true;
        }
    }
    for (const QList<CScene*>* list : {&m_BackgroundScenes, &m_ForegroundScenes,
                                       &m_UsedBackgroundScenes, &m_UsedForegroundScenes})
        for (const CScene* scene : *list)
            if (reads(scene))
                return true;
    return false;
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
        m_LastShown.remove(static_cast<CScene*>(scene));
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

CSceneLayered* CGlimra::PrepareLayeredScenes(const QString& layerText, QStringList* unread)
{
    const int first = layerText.indexOf(QLatin1Char(';'));
    const int second = first < 0 ? -1 : layerText.indexOf(QLatin1Char(';'), first + 1);
    const QString background = first < 0 ? layerText : layerText.left(first);
    const QString foreground =
        first < 0 ? QString() : layerText.mid(first + 1, second < 0 ? -1 : second - first - 1);
    // One ";" only: no post-processing part (the whole text would name no file).
    const QString postprocessing = second < 0 ? QString() : layerText.mid(second + 1);

    // A part whose file cannot be opened is left out (the reader has logged why), as a
    // playlist's layers are; with neither background nor foreground nothing is made.
    auto load = [unread](const QString& part) -> CScene* {
        const QString path = FixPath(part);
        if (path.isEmpty())
            return nullptr;
        CScene* scene = new CScene();
        const bool opened = scene->Load(path, true);
        if (unread && (!opened || scene->m_ReadFailed))
            unread->append(part);
        if (!opened) {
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
