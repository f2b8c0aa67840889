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
#include <cstdint>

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

// The size Qt's JPEG reader decodes at before its last scaling step: it asks the
// decoder for the smallest multiple of 1/8 of the picture (from 1/8 up) that covers the
// size asked for, and the decoder rounds each side up.
QSize JpegDecodeSize(const QSize& original, const QSize& scaled)
{
    const double factor = std::min(double(original.width()) / scaled.width(),
                                   double(original.height()) / scaled.height());
    const int eighths = std::clamp(int(std::ceil(8 / factor)), 1, 8);
    return QSize(int((int64_t(original.width()) * eighths + 7) / 8),
                 int((int64_t(original.height()) * eighths + 7) / 8));
}

// The JPEG decoded at the size asked for when that decode stays within the texture pixel
// budget; null otherwise. The size is read from the header before any pixel memory is
// taken.
QImage DecodePicture(const QByteArray& bytes, const QSize& requested, QSize* original)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPG");
    const QSize size = reader.size();
    if (size.width() < 1 || size.height() < 1)
        return QImage();
    const QSize scaled = ScaledSize(size, requested);
    const QSize decoded =
        CSceneImageProvider::DecodesInBands(bytes, size) ? JpegDecodeSize(size, scaled) : size;
    if (!CImageDecode::SizeAllowed(decoded.width(), decoded.height()))
        return QImage();
    reader.setScaledSize(scaled);
    const QImage image = reader.read();
    if (!image.isNull())
        *original = size;
    return image;
}

} // namespace

bool CSceneImageProvider::DecodesInBands(const QByteArray& bytes, const QSize& size)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int n = bytes.size();
    if (n < 2 || p[0] != 0xff || p[1] != 0xd8)
        return false;
    int components = 0; // of the frame; 0 before it
    bool progressive = false;
    int at = 2;
    while (at < n) {
        // As the decoder does: bytes up to the next 0xff are skipped, fill bytes too, and
        // 0xff 0x00 is no marker.
        while (at < n && p[at] != 0xff)
            ++at;
        while (at < n && p[at] == 0xff)
            ++at;
        if (at >= n)
            return false;
        const uchar marker = p[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // stuffed byte, TEM and RSTn carry no length
        if (marker == 0xd8 || marker == 0xd9)
            return false; // a second start, or the end before any scan
        if (at + 2 > n)
            return false;
        const int length = p[at] << 8 | p[at + 1];
        if (length < 2 || at + length > n)
            return false;
        const uchar* segment = p + at + 2;
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
            marker != 0xcc) {
            // A frame: precision, height, width, component count.
            if (components > 0 || length < 8)
                return false;
            if ((segment[1] << 8 | segment[2]) != size.height() ||
                (segment[3] << 8 | segment[4]) != size.width())
                return false;
            components = segment[5];
            progressive = marker == 0xc2 || marker == 0xca;
        } else if (marker == 0xda) {
            if (components == 0 || length < 3)
                return false;
            return !progressive && segment[0] == components;
        }
        at += length;
    }
    return false;
}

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
