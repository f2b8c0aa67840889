#include "app/image.h"

#include "app/log.h"

#include <QFile>

#include <FreeImage.h>

#include <cstring>
#include <utility>

namespace {

void FreeImageMessage(FREE_IMAGE_FORMAT format, const char* message)
{
    const char* formatName = format != FIF_UNKNOWN ? FreeImage_GetFormatFromFIF(format) : nullptr;
    CLog::Log("Error loading image: %s (%s)\n", message ? message : "",
              formatName ? formatName : "");
}

} // namespace

CImage::CImage() : m_pBitmap(nullptr)
{
    InstallErrorHandler();
}

CImage::~CImage()
{
    Free();
}

void CImage::InstallErrorHandler()
{
    FreeImage_SetOutputMessage(FreeImageMessage);
}

bool CImage::Load(const QString& path)
{
    Free();
    InstallErrorHandler();
    const QByteArray name = QFile::encodeName(path);
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.constData(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name.constData());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return false;
    // A file that names a format but does not decode is a failed load, so callers never
    // go on with an empty image.
    m_pBitmap = FreeImage_Load(format, name.constData(), 0);
    return m_pBitmap != nullptr;
}

bool CImage::Save(const QString& path) const
{
    if (!m_pBitmap)
        return false;
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(name.constData());
    if (format == FIF_UNKNOWN)
        return false;
    if (!FreeImage_FIFSupportsWriting(format) ||
        !FreeImage_FIFSupportsExportBPP(format, int(FreeImage_GetBPP(m_pBitmap))))
        return CLog::LogError("Format doesn't support writing");
    return FreeImage_Save(format, m_pBitmap, name.constData(), 0) != FALSE;
}

bool CImage::Allocate(int width, int height)
{
    Free();
    InstallErrorHandler();
    if (width < 1 || height < 1)
        return false;
    m_pBitmap = FreeImage_Allocate(width, height, 24);
    return m_pBitmap != nullptr;
}

int CImage::GetWidth() const
{
    return m_pBitmap ? int(FreeImage_GetWidth(m_pBitmap)) : 0;
}

int CImage::GetHeight() const
{
    return m_pBitmap ? int(FreeImage_GetHeight(m_pBitmap)) : 0;
}

int CImage::GetPitch() const
{
    return m_pBitmap ? int(FreeImage_GetPitch(m_pBitmap)) : 0;
}

int CImage::GetBpp() const
{
    return m_pBitmap ? int(FreeImage_GetBPP(m_pBitmap)) : 0;
}

unsigned char* CImage::GetBits() const
{
    return m_pBitmap ? FreeImage_GetBits(m_pBitmap) : nullptr;
}

bool CImage::Paste(const CImage& source, int left, int top)
{
    if (!m_pBitmap || !source.m_pBitmap)
        return false;
    // Full opacity is a plain copy: FreeImage blends for alpha up to 255 (which darkens
    // every byte by one step at 255) and copies above it.
    return FreeImage_Paste(m_pBitmap, source.m_pBitmap, left, top, 256) != FALSE;
}

bool CImage::FlipVertical()
{
    return m_pBitmap && FreeImage_FlipVertical(m_pBitmap);
}

void CImage::CopyPixels(void* destination, int pitch) const
{
    if (!m_pBitmap || !destination)
        return;
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(m_pBitmap);
    if (!converted)
        return;
    const unsigned width = FreeImage_GetWidth(converted);
    const unsigned height = FreeImage_GetHeight(converted);
    unsigned char* out = static_cast<unsigned char*>(destination);
    for (unsigned row = 0; row < height; ++row) {
        // FreeImage's first scan line is the bottom one.
        const unsigned char* in = FreeImage_GetScanLine(converted, int(height - 1 - row));
        unsigned char* line = out + size_t(row) * size_t(pitch);
        std::memcpy(line, in, size_t(width) * 4);
        for (unsigned x = 0; x < width; ++x)
            std::swap(line[x * 4], line[x * 4 + 2]);
    }
    FreeImage_Unload(converted);
}

void CImage::Free()
{
    if (m_pBitmap) {
        FreeImage_Unload(m_pBitmap);
        m_pBitmap = nullptr;
    }
}
