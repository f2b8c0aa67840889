// Scene files: ".zqc" zip archives (scene.xml, scene.jpg, preview.jpg) and ".zqs"
// plain XML documents; the document itself, the upgrade of old-form documents and the
// content-licence notices.
//
// Sections: bounded reading of files and archive entries (top); Licences; Loading
// (CScene::Load, Deserialize, ReadNodes); Upgrading the old form (two streaming passes);
// Writing (Serialize); Saving (the archive written through a save file).
#include "scene/scene.h"

#include "app/apptypewin.h"
#include "app/log.h"
#include "app/path.h"
#include "app/screenshotsource.h"
#include "app/userapp3d.h"
#include "nodes/node.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "ports/port.h"
#include "ports/portnumbers.h"
#include "ports/types/portstring.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/renderstates.h"
#include "render/rendertarget.h"
#include "render/texturemanager.h"
#include "scene/archivedevice.h"
#include "scene/readfailure.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

// Largest scene document read (from a plain file or a zip entry) and largest picture
// kept from an archive: files come from users and the internet, and a zip entry may
// claim or inflate to any size. The pictures are JPEGs of 640 x 360 and 160 x 90 pixels
// (tens of kilobytes).
constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024;
constexpr qint64 kMaxPictureBytes = 2 * 1024 * 1024;
// Entries of an archive looked at: a scene archive holds three. Each entry costs a walk
// through its directory record, and an archive may claim any number of them.
constexpr int kMaxArchiveEntries = 64;

constexpr int kPictureWidth = 1280;
constexpr int kPictureHeight = 720;

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// Reads at most limit bytes of an open device; false when there is more (or an error).
bool ReadBounded(QIODevice* device, qint64 limit, QByteArray* out)
{
    out->clear();
    char chunk[65536];
    for (;;) {
        const qint64 n = device->read(chunk, sizeof(chunk));
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out->size() + n > limit)
            return false;
        out->append(chunk, int(n));
    }
}

// Whether a start tag of the document carries more than limit attributes, found in one
// pass before the XML reader, whose work grows with the square of them. Every "<" outside
// comments, CDATA and processing instructions starts markup (values and text cannot
// hold one), and inside a start tag each attribute has one "=" outside the quotes.
bool HasCrowdedElement(const QByteArray& document, int limit)
{
    const char* p = document.constData();
    const int size = document.size();
    auto skipPast = [&](int from, const char* end) {
        const int at = document.indexOf(end, from);
        return at < 0 ? size : at + int(std::strlen(end));
    };
    int i = 0;
    while (i < size) {
        const char* open = static_cast<const char*>(std::memchr(p + i, '<', size_t(size - i)));
        if (!open)
            return false;
        i = int(open - p) + 1;
        if (document.mid(i, 3) == "!--") {
            i = skipPast(i + 3, "-->");
        } else if (document.mid(i, 8) == "![CDATA[") {
            i = skipPast(i + 8, "]]>");
        } else if (i < size && p[i] == '?') {
            i = skipPast(i + 1, "?>");
        } else if (i < size && (p[i] == '!' || p[i] == '/')) {
            continue;
        } else {
            int count = 0;
            char quote = 0;
            for (; i < size && p[i] != '<' && (quote || p[i] != '>'); ++i) {
                if (quote) {
                    quote = p[i] == quote ? 0 : quote;
                } else if (p[i] == '"' || p[i] == '\'') {
                    quote = p[i];
                } else if (p[i] == '=' && ++count > limit) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Makes the named entry (letter case ignored) the current one, looking at no more than
// the first kMaxArchiveEntries entries.
bool FindEntry(QuaZip& zip, const QString& name, const QString& archive)
{
    int seen = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (++seen > kMaxArchiveEntries) {
            CLog::LogError("Scene archive \"%s\" holds more than %d entries; the rest are "
                           "not looked at",
                           archive.toLocal8Bit().constData(), kMaxArchiveEntries);
            return false;
        }
        if (zip.getCurrentFileName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The named entry of an open archive (letter case ignored), at most limit bytes; empty
// when absent, too large (by the size its directory declares or by what it inflates to)
// or unreadable.
QByteArray ReadEntry(QuaZip& zip, const QString& name, const QString& archive, qint64 limit,
                     bool* tooLarge = nullptr)
{
    if (tooLarge)
        *tooLarge = false;
    if (!FindEntry(zip, name, archive))
        return QByteArray();
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info))
        return QByteArray();
    if (info.uncompressedSize > quint64(limit)) {
        if (tooLarge)
            *tooLarge = true;
        return QByteArray();
    }
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray data;
    const bool complete = ReadBounded(&file, limit, &data);
    file.close();
    if (!complete) {
        if (tooLarge)
            *tooLarge = true;
        return QByteArray();
    }
    return data;
}

bool AddEntry(QuaZip& zip, const QString& name, const QByteArray& data)
{
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED,
                   Z_DEFAULT_COMPRESSION))
        return false;
    const bool written = file.write(data) == data.size();
    file.close();
    return written && file.getZipError() == ZIP_OK;
}

QByteArray EncodeJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", quality))
        return QByteArray();
    return bytes;
}

// The picture of the scene as the player shows it now: one frame of the user
// application drawn into a 1280 x 720 target and read back. Null when there is no
// renderer or no target.
QImage RenderScenePicture()
{
    CRender* render = g_pAppType ? g_pAppType->m_pRender : nullptr;
    CUserApp3d* app = g_pAppType ? g_pAppType->m_pUserApp : nullptr;
    CTextureManager* textures = render ? render->GetTextureManager() : nullptr;
    auto* source = dynamic_cast<CScreenshotSource*>(render);
    if (!textures || !app || !source)
        return QImage();
    CRenderTargetPtr target = textures->GetRenderTarget(kPictureWidth, kPictureHeight, TF_A8R8G8B8,
                                                        TF_D24S8, "SceneSave");
    if (!target)
        return QImage();

    const CCamera* current = render->GetCamera();
    const CCamera saved = current ? *current : CCamera();
    target->Begin(render);
    app->Update(0.0f);
    if (CRenderStateManager* states = render->GetRenderStateManager()) {
        states->ClearFlags(RS_DepthTest | RS_DepthWrite | RS_AlphaTest);
        states->SetCull(CULL_None);
    }
    app->Render(render);
    // Read while the target is bound: 24-bit blue, green, red rows, each padded to 4
    // bytes. A render target holds its picture top row first (drawing into one flips
    // the projection), so the rows come out top-down.
    const int stride = (kPictureWidth * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(size_t(stride) * kPictureHeight);
    const bool read = render->GetWidth() == kPictureWidth &&
                      render->GetHeight() == kPictureHeight &&
                      source->ReadPixels(pixels.data(), kPictureWidth, kPictureHeight);
    target->End();
    render->SetCamera(saved);
    if (!read)
        return QImage();
    QImage picture(pixels.data(), kPictureWidth, kPictureHeight, stride, QImage::Format_RGB888);
    // Red and blue swapped back.
    return picture.rgbSwapped();
}

// Restores the fields a failed save changed.
struct SSaveState {
    CDateTime created;
    CDateTime lastModified;
    int version;
};

} // namespace

// ---- Licences ------------------------------------------------------------------------

QString CScene::GetLicenseText(const QString& identifier)
{
    struct SLicense {
        const char* id;
        const char* name;
        const char* version;
        const char* path;
    };
    static const SLicense kLicenses[] = {
        {"CC BY 4.0", "Attribution", "4.0", "/licenses/by/4.0/"},
        {"CC BY-SA 4.0", "Attribution-ShareAlike", "4.0", "/licenses/by-sa/4.0/"},
        {"CC BY-NC 4.0", "Attribution-NonCommercial", "4.0", "/licenses/by-nc/4.0/"},
        {"CC BY-NC-SA 4.0", "Attribution-NonCommercial-ShareAlike", "4.0",
         "/licenses/by-nc-sa/4.0/"},
        {"CC BY 3.0", "Attribution", "3.0", "/licenses/by/3.0/"},
        {"CC BY-SA 3.0", "Attribution-ShareAlike", "3.0", "/licenses/by-sa/3.0/"},
        {"CC BY-NC 3.0", "Attribution-NonCommercial", "3.0", "/licenses/by-nc/3.0/"},
        {"CC BY-NC-SA 3.0", "Attribution-NonCommercial-ShareAlike", "3.0",
         "/licenses/by-nc-sa/3.0/"},
    };
    if (identifier == QLatin1String("CC0")) {
        return QStringLiteral("To the extent possible under law, the person who associated CC0 "
                              "with this work has waived all copyright and related or neighboring "
                              "rights to this work.");
    }
    for (const SLicense& license : kLicenses) {
        if (identifier == QLatin1String(license.id)) {
            return QStringLiteral("This work is licensed under the Creative Commons ") +
                   QLatin1String(license.name) + QLatin1Char(' ') + QLatin1String(license.version) +
                   QStringLiteral(" Unported License. To view a copy of this license, visit "
                                  "http://creativecommons.org") +
                   QLatin1String(license.path);
        }
    }
    return QString();
}

// ---- Loading -------------------------------------------------------------------------

const SSceneDocuments::SDocument* SSceneDocuments::Find(const QString& path)
{
    const auto found = m_Documents.find(path);
    if (found == m_Documents.end())
        return nullptr;
    const QFileInfo info(path);
    if (info.exists() && info.size() == found->m_FileSize &&
        info.lastModified().toMSecsSinceEpoch() == found->m_FileTimeMs)
        return &found.value();
    m_Bytes -= found->m_Bytes.size();
    m_Documents.erase(found);
    return nullptr;
}

void SSceneDocuments::Insert(const QString& path, const QByteArray& bytes, bool plain)
{
    const auto old = m_Documents.constFind(path);
    if (old != m_Documents.constEnd()) {
        m_Bytes -= old->m_Bytes.size();
        m_Documents.erase(old);
    }
    if (m_Bytes + bytes.size() > kMaxBytes)
        return;
    const QFileInfo info(path);
    SDocument document;
    document.m_Bytes = bytes;
    document.m_Plain = plain;
    document.m_FileSize = info.size();
    document.m_FileTimeMs = info.lastModified().toMSecsSinceEpoch();
    m_Documents.insert(path, document);
    m_Bytes += bytes.size();
}

bool CScene::Load(const QString& path, bool loadGraph, SSceneDocuments* documents)
{
    if (path.isEmpty())
        return true;
    m_File = path;
    m_ReadFailed = false;
    QString expanded = path;
    expanded.replace(QLatin1Char('\\'), QLatin1Char('/'));
    expanded = ExpandPath(expanded);

    const bool archive = expanded.endsWith(QLatin1String(".zqc"), Qt::CaseSensitive);
    // The document: an archive's scene.xml, or a plain file's text in the current form
    // (UTF-8). One read through the cache before, from the file as it still is, is
    // taken from there.
    QByteArray document;
    bool plainFile = !archive;
    if (const SSceneDocuments::SDocument* cached =
            documents ? documents->Find(expanded) : nullptr) {
        document = cached->m_Bytes;
        plainFile = cached->m_Plain;
    } else {
        // Only ordinary files are opened: a FIFO named like a scene would block the
        // player. An archive whose directory would send the zip reader past its end is
        // refused here.
        QFile file;
        CArchiveDevice zipFile;
        const bool opened = archive ? zipFile.Open(expanded, kMaxArchiveEntries)
                                    : platform::OpenRegularFile(file, expanded);
        if (!opened)
            return CLog::LogError("Unable to load scene file \"%s\".",
                                  QFile::encodeName(expanded).constData());
        if (documents)
            ++documents->m_FilesRead;
        if (archive) {
            QuaZip zip(&zipFile);
            if (!zip.open(QuaZip::mdUnzip))
                return CLog::LogError("Unable to load scene file \"%s\".",
                                      QFile::encodeName(expanded).constData());
            bool tooLarge = false;
            document =
                ReadEntry(zip, QStringLiteral("scene.xml"), expanded, kMaxDocumentBytes, &tooLarge);
            zip.close();
            if (tooLarge)
                CLog::LogError("Scene document in \"%s\" exceeds %lld bytes",
                               expanded.toLocal8Bit().constData(),
                               static_cast<long long>(kMaxDocumentBytes));
            if (HasCrowdedElement(document, kMaxFileAttributes)) {
                CLog::LogError(
                    "Scene document in \"%s\" has an element with more than %d attributes",
                    expanded.toLocal8Bit().constData(), kMaxFileAttributes);
                document.clear();
            }
        } else {
            QByteArray bytes;
            if (!ReadBounded(&file, kMaxDocumentBytes, &bytes)) {
                CLog::LogError("Scene file \"%s\" exceeds %lld bytes",
                               expanded.toLocal8Bit().constData(),
                               static_cast<long long>(kMaxDocumentBytes));
                bytes.clear();
            }
            file.close();
            if (HasCrowdedElement(bytes, kMaxFileAttributes)) {
                CLog::LogError("Scene file \"%s\" has an element with more than %d attributes",
                               expanded.toLocal8Bit().constData(), kMaxFileAttributes);
                bytes.clear();
            }
            QString text = QString::fromUtf8(bytes);
            if (!text.startsWith(QLatin1String("<?xml"))) {
                // The old form keeps tabs and line breaks inside attribute values, which
                // an XML reader would fold into blanks.
                text.remove(QLatin1Char('\r'));
                text.replace(QLatin1Char('\t'), QLatin1String("&#009;"));
                text.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
                text.remove(QLatin1String("&#x0D;"));
                text = UpgradeDocument(text);
            }
            document = text.toUtf8();
        }
        if (documents)
            documents->Insert(expanded, document, plainFile);
    }

    // A plain file's text is read as text: an encoding its declaration names is not
    // applied again.
    auto read = [&](QXmlStreamReader& reader) {
        if (Deserialize(&reader, loadGraph))
            return;
        m_PartialRead = true;
        m_ReadFailed = true;
        // The file is named: the line may be the run's first error, which a failed start
        // shows alone. A document that is well-formed but no scene has no reader error.
        CLog::LogError("%s", ReadFailureLine("scene", expanded, reader).constData());
    };
    if (plainFile) {
        QXmlStreamReader reader(QString::fromUtf8(document));
        read(reader);
    } else {
        QXmlStreamReader reader(document);
        read(reader);
    }
    if (!loadGraph)
        m_PartialRead = true; // the graph was not read: a save would drop it
    if (plainFile)
        RepairShaders();
    return true;
}

void CScene::RepairShaders()
{
    // Effects of plain scene files multiplied the full-screen grid by the projection;
    // the grid is already in clip space.
    static const QString kOld = QStringLiteral("mul( gWVP, float4(vi.pos.xyz, 1.0));");
    static const QString kNew = QStringLiteral("float4(vi.pos.xyz, 1.0);");
    for (CNode* node : m_Nodes) {
        const QString type = node->GetTypeName();
        if (type != QLatin1String("RenderRect") && type != QLatin1String("RenderToTexture"))
            continue;
        CPort* effect = node->FindInPort(QStringLiteral("Effect"));
        if (!effect || !effect->IsConnected())
            continue;
        CNode* source = effect->GetSourceNode();
        CPort* shader = source ? source->FindInPort(QStringLiteral("Shader")) : nullptr;
        if (!shader || shader->m_Type != EPT_String)
            continue;
        static_cast<CPortString*>(shader)->m_Value.replace(kOld, kNew);
        shader->m_Changed = true;
    }
}

bool CScene::Deserialize(QXmlStreamReader* reader, bool loadGraph)
{
    reader->setNamespaceProcessing(false);
    while (!reader->atEnd() && !reader->isStartElement())
        reader->readNext();
    if (!reader->isStartElement())
        return false;
    const QString root = reader->name().toString();
    if (root != QLatin1String("Glimra") && root != QLatin1String("GlimraScene")) {
        CLog::Log("Invalid scene file. Unknown start element: %s", Utf8(root).constData());
        return false;
    }
    if (root == QLatin1String("Glimra")) {
        bool found = false;
        while (!found && !reader->atEnd()) {
            reader->readNext();
            if (!reader->isStartElement())
                continue;
            if (reader->name() == QLatin1String("Scene"))
                found = true;
            else if (reader->name() != QLatin1String("Scenes"))
                reader->skipCurrentElement();
        }
        if (!found)
            return false;
        // A playlist has the same root and list: its entries name scene files (the
        // "File" a scene element never carries). Read as a scene, an entry would give
        // an empty scene that looks as if it had read.
        const QXmlStreamAttributes entry = reader->attributes();
        if (entry.hasAttribute(QLatin1String("File"))) {
            CLog::Log("Invalid scene file. It is a playlist: its first entry names \"%s\"",
                      Utf8(entry.value(QLatin1String("File")).toString()).constData());
            return false;
        }
    }

    const QXmlStreamAttributes attributes = reader->attributes();
    auto attribute = [&attributes](const char* name) {
        return attributes.value(QLatin1String(name)).toString();
    };
    m_Id = attribute("Id").toLower();
    m_ParentId = attribute("ParentId").toLower();
    float warmup = 0.0f;
    m_WarmupTime = ScanPortFloat(attribute("WarmupTime"), &warmup) ? warmup : 0.0f;
    int number = 0;
    m_SceneType = ScanPortInt(attribute("SceneType"), &number) ? number : 0;
    m_Version = ScanPortInt(attribute("Version"), &number) ? number : 0;
    m_Created.FromString(attribute("Created"));
    m_LastModified.FromString(attribute("LastModified"));
    if (attributes.hasAttribute(QLatin1String("Desc")))
        m_Desc = attribute("Desc");
    if (attributes.hasAttribute(QLatin1String("Author")))
        m_Author = attribute("Author");

    while (reader->readNextStartElement()) {
        const QStringRef name = reader->name();
        if (loadGraph && name == QLatin1String("Nodes")) {
            ReadNodes(reader);
        } else if (loadGraph && name == QLatin1String("Connections")) {
            int count = 0;
            while (reader->readNextStartElement()) {
                if (++count > kMaxFileConnections) {
                    CLog::LogError("Scene file holds more than %d connections; the rest are "
                                   "left out",
                                   kMaxFileConnections);
                    m_PartialRead = true;
                    reader->skipCurrentElement();
                    while (reader->readNextStartElement())
                        reader->skipCurrentElement();
                    break;
                }
                const QString out = reader->attributes().value(QLatin1String("Out")).toString();
                const QString in = reader->attributes().value(QLatin1String("In")).toString();
                if (!Connect(out, in)) {
                    CLog::LogError("Failed to create connection from \"%s\" to \"%s\"",
                                   Utf8(out).constData(), Utf8(in).constData());
                    m_PartialRead = true;
                }
                reader->skipCurrentElement();
            }
        } else if (loadGraph && name == QLatin1String("SceneCompatibility")) {
            while (reader->readNextStartElement()) {
                QStringList* list = nullptr;
                if (reader->name() == QLatin1String("GoodScenes"))
                    list = &m_GoodScenes;
                else if (reader->name() == QLatin1String("BadScenes"))
                    list = &m_BadScenes;
                if (!list) {
                    reader->skipCurrentElement();
                    continue;
                }
                while (reader->readNextStartElement()) {
                    list->append(reader->attributes().value(QLatin1String("Name")).toString());
                    reader->skipCurrentElement();
                }
            }
        } else if (name == QLatin1String("Author")) {
            m_Author = reader->readElementText(QXmlStreamReader::SkipChildElements);
        } else if (name == QLatin1String("Desc")) {
            m_Desc = reader->readElementText(QXmlStreamReader::SkipChildElements);
        } else if (name == QLatin1String("Tags")) {
            const QString tags = reader->readElementText(QXmlStreamReader::SkipChildElements);
            if (!tags.isEmpty())
                m_Tags = tags.split(QLatin1Char(','), Qt::KeepEmptyParts);
        } else if (name == QLatin1String("License")) {
            const QXmlStreamAttributes license = reader->attributes();
            m_LicenseType = license.value(QLatin1String("Type")).toString();
            const QString relicensing =
                license.value(QLatin1String("RelicensingPossible")).toString();
            if (!relicensing.isEmpty())
                m_RelicensingPossible = relicensing.toInt() != 0;
            m_LicenseText = reader->readElementText(QXmlStreamReader::SkipChildElements);
        } else {
            reader->skipCurrentElement();
        }
    }

    // A texture fed back from the render-to-texture of the previous frame needs the
    // scene to start from time 0 again on a restart.
    for (CNode* node : m_Nodes) {
        for (CPort* input : node->m_InPorts) {
            if (input->m_Type != EPT_Texture || !input->IsConnected())
                continue;
            CPort* source = input->GetSource();
            CNode* owner = source->m_pOwner;
            if (owner && source->m_Name == QLatin1String("ColorNext") &&
                owner->GetTypeName() == QLatin1String("RenderToTexture"))
                m_Feedback = true;
        }
    }
    if (reader->hasError())
        return false;
    return true;
}

void CScene::ReadNodes(QXmlStreamReader* reader)
{
    while (reader->readNextStartElement()) {
        if (reader->name() != QLatin1String("Node")) {
            reader->skipCurrentElement();
            continue;
        }
        if (m_Nodes.size() >= kMaxFileNodes) {
            // Names are looked up by walking the node list: a file with a huge graph
            // would take the player minutes to read.
            CLog::LogError("Scene file holds more than %d nodes; the rest are left out",
                           kMaxFileNodes);
            m_PartialRead = true;
            reader->skipCurrentElement();
            while (reader->readNextStartElement())
                reader->skipCurrentElement();
            return;
        }
        const QString type = reader->attributes().value(QLatin1String("Type")).toString();
        // The node takes the name the file gives it: none is made up first (a look for
        // a free name walks every node, and a scene of thousands took seconds to read).
        CNode* node = AddNode(type);
        if (!node) {
            CLog::LogError("Unknown node type \"%s\"!", Utf8(type).constData());
            m_PartialRead = true;
            reader->skipCurrentElement();
            continue;
        }
        node->Deserialize(reader);
        if (reader->isStartElement())
            reader->skipCurrentElement();
    }
}

// ---- Upgrading the old form ----------------------------------------------------------

namespace {

// Where an element of the old form stands: the node list that is upgraded is the first
// Nodes of the first Scene of the first Scenes under the document element.
enum EOldRole : char { OR_Other, OR_Root, OR_Scenes, OR_Scene, OR_Nodes, OR_Node };

class COldRoles {
public:
    // The role of the element that starts now; pushed until its end.
    EOldRole Enter(const QStringRef& name)
    {
        const EOldRole parent = m_Stack.empty() ? OR_Other : m_Stack.back();
        EOldRole role = OR_Other;
        if (m_Stack.empty())
            role = OR_Root;
        else if (parent == OR_Root && !m_Scenes && name == QLatin1String("Scenes"))
            role = OR_Scenes, m_Scenes = true;
        else if (parent == OR_Scenes && !m_Scene && name == QLatin1String("Scene"))
            role = OR_Scene, m_Scene = true;
        else if (parent == OR_Scene && !m_Nodes && name == QLatin1String("Nodes"))
            role = OR_Nodes, m_Nodes = true;
        else if (parent == OR_Nodes && name == QLatin1String("Node"))
            role = OR_Node;
        m_Stack.push_back(role);
        return role;
    }
    EOldRole Leave()
    {
        const EOldRole role = m_Stack.empty() ? OR_Other : m_Stack.back();
        if (!m_Stack.empty())
            m_Stack.pop_back();
        return role;
    }

private:
    std::vector<EOldRole> m_Stack;
    bool m_Scenes = false;
    bool m_Scene = false;
    bool m_Nodes = false;
};

const char* const kCameraNames[] = {"CamPos", "CamRot", "CamFov", "ScaleByAspect"};

} // namespace

QString CScene::UpgradeDocument(const QString& text)
{
    // Two streaming passes, linear in the text and without recursion, however deep or
    // wide the document: the first finds the camera, the second writes the new form.
    // What could be parsed is used; elements left open by an error are closed.
    QStringList camera;
    {
        QXmlStreamReader reader(text);
        reader.setNamespaceProcessing(false);
        COldRoles roles;
        while (camera.isEmpty() && !reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::EndElement) {
                roles.Leave();
            } else if (token == QXmlStreamReader::StartElement &&
                       roles.Enter(reader.name()) == OR_Node &&
                       reader.attributes().value(QLatin1String("Type")) ==
                           QLatin1String("RenderObject")) {
                // The camera sat on the render-object node in the old form.
                for (const char* name : kCameraNames)
                    camera.append(reader.attributes().value(QLatin1String(name)).toString());
            }
        }
    }

    QString upgraded;
    QXmlStreamWriter writer(&upgraded); // not indented: that grows with the square of the depth
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    COldRoles roles;
    bool screenDone = false;
    QXmlStreamAttributes ports; // of the node element open now: written before its end
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.hasError())
            break;
        if (token == QXmlStreamReader::StartDocument || token == QXmlStreamReader::EndDocument)
            continue;
        if (token == QXmlStreamReader::StartElement) {
            if (roles.Enter(reader.name()) != OR_Node) {
                writer.writeCurrentToken(reader);
                continue;
            }
            QXmlStreamAttributes attributes = reader.attributes();
            if (!screenDone && !camera.isEmpty() &&
                attributes.value(QLatin1String("Type")) == QLatin1String("Screen")) {
                screenDone = true;
                for (int i = 0; i < 4; ++i) {
                    const QLatin1String name(kCameraNames[i]);
                    bool replaced = false;
                    for (QXmlStreamAttribute& attribute : attributes) {
                        if (attribute.qualifiedName() == name) {
                            attribute = QXmlStreamAttribute(name, camera[i]);
                            replaced = true;
                        }
                    }
                    if (!replaced)
                        attributes.append(name, camera[i]);
                }
            }
            writer.writeStartElement(reader.qualifiedName().toString());
            ports.clear();
            for (const QXmlStreamAttribute& attribute : attributes) {
                const QStringRef name = attribute.qualifiedName();
                if (name == QLatin1String("Type") || name == QLatin1String("Name"))
                    writer.writeAttribute(attribute);
                else
                    ports.append(attribute);
            }
            continue;
        }
        if (token == QXmlStreamReader::EndElement && roles.Leave() == OR_Node) {
            // Each value becomes a Port child after the node's own children; texts that
            // span lines are the text of a Value element.
            for (const QXmlStreamAttribute& attribute : ports) {
                const QStringRef name = attribute.qualifiedName();
                writer.writeStartElement(QStringLiteral("Port"));
                writer.writeAttribute(QStringLiteral("Id"), name.toString());
                if (name == QLatin1String("Shader") || name == QLatin1String("Expression") ||
                    name == QLatin1String("TextLines") || name == QLatin1String("Filename"))
                    writer.writeTextElement(QStringLiteral("Value"), attribute.value().toString());
                else
                    writer.writeAttribute(QStringLiteral("Value"), attribute.value().toString());
                writer.writeEndElement();
            }
            ports.clear();
        }
        writer.writeCurrentToken(reader);
    }
    writer.writeEndDocument();
    return upgraded;
}

// ---- Writing -------------------------------------------------------------------------

void CScene::Serialize(QXmlStreamWriter* writer, bool standalone)
{
    if (m_Id.isEmpty())
        GenerateId();
    if (!m_Created.IsSet())
        m_Created.SetToNow();
    if (!m_LastModified.IsSet())
        m_LastModified.SetToNow();

    if (standalone)
        writer->writeStartDocument();
    writer->writeStartElement(QStringLiteral("GlimraScene"));
    writer->writeAttribute(QStringLiteral("Id"), m_Id);
    writer->writeAttribute(QStringLiteral("ParentId"), m_ParentId);
    writer->writeAttribute(QStringLiteral("WarmupTime"), FormatPortFloat(m_WarmupTime));
    writer->writeAttribute(QStringLiteral("SceneType"), QString::number(m_SceneType));
    writer->writeAttribute(QStringLiteral("Version"), QString::number(m_Version));
    writer->writeAttribute(QStringLiteral("Created"), m_Created.ToString());
    writer->writeAttribute(QStringLiteral("LastModified"), m_LastModified.ToString());
    if (!standalone)
        writer->writeAttribute(QStringLiteral("File"), m_File);

    writer->writeTextElement(QStringLiteral("Author"), m_Author);
    writer->writeTextElement(QStringLiteral("Desc"), m_Desc);
    writer->writeTextElement(QStringLiteral("Tags"), m_Tags.join(QLatin1Char(',')));
    writer->writeStartElement(QStringLiteral("License"));
    writer->writeAttribute(QStringLiteral("Type"), m_LicenseType);
    writer->writeAttribute(QStringLiteral("RelicensingPossible"),
                           m_RelicensingPossible ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeCharacters(m_LicenseText);
    writer->writeEndElement();

    writer->writeStartElement(QStringLiteral("Nodes"));
    for (CNode* node : m_Nodes)
        node->Serialize(writer);
    writer->writeEndElement();

    writer->writeStartElement(QStringLiteral("Connections"));
    for (CNode* node : m_Nodes) {
        for (CPort* input : node->m_InPorts) {
            if (!input->IsConnected())
                continue;
            CPort* source = input->GetSource();
            const QString sourceNode = source->m_pOwner ? source->m_pOwner->GetName() : QString();
            writer->writeStartElement(QStringLiteral("Connection"));
            writer->writeAttribute(QStringLiteral("Out"),
                                   sourceNode + QLatin1Char('.') + source->m_Name);
            writer->writeAttribute(QStringLiteral("In"),
                                   node->GetName() + QLatin1Char('.') + input->m_Name);
            writer->writeEndElement();
        }
    }
    writer->writeEndElement();

    writer->writeStartElement(QStringLiteral("SceneCompatibility"));
    for (const QStringList* list : {&m_GoodScenes, &m_BadScenes}) {
        writer->writeStartElement(list == &m_GoodScenes ? QStringLiteral("GoodScenes")
                                                        : QStringLiteral("BadScenes"));
        for (const QString& scene : *list) {
            writer->writeStartElement(QStringLiteral("Scene"));
            writer->writeAttribute(QStringLiteral("Name"), scene);
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }
    writer->writeEndElement();

    writer->writeEndElement();
    if (standalone)
        writer->writeEndDocument();
}

// ---- Saving --------------------------------------------------------------------------

bool CScene::Save(const QString& path, bool withImages)
{
    CCallStackScope scope("CScene::Save");
    if (m_PartialRead) {
        return CLog::LogError("Scene \"%s\" was not read whole; saving it would lose nodes",
                              m_File.toLocal8Bit().constData());
    }
    // Only the suffix changes: a ".zqs" elsewhere in the path stays.
    QString target = path;
    if (target.endsWith(QLatin1String(".zqs")))
        target.replace(target.size() - 4, 4, QStringLiteral(".zqc"));

    const SSaveState before{m_Created, m_LastModified, m_Version};
    if (!m_Created.IsSet())
        m_Created.SetToNow();
    ++m_Version;
    m_LastModified.SetToNow();

    // The pictures of the archive that is replaced.
    QByteArray scenePicture;
    QByteArray previewPicture;
    CArchiveDevice oldFile;
    if (!withImages && oldFile.Open(target, kMaxArchiveEntries)) {
        QuaZip old(&oldFile);
        if (old.open(QuaZip::mdUnzip)) {
            scenePicture = ReadEntry(old, QStringLiteral("scene.jpg"), target, kMaxPictureBytes);
            previewPicture =
                ReadEntry(old, QStringLiteral("preview.jpg"), target, kMaxPictureBytes);
            old.close();
        }
    }

    auto fail = [&](const char* what) {
        m_Created = before.created;
        m_LastModified = before.lastModified;
        m_Version = before.version;
        return CLog::LogError("Unable to save scene file \"%s\": %s",
                              target.toLocal8Bit().constData(), what);
    };

    // Written beside the old file and renamed over it only when complete.
    QSaveFile out;
    if (!platform::OpenSaveFile(out, target))
        return fail("cannot create the file");
    QuaZip zip(&out);
    zip.setAutoClose(false); // the save file commits or discards itself
    if (!zip.open(QuaZip::mdCreate))
        return fail("cannot start the archive");

    QByteArray document;
    {
        QXmlStreamWriter writer(&document);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(-1); // one tab per level
        Serialize(&writer, true);
    }
    bool ok = AddEntry(zip, QStringLiteral("scene.xml"), document);

    if (ok && withImages) {
        const QImage picture = RenderScenePicture();
        if (!picture.isNull()) {
            const QImage scene =
                picture.scaled(640, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QImage preview =
                scene.scaled(160, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            ok = AddEntry(zip, QStringLiteral("scene.jpg"), EncodeJpeg(scene, 80)) &&
                 AddEntry(zip, QStringLiteral("preview.jpg"), EncodeJpeg(preview, 93));
        }
    } else if (ok && !scenePicture.isEmpty() && !previewPicture.isEmpty()) {
        ok = AddEntry(zip, QStringLiteral("scene.jpg"), scenePicture) &&
             AddEntry(zip, QStringLiteral("preview.jpg"), previewPicture);
    }
    zip.close();
    if (!ok || zip.getZipError() != ZIP_OK) {
        out.cancelWriting();
        return fail("the archive could not be written");
    }
    if (!platform::CommitSaveFile(out))
        return fail("the file could not be written");

    QString plain = target;
    if (plain.endsWith(QLatin1String(".zqc")))
        plain.replace(plain.size() - 4, 4, QStringLiteral(".zqs"));
    if (plain != target && QFile::exists(plain))
        QFile::remove(plain);
    return true;
}
