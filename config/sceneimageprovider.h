#pragma once
// CSceneImageProvider: the QML image provider "zqscene". An id is a scene archive's
// path, "#" and the name of a JPEG entry of that archive ("preview.jpg").
#include <QQuickImageProvider>

class CSceneImageProvider : public QQuickImageProvider {
public:
    // Entries larger than this are not decoded (a preview is a few hundred KiB).
    static constexpr qint64 kMaxEntryBytes = 32 * 1024 * 1024;

    CSceneImageProvider();

    // The picture decoded at requestedSize (scaled down to fit it, keeping its shape),
    // with size set to the picture's own size. Null (0 x 0) for an id without "#", an
    // archive that cannot be opened, a missing, oversized or undecodable entry, or a
    // picture of more pixels than a texture may have.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
