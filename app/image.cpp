#include "app/image.h"

#include "app/log.h"
#include "platform/regularfile.h"
#include "platform/savefile.h"
#include "util/gifheader.h"
#include "util/sizebudget.h"

#include <QFile>
#include <QSaveFile>

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

QByteArray Utf8(const QString& text)
{
    return text.toUtf8();
}

// While a thread saves with an error text asked for, FreeImage's messages on that
// thread go there: the handler is the process's, and the log is the main thread's.
thread_local QString* t_pMessages = nullptr;

void FreeImageMessage(FREE_IMAGE_FORMAT format, const char* message)
{
    const char* formatName = format != FIF_UNKNOWN ? FreeImage_GetFormatFromFIF(format) : nullptr;
    if (t_pMessages) {
        *t_pMessages +=
            QString::asprintf("%s (%s)", message ? message : "", formatName ? formatName : "");
        return;
    }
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
    // Only ordinary files, read whole into memory within the size budget: a pipe would
    // block the load, and a device would never end.
    QFile file;
    if (!platform::OpenRegularFile(file, path))
        return false;
    if (file.size() > kSizeBudgetBytes) {
        CLog::Log("Image \"%s\" is larger than %lld bytes; not read", Utf8(path).constData(),
                  static_cast<long long>(kSizeBudgetBytes));
        return false;
    }
    QByteArray data = file.readAll();
    file.close();
    if (data.isEmpty())
        return false;
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()));
    if (!memory)
        return false;
    FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(QFile::encodeName(path).constData());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        FreeImage_CloseMemory(memory);
        return false;
    }
    // Refused by the size it declares, before the decoder allocates and fills it: a
    // file of a few bytes can claim a bitmap of gigabytes.
    int64_t width = 0;
    int64_t height = 0;
    if (!DeclaredSize(format, memory, data, &width, &height)) {
        FreeImage_CloseMemory(memory);
        CLog::Log("Image \"%s\" refused: no size can be read from it before decoding",
                  Utf8(path).constData());
        return false;
    }
    if (width < 1 || height < 1 || width > kSizeBudgetElements || height > kSizeBudgetElements ||
        !FitsSizeBudget(width * height, 4)) {
        FreeImage_CloseMemory(memory);
        CLog::Log("Image \"%s\" refused: %lld x %lld pixels exceed the size budget",
                  Utf8(path).constData(), static_cast<long long>(width),
                  static_cast<long long>(height));
        return false;
    }
    // A file that names a format but does not decode is a failed load, so callers never
    // go on with an empty image.
    FreeImage_SeekMemory(memory, 0, SEEK_SET);
    m_pBitmap = FreeImage_LoadFromMemory(format, memory, 0);
    FreeImage_CloseMemory(memory);
    return m_pBitmap != nullptr;
}

bool CImage::DeclaredSize(int format, FIMEMORY* memory, const QByteArray& data, int64_t* width,
                          int64_t* height)
{
    const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
    const auto u8 = [&data](int at) { return at < data.size() ? int(uint8_t(data[at])) : -1; };
    const auto le16 = [&](int at) { return int64_t(u8(at)) | int64_t(u8(at + 1)) << 8; };
    const auto le32 = [&](int at) { return le16(at) | le16(at + 2) << 16; };
    if (FreeImage_FIFSupportsNoPixels(fif)) {
        FreeImage_SeekMemory(memory, 0, SEEK_SET);
        FIBITMAP* header = FreeImage_LoadFromMemory(fif, memory, FIF_LOAD_NOPIXELS);
        if (!header)
            return false;
        *width = FreeImage_GetWidth(header);
        *height = FreeImage_GetHeight(header);
        FreeImage_Unload(header);
        return true;
    }
    if (fif == FIF_GIF) {
        // The reader allocates by the logical screen and by the first frame.
        SGifHeader gif;
        if (!ReadGifHeader(data, gif) || gif.m_Stop == SGifHeader::kEnd)
            return false;
        *width = std::max(gif.m_ScreenWidth, gif.m_FrameWidth);
        *height = std::max(gif.m_ScreenHeight, gif.m_FrameHeight);
        return true;
    }
    if (fif == FIF_DDS) {
        if (data.size() < 20)
            return false;
        *height = le32(12);
        *width = le32(16);
        return true;
    }
    if (fif == FIF_KOALA) { // a Commodore 64 picture: always 320 x 200
        *width = 320;
        *height = 200;
        return true;
    }
    return false;
}

bool CImage::Encode(const QString& path, bool fast, QByteArray* encoded, QString* error) const
{
    if (!m_pBitmap)
        return false;
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(name.constData());
    if (format == FIF_UNKNOWN) {
        if (error)
            *error = QStringLiteral("the name gives no picture format");
        return false;
    }
    if (!FreeImage_FIFSupportsWriting(format) ||
        !FreeImage_FIFSupportsExportBPP(format, int(FreeImage_GetBPP(m_pBitmap)))) {
        const QString text = QStringLiteral("Format doesn't support writing");
        if (error)
            *error = text;
        else
            CLog::LogError("%s", Utf8(text).constData());
        return false;
    }

    // Encoded in memory first: the file is opened only for a picture that is complete.
    QString messages;
    QString* const outerMessages = t_pMessages;
    if (error)
        t_pMessages = &messages;
    FIMEMORY* memory = FreeImage_OpenMemory();
    const int flags = fast && format == FIF_PNG ? PNG_Z_BEST_SPEED : 0;
    const bool saved = memory && FreeImage_SaveToMemory(format, m_pBitmap, memory, flags);
    t_pMessages = outerMessages;
    BYTE* data = nullptr;
    DWORD size = 0;
    const bool acquired = saved && FreeImage_AcquireMemory(memory, &data, &size);
    if (acquired)
        *encoded = QByteArray(reinterpret_cast<const char*>(data), int(size));
    if (memory)
        FreeImage_CloseMemory(memory);
    if (!acquired && error)
        *error = messages.isEmpty() ? QStringLiteral("the picture could not be encoded") : messages;
    return acquired;
}

bool CImage::Save(const QString& path, bool fast, QString* error) const
{
    QByteArray data;
    if (!Encode(path, fast, &data, error))
        return false;
    QSaveFile file;
    bool written = platform::OpenSaveFile(file, path);
    // A disk that fills up cuts a write short without a reason; the write of the rest is
    // the one refused, with the system's reason.
    for (qint64 done = 0; written && done < data.size();) {
        const qint64 part = file.write(data.constData() + done, data.size() - done);
        written = part > 0;
        done += std::max<qint64>(part, 0);
    }
    written = written && platform::CommitSaveFile(file);
    if (!written && error)
        *error = file.errorString();
    return written;
}

QString CImage::SaveAsNew(const QString& file, const std::function<QString()>& laterNames,
                          bool fast, QString* error) const
{
    QByteArray data;
    if (!Encode(file, fast, &data, error))
        return QString();
    return platform::SaveNewFile(data, file, laterNames, error);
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
