#include "config/sceneimageprovider.h"

#include "nodes/texture/imagedecode.h"
#include "scene/archivedevice.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QImageReader>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The size a picture of the given size is decoded at for the size QML asks for: scaled
// down to fit it, keeping its shape (a side of 0 or less follows the other); never up.
QSize ScaledSize(const QSize& original, const QSize& requested)
{
    double scale = 1.0;
    if (requested.width() > 0)
        scale = std::min(scale, double(requested.width()) / original.width());
    if (requested.height() > 0)
        scale = std::min(scale, double(requested.height()) / original.height());
    if (scale >= 1.0)
        return original;
    return QSize(std::max(1, int(std::lround(original.width() * scale))),
                 std::max(1, int(std::lround(original.height() * scale))));
}

// A JPEG of at most the texture pixel budget, decoded at the size asked for; null for
// anything else. The size is read from the header before any pixel memory is taken.
QImage DecodePicture(const QByteArray& bytes, const QSize& requested, QSize* original)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPG");
    const QSize size = reader.size();
    if (!CImageDecode::SizeAllowed(size.width(), size.height()))
        return QImage();
    reader.setScaledSize(ScaledSize(size, requested));
    const QImage image = reader.read();
    if (!image.isNull())
        *original = size;
    return image;
}

} // namespace

CSceneImageProvider::CSceneImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage CSceneImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image;
    QSize original(0, 0);
    const QStringList parts = id.split(QLatin1Char('#'));
    if (parts.size() >= 2) {
        CArchiveDevice archive;
        QuaZip zip(&archive);
        if (archive.Open(parts.at(0), CArchiveDevice::kAllEntries) && zip.open(QuaZip::mdUnzip)) {
            QuaZipFileInfo64 info;
            if (zip.setCurrentFile(parts.at(1)) && zip.getCurrentFileInfo(&info) &&
                info.uncompressedSize <= quint64(kMaxEntryBytes)) {
                QuaZipFile file(&zip);
                if (file.open(QIODevice::ReadOnly)) {
                    // Read no more than the size the archive claims, whatever the data says.
                    const QByteArray bytes = file.read(qint64(info.uncompressedSize));
                    if (file.getZipError() == UNZ_OK)
                        image = DecodePicture(bytes, requestedSize, &original);
                    file.close();
                }
            }
            zip.close();
        }
    }
    if (size)
        *size = original;
    return image;
}
