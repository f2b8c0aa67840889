// CGlimra: loading a playlist ("project") into the scene lists.
#include "scene/glimra.h"

#include "app/cfg.h"
#include "app/log.h"
#include "app/runmode.h"
#include "scene/playlist.h"
#include "scene/scene.h"
#include "scene/scenelayered.h"
#include "scene/scenetransition.h"
#include "util/timer.h"

#include <QXmlStreamReader>

namespace {

// Distinct bits of an entry's scene type for the three layer roles; standalone and transition
// entries are created with type 0.
constexpr int kBackground = 1;
constexpr int kForeground = 2;
constexpr int kPostprocessing = 4;

// Returns a new, unloaded scene entry that the caller owns, holding only the file, show time and
// type; the lists it is appended to keep the pointer.
CScene* NewEntry(const QString& file, float showTime, int sceneType)
{
    CScene* scene = new CScene();
    scene->m_File = file;
    scene->m_ShowTime = showTime;
    scene->m_SceneType = sceneType;
    return scene;
}

} // namespace

// Builds this object's scene lists from the XML playlist: transitions, standalone scenes (where
// "a;b;c" becomes a layered scene) and the separate layer lists, then activates a first scene.
// Returns false on a malformed layered entry, otherwise whether the XML read cleanly.
bool CGlimra::DeserializeProject(QXmlStreamReader* reader)
{
    CCallTrace trace("CGlimra::DeserializeProject");
    CTimer timer;
    const double startMs = timer.GetTimeMs();

    CPlaylist playlist;
    // A document of another kind gives empty lists; one cut short, the entries before
    // the fault. Either is loaded as far as it goes, and said to be no playlist.
    const bool read = playlist.Deserialize(reader);
    CLog::Log("Wanted playlist scene: '%s'", playlist.m_ActiveSceneFile.toLocal8Bit().constData());
    const bool layerLists = !playlist.m_BackgroundScenes.isEmpty() ||
                            !playlist.m_ForegroundScenes.isEmpty() ||
                            !playlist.m_PostprocessingScenes.isEmpty();

    // The playlist deletes its entries when it goes out of scope at the end of this method, so
    // each one is copied into a new scene rather than kept.
    for (const CScene* entry : playlist.m_Transitions) {
        CSceneTransition* transition = new CSceneTransition();
        transition->m_pTransitionScene = NewEntry(entry->GetFile(), entry->m_ShowTime, 0);
        m_Transitions.append(transition);
    }

    bool ok = true;
    for (const CScene* entry : playlist.m_Scenes) {
        const QString file = entry->GetFile();
        if (!file.contains(QLatin1Char(';'))) {
            m_Scenes.append(NewEntry(file, entry->m_ShowTime, 0));
            continue;
        }
        // Needs at least three parts. "bg.zqc;;post.zqc" splits into a background, an empty
        // foreground that is skipped, and a post-processing layer, while "a;b" is rejected and
        // ends the loop.
        const QStringList parts = file.split(QLatin1Char(';'));
        if (parts.size() <= 2) {
            CLog::LogError("Invalid layered scene file '%s'", file.toLocal8Bit().constData());
            ok = false;
            break;
        }
        CSceneLayered* layered = new CSceneLayered();
        layered->m_ShowTime = entry->m_ShowTime;
        // Only the background layer carries the entry's show time; the foreground and
        // post-processing layers get 0. Each layer is also appended to its layer list, ahead of
        // the playlist's own layer entries.
        layered->m_pBackground = NewEntry(parts[0], entry->m_ShowTime, kBackground);
        m_BackgroundScenes.append(layered->m_pBackground);
        if (!parts[1].isEmpty()) {
            layered->m_pForeground = NewEntry(parts[1], 0.0f, kForeground);
            m_ForegroundScenes.append(layered->m_pForeground);
        }
        if (!parts[2].isEmpty()) {
            layered->m_pPostprocessing = NewEntry(parts[2], 0.0f, kPostprocessing);
            m_PostprocessingScenes.append(layered->m_pPostprocessing);
        }
        m_Scenes.append(layered);
    }

    // After a malformed layered entry the playlist's own layer lists are not copied, and nothing
    // is loaded or activated.
    if (ok) {
        for (const CScene* entry : playlist.m_BackgroundScenes)
            m_BackgroundScenes.append(NewEntry(entry->GetFile(), entry->m_ShowTime, kBackground));
        for (const CScene* entry : playlist.m_ForegroundScenes)
            m_ForegroundScenes.append(NewEntry(entry->GetFile(), entry->m_ShowTime, kForeground));
        for (const CScene* entry : playlist.m_PostprocessingScenes)
            m_PostprocessingScenes.append(
                NewEntry(entry->GetFile(), entry->m_ShowTime, kPostprocessing));
    }
    if (!ok)
        return false;

    LoadExternal();
    CLog::Log("Scene count. Standalone: %ld Background: %ld Foreground: %ld Postprocessing: %ld "
              "Transition: %ld",
              long(m_Scenes.size()), long(m_BackgroundScenes.size()),
              long(m_ForegroundScenes.size()), long(m_PostprocessingScenes.size()),
              long(m_Transitions.size()));
    PrepareLayeredScenes();
    // Without separate layer lists, each layered standalone scene is initialised here, and the
    // flag records that this was done.
    m_InitLayeredEntries = !layerLists;
    if (!layerLists) {
        for (CSceneBase* scene : m_Scenes)
            if (scene->m_Kind == CSceneBase::SK_Layered)
                scene->Init();
    }
    m_SceneIndex = 0;
    m_TransitionIndex = -1;
    m_pActiveScene = nullptr;
    if (!m_Scenes.isEmpty()) {
        // In record mode the first scene is chosen by index even when RandomizeScene is set; with
        // no standalone scenes nothing is activated.
        const bool random = GetCfg()->RandomizeScene && GetRunMode() != RM_Record;
        m_pActiveScene = ActivateAnotherScene(random ? SC_Random : SC_Index, 0, false);
    }
    CLog::Log("Time to load playlist: %f ms", timer.GetTimeMs() - startMs);
    // Lists read from a document cut short stay loaded, but the result still reports the read
    // failure.
    return read;
}
