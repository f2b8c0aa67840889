/*
 * Ties one playlist file to the configuration screens. The constructor loads the file when it
 * exists. BuildSceneList runs once and resolves every entry, and every kept record past the entry
 * bound, to a scene view model of the all-scenes list. Save matches the five entry lists against
 * the edited scene list by type flag before writing. Scenes are found by Id when both sides have
 * one, otherwise by file name ignoring case. setName renames the file on disk. It updates the
 * application's configured playlist when that pointed at the old file.
 */
#include "config/playlistviewmodel.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "config/configapp.h"
#include "config/objectlistmodel.h"
#include "config/sceneviewmodel.h"
#include "scene/scene.h"

#include <QFile>
#include <QSet>

namespace {

QString Slashes(QString path)
{
    // Backslashes become forward slashes before a path is expanded or checked.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

int ScenesCount(QQmlListProperty<CSceneViewModel>* property)
{
    // These callbacks treat the property's data as m_Scenes, the pointer given in
    // GetScenesProperty.
    return static_cast<QList<CSceneViewModel*>*>(property->data)->size();
}

CSceneViewModel* SceneAt(QQmlListProperty<CSceneViewModel>* property, int index)
{
    auto* list = static_cast<QList<CSceneViewModel*>*>(property->data);
    // An index outside the list gives null rather than an out-of-range access.
    return index >= 0 && index < list->size() ? list->at(index) : nullptr;
}

void ScenesClear(QQmlListProperty<CSceneViewModel>* property)
{
    static_cast<QList<CSceneViewModel*>*>(property->data)->clear();
}

// Appends from QML are dropped, so the scene list only grows from C++. Clearing from QML does
// empty it.
void ScenesAppend(QQmlListProperty<CSceneViewModel>*, CSceneViewModel*) {}

// The first scene that a playlist entry names: by Id when both have one, else by file
// ignoring case. An entry without Id takes the scene's.
CSceneViewModel* MatchEntry(const QList<QObject*>& objects, const QString& file, QString& id)
{
    for (QObject* object : objects) {
        auto* scene = qobject_cast<CSceneViewModel*>(object);
        if (!scene)
            continue;
        const QString sceneId = scene->GetId();
        // Example: an entry with no Id and file "a.zip" matches a scene whose path is "A.ZIP". The
        // entry's Id, passed by reference, then takes that scene's Id.
        const bool match = !id.isEmpty() && !sceneId.isEmpty()
                               ? id == sceneId
                               : scene->GetFilepath().compare(file, Qt::CaseInsensitive) == 0;
        if (!match)
            continue;
        if (id.isEmpty())
            id = sceneId;
        return scene;
    }
    return nullptr;
}

// The playlist's records past its entry bound for one list (in the order of
// CPlaylist::m_Kept).
enum EKeptList { KL_Transitions, KL_Scenes, KL_Background, KL_Foreground, KL_Postprocessing };

} // namespace

CPlaylistViewModel::CPlaylistViewModel() = default;

CPlaylistViewModel::CPlaylistViewModel(const QString& path, const QString& name)
    : m_FilePath(path), m_Name(name)
{
    // The file is loaded only when the path is not empty and the expanded file exists; otherwise
    // m_Playlist is left as constructed.
    if (!path.isEmpty() && QFile::exists(ExpandPath(Slashes(path))))
        m_Playlist.Load(path);
    // The starting count covers every entry of the five lists plus every kept record, counted
    // before any of them is matched to a scene.
    m_ScenesSelected = m_Playlist.m_Scenes.size() + m_Playlist.m_BackgroundScenes.size() +
                       m_Playlist.m_ForegroundScenes.size() +
                       m_Playlist.m_PostprocessingScenes.size() + m_Playlist.m_Transitions.size();
    for (const QVector<CPlaylist::SKeptEntry>& kept : m_Playlist.m_Kept)
        m_ScenesSelected += kept.size();
}

QQmlListProperty<CSceneViewModel> CPlaylistViewModel::GetScenesProperty()
{
    return QQmlListProperty<CSceneViewModel>(this, &m_Scenes, &ScenesAppend, &ScenesCount, &SceneAt,
                                             &ScenesClear);
}

bool CPlaylistViewModel::IsSafeName(const QString& name)
{
    // Any "..", even inside a name such as "a..b", is refused, as is the name ".".
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        // Other_Control covers characters such as tab and newline.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString CPlaylistViewModel::PathForName(const QString& name)
{
    // Example: "Mix" becomes the expanded form of "[userpath]playlists/Mix.zqp".
    return ExpandPath(Slashes(QStringLiteral("[userpath]playlists/") + name + ".zqp"));
}

void CPlaylistViewModel::BuildSceneList(QObjectListModel* allScenes)
{
    // Running it again would append every matched scene to m_Scenes a second time.
    if (m_SceneListBuilt)
        return;
    // Each list's entries past the player's bound follow it: the configuration program
    // edits the whole file.
    MatchEntries(allScenes, m_Playlist.m_Scenes, &m_Playlist.m_Kept[KL_Scenes]);
    MatchEntries(allScenes, m_Playlist.m_BackgroundScenes, &m_Playlist.m_Kept[KL_Background]);
    MatchEntries(allScenes, m_Playlist.m_ForegroundScenes, &m_Playlist.m_Kept[KL_Foreground]);
    MatchEntries(allScenes, m_Playlist.m_PostprocessingScenes,
                 &m_Playlist.m_Kept[KL_Postprocessing]);
    MatchEntries(allScenes, m_Playlist.m_Transitions, &m_Playlist.m_Kept[KL_Transitions]);
    m_SceneListBuilt = true;
}

void CPlaylistViewModel::MatchEntries(QObjectListModel* allScenes, QList<CScene*>& entries,
                                      QVector<CPlaylist::SKeptEntry>* kept)
{
    if (!allScenes)
        return;
    const QList<QObject*> objects = allScenes->GetObjects();
    for (CScene* entry : entries)
        if (CSceneViewModel* scene = MatchEntry(objects, entry->m_File, entry->m_Id))
            m_Scenes.append(scene);
    if (kept)
        for (CPlaylist::SKeptEntry& entry : *kept)
            if (CSceneViewModel* scene = MatchEntry(objects, entry.m_File, entry.m_Id))
                m_Scenes.append(scene);
}

bool CPlaylistViewModel::SyncEntries(QList<CScene*>& entries, int typeFlag,
                                     QVector<CPlaylist::SKeptEntry>* kept)
{
    bool changed = false;
    // keptEntries holds the entries some listed scene still names. keptRecords holds the indexes
    // of kept records still named. The QSets absorb duplicates when two scenes share one file.
    QSet<CScene*> keptEntries;
    QSet<int> keptRecords;
    for (CSceneViewModel* scene : m_Scenes) {
        if (scene->GetTypeFlag() != typeFlag)
            continue;
        const QString file = scene->GetFilepath();
        CScene* found = nullptr;
        for (CScene* entry : entries) {
            // Matching here is by file only, ignoring case; Ids are not compared.
            if (entry->m_File.compare(file, Qt::CaseInsensitive) == 0) {
                found = entry;
                break;
            }
        }
        // Kept records are searched only when no entry matches. A scene found there keeps its
        // record and gets no new entry.
        if (!found && kept) {
            int record = 0;
            while (record < kept->size() &&
                   kept->at(record).m_File.compare(file, Qt::CaseInsensitive) != 0)
                ++record;
            if (record < kept->size()) {
                keptRecords.insert(record);
                continue;
            }
        }
        if (!found) {
            // The new entry takes the scene's file and Id with a show time of 0. It belongs to the
            // entry list, which deletes it when it is removed below.
            found = new CScene;
            found->m_File = file;
            found->m_Id = scene->GetId();
            found->m_ShowTime = 0.0f;
            entries.append(found);
            changed = true;
        }
        keptEntries.insert(found);
    }
    // The walk runs backwards so takeAt does not shift entries still to be visited. Removed
    // entries are deleted.
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (!keptEntries.contains(entries.at(i))) {
            delete entries.takeAt(i);
            changed = true;
        }
    }
    if (kept) {
        // The walk runs backwards so the indexes gathered in keptRecords still point at the same
        // records while others are removed.
        for (int i = kept->size() - 1; i >= 0; --i) {
            if (!keptRecords.contains(i)) {
                kept->remove(i);
                changed = true;
            }
        }
    }
    return changed;
}

bool CPlaylistViewModel::Save(bool force)
{
    // Each list is matched against the scenes whose type flag equals its own. A scene whose flag
    // matches none of the five is written into no list.
    bool changed = SyncEntries(m_Playlist.m_Scenes, CSceneViewModel::kTypeStandalone,
                               &m_Playlist.m_Kept[KL_Scenes]);
    changed |= SyncEntries(m_Playlist.m_BackgroundScenes, 1, &m_Playlist.m_Kept[KL_Background]);
    changed |= SyncEntries(m_Playlist.m_ForegroundScenes, 2, &m_Playlist.m_Kept[KL_Foreground]);
    changed |=
        SyncEntries(m_Playlist.m_PostprocessingScenes, 4, &m_Playlist.m_Kept[KL_Postprocessing]);
    changed |= SyncEntries(m_Playlist.m_Transitions, 8, &m_Playlist.m_Kept[KL_Transitions]);
    // When nothing changed and no save is forced, no file is written and the call reports success.
    if (!changed && !force)
        return true;
    if (m_Playlist.Save(m_FilePath))
        return true;
    ReportSaveFailure("Failed to save playlist", m_FilePath);
    return false;
}

void CPlaylistViewModel::setName(const QString& name)
{
    // The same name skips both the check and the rename.
    if (name == m_Name)
        return;
    if (!IsSafeName(name)) {
        CLog::Log("Playlist name \"%s\" refused: it must name a file of the playlist folder",
                  name.toUtf8().constData());
        return;
    }
    const QString oldPath = m_FilePath;
    const QString newPath = PathForName(name);
    // An existing playlist of that name is never overwritten; the playlist then keeps
    // its name and file.
    if (QFile::exists(newPath) || (QFile::exists(ExpandPath(Slashes(oldPath))) &&
                                   !QFile::rename(ExpandPath(Slashes(oldPath)), newPath))) {
        CLog::Log("Unable to rename playlist \"%s\" to \"%s\"", oldPath.toUtf8().constData(),
                  newPath.toUtf8().constData());
        return;
    }
    m_Name = name;
    m_FilePath = newPath;
    // The configured playlist is compared with the old path exactly as stored, so a differently
    // spelled path to the same file is not updated.
    if (g_pAppType && g_pAppType->m_pCfg && g_pAppType->m_pCfg->Playlist == oldPath)
        g_pAppType->m_pCfg->Playlist = newPath;
    emit nameChanged();
}

void CPlaylistViewModel::setSelected(bool selected)
{
    // Both setters emit their signal only when the value actually changes.
    if (selected == m_Selected)
        return;
    m_Selected = selected;
    emit selectedChanged();
}

void CPlaylistViewModel::setScenesSelected(int count)
{
    if (count == m_ScenesSelected)
        return;
    m_ScenesSelected = count;
    emit scenesSelectedChanged();
}
