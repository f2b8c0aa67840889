/*
 * Image files are read into memory and decoded to 32-bit texels, top row first, with R in the low
 * byte and A in the high byte, using either FreeImage or Qt's readers. Each path checks the
 * announced size against maxPixels before any pixels are decoded, and checks it again on the
 * decoded image. CMemoryStream and CBitmap release their FreeImage handles at the end of the
 * scope. DecodeWithFreeImage hands formats it cannot read header-only over to DecodeWithQt. For
 * GIF files, DecodeWithQt also checks the canvas size that GifCanvasSize derives.
 */
#include "nodes/texture/imagedecode.h"

#include "platform/regularfile.h"
#include "util/gifheader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <FreeImage.h>

#include <algorithm>
#include <cstring>

namespace {

// A FreeImage memory stream over the bytes, closed with the scope.
class CMemoryStream {
public:
    // The stream is null when FreeImage cannot open it; callers check Get().
    explicit CMemoryStream(const QByteArray& data)
        : m_pStream(FreeImage_OpenMemory(
              reinterpret_cast<BYTE*>(const_cast<char*>(data.constData())), DWORD(data.size())))
    {
    }
    ~CMemoryStream()
    {
        if (m_pStream)
            FreeImage_CloseMemory(m_pStream);
    }
    CMemoryStream(const CMemoryStream&) = delete;
    CMemoryStream& operator=(const CMemoryStream&) = delete;
    FIMEMORY* Get() const { return m_pStream; }
    void Rewind() const
    {
        if (m_pStream)
            FreeImage_SeekMemory(m_pStream, 0, SEEK_SET);
    }

private:
    FIMEMORY* m_pStream;
};

// A FreeImage bitmap unloaded with the scope.
class CBitmap {
public:
    explicit CBitmap(FIBITMAP* bitmap) : m_pBitmap(bitmap) {}
    ~CBitmap()
    {
        if (m_pBitmap)
            FreeImage_Unload(m_pBitmap);
    }
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;
    FIBITMAP* Get() const { return m_pBitmap; }

private:
    FIBITMAP* m_pBitmap;
};

} // namespace

bool CImageDecode::SizeAllowed(int64_t width, int64_t height, int64_t maxPixels)
{
    // Zero or negative sides are refused. With maxPixels 2^18, 512x512 = 2^18 passes and 513x512
    // fails.
    return width >= 1 && height >= 1 && width <= maxPixels && height <= maxPixels &&
           width * height <= maxPixels;
}

bool CImageDecode::ReadFile(const QString& path, QByteArray& data)
{
    // Only ordinary files: a FIFO named as an image would block the fill for ever.
    QFile file;
    if (!platform::OpenRegularFile(file, path))
        return false;
    const qint64 size = file.size();
    // A negative size reports an error; larger sizes are capped at kMaxFileBytes.
    if (size < 0 || size > kMaxFileBytes)
        return false;
    data = file.read(size);
    // A short read counts as a failure.
    return data.size() == size;
}

bool CImageDecode::DecodeWithFreeImage(const QByteArray& data, const QString& nameHint,
                                       SDecodedImage& image, bool withTexels, int64_t maxPixels)
{
    // The image is reset first, so every failure leaves it empty.
    image = SDecodedImage();
    // FreeImage's sizes and offsets are 32-bit.
    if (data.isEmpty() || int64_t(data.size()) > kMaxFileBytes)
        return false;
    CMemoryStream stream(data);
    if (!stream.Get())
        return false;
    // The format is detected from the content first; the name decides only when the content is not
    // recognized.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream.Get(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(QFile::encodeName(nameHint).constData());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return false;

    // FreeImage's readers of a few formats (GIF, DDS among them) cannot stop after the
    // header; Qt's reader, which tells the size first, decodes those.
    if (!FreeImage_FIFSupportsNoPixels(format))
        return DecodeWithQt(data, nameHint, image, maxPixels);
    // Detecting the type read from the stream, so each load must start again from byte 0.
    stream.Rewind();
    {
        // Loads only the header, so the size is checked before any pixel memory is taken.
        CBitmap header(FreeImage_LoadFromMemory(format, stream.Get(), FIF_LOAD_NOPIXELS));
        if (!header.Get())
            return false;
        if (!SizeAllowed(FreeImage_GetWidth(header.Get()), FreeImage_GetHeight(header.Get()),
                         maxPixels))
            return false;
    }
    stream.Rewind();
    CBitmap bitmap(FreeImage_LoadFromMemory(format, stream.Get(), 0));
    if (!bitmap.Get() || !FreeImage_HasPixels(bitmap.Get()))
        return false;
    const unsigned width = FreeImage_GetWidth(bitmap.Get());
    const unsigned height = FreeImage_GetHeight(bitmap.Get());
    // The decoder may disagree with its own header.
    if (!SizeAllowed(width, height, maxPixels))
        return false;
    image.m_Width = int(width);
    image.m_Height = int(height);
    // Without texels, only the size is filled in.
    if (!withTexels)
        return true;
    CBitmap converted(FreeImage_ConvertTo32Bits(bitmap.Get()));
    if (!converted.Get() || FreeImage_GetWidth(converted.Get()) != width ||
        FreeImage_GetHeight(converted.Get()) != height) {
        image = SDecodedImage();
        return false;
    }
    // One uint32_t per pixel, width x height in all.
    image.m_Texels.resize(size_t(width) * height);
    for (unsigned row = 0; row < height; ++row) {
        // FreeImage's first scan line is the bottom one; its pixels are B, G, R, A.
        const BYTE* in = FreeImage_GetScanLine(converted.Get(), int(height - 1 - row));
        uint32_t* out = image.m_Texels.data() + size_t(row) * width;
        for (unsigned x = 0; x < width; ++x) {
            const BYTE* p = in + size_t(x) * 4;
            out[x] = uint32_t(p[FI_RGBA_RED]) | uint32_t(p[FI_RGBA_GREEN]) << 8 |
                     uint32_t(p[FI_RGBA_BLUE]) << 16 | uint32_t(p[FI_RGBA_ALPHA]) << 24;
        }
    }
    return true;
}

bool CImageDecode::GifCanvasSize(const QByteArray& data, int64_t& width, int64_t& height)
{
    SGifHeader gif;
    if (!ReadGifHeader(data, gif) || gif.m_Stop != SGifHeader::kFrame)
        return false;
    // The canvas covers both the logical screen and the first frame. For a 10x10 screen with a
    // frame 20 wide at left 5, the width is max(10, 25) = 25.
    width = std::max(gif.m_ScreenWidth, gif.m_FrameLeft + gif.m_FrameWidth);
    height = std::max(gif.m_ScreenHeight, gif.m_FrameTop + gif.m_FrameHeight);
    return true;
}

bool CImageDecode::DecodeWithQt(const QByteArray& data, const QString& nameHint,
                                SDecodedImage& image, int64_t maxPixels)
{
    image = SDecodedImage();
    if (data.isEmpty())
        return false;
    // QByteArray is implicitly shared, so this copy costs nothing until written.
    QByteArray bytes = data; // shared, not copied
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    // The format comes from the lowercase suffix of the name. With no suffix, Qt detects the
    // format from the content.
    QImageReader reader(&buffer, QFileInfo(nameHint).suffix().toLower().toLatin1());
    const QSize size = reader.size();
    // An unreadable header gives an invalid size, which is refused before read allocates anything.
    if (!size.isValid() || !SizeAllowed(size.width(), size.height(), maxPixels))
        return false;
    // Qt's GIF reader reports the first frame's size but makes an image of the whole
    // canvas before decoding it. It is chosen by the name as well as by the content.
    if (reader.format() == "gif" || data.startsWith("GIF8")) {
        int64_t canvasWidth = 0;
        int64_t canvasHeight = 0;
        if (!GifCanvasSize(data, canvasWidth, canvasHeight) ||
            canvasWidth * canvasHeight > maxPixels)
            return false;
    }
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull())
        return false;
    // The decoded image is checked again because it may differ from the size announced before
    // decoding.
    if (!SizeAllowed(decoded.width(), decoded.height(), maxPixels))
        return false;
    const QImage argb = decoded.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull())
        return false;
    image.m_Width = argb.width();
    image.m_Height = argb.height();
    image.m_Texels.resize(size_t(image.m_Width) * size_t(image.m_Height));
    for (int y = 0; y < image.m_Height; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uint32_t* out = image.m_Texels.data() + size_t(y) * size_t(image.m_Width);
        for (int x = 0; x < image.m_Width; ++x) {
            const QRgb p = in[x];
            // QRgb packs A, R, G, B from the high byte down. It is repacked into the same layout
            // as the FreeImage path.
            out[x] = uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16 |
                     uint32_t(qAlpha(p)) << 24;
        }
    }
    return true;
}
