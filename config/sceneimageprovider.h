#pragma once
// CSceneImageProvider: the QML image provider "zqscene". An id is a scene archive's
// path, "#" and the name of a JPEG entry of that archive ("preview.jpg").
#include <QQuickImageProvider>

class CSceneImageProvider : public QQuickImageProvider {
public:
    // Entries larger than this are not decoded (a preview is a few hundred KiB).
    static constexpr qint64 kMaxEntryBytes = 32 * 1024 * 1024;

    CSceneImageProvider();

    // The picture decoded no larger than requestedSize (scaled down to fit the sides that
    // are above 0, keeping its shape; never up), with size set to the picture's own size.
    // What is bounded is the decode, not the picture: a JPEG read one band of rows at a
    // time is decoded scaled, so only the size it is decoded at must be within the
    // texture pixel budget; a picture whose decoder holds it whole (a progressive JPEG)
    // must be within the budget itself. Null (0 x 0) for an id without "#", an archive
    // that cannot be opened, a missing, oversized or undecodable entry, or a picture that
    // cannot be decoded within the budget at that size (also one asked for at no size,
    // which is its own).
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // True when the JPEG decoder reads these bytes one band of rows at a time: their
    // frame (of the given size) has one sequential scan holding every component. A
    // progressive picture, or one whose first scan holds fewer components than the frame,
    // is kept whole (its coefficients, two bytes a sample) until the last scan, however
    // small the output. False too when the markers cannot be followed up to the first
    // scan, so that anything doubtful counts as held whole. Reads nothing past the bytes.
    static bool DecodesInBands(const QByteArray& bytes, const QSize& size);
};
