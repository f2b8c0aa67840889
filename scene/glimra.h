#pragma once
// CGlimra: the scene manager of the player. It holds every scene of the loaded
// playlist in lists by role, decides when the shown scene ends and which comes next
// (in order, at random through shuffle bags, or as a random combination of
// background, foreground and post-processing layers), runs transitions between
// scenes, draws the active scene into an off-screen target and copies it to every
// window through the anti-aliasing effect, runs the queued XML commands and serves
// the preset and menu operations of music-player hosts.
//
// Owned by the user application (CGlimraApp). Owns every scene object in its lists,
// the transitions (each with its transition scene), the pooled layered wrappers and
// the active scene when that is a temporary wrapper; holds one reference on the node
// factory and one on the command interpreter. Reads the settings, run mode, app kind,
// renderer, clock and sound analyser of the application object (g_pAppType).
//
// Main thread only, except ExecuteCommands, which only queues text.
//
// Sections: glimra.cpp (set-up, update, switching), glimradraw.cpp (drawing, devices,
// presets, menu), glimraload.cpp (projects and scene lists), glimracommands.cpp (the
// XML commands).
#include "platform/menu.h"
#include "render/fxparam.h"
#include "render/fxtechnique.h"
#include "util/timer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class CCfg;
class CFx;
class CNode;
class CNodeFactory;
class CRender;
class CScene;
class CSceneBase;
class CSceneLayered;
class CSceneTransition;
class CScriptEngine;
class QXmlStreamReader;
struct SSceneDocuments;

// The scene choices of ActivateAnotherScene.
enum ESceneChoice { SC_Next = 0, SC_Previous = 1, SC_Random = 2, SC_Index = 3 };

class CGlimra {
public:
    // First id of the preset items of the context menu (38100 + preset index) and the
    // items the host handles itself.
    static constexpr int kMenuPresetBase = 38100;
    static constexpr int kMenuExit = 38002;
    static constexpr int kMenuConfiguration = 38003;
    static constexpr int kMenuWebSite = 38004;
    // Steps below which a scene counts as too slow after kTooSlowSeconds of wall time.
    static constexpr int kTooSlowSteps = 25;
    static constexpr float kTooSlowSeconds = 5.0f;
    // What a playlist load builds: one graph per file that its entries name, up to this
    // many files read (those that cannot be read count too) and nodes built (a scene
    // file holds at most CScene::kMaxFileNodes, so one file can pass the node bound by
    // that much). Every other entry is read at its first show into a graph of its own,
    // from the document its file gave when that is still held. A run holds at most this
    // many graphs of playlist entries and nodes in them: past that the graph of the entry
    // least recently shown (and not on screen) is freed, and read again, from its start,
    // at its next show.
    static constexpr int kMaxLoadGraphs = 64;
    static constexpr int kMaxLoadNodes = 4096;

    // Takes the two singletons, registers the node types and the XML commands.
    CGlimra();
    // Free, then gives the singleton references back.
    virtual ~CGlimra();
    CGlimra(const CGlimra&) = delete;
    CGlimra& operator=(const CGlimra&) = delete;

    // Preset and menu operations (music-player hosts).
    // Copies the name of preset index (plain scenes counted) into title, cut to size
    // bytes with its terminating zero. An index past the plain scenes gives the last
    // entry's name; an empty list gives an empty text.
    virtual void GetPresetTitle(int index, char* title, int size);
    virtual int GetPresetCount();
    virtual void SetCurrentPreset(int index);
    virtual int GetCurrentPreset();
    virtual CSceneBase* NextPreset();
    virtual CSceneBase* PreviousPreset();
    virtual void SetRandomPresets(bool random, bool jumpNow);
    virtual BOOL ShowContextMenu(HWND owner, int x, int y);
    virtual void OnMenuCommand(int id);
    virtual void InvalidateScene();
    // Starts the configuration program (its full path in the application folder, no
    // shell) and closes the visualizer.
    virtual void ShowConfiguration();

    // Set-up for a new project: frees every scene, opens the statistics run, restarts
    // the frame profiler, hands the capture settings to the sound analyser. True.
    bool Init();
    // Deletes every scene; closes the statistics run.
    void Free();
    // One update step of dt seconds.
    void Update(float dt);
    // Chooses a scene (ESceneChoice) and, with withTransition, activates it. Null
    // when there is nothing to choose.
    CSceneBase* ActivateAnotherScene(int choice, int index, bool withTransition);
    void SetActiveScene(CSceneBase* scene);
    void ResetSceneTimer();
    bool FrameFinished();
    // Queues XML commands for the next update step; any thread.
    void ExecuteCommands(const QString& xml);
    // The shuffle bag: a random entry of remaining moves to used; once remaining is
    // empty the two swap. Null for an empty remaining list.
    template <class T> T* PickFromBag(const char* roleName, QList<T*>& remaining, QList<T*>& used);

    // Drawing and devices (glimradraw.cpp).
    void Draw(CRender* render);
    bool RestoreDevice(CRender* render);
    void InvalidateDevice(CRender* render);

    // Projects and scene lists (glimraload.cpp).
    // Reads a playlist document into the lists and activates its first (or a random)
    // entry. False when the document is no sound playlist (not XML, another root, cut
    // short: the reader tells where and, but for another root, why), the entries read
    // before the fault still in the lists; or when a layered entry has fewer than three
    // parts, nothing then added.
    bool DeserializeProject(QXmlStreamReader* reader);
    void LoadExternal();
    // A new scene loaded from path (an empty scene when the file cannot be read).
    static CScene* LoadSceneFile(const QString& path);
    // LoadSceneFile and append to m_Scenes; false, with nothing added, when the file
    // cannot be opened (or no path is given).
    bool LoadScene(const QString& path);
    // The first entry of m_Scenes whose file is file, read now when it was not yet (an
    // entry whose file cannot be read is dropped and the search goes on).
    CSceneBase* FindScene(const QString& file);
    // Makes what scene shows ready and gives what is to be shown in its place. An entry
    // whose graph is not built (scene itself, a layer of a combination, a transition's
    // scene) reads its file now (a foreground losing its Clear nodes). An entry whose
    // file cannot be read is dropped from the lists and deleted (a layer leaves the
    // combinations that named it). Null when nothing of scene can be shown: it was
    // dropped, or a combination was left without background and foreground (or scene
    // was null).
    CSceneBase* PrepareToShow(CSceneBase* scene);
    // True when the entry's graph is built (or it is no playlist entry waiting).
    bool IsLoaded(const CScene* entry) const { return !m_Unloaded.contains(entry); }
    // The graph of scene no longer is what its file holds (a command changed it): it is
    // never freed.
    void KeepGraph(const CScene* scene);
    bool DeleteScene(const QString& file);
    // A layered scene of layerText, "background;foreground;postprocessing" (file
    // names), its layers added to the role lists; a part that cannot be opened is left
    // out. Null, with nothing added, when neither background nor foreground could be
    // read. unread, when given, receives the parts (each file name as layerText writes
    // it) whose file did not open or did not read as a scene (CScene::m_ReadFailed), in
    // their order in layerText.
    CSceneLayered* PrepareLayeredScenes(const QString& layerText, QStringList* unread = nullptr);
    void PrepareLayeredScenes();
    bool RemoveClearNodes(CScene* scene, CNode* node);
    void MakeLayeredScene(CScene* background, CScene* foreground, CScene* postprocessing);

    // True when any role list (remaining or used half) holds a scene.
    bool HoldsAnyScene() const;
    // True when some entry that can be shown (a standalone scene, the background or
    // foreground of a combination or of the role lists) was read as a scene
    // (CScene::m_ReadFailed clear), or waits for its first show with a file that no
    // entry failed to read. False when every file opened so far failed, and when the
    // lists hold nothing to show.
    bool HoldsReadableScene() const;
    // The scene manager of the running user application, null when there is none.
    static CGlimra* GetAppManager() { return s_pAppManager; }
    static void SetAppManager(CGlimra* manager) { s_pAppManager = manager; }

    // The application object's parts this manager reads; defaults without one.
    static CCfg* GetCfg();
    static CRender* GetRender();
    static int GetRunMode();
    static int GetAppKind();
    // The millisecond clock (timeGetTime).
    static uint32_t NowMs();

    QList<CSceneTransition*> m_Transitions;
    QList<CSceneBase*> m_Scenes;
    QList<CScene*> m_BackgroundScenes;
    QList<CScene*> m_ForegroundScenes;
    QList<CScene*> m_PostprocessingScenes;
    QList<CSceneBase*> m_UsedScenes;
    QList<CScene*> m_UsedBackgroundScenes;
    QList<CScene*> m_UsedForegroundScenes;
    QList<CScene*> m_UsedPostprocessingScenes;
    QList<CSceneLayered*> m_LayeredPool;
    CSceneBase* m_pActiveScene = nullptr;
    CScriptEngine* m_pScriptEngine = nullptr;
    CNodeFactory* m_pNodeFactory = nullptr;
    int m_StepCount = 0;
    uint32_t m_SceneStartMs = 0;
    float m_SceneTime = 0.0f;
    float m_ShowTime = 0.0f;
    int m_SceneIndex = 0;
    int m_TransitionIndex = -1;
    HMENU m_hMenu = 0;
    CTimer m_Timer;
    CFx* m_pFxaa = nullptr;
    CFxTechnique* m_pFxaaTechnique = nullptr;
    CFxPass m_FxaaPass;
    // The copy of a target whose size differs from the window's (the render-target size
    // setting): the effect's "FxaaScaled" technique when it offers one, else none, and
    // the pass above serves both.
    CFxTechnique* m_pFxaaScaledTechnique = nullptr;
    CFxPass m_FxaaScaledPass;
    CFxParam m_SrcSampler;
    CFxParam m_Tex1Size;
    CFxParam m_Tex1Transform;
    CFxParam m_WindowSize; // optional: the window's size places a scaled copy's taps exactly

private:
    // Reads a scene that waits for its first show, into itself (nothing more when it
    // does not wait); false when its file cannot be opened.
    bool ReadWaitingScene(CScene* entry);
    // A list entry ready to show: the entry itself, read now when it waited; null when
    // it could not be read and was dropped.
    CScene* LoadEntry(CScene* entry);
    // Marks entry as holding the graph read from file (a playlist entry that may be
    // freed and read again), shown last of all.
    void HoldGraph(const CScene* entry, const QString& file);
    // The graphs on screen (the active scene's, in a fixed order) marked as shown last.
    void MarkShown();
    // Frees the graphs of the entries least recently shown, none on screen, while the
    // graphs held pass the bounds of a playlist load.
    void FreeGraphsPastBounds();
    // Frees the graph of a held entry, which waits to be read again at its next show.
    void FreeGraph(CScene* entry);
    // The graphs the active scene draws (itself, its layers, or inside a transition).
    QList<const CScene*> GraphsOnScreen() const;
    // The active scene is scene or shows it (as a layer, or inside a transition).
    bool IsOnScreen(const CSceneBase* scene) const;
    // Takes an entry (a plain scene or a layered one) out of every list, forgets it and
    // deletes it.
    void DropEntry(CSceneBase* entry);
    // Takes a transition out of the list and deletes it with its scene.
    void DropTransition(CSceneTransition* transition);
    // pick made ready (LoadEntry); a pick that cannot be read is dropped and another
    // taken from the bag, until one can be read or the bag is empty.
    CScene* ReadOrPickAgain(CScene* pick, const char* roleName, QList<CScene*>& remaining,
                            QList<CScene*>& used);
    // The active scene has scene's Id, and that Id is known without reading anything
    // (every part of scene is read, or waits with the Id of an entry read from its file).
    bool IsShownAlready(const CSceneBase* scene) const;
    // Forgets every pointer to scene (layered entries and wrappers, idle transitions)
    // and stops the active scene when it shows scene; before scene is deleted.
    void ForgetScene(CSceneBase* scene);
    // A transition request for result: starts a transition or activates result.
    CSceneBase* StartTransition(CSceneBase* result);
    void LogChoice(double startMs, CSceneBase* result);
    // A temporary wrapper that leaves the screen goes back to the pool (once).
    void ReturnWrapper(CSceneBase* scene);
    bool m_EffectComplete = false; // the pass and all three parameters were found
    // Playlist entries (plain scenes, layers, transition scenes) whose graph is not built
    // yet, each with the file it is read from (a command may rename the entry itself).
    // Such an entry is marked as read in part, so that nothing writes it over its file.
    QHash<const CScene*, QString> m_Unloaded;
    // The playlist entries whose graph is built as their file holds it, each with the
    // file it was read from: the graphs a run frees when it holds too many.
    QHash<const CScene*, QString> m_ReadFrom;
    // When each of those was last on screen (or read): a count of marks, each mark its
    // own value, so that the order of freeing is the same in every run.
    QHash<const CScene*, quint64> m_LastShown;
    quint64 m_ShowMarks = 0;
    // The documents the files of the playlist gave, shared by the entries that read them.
    std::unique_ptr<SSceneDocuments> m_pDocuments;
    // The layered entries of a playlist are initialised (the layer lists were empty):
    // again when a layer is read at its first show.
    bool m_InitLayeredEntries = false;

    static CGlimra* s_pAppManager;
};

// Resizes the renderer's virtual screen to the render-target size of the settings.
void ApplyRenderTargetSize(CRender* render);
