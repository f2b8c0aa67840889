#pragma once
// Decoding image files for texture nodes: the bytes of one file into 32-bit texels
// (bytes R, G, B, A; top row first), through FreeImage or Qt's image readers.
//
// Image files come from scene packages, so every path checks the size the header
// announces before any pixel memory is allocated: an image above 2^24 pixels (the
// texture budget) is refused without being decoded. Nothing here logs (callers
// do) and nothing keeps state; FreeImage's message handler is the caller's.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct SDecodedImage {
    int m_Width = 0;
    int m_Height = 0;
    std::vector<uint32_t> m_Texels; // m_Width x m_Height words, R in the lowest byte
};

class CImageDecode {
public:
    static constexpr int64_t kMaxPixels = int64_t(1) << 24;
    static constexpr int64_t kMaxFileBytes = int64_t(256) << 20;

    // Reads a whole file of at most kMaxFileBytes; false when it cannot be opened or
    // read or is larger.
    static bool ReadFile(const QString& path, QByteArray& data);

    // FreeImage: the format from the content, else from nameHint's extension. Reads
    // the header first and refuses sizes outside 1..maxPixels; then decodes. Formats
    // whose FreeImage reader cannot stop after the header (GIF, DDS) go to
    // DecodeWithQt instead. The texels are left empty when withTexels is false (a
    // probe) and the decoding was FreeImage's.
    static bool DecodeWithFreeImage(const QByteArray& data, const QString& nameHint,
                                    SDecodedImage& image, bool withTexels = true,
                                    int64_t maxPixels = kMaxPixels);

    // Qt: the format from nameHint's extension, else from the content. The reader
    // must report the size before decoding; sizes outside 1..kMaxPixels are refused.
    // The image is converted to 32-bit ARGB first.
    static bool DecodeWithQt(const QByteArray& data, const QString& nameHint, SDecodedImage& image,
                             int64_t maxPixels = kMaxPixels);

    // The canvas Qt's GIF reader allocates before decoding the first frame: per axis
    // the larger of the logical screen and the first frame's far edge (the reader
    // takes the frame's edge where the screen is 0). Read from the bytes without
    // checking the signature, since the reader does not check it either. False when
    // no frame descriptor comes before the end, the trailer or an unknown block.
    static bool GifCanvasSize(const QByteArray& data, int64_t& width, int64_t& height);

    // True for a size the decoders accept: at least 1 x 1, at most maxPixels pixels
    // (the fuzzer passes a smaller limit to keep its runs short).
    static bool SizeAllowed(int64_t width, int64_t height, int64_t maxPixels = kMaxPixels);
};
