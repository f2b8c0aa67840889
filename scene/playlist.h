#pragma once
// CPlaylist: the scenes a playlist file (".zqp") names, by role: transitions,
// standalone scenes (a file "a;b;c" names a layered combination) and the background,
// foreground and post-processing layers for random combinations.
//
// Entries are CScene objects that are never loaded: only their File (path macros
// expanded, "/" separators), Id and show time (seconds, 0 = none) are used. The
// playlist owns its entries and deletes them with itself (or with Clear). Main thread
// only.
#include <QList>
#include <QString>
#include <QVector>

class CScene;
class QXmlStreamReader;
class QXmlStreamWriter;

class CPlaylist {
public:
    // Most entries read into one list as scene entries (real playlists name a few
    // hundred scenes at most, and each is a scene object the player keeps). The rest of
    // a longer list is kept as plain records that only Serialize uses, so that a
    // playlist written back holds every entry it was read with.
    static constexpr int kMaxEntries = 1000;

    // An entry past kMaxEntries, kept as read (File expanded, as entries hold it).
    struct SKeptEntry {
        QString m_File;
        QString m_Id;
        float m_ShowTime = 0.0f;
    };

    CPlaylist();
    // Deletes every entry.
    ~CPlaylist();
    CPlaylist(const CPlaylist&) = delete;
    CPlaylist& operator=(const CPlaylist&) = delete;

    // Reads the file (path macros expanded). False with a log line when it cannot be
    // opened or is not a sound playlist document; entries read before a fault stay.
    bool Load(QString path);
    // Writes the file atomically (a temporary file renamed over the old one); false
    // with a log line on any failure, the old file then stays as it was.
    bool Save(QString path);
    // Reads a document from the reader's position: false when the root is not
    // "Glimra" (nothing read) or the XML breaks off (what came before stays).
    bool Deserialize(QXmlStreamReader* reader);
    // Writes the whole document; always true.
    bool Serialize(QXmlStreamWriter* writer);

    // Deletes every entry and kept record; the active scene file and the layered flag
    // are reset.
    void Clear();

    QString m_ActiveSceneFile; // as written in the file
    QList<CScene*> m_Transitions;
    QList<CScene*> m_Scenes;
    QList<CScene*> m_BackgroundScenes;
    QList<CScene*> m_ForegroundScenes;
    QList<CScene*> m_PostprocessingScenes;
    bool m_Layered = false; // some entry's File holds ";"
    // Per list, in the order of the lists above: the entries read past kMaxEntries,
    // written after that list's entries.
    QVector<SKeptEntry> m_Kept[5];
};
