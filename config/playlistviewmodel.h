#pragma once
// CPlaylistViewModel: one playlist file of the user's playlist folder. Its scene
// list is the playlist's content as edited; Save writes that content back into the
// playlist's five entry lists.
#include "scene/playlist.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>

class CScene;
class CSceneViewModel;
class QObjectListModel;

class CPlaylistViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ GetName WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool selected READ IsSelected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool readOnly READ IsReadOnly NOTIFY readOnlyChanged)
    Q_PROPERTY(int scenesSelected READ GetScenesSelected WRITE setScenesSelected NOTIFY
                   scenesSelectedChanged)
    Q_PROPERTY(QString filepath READ GetFilepath CONSTANT)
    Q_PROPERTY(QQmlListProperty<CSceneViewModel> scenes READ GetScenesProperty NOTIFY scenesChanged)

public:
    CPlaylistViewModel();
    CPlaylistViewModel(const QString& path, const QString& name);

    QString GetName() const { return m_Name; }
    bool IsSelected() const { return m_Selected; }
    bool IsReadOnly() const { return m_ReadOnly; }
    int GetScenesSelected() const { return m_ScenesSelected; }
    QString GetFilepath() const { return m_FilePath; }
    QQmlListProperty<CSceneViewModel> GetScenesProperty();

    QList<CSceneViewModel*>& GetScenes() { return m_Scenes; }
    CPlaylist& GetPlaylist() { return m_Playlist; }

    void BuildSceneList(QObjectListModel* allScenes);
    // Writes the scene list into the entry lists; saves the file when an entry was
    // added or removed, or always with force. False when a needed save failed.
    bool Save(bool force);
    // The scenes of entries (then of the kept records past the entry bound, when given)
    // appended to the scene list.
    void MatchEntries(QObjectListModel* allScenes, QList<CScene*>& entries,
                      QVector<CPlaylist::SKeptEntry>* kept = nullptr);
    // Entries (and kept records) of the scene list's scenes of typeFlag stay, the others
    // are removed; a scene without one gets a new entry. True when anything changed.
    bool SyncEntries(QList<CScene*>& entries, int typeFlag,
                     QVector<CPlaylist::SKeptEntry>* kept = nullptr);

    // A playlist name typed by the user names a file of the playlist folder: not
    // empty, no folder separators, no "..", no control characters.
    static bool IsSafeName(const QString& name);
    // The file of a playlist name in the user's playlist folder.
    static QString PathForName(const QString& name);

public slots:
    void setName(const QString& name);
    void setSelected(bool selected);
    void setScenesSelected(int count);

signals:
    void nameChanged();
    void selectedChanged();
    void scenesChanged();
    void readOnlyChanged();
    void scenesSelectedChanged();

private:
    QList<CSceneViewModel*> m_Scenes; // not owned: they belong to the all-scenes list
    CPlaylist m_Playlist;
    QString m_FilePath;
    QString m_Name;
    bool m_Selected = false;
    bool m_SceneListBuilt = false;
    bool m_ReadOnly = false;
    int m_ScenesSelected = 0;
};
