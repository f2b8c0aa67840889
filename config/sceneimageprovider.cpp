#include "config/sceneimageprovider.h"

#include "platform/regularfile.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QFile>
#include <QImage>
#include <QStringList>

CSceneImageProvider::CSceneImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage CSceneImageProvider::requestImage(const QString& id, QSize* size, const QSize&)
{
    QImage image;
    const QStringList parts = id.split(QLatin1Char('#'));
    if (parts.size() >= 2) {
        QFile archive;
        QuaZip zip(&archive);
        if (platform::OpenRegularFile(archive, parts.at(0)) && zip.open(QuaZip::mdUnzip)) {
            QuaZipFileInfo64 info;
            if (zip.setCurrentFile(parts.at(1)) && zip.getCurrentFileInfo(&info) &&
                info.uncompressedSize <= quint64(kMaxEntryBytes)) {
                QuaZipFile file(&zip);
                if (file.open(QIODevice::ReadOnly)) {
                    // Read no more than the size the archive claims, whatever the data says.
                    const QByteArray bytes = file.read(qint64(info.uncompressedSize));
                    if (file.getZipError() == UNZ_OK)
                        image.loadFromData(bytes, "JPG");
                    file.close();
                }
            }
            zip.close();
        }
    }
    if (size)
        *size = image.size();
    return image;
}
