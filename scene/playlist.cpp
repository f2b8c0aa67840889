/*
 * Reads and writes the playlist XML: a "Glimra" root holding a "Playlist" element with the active
 * scene file, and five list elements of "Scene" entries. The kLists table ties each element name
 * to a member list by pointer-to-member. Clear, Deserialize and Serialize walk those lists in the
 * same order, and index i of the table is also index i of m_Kept. Load and Save only open the file
 * and hand a reader or writer to Deserialize or Serialize. Paths are expanded when read and
 * compacted when written, with backslashes turned to forward slashes both ways.
 */
#include "scene/playlist.h"

#include "app/log.h"
#include "app/path.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "scene/readfailure.h"
#include "scene/scene.h"
#include "util/safeint.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <iterator>

namespace {

// Turns every backslash into a forward slash, so "scenes\a.zqc" becomes "scenes/a.zqc".
QString Slashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

struct SListName {
    const char* element;
    QList<CScene*> CPlaylist::*list;
};

// The order here fixes the order in which the list elements are written, and which m_Kept slot
// holds each list's overflow; the five rows match the five slots of m_Kept.
const SListName kLists[] = {
    {"Transitions", &CPlaylist::m_Transitions},
    {"Scenes", &CPlaylist::m_Scenes},
    {"BackgroundScenes", &CPlaylist::m_BackgroundScenes},
    {"ForegroundScenes", &CPlaylist::m_ForegroundScenes},
    {"PostprocessingScenes", &CPlaylist::m_PostprocessingScenes},
};

// Writes one Scene element. Id is left out when empty, and ShowTimeMax when the time is not above
// 0, which Deserialize reads back as 0. The time is written as whole seconds because Deserialize
// reads it only as an integer.
void WriteEntry(QXmlStreamWriter* writer, const QString& file, const QString& id, float showTime)
{
    writer->writeStartElement(QStringLiteral("Scene"));
    writer->writeAttribute(QStringLiteral("File"), CompactPath(Slashes(file)));
    if (!id.isEmpty())
        writer->writeAttribute(QStringLiteral("Id"), id);
    if (showTime > 0.0f)
        writer->writeAttribute(QStringLiteral("ShowTimeMax"),
                               QString::number(SafeFloatToInt(showTime)));
    writer->writeEndElement();
}

} // namespace

CPlaylist::CPlaylist() = default;

CPlaylist::~CPlaylist()
{
    Clear();
}

void CPlaylist::Clear()
{
    // qDeleteAll frees the entries and clear drops the now dangling pointers, so a later Clear or
    // the destructor does not delete them twice.
    for (const SListName& name : kLists) {
        QList<CScene*>& list = this->*name.list;
        qDeleteAll(list);
        list.clear();
    }
    for (QVector<SKeptEntry>& kept : m_Kept)
        kept.clear();
    m_ActiveSceneFile.clear();
    m_Layered = false;
}

bool CPlaylist::Load(QString path)
{
    CCallStackScope scope("CPlaylist::Load");
    // Slashes runs before ExpandPath, so a path given with backslashes is expanded in its
    // forward-slash form.
    path = ExpandPath(Slashes(path));
    QFile file;
    if (!platform::OpenRegularFile(file, path)) {
        CLog::Log("Failed to open playlist file for reading \"%s\"",
                  QFile::encodeName(path).constData());
        return false;
    }
    QXmlStreamReader reader(&file);
    if (!Deserialize(&reader)) {
        // A root other than "Glimra" also lands here, with no reader error; the log line still
        // gives the position where reading stopped.
        CLog::Log("%s", ReadFailureLine("playlist", path, reader).constData());
        return false;
    }
    file.close();
    return true;
}

bool CPlaylist::Save(QString path)
{
    CCallTrace trace("CPlaylist::Save");
    path = ExpandPath(Slashes(path));
    QSaveFile file;
    if (!platform::OpenSaveFile(file, path)) {
        CLog::Log("Failed to open playlist file for writing \"%s\"",
                  QFile::encodeName(path).constData());
        return false;
    }
    QXmlStreamWriter writer(&file);
    Serialize(&writer);
    // The check short-circuits: after a writer error CommitSaveFile is not called, and the
    // uncommitted QSaveFile discards its temporary file, leaving the old playlist as it was.
    if (writer.hasError() || !platform::CommitSaveFile(file)) {
        CLog::Log("Failed to write playlist file \"%s\"", QFile::encodeName(path).constData());
        return false;
    }
    return true;
}

bool CPlaylist::Deserialize(QXmlStreamReader* reader)
{
    CCallTrace trace("CPlaylist::Deserialize");
    // With namespace processing off, element names are compared exactly as written.
    reader->setNamespaceProcessing(false);
    if (!reader->readNextStartElement() || reader->name() != QLatin1String("Glimra"))
        return false;

    // Holds each list whose overflow was already logged, so a long list logs one error, not one
    // per extra entry.
    QSet<const QList<CScene*>*> capped; // lists whose overflow has been logged
    while (reader->readNextStartElement()) {
        const QStringRef element = reader->name();
        // The Playlist element only carries the active scene file; anything inside it is skipped.
        if (element == QLatin1String("Playlist")) {
            m_ActiveSceneFile =
                reader->attributes().value(QLatin1String("ActiveSceneFile")).toString();
            if (!m_ActiveSceneFile.isEmpty())
                CLog::Log("ActiveScene: '%s'", m_ActiveSceneFile.toLocal8Bit().constData());
            reader->skipCurrentElement();
            continue;
        }
        QList<CScene*>* list = nullptr;
        QVector<SKeptEntry>* kept = nullptr;
        const char* listName = nullptr;
        // Looks up the list for this element; the element names in kLists are distinct, so at most
        // one row matches.
        for (int i = 0; i < int(std::size(kLists)); ++i) {
            if (element == QLatin1String(kLists[i].element)) {
                list = &(this->*kLists[i].list);
                kept = &m_Kept[i];
                listName = kLists[i].element;
            }
        }
        // Unknown top-level elements are skipped with everything inside them.
        if (!list) {
            reader->skipCurrentElement();
            continue;
        }
        while (reader->readNextStartElement()) {
            if (reader->name() != QLatin1String("Scene")) {
                reader->skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes attributes = reader->attributes();
            SKeptEntry read;
            read.m_File = ExpandPath(Slashes(attributes.value(QLatin1String("File")).toString()));
            bool isInteger = false;
            // ShowTimeMax must be an integer: "15" gives 15 seconds, while "15.5", an empty value
            // or a missing attribute gives 0.
            const int seconds =
                attributes.value(QLatin1String("ShowTimeMax")).toString().toInt(&isInteger);
            read.m_ShowTime = isInteger ? float(seconds) : 0.0f;
            read.m_Id = attributes.value(QLatin1String("Id")).toString();
            if (!m_Layered && read.m_File.contains(QLatin1Char(';')))
                m_Layered = true;
            // Moves past the end of this Scene element, including any children, before the next
            // one is read.
            reader->skipCurrentElement();
            // Once the list holds 1000 entries, the 1001st and later ones go to the kept records
            // of the same list, which Serialize writes back.
            if (list->size() >= kMaxEntries) {
                if (!capped.contains(list))
                    CLog::LogError("Playlist list \"%s\" holds more than %d entries; the rest "
                                   "are kept in the file but not shown",
                                   listName, kMaxEntries);
                capped.insert(list);
                kept->append(read);
                continue;
            }
            auto* entry = new CScene;
            entry->m_File = read.m_File;
            entry->m_ShowTime = read.m_ShowTime;
            entry->m_Id = read.m_Id;
            list->append(entry);
        }
    }
    // A document that breaks off is no playlist; the entries before the fault stay.
    return !reader->hasError();
}

bool CPlaylist::Serialize(QXmlStreamWriter* writer)
{
    CCallTrace trace("CPlaylist::Serialize");
    // Auto-formatting indents the output. The Playlist element and all five list elements are
    // written even when empty, each list's entries first and its kept records after.
    writer->setAutoFormatting(true);
    writer->writeStartDocument();
    writer->writeStartElement(QStringLiteral("Glimra"));
    writer->writeStartElement(QStringLiteral("Playlist"));
    writer->writeAttribute(QStringLiteral("ActiveSceneFile"),
                           CompactPath(Slashes(m_ActiveSceneFile)));
    writer->writeEndElement();
    for (int i = 0; i < int(std::size(kLists)); ++i) {
        writer->writeStartElement(QLatin1String(kLists[i].element));
        for (CScene* entry : this->*kLists[i].list)
            WriteEntry(writer, entry->m_File, entry->m_Id, entry->m_ShowTime);
        for (const SKeptEntry& entry : m_Kept[i])
            WriteEntry(writer, entry.m_File, entry.m_Id, entry.m_ShowTime);
        writer->writeEndElement();
    }
    writer->writeEndElement();
    writer->writeEndDocument();
    // The writer's error state is not looked at here; Save checks it after this returns.
    return true;
}
