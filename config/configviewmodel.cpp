/*
 * Implements the configuration view model. Getters turn CCfg fields into the screens' units, and
 * setters turn them back through the helpers in the anonymous namespace, emitting the change
 * signal only when a helper reports a write. Scene selection is kept in each scene's selected
 * flag. ActivatePlaylist loads a playlist's contents into those flags, and CommitPlaylist writes
 * the flags back into the playlist and saves it. Switching through setActivePlaylist commits the
 * outgoing playlist first; deletePlaylist skips that commit. Search text and tag choices go to the
 * filter model, which is invalidated after each change so its rows are recomputed.
 */
#include "config/configviewmodel.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "config/configapp.h"
#include "config/objectlistmodel.h"
#include "config/playlistviewmodel.h"
#include "config/scenesfilterviewmodel.h"
#include "config/sceneviewmodel.h"
#include "config/tagviewmodel.h"
#include "platform/qtpluginpaths.h"

#include <QFile>
#include <QProcess>
#include <QQmlEngine>

#include <cmath>

namespace {

// Tolerance in percent units, below which a written percent counts as unchanged.
constexpr double kPercentEpsilon = 0.00001;

// Percent properties: the settings hold fractions, the screens show percent.
template <typename T> float ReadPercent(T fraction)
{
    // For example, a fraction of 0.25 reads as 25.0.
    return float(double(fraction) * 100.0);
}

// Returns whether the fraction changed. Example: with fraction 0.25, writing 25.0 gives a
// difference of 0, which is within the tolerance, so it returns false; writing 30.0 stores 0.3 and
// returns true.
template <typename T> bool WritePercent(T& fraction, float value)
{
    if (std::fabs(double(value) - double(fraction) * 100.0) <= kPercentEpsilon)
        return false;
    fraction = T(double(value) / 100.0);
    return true;
}

// Whole-second properties: the settings hold whole seconds.
bool WriteSeconds(int& seconds, float value)
{
    // Compares against the stored whole seconds as a float, so 12.0 against 12 is no change. 12.7
    // is stored as 12.
    if (value == float(seconds))
        return false;
    seconds = int(value); // towards zero
    return true;
}

template <typename T, typename U> bool WritePlain(T& field, const U& value)
{
    // Returns true only when the value differs, so callers emit their signal only on a real
    // change.
    if (field == value)
        return false;
    field = value;
    return true;
}

// The list property's data pointer is the QList given to GetPlaylistsProperty or GetTagsProperty.
template <typename T> int ListCount(QQmlListProperty<T>* property)
{
    return static_cast<QList<T*>*>(property->data)->size();
}

template <typename T> T* ListAt(QQmlListProperty<T>* property, int index)
{
    auto* list = static_cast<QList<T*>*>(property->data);
    // An index out of range yields null instead of touching the list.
    return index >= 0 && index < list->size() ? list->at(index) : nullptr;
}

template <typename T> void ListClear(QQmlListProperty<T>* property)
{
    static_cast<QList<T*>*>(property->data)->clear();
}

// Appends from QML are ignored; the lists change only through the C++ side.
template <typename T> void ListAppend(QQmlListProperty<T>*, T*) {}

// Writes to the application type's settings file, and only when both the application type and the
// settings exist. The two-argument global SaveSettings does the work.
void SaveSettings(CCfg* cfg)
{
    if (g_pAppType && cfg)
        ::SaveSettings(cfg, g_pAppType->m_SettingsFile);
}

} // namespace

// The filter has no QObject parent; it is deleted in the destructor.
CConfigViewModel::CConfigViewModel(CCfg* cfg)
    : m_pCfg(cfg), m_pFilter(new CScenesFilterViewModel(nullptr))
{
    // C++ ownership keeps the QML engine from deleting the filter it receives through the
    // filteredScenes property.
    QQmlEngine::setObjectOwnership(m_pFilter, QQmlEngine::CppOwnership);
    // By default, previews start the player as a detached process; tests may replace this through
    // SetProcessStarter.
    m_StartProcess = [](const QString& program, const QStringList& args, const QString& dir) {
        return QProcess::startDetached(program, args, dir);
    };
}

CConfigViewModel::~CConfigViewModel()
{
    delete m_pFilter;
}

bool CConfigViewModel::GetRandNextScene() const
{
    return m_pCfg->RandomizeScene;
}

float CConfigViewModel::GetTransitionTime() const
{
    return m_pCfg->TransitionTime;
}

float CConfigViewModel::GetTransitionFromScale() const
{
    return ReadPercent(m_pCfg->SceneFromScale);
}

float CConfigViewModel::GetTransitionToScale() const
{
    return ReadPercent(m_pCfg->SceneToScale);
}

float CConfigViewModel::GetRenderTargetSize() const
{
    return ReadPercent(m_pCfg->RenderTargetWidth);
}

int CConfigViewModel::GetRenderTargetWidth() const
{
    return int(m_pCfg->RenderTargetWidth);
}

int CConfigViewModel::GetRenderTargetHeight() const
{
    return int(m_pCfg->RenderTargetHeight);
}

float CConfigViewModel::GetMinSceneTime() const
{
    return float(m_pCfg->MinRunTime);
}

float CConfigViewModel::GetMaxSceneTime() const
{
    return float(m_pCfg->MaxRunTime);
}

float CConfigViewModel::GetPostProcessingProbability() const
{
    return ReadPercent(m_pCfg->PostProcessingProbability);
}

float CConfigViewModel::GetMaxSoundCaptureSilence() const
{
    return float(m_pCfg->MaxSilenceTime);
}

bool CConfigViewModel::GetCaptureSound() const
{
    return m_pCfg->CaptureSound;
}

bool CConfigViewModel::GetCheckForNewVersion() const
{
    return m_pCfg->CheckForNewVersion;
}

bool CConfigViewModel::GetSendUsageStats() const
{
    return m_pCfg->SendAnonymousUsageInfo;
}

int CConfigViewModel::GetScenesSelected() const
{
    int count = 0;
    // Counts over every scene, not just the rows the filter shows.
    for (CSceneViewModel* scene : AllScenes())
        count += scene->IsSelected() ? 1 : 0;
    return count;
}

QString CConfigViewModel::GetPlaylistToRun() const
{
    return m_pCfg->Playlist;
}

QQmlListProperty<CPlaylistViewModel> CConfigViewModel::GetPlaylistsProperty()
{
    // Both list properties read the member lists live, so a later change to m_Playlists is seen by
    // QML on its next read.
    return QQmlListProperty<CPlaylistViewModel>(
        this, &m_Playlists, &ListAppend<CPlaylistViewModel>, &ListCount<CPlaylistViewModel>,
        &ListAt<CPlaylistViewModel>, &ListClear<CPlaylistViewModel>);
}

QQmlListProperty<CTagViewModel> CConfigViewModel::GetTagsProperty()
{
    return QQmlListProperty<CTagViewModel>(this, &m_Tags, &ListAppend<CTagViewModel>,
                                           &ListCount<CTagViewModel>, &ListAt<CTagViewModel>,
                                           &ListClear<CTagViewModel>);
}

void CConfigViewModel::SetAllScenes(QObjectListModel* allScenes)
{
    m_pAllScenes = allScenes;
    // The filter wraps the same model, so both views show the same scene objects.
    m_pFilter->setSourceModel(allScenes);
}

void CConfigViewModel::SetPlaylists(const QList<CPlaylistViewModel*>& playlists)
{
    m_Playlists = playlists;
    // Activates the playlist whose path equals the settings' playlist. Each match goes through
    // setActivePlaylist, so when several playlists match, the last one stays active. Each
    // activation first commits the playlist that was active before it. If no scene list is set
    // yet, the activated playlist builds from a null model.
    for (CPlaylistViewModel* playlist : playlists) {
        if (playlist->GetFilepath() == m_pCfg->Playlist)
            setActivePlaylist(playlist);
    }
}

void CConfigViewModel::SetTags(const QList<CTagViewModel*>& tags)
{
    m_Tags = tags;
}

QList<CSceneViewModel*> CConfigViewModel::AllScenes() const
{
    QList<CSceneViewModel*> scenes;
    // Without a scene model the result is empty, so the loops that use it do nothing.
    if (!m_pAllScenes)
        return scenes;
    for (QObject* object : m_pAllScenes->GetObjects()) {
        // Objects of the model that are not scenes are skipped.
        if (auto* scene = qobject_cast<CSceneViewModel*>(object))
            scenes.append(scene);
    }
    return scenes;
}

void CConfigViewModel::setRandNextScene(bool randNextScene)
{
    if (WritePlain(m_pCfg->RandomizeScene, randNextScene))
        emit randNextSceneChanged();
}

void CConfigViewModel::setTransitionTime(float transitionTime)
{
    if (WritePlain(m_pCfg->TransitionTime, transitionTime))
        emit transitionTimeChanged();
}

void CConfigViewModel::setMinSceneTime(float minSceneTime)
{
    if (WriteSeconds(m_pCfg->MinRunTime, minSceneTime))
        emit minSceneTimeChanged();
}

void CConfigViewModel::setMaxSceneTime(float maxSceneTime)
{
    if (WriteSeconds(m_pCfg->MaxRunTime, maxSceneTime))
        emit maxSceneTimeChanged();
}

void CConfigViewModel::setPostProcessingProbability(float value)
{
    if (WritePercent(m_pCfg->PostProcessingProbability, value))
        emit postProcessingProbabilityChanged();
}

void CConfigViewModel::setTransitionFromScale(float value)
{
    if (WritePercent(m_pCfg->SceneFromScale, value))
        emit transitionFromScaleChanged();
}

void CConfigViewModel::setTransitionToScale(float value)
{
    if (WritePercent(m_pCfg->SceneToScale, value))
        emit transitionToScaleChanged();
}

void CConfigViewModel::setRenderTargetSize(float value)
{
    if (!WritePercent(m_pCfg->RenderTargetWidth, value))
        return;
    // Sets the height to the same fraction as the width, so the render target keeps the screen's
    // shape. Only renderTargetSizeChanged is emitted.
    m_pCfg->RenderTargetHeight = double(value) / 100.0;
    emit renderTargetSizeChanged();
}

void CConfigViewModel::setRenderTargetWidth(int value)
{
    // Compares against the truncated stored value, so writing 1920 onto a stored 1920.4 counts as
    // no change.
    if (value == int(m_pCfg->RenderTargetWidth))
        return;
    m_pCfg->RenderTargetWidth = double(value);
    emit renderTargetWidthChanged();
}

void CConfigViewModel::setRenderTargetHeight(int value)
{
    if (value == int(m_pCfg->RenderTargetHeight))
        return;
    m_pCfg->RenderTargetHeight = double(value);
    emit renderTargetHeightChanged();
}

void CConfigViewModel::setPlaylistToRun(QString playlist)
{
    if (WritePlain(m_pCfg->Playlist, playlist))
        emit playlistToRunChanged();
}

void CConfigViewModel::setActiveScene(CSceneViewModel* activeScene)
{
    if (WritePlain(m_pActiveScene, activeScene))
        emit activeSceneChanged();
}

void CConfigViewModel::setActivePlaylist(CPlaylistViewModel* playlist)
{
    if (playlist == m_pActivePlaylist)
        return;
    ActivatePlaylist(playlist, true);
}

void CConfigViewModel::ActivatePlaylist(CPlaylistViewModel* p, bool commitOld)
{
    // Commits before switching, so the outgoing playlist is saved with the selection it had on
    // screen.
    if (commitOld)
        CommitPlaylist();
    m_pActivePlaylist = p;
    if (p) {
        // The playlist fills its scene list from the same scene model that the selection flags
        // belong to.
        p->BuildSceneList(m_pAllScenes);
        const QList<CSceneViewModel*>& content = p->GetScenes();
        // Every scene's flag is rewritten, so scenes outside the new playlist are deselected. With
        // a null playlist the flags keep their last values.
        for (CSceneViewModel* scene : AllScenes())
            scene->setSelected(content.contains(scene));
    }
    // Does nothing when no playlist is active.
    CountSelectedScenes();
    emit activePlaylistChanged();
}

void CConfigViewModel::setMaxSoundCaptureSilence(float maxSoundCaptureSilence)
{
    if (WriteSeconds(m_pCfg->MaxSilenceTime, maxSoundCaptureSilence))
        emit maxSoundCaptureSilenceChanged();
}

void CConfigViewModel::setCaptureSound(bool captureSound)
{
    if (WritePlain(m_pCfg->CaptureSound, captureSound))
        emit captureSoundChanged();
}

void CConfigViewModel::setCheckForNewVersion(bool checkForNewVersion)
{
    if (WritePlain(m_pCfg->CheckForNewVersion, checkForNewVersion))
        emit checkForNewVersionChanged();
}

void CConfigViewModel::setSendUsageStats(bool sendUsageStats)
{
    if (WritePlain(m_pCfg->SendAnonymousUsageInfo, sendUsageStats))
        emit sendUsageStatsChanged();
}

void CConfigViewModel::CommitPlaylist()
{
    if (!m_pActivePlaylist)
        return;
    // The playlist's own list is rebuilt in scene-model order from the selection flags and then
    // saved.
    QList<CSceneViewModel*>& content = m_pActivePlaylist->GetScenes();
    content.clear();
    for (CSceneViewModel* scene : AllScenes()) {
        if (scene->IsSelected())
            content.append(scene);
    }
    m_pActivePlaylist->Save(false);
}

void CConfigViewModel::CountSelectedScenes()
{
    if (m_pActivePlaylist)
        m_pActivePlaylist->setScenesSelected(GetScenesSelected());
}

void CConfigViewModel::searchScenes(const QString& filter)
{
    m_pFilter->SetSearchText(filter);
    // Invalidating makes the filter run again with the new text.
    m_pFilter->invalidate();
}

void CConfigViewModel::selectTag(const QString& tag, bool selected)
{
    QStringList names;
    // Only one tag can be selected at a time. Selecting "A" deselects every other tag. Deselecting
    // it leaves none selected, so the filter gets an empty tag list.
    for (CTagViewModel* item : m_Tags) {
        item->setSelected(item->GetName() == tag ? selected : false);
        if (item->IsSelected())
            names.append(item->GetName());
    }
    m_pFilter->SetSelectedTags(names);
    m_pFilter->invalidate();
}

void CConfigViewModel::addTag(const QString& tag)
{
    // Applies to every selected scene, including scenes that the filter hides.
    for (CSceneViewModel* scene : AllScenes()) {
        if (scene->IsSelected())
            scene->addTag(tag);
    }
}

void CConfigViewModel::removeTag(const QString& tag)
{
    for (CSceneViewModel* scene : AllScenes()) {
        if (scene->IsSelected())
            scene->removeTag(tag);
    }
}

void CConfigViewModel::relicensingPossible(bool value)
{
    for (CSceneViewModel* scene : AllScenes()) {
        if (scene->IsSelected())
            scene->setRelicensingPossible(value);
    }
}

void CConfigViewModel::addPlaylist(const QString& name)
{
    // The name must pass IsSafeName before any path is made from it.
    if (!CPlaylistViewModel::IsSafeName(name)) {
        CLog::Log("Playlist name \"%s\" refused: it must name a file of the playlist folder",
                  name.toUtf8().constData());
        return;
    }
    QString candidate = name;
    int k = 1;
    QString path = CPlaylistViewModel::PathForName(candidate);
    // Looks for a free file name by appending a number. If "Mix" exists, "Mix 1" is tried next,
    // then "Mix 2", and so on.
    while (QFile::exists(path)) {
        candidate = name + " " + QString::number(k++);
        path = CPlaylistViewModel::PathForName(candidate);
    }
    auto* playlist = new CPlaylistViewModel(path, candidate);
    QQmlEngine::setObjectOwnership(playlist, QQmlEngine::CppOwnership);
    // The file is written before the playlist is listed, so the next search for a free name sees
    // it.
    playlist->Save(true);
    m_Playlists.append(playlist);
    emit playlistsChanged();
    // The new playlist becomes both the one to run and the active one. Activating it commits the
    // playlist that was active before.
    setPlaylistToRun(path);
    setActivePlaylist(playlist);
}

void CConfigViewModel::deletePlaylist(const QString& name)
{
    if (!CPlaylistViewModel::IsSafeName(name)) {
        CLog::Log("Playlist name \"%s\" refused: it must name a file of the playlist folder",
                  name.toUtf8().constData());
        return;
    }
    const QString path = CPlaylistViewModel::PathForName(name);
    if (!QFile::exists(path))
        return;
    // A failed removal is only logged; the playlist still leaves the list.
    if (!QFile::remove(path))
        CLog::Log("Unable to delete playlist file \"%s\"", path.toUtf8().constData());
    // Removes every entry with this name, and playlistsChanged is emitted once per removal.
    for (int i = 0; i < m_Playlists.size();) {
        if (m_Playlists.at(i)->GetName() == name) {
            m_Playlists.removeAt(i);
            emit playlistsChanged();
        } else {
            ++i;
        }
    }
    // The rest applies only when the active playlist's file was the one deleted.
    if (!m_pActivePlaylist || m_pActivePlaylist->GetFilepath() != path)
        return;
    // With no playlist left, nothing is run or active. The scenes keep their selection flags.
    if (m_Playlists.isEmpty()) {
        setPlaylistToRun(QString());
        m_pActivePlaylist = nullptr;
        CountSelectedScenes();
        emit activePlaylistChanged();
        return;
    }
    CPlaylistViewModel* first = m_Playlists.first();
    setPlaylistToRun(first->GetFilepath());
    // Activates without committing, so CommitPlaylist's save does not run on the deleted playlist.
    if (first != m_pActivePlaylist)
        ActivatePlaylist(first, false);
}

QString CConfigViewModel::GetPlayerPath()
{
    // An unknown own folder gives an empty path, which previewSelectedScene treats as "cannot
    // start".
    const QString own = platform::OwnFolder();
    return own.isEmpty() ? QString() : own + QStringLiteral("/Glimra");
}

void CConfigViewModel::previewSelectedScene()
{
    if (!m_pActiveScene)
        return;
    // Saves first, so the settings file on disk matches the screens when the player starts.
    SaveSettings(m_pCfg);
    QString file = m_pActiveScene->GetFilepath();
    // For a scene with type flag 4, the file argument becomes the special background scene, then
    // ";;", then the scene's own file.
    if (m_pActiveScene->GetTypeFlag() == 4)
        file = QStringLiteral("[apppath]scenes/Special/PostprocessingBackground.zqc;;") + file;
    const QStringList args{QStringLiteral("-f"), file};
    const QString program = GetPlayerPath();
    if (program.isEmpty()) {
        // By a bare name, or from the working folder, any file called so would run.
        CLog::Log("Unable to start the player: it is started only from this program's "
                  "folder, which neither /proc/self/exe nor an absolute argv[0] tells");
        return;
    }
    // The player runs with the application path as its working folder. A missing starter, or a
    // start that fails, gets one log line.
    if (!m_StartProcess || !m_StartProcess(program, args, GetAppPath()))
        CLog::Log("Unable to start the player \"%s\"", program.toUtf8().constData());
}

void CConfigViewModel::selectAllScenes()
{
    ChangeFilteredSelection([](bool) { return true; });
}

void CConfigViewModel::deselectAllScenes()
{
    ChangeFilteredSelection([](bool) { return false; });
}

void CConfigViewModel::toggleAllScenes()
{
    ChangeFilteredSelection([](bool selected) { return !selected; });
}

void CConfigViewModel::ChangeFilteredSelection(const std::function<bool(bool)>& flag)
{
    // Nothing changes without an active playlist, because the selection flags only stand for a
    // playlist's contents.
    if (!m_pActivePlaylist)
        return;
    // Walks only the rows the filter lets through, so hidden scenes keep their selection.
    for (int row = 0; row < m_pFilter->rowCount(); ++row) {
        auto* scene = qobject_cast<CSceneViewModel*>(
            m_pFilter->data(m_pFilter->index(row, 0), QObjectListModel::kObjectRole)
                .value<QObject*>());
        if (scene)
            scene->setSelected(flag(scene->IsSelected()));
    }
    // Updates the active playlist's count. Nothing is saved until the next commit.
    CountSelectedScenes();
}
