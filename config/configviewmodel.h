/*
 * Declares the view model that the QML screens bind to. Its properties read from and write to a
 * borrowed CCfg; its list properties cover the playlists and tags; its invokable methods act on
 * the selected scenes, the playlists and the player. Setters emit their signal only when the
 * stored value changes. SetAllScenes should run before SetPlaylists, because activating a playlist
 * builds its scene list from that model.
 */
#pragma once
// CConfigViewModel: the root object of the configuration screens (the QML singleton
// ConfigViewModel). It shows the player's settings in the screens' units, the scenes
// (all and filtered), the playlists and tags, the active scene and playlist, and
// carries the operations on them. GUI thread only.
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>

#include <functional>

class CCfg;
class CPlaylistViewModel;
class CSceneViewModel;
class CScenesFilterViewModel;
class CTagViewModel;
class QObjectListModel;

class CConfigViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool randNextScene READ GetRandNextScene WRITE setRandNextScene NOTIFY randNextSceneChanged)
    Q_PROPERTY(float transitionTime READ GetTransitionTime WRITE setTransitionTime NOTIFY
                   transitionTimeChanged)
    Q_PROPERTY(float transitionFromScale READ GetTransitionFromScale WRITE setTransitionFromScale
                   NOTIFY transitionFromScaleChanged)
    Q_PROPERTY(float transitionToScale READ GetTransitionToScale WRITE setTransitionToScale NOTIFY
                   transitionToScaleChanged)
    Q_PROPERTY(float renderTargetSize READ GetRenderTargetSize WRITE setRenderTargetSize NOTIFY
                   renderTargetSizeChanged)
    Q_PROPERTY(int renderTargetWidth READ GetRenderTargetWidth WRITE setRenderTargetWidth NOTIFY
                   renderTargetWidthChanged)
    Q_PROPERTY(int renderTargetHeight READ GetRenderTargetHeight WRITE setRenderTargetHeight NOTIFY
                   renderTargetHeightChanged)
    Q_PROPERTY(
        float minSceneTime READ GetMinSceneTime WRITE setMinSceneTime NOTIFY minSceneTimeChanged)
    Q_PROPERTY(
        float maxSceneTime READ GetMaxSceneTime WRITE setMaxSceneTime NOTIFY maxSceneTimeChanged)
    Q_PROPERTY(float postProcessingProbability READ GetPostProcessingProbability WRITE
                   setPostProcessingProbability NOTIFY postProcessingProbabilityChanged)
    Q_PROPERTY(float maxSoundCaptureSilence READ GetMaxSoundCaptureSilence WRITE
                   setMaxSoundCaptureSilence NOTIFY maxSoundCaptureSilenceChanged)
    Q_PROPERTY(
        bool captureSound READ GetCaptureSound WRITE setCaptureSound NOTIFY captureSoundChanged)
    Q_PROPERTY(bool checkForNewVersion READ GetCheckForNewVersion WRITE setCheckForNewVersion NOTIFY
                   checkForNewVersionChanged)
    Q_PROPERTY(bool sendUsageStats READ GetSendUsageStats WRITE setSendUsageStats NOTIFY
                   sendUsageStatsChanged)
    Q_PROPERTY(int scenesSelected READ GetScenesSelected NOTIFY scenesSelectedChanged)
    Q_PROPERTY(CSceneViewModel* activeScene READ GetActiveScene WRITE setActiveScene NOTIFY
                   activeSceneChanged)
    Q_PROPERTY(CPlaylistViewModel* activePlaylist READ GetActivePlaylist WRITE setActivePlaylist
                   NOTIFY activePlaylistChanged)
    Q_PROPERTY(QString playlistToRun READ GetPlaylistToRun WRITE setPlaylistToRun NOTIFY
                   playlistToRunChanged)
    Q_PROPERTY(CScenesFilterViewModel* filteredScenes READ GetFilteredScenes CONSTANT)
    Q_PROPERTY(QObjectListModel* allScenes READ GetAllScenes CONSTANT)
    Q_PROPERTY(QQmlListProperty<CPlaylistViewModel> playlists READ GetPlaylistsProperty NOTIFY
                   playlistsChanged)
    Q_PROPERTY(QQmlListProperty<CTagViewModel> tags READ GetTagsProperty NOTIFY tagsChanged)

public:
    // cfg: the settings shown and edited (borrowed; normally g_pAppType's).
    explicit CConfigViewModel(CCfg* cfg);
    // Deletes only the filter it created. The settings, the scene model, playlists and tags are
    // not deleted here.
    ~CConfigViewModel() override;

    bool GetRandNextScene() const;
    float GetTransitionTime() const;
    float GetTransitionFromScale() const;
    float GetTransitionToScale() const;
    float GetRenderTargetSize() const;
    int GetRenderTargetWidth() const;
    int GetRenderTargetHeight() const;
    float GetMinSceneTime() const;
    float GetMaxSceneTime() const;
    float GetPostProcessingProbability() const;
    float GetMaxSoundCaptureSilence() const;
    bool GetCaptureSound() const;
    bool GetCheckForNewVersion() const;
    bool GetSendUsageStats() const;
    // Counts the selected scenes in the whole scene model.
    int GetScenesSelected() const;
    CSceneViewModel* GetActiveScene() const { return m_pActiveScene; }
    CPlaylistViewModel* GetActivePlaylist() const { return m_pActivePlaylist; }
    QString GetPlaylistToRun() const;
    CScenesFilterViewModel* GetFilteredScenes() const { return m_pFilter; }
    QObjectListModel* GetAllScenes() const { return m_pAllScenes; }
    // Each list property reads its member list directly; appends from QML are ignored.
    QQmlListProperty<CPlaylistViewModel> GetPlaylistsProperty();
    QQmlListProperty<CTagViewModel> GetTagsProperty();

    // Set once before the screens load; also the filter's source.
    void SetAllScenes(QObjectListModel* allScenes);
    // Replaces the list and activates the playlist whose path equals the settings' playlist,
    // committing any playlist that was active before.
    void SetPlaylists(const QList<CPlaylistViewModel*>& playlists);
    // Replaces the list without emitting tagsChanged.
    void SetTags(const QList<CTagViewModel*>& tags);
    const QList<CPlaylistViewModel*>& GetPlaylists() const { return m_Playlists; }
    const QList<CTagViewModel*>& GetTags() const { return m_Tags; }
    // Writes the selection flags into the active playlist and saves it; does nothing without an
    // active playlist.
    void CommitPlaylist();
    // Copies the count of selected scenes into the active playlist.
    void CountSelectedScenes();

    // Starts the player for previews; tests put a recorder here. Arguments: program
    // (full path), argument list, working folder.
    using FStartProcess =
        std::function<bool(const QString& program, const QStringList& args, const QString& dir)>;
    void SetProcessStarter(FStartProcess start) { m_StartProcess = std::move(start); }
    // The player program: "Glimra" in this program's own folder, never in the working
    // folder (which the application folder may be); empty when the own folder is not
    // known, and then the preview starts nothing and one log line says why.
    static QString GetPlayerPath();

    // Sets the filter's search text and re-runs the filter.
    Q_INVOKABLE void searchScenes(const QString& filter);
    // Single choice: selecting a tag deselects every other tag.
    Q_INVOKABLE void selectTag(const QString& tag, bool selected);
    // Both methods act on the selected scenes, including hidden ones.
    Q_INVOKABLE void addTag(const QString& tag);
    Q_INVOKABLE void removeTag(const QString& tag);
    Q_INVOKABLE void relicensingPossible(bool value);
    // Refuses unsafe names, numbers the name until it is free, saves a new file, then makes the
    // playlist the one to run and the active one.
    Q_INVOKABLE void addPlaylist(const QString& name);
    // Deletes the file and the list entries. If the active playlist was deleted, the first
    // playlist left takes its place without a commit.
    Q_INVOKABLE void deletePlaylist(const QString& name);
    // Saves the settings, then starts the player on the active scene; does nothing without an
    // active scene.
    Q_INVOKABLE void previewSelectedScene();
    // These three change only the filtered rows, and only while a playlist is active.
    Q_INVOKABLE void selectAllScenes();
    Q_INVOKABLE void deselectAllScenes();
    Q_INVOKABLE void toggleAllScenes();

public slots:
    void setRandNextScene(bool randNextScene);
    void setTransitionTime(float transitionTime);
    void setMinSceneTime(float minSceneTime);
    void setMaxSceneTime(float maxSceneTime);
    void setPostProcessingProbability(float value);
    void setTransitionFromScale(float value);
    void setTransitionToScale(float value);
    void setRenderTargetSize(float value);
    void setRenderTargetWidth(int value);
    void setRenderTargetHeight(int value);
    void setPlaylistToRun(QString playlist);
    void setActiveScene(CSceneViewModel* activeScene);
    // Commits the outgoing playlist before loading the new one's contents into the selection
    // flags.
    void setActivePlaylist(CPlaylistViewModel* playlist);
    void setMaxSoundCaptureSilence(float maxSoundCaptureSilence);
    void setCaptureSound(bool captureSound);
    void setCheckForNewVersion(bool checkForNewVersion);
    void setSendUsageStats(bool sendUsageStats);

signals:
    void randNextSceneChanged();
    void transitionTimeChanged();
    void minSceneTimeChanged();
    void maxSceneTimeChanged();
    void postProcessingProbabilityChanged();
    void maxSoundCaptureSilenceChanged();
    void captureSoundChanged();
    void checkForNewVersionChanged();
    void sendUsageStatsChanged();
    void transitionFromScaleChanged();
    void transitionToScaleChanged();
    void renderTargetSizeChanged();
    void renderTargetWidthChanged();
    void renderTargetHeightChanged();
    void scenesChanged();
    void activePlaylistChanged();
    void playlistToRunChanged();
    void playlistsChanged();
    void activeSceneChanged();
    void tagsChanged();
    void scenesSelectedChanged();

private:
    // The scenes of the scene model, in model order; empty when no model is set.
    QList<CSceneViewModel*> AllScenes() const;
    // Activates p as setActivePlaylist does, committing the outgoing playlist only
    // when commitOld is set.
    void ActivatePlaylist(CPlaylistViewModel* p, bool commitOld);
    void ChangeFilteredSelection(const std::function<bool(bool)>& flag);

    // Borrowed; it must outlive this object.
    CCfg* m_pCfg;
    // Set once by SetAllScenes; not deleted here.
    QObjectListModel* m_pAllScenes = nullptr;
    // Created in the constructor and deleted in the destructor.
    CScenesFilterViewModel* m_pFilter;
    CSceneViewModel* m_pActiveScene = nullptr;
    // The playlist whose contents the scenes' selection flags show.
    CPlaylistViewModel* m_pActivePlaylist = nullptr;
    QList<CTagViewModel*> m_Tags;
    QList<CPlaylistViewModel*> m_Playlists;
    // Defaults to starting a detached process.
    FStartProcess m_StartProcess;
};
