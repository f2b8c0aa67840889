#include "scene/playlist.h"

#include "app/log.h"
#include "app/path.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "scene/scene.h"
#include "util/safeint.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

QString Slashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

struct SListName {
    const char* element;
    QList<CScene*> CPlaylist::*list;
};

const SListName kLists[] = {
    {"Transitions", &CPlaylist::m_Transitions},
    {"Scenes", &CPlaylist::m_Scenes},
    {"BackgroundScenes", &CPlaylist::m_BackgroundScenes},
    {"ForegroundScenes", &CPlaylist::m_ForegroundScenes},
    {"PostprocessingScenes", &CPlaylist::m_PostprocessingScenes},
};

} // namespace

CPlaylist::CPlaylist() = default;

CPlaylist::~CPlaylist()
{
    Clear();
}

void CPlaylist::Clear()
{
    for (const SListName& name : kLists) {
        QList<CScene*>& list = this->*name.list;
        qDeleteAll(list);
        list.clear();
    }
    m_ActiveSceneFile.clear();
    m_Layered = false;
}

bool CPlaylist::Load(QString path)
{
    CCallStackScope scope("CPlaylist::Load");
    path = ExpandPath(Slashes(path));
    QFile file;
    if (!platform::OpenRegularFile(file, path)) {
        CLog::Log("%s", QStringLiteral("Failed to open playlist file for reading \"%1\"")
                            .arg(path)
                            .toUtf8()
                            .constData());
        return false;
    }
    QXmlStreamReader reader(&file);
    if (!Deserialize(&reader)) {
        CLog::Log("%s", QStringLiteral("Failed to read playlist file \"%1\" at %2, %3")
                            .arg(reader.errorString())
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber())
                            .toUtf8()
                            .constData());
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
        CLog::Log("%s", QStringLiteral("Failed to open playlist file for writing \"%1\"")
                            .arg(path)
                            .toUtf8()
                            .constData());
        return false;
    }
    QXmlStreamWriter writer(&file);
    Serialize(&writer);
    if (writer.hasError() || !platform::CommitSaveFile(file)) {
        CLog::Log(
            "%s",
            QStringLiteral("Failed to write playlist file \"%1\"").arg(path).toUtf8().constData());
        return false;
    }
    return true;
}

bool CPlaylist::Deserialize(QXmlStreamReader* reader)
{
    CCallTrace trace("CPlaylist::Deserialize");
    reader->setNamespaceProcessing(false);
    if (!reader->readNextStartElement() || reader->name() != QLatin1String("Glimra"))
        return false;

    QSet<const QList<CScene*>*> capped; // lists whose overflow has been logged
    while (reader->readNextStartElement()) {
        const QStringRef element = reader->name();
        if (element == QLatin1String("Playlist")) {
            m_ActiveSceneFile =
                reader->attributes().value(QLatin1String("ActiveSceneFile")).toString();
            if (!m_ActiveSceneFile.isEmpty())
                CLog::Log("ActiveScene: '%s'", m_ActiveSceneFile.toLocal8Bit().constData());
            reader->skipCurrentElement();
            continue;
        }
        QList<CScene*>* list = nullptr;
        const char* listName = nullptr;
        for (const SListName& name : kLists) {
            if (element == QLatin1String(name.element)) {
                list = &(this->*name.list);
                listName = name.element;
            }
        }
        if (!list) {
            reader->skipCurrentElement();
            continue;
        }
        while (reader->readNextStartElement()) {
            if (reader->name() != QLatin1String("Scene")) {
                reader->skipCurrentElement();
                continue;
            }
            if (list->size() >= kMaxEntries) {
                if (!capped.contains(list))
                    CLog::LogError("Playlist list \"%s\" holds more than %d entries; the rest "
                                   "are left out",
                                   listName, kMaxEntries);
                capped.insert(list);
                reader->skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes attributes = reader->attributes();
            auto* entry = new CScene;
            entry->m_File = ExpandPath(Slashes(attributes.value(QLatin1String("File")).toString()));
            bool isInteger = false;
            const int seconds =
                attributes.value(QLatin1String("ShowTimeMax")).toString().toInt(&isInteger);
            entry->m_ShowTime = isInteger ? float(seconds) : 0.0f;
            entry->m_Id = attributes.value(QLatin1String("Id")).toString();
            if (!m_Layered && entry->m_File.contains(QLatin1Char(';')))
                m_Layered = true;
            list->append(entry);
            reader->skipCurrentElement();
        }
    }
    // A document that breaks off is no playlist; the entries before the fault stay.
    return !reader->hasError();
}

bool CPlaylist::Serialize(QXmlStreamWriter* writer)
{
    CCallTrace trace("CPlaylist::Serialize");
    writer->setAutoFormatting(true);
    writer->writeStartDocument();
    writer->writeStartElement(QStringLiteral("Glimra"));
    writer->writeStartElement(QStringLiteral("Playlist"));
    writer->writeAttribute(QStringLiteral("ActiveSceneFile"),
                           CompactPath(Slashes(m_ActiveSceneFile)));
    writer->writeEndElement();
    for (const SListName& name : kLists) {
        writer->writeStartElement(QLatin1String(name.element));
        for (CScene* entry : this->*name.list) {
            writer->writeStartElement(QStringLiteral("Scene"));
            writer->writeAttribute(QStringLiteral("File"), CompactPath(Slashes(entry->m_File)));
            if (!entry->m_Id.isEmpty())
                writer->writeAttribute(QStringLiteral("Id"), entry->m_Id);
            if (entry->m_ShowTime > 0.0f)
                writer->writeAttribute(QStringLiteral("ShowTimeMax"),
                                       QString::number(SafeFloatToInt(entry->m_ShowTime)));
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }
    writer->writeEndElement();
    writer->writeEndDocument();
    return true;
}
