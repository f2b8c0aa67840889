/*
 * Turns the name in the Filename port into a texture on each render device. Update reacts only to
 * a changed name: it probes the file with FreeImage, reading only the header, to set the flags and
 * dimension count, and marks the devices dirty so RestoreDevice rebuilds the texture.
 * RestoreDevice sends names holding '-' to LoadCube, which reads six faces with FreeImage, and all
 * others to Load2D, which reads with Qt. Every read first goes through ResolvePath, which keeps
 * names inside the application folder.
 */
#include "nodes/texture/ntfile.h"

#include "app/image.h"
#include "app/log.h"
#include "app/path.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
#include "nodes/texture/imagedecode.h"
#include "platform/regularfile.h"
#include "ports/portdata.h"
#include "ports/types/portstring.h"
#include "render/texturemanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

const char* const kFile = "nodes\\texture\\file";

// Falls back to the current folder when GetAppPath returns an empty string, so relative names
// still resolve in tools without an application object.
QString AppFolder()
{
    const QString app = GetAppPath();
    return app.isEmpty() ? QDir::currentPath() : app;
}

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// Reads and decodes one file with FreeImage; false when any step fails.
bool LoadWithFreeImage(const QString& name, SDecodedImage& image, bool withTexels)
{
    QString path;
    QByteArray data;
    if (!CNTFile::ResolvePath(name, path) || !CImageDecode::ReadFile(path, data))
        return false;
    // The error handler is installed before every decode because, as imagedecode.h states,
    // FreeImage's message handler belongs to the caller.
    CImage::InstallErrorHandler();
    // The resolved path is the name hint, so its extension is used only when FreeImage cannot tell
    // the format from the content.
    return CImageDecode::DecodeWithFreeImage(data, path, image, withTexels);
}

} // namespace

CNodeInfo* CNTFile::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(4, "FileTexture", []() -> CNode* { return new CNTFile; });
        i->m_Desc = "Loads in a texture from disk. Handles various formats including but not "
                    "limited to jpeg, png, bmp, gif, tga.";
        i->AddInPort(new CPortString("Filename", "Filename of the texture we should use",
                                     "data/marbletiled.dds"));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

bool CNTFile::Init()
{
    m_pFilename = static_cast<CPortString*>(FindInPort("Filename"));
    m_pTexture = static_cast<CPortTexture*>(FindOutPort("Texture"));
    return true;
}

bool CNTFile::ResolvePath(const QString& name, QString& path)
{
    const QString slashed = CPath(name);
    if (slashed.isEmpty())
        return false;
    // Scene packages name their files; a name must not reach outside the folder.
    const bool absolute = slashed.startsWith(QLatin1Char('/')) ||
                          (slashed.size() >= 2 && slashed.at(1) == QLatin1Char(':'));
    // Any ".." step is refused, even one that stays inside: "data/../data/x.png" is refused.
    bool parentStep = false;
    for (const QString& part : slashed.split(QLatin1Char('/')))
        parentStep |= part == QLatin1String("..");
    if (absolute || parentStep) {
        CLog::Log("Image name \"%s\" refused: it leads outside the application folder",
                  Utf8(name).constData());
        return false;
    }
    const QString folder = AppFolder();
    path = folder + QLatin1Char('/') + slashed;
    const QFileInfo info(path);
    // The link check runs only for a path that exists; a missing file still returns true, and the
    // read that follows fails instead.
    if (info.exists()) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        const QString real = info.canonicalFilePath();
        // The '/' is appended so that a folder "/app" does not accept "/app2/x.png"; an empty root
        // means the folder could not be resolved, and the name is refused.
        if (root.isEmpty() || !real.startsWith(root + QLatin1Char('/'))) {
            CLog::Log("Image name \"%s\" refused: it leads outside the application folder",
                      Utf8(name).constData());
            return false;
        }
    }
    return true;
}

void CNTFile::Update(float time, CFrameInfo*)
{
    m_pTexture->Publish(this);
    UpdateInputs(time);
    if (!m_pFilename->m_Changed)
        return;
    CImage::InstallErrorHandler();
    const QString name = m_pFilename->GetValue();
    // A cube name is not probed; its devices are marked dirty at once and LoadCube checks the
    // faces.
    if (name.contains(QLatin1Char('-'))) {
        m_Flags = 32;
        m_Dimensions = -1;
        SetAllDevicesDirty();
        return;
    }
    int height = 0;
    // When the probe fails, the flags, dimensions and texture stay as they were and no device is
    // marked dirty.
    if (Probe(name, height)) {
        m_Flags = 8;
        // A one-row image is published as one-dimensional; any other height as two-dimensional.
        m_Dimensions = height == 1 ? 1 : 2;
        SetAllDevicesDirty();
    }
}

bool CNTFile::Probe(const QString& name, int& height)
{
    if (name.isEmpty())
        return false;
    QString file = CPath(name);
    QString path;
    if (!ResolvePath(file, path)) {
        CLog::LogError("Unable to load image \"%s\"", Utf8(name).constData());
        return false;
    }
    QFile probe;
    // Only a file that cannot be opened gets ".jpg": "data/rock.dds" becomes "data/rock.jpg". Only
    // the first occurrence of the dot and extension is replaced.
    if (!platform::OpenRegularFile(probe, path)) {
        // Scenes name ".dds" files where the install has JPEG files of the same name.
        const QString extension = CPath(file).GetExtension();
        const int at = file.indexOf(QLatin1Char('.') + extension);
        if (at >= 0)
            file.replace(at, extension.size() + 1, QLatin1String(".jpg"));
    }
    SDecodedImage image;
    // Passing withTexels = false makes this a probe: FreeImage's path leaves the texels empty and
    // only the size is used.
    if (!LoadWithFreeImage(file, image, false)) {
        CLog::LogError("Unable to load image \"%s\"", Utf8(name).constData());
        return false;
    }
    height = image.m_Height;
    return true;
}

bool CNTFile::RestoreDevice(CRender* render)
{
    CCallTrace trace("CNTFile::RestoreDevice");
    if (!render || !render->GetTextureManager())
        return false;
    const QString name = m_pFilename->GetValue();
    // Uses the same '-' test as Update, so the flags set there match the texture built here.
    if (name.contains(QLatin1Char('-')))
        return LoadCube(render, name);
    return Load2D(render, name);
}

bool CNTFile::Load2D(CRender* render, const QString& name)
{
    CTextureManager* manager = render->GetTextureManager();
    CTexturePtr& texture = m_Textures[GetRenderDeviceIndex(render)];
    QString file = name;
    // Unlike Probe, every ".dds" is replaced, whether or not the file exists, and in any case:
    // "data/marbletiled.DDS" becomes "data/marbletiled.jpg".
    file.replace(QLatin1String(".dds"), QLatin1String(".jpg"), Qt::CaseInsensitive);
    QString path;
    QByteArray data;
    SDecodedImage image;
    const bool decoded = ResolvePath(file, path) && CImageDecode::ReadFile(path, data) &&
                         CImageDecode::DecodeWithQt(data, path, image);
    // Returns true with a 32 x 32 texture of zeroed texels (32 * 32 * 4 = 4096 bytes), so the port
    // still has a texture to show.
    if (!decoded) {
        CLog::Log("Unable to decode image \"%s\": the texture is left transparent",
                  Utf8(file).constData());
        texture = manager->GetTexture(32, 32, 0, TF_A8R8G8B8, TT_Normal);
        if (!texture) {
            CLog::LogCheckFailed("!(dObjs->m_Texture = render->GetTextureManager()->GetTexture("
                                 "32, 32, 0, TF_A8R8G8B8, TT_Normal))",
                                 kFile, 75);
            return false;
        }
        if (unsigned char* texels = texture->Lock())
            std::memset(texels, 0, 32 * 32 * 4);
        texture->Unlock();
        return true;
    }
    texture = manager->GetTexture(image.m_Width, image.m_Height, 0, TF_A8R8G8B8, TT_Normal);
    if (!texture) {
        CLog::LogCheckFailed("!(dObjs->m_Texture = render->GetTextureManager()->GetTexture("
                             "image.width(), image.height(), 0, TF_A8R8G8B8, TT_Normal))",
                             kFile, 83);
        return false;
    }
    if (unsigned char* texels = texture->Lock())
        std::memcpy(texels, image.m_Texels.data(), image.m_Texels.size() * 4);
    texture->Unlock();
    return true;
}

bool CNTFile::LoadCube(CRender* render, const QString& name)
{
    static const char* const faces[6] = {"-posx.jpg", "-negx.jpg", "-posy.jpg",
                                         "-negy.jpg", "-posz.jpg", "-negz.jpg"};
    static const long lines[6] = {54, 63, 64, 65, 66, 67};
    CImage::InstallErrorHandler();
    // Everything from the first '-' on is dropped: "data/sky-cube" gives the faces
    // "data/sky-posx.jpg" through "data/sky-negz.jpg".
    const QString cubename = name.left(name.indexOf(QLatin1Char('-')));
    CTexturePtr& texture = m_Textures[GetRenderDeviceIndex(render)];
    int width = 0;
    int height = 0;
    for (int face = 0; face < 6; ++face) {
        const QByteArray check =
            QByteArray("!fiBm.Load(CPath(cubename + \"") + faces[face] + "\"))";
        SDecodedImage image;
        if (!LoadWithFreeImage(cubename + QLatin1String(faces[face]), image, true)) {
            CLog::LogCheckFailed(check.constData(), kFile, lines[face]);
            return false;
        }
        if (face == 0) {
            width = image.m_Width;
            height = image.m_Height;
            // The texture is made once, from the first face's size; each later face must match
            // that size.
            texture =
                render->GetTextureManager()->GetTexture(width, height, -1, TF_A8R8G8B8, TT_Normal);
            if (!texture) {
                CLog::LogCheckFailed(
                    "!(dObjs->m_Texture = render->GetTextureManager()->GetTexture("
                    "fiBm.GetWidth(), fiBm.GetHeight(), -1, TF_A8R8G8B8, TT_Normal))",
                    kFile, 57);
                return false;
            }
        } else if (image.m_Width != width || image.m_Height != height) {
            // Every face is stored at the first face's size: another size cannot be
            // copied in.
            CLog::Log("Cube face \"%s\" is %dx%d, not %dx%d as the first face",
                      Utf8(cubename + QLatin1String(faces[face])).constData(), image.m_Width,
                      image.m_Height, width, height);
            CLog::LogCheckFailed(check.constData(), kFile, lines[face]);
            return false;
        }
        if (unsigned char* texels = texture->Lock())
            std::memcpy(texels, image.m_Texels.data(), image.m_Texels.size() * 4);
        // Each face is written through its own Lock, and Unlock is given its number from 1 to 6.
        texture->Unlock(face + 1);
    }
    return true;
}

void CNTFile::InvalidateDevice(CRender* render)
{
    // Drops only this device's texture; the other devices keep theirs.
    m_Textures[GetRenderDeviceIndex(render)].clear();
}
