#pragma once
// CImage: one owned FreeImage bitmap, for screenshots, movie frames, font pages and
// cube-map faces.
//
// FreeImage keeps rows bottom-up: GetBits() points at the bottom row, rows are
// GetPitch() bytes apart (padded to 4 bytes). 24-bit pixels are B, G, R bytes.
// FreeImage's own messages become information lines "Error loading image: ..." through
// a handler installed by the constructor and before every allocation or load.
// Main thread only, except Save with an error text asked for: one bitmap may be saved
// on another thread while nothing else touches it.
#include <QString>

#include <cstdint>
#include <functional>

struct FIBITMAP;
struct FIMEMORY;
class QByteArray;

class CImage {
public:
    CImage();
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Unloads, then loads the file; the format comes from the content, else from the
    // name. False (and no bitmap) when neither gives a readable format or decoding fails,
    // and, with a log line, when the file is no ordinary file or declares a size beyond
    // the size budget (or a size that cannot be read before decoding).
    bool Load(const QString& path);
    // Format from the file name's extension. The file is whole or absent: the picture is
    // encoded first, then written beside the final name and renamed over it once
    // complete, so a failed write (a full disk, a folder that is read-only or gone) or an
    // end in the middle leaves no file, nor a half-written one, and an old file of that
    // name stays as it was. False when the name gives none, when there is no bitmap, when
    // the format cannot be written at the bitmap's bit depth ("Format doesn't support
    // writing"), when FreeImage fails or the file cannot be written. fast: the quickest
    // compression the format has (a PNG about a fifth of the time, a fifth larger). With
    // error, the reason of a failure goes there (FreeImage's messages too) instead of
    // the log, which only the main thread may write.
    bool Save(const QString& path, bool fast = false, QString* error = nullptr) const;
    // As Save, but into a new file that never replaces anything: the picture, encoded in
    // the format of file's extension, takes file, else the first of the names laterNames
    // gives (up to an empty one; may be empty) that nothing has. A file, a folder or a
    // link (even one whose target is gone) holding a name is passed over, never replaced
    // nor followed, also when another writer takes the name meanwhile (see
    // platform::SaveNewFile). Returns the name taken; empty on failure, with no file left
    // and the reason in error when asked (the system's, such as "No space left on
    // device"; "File exists" once every name was taken). Any thread, as Save.
    QString SaveAsNew(const QString& file, const std::function<QString()>& laterNames, bool fast,
                      QString* error = nullptr) const;
    // Replaces the bitmap with a new 24-bit one, all black. False for sizes below 1.
    bool Allocate(int width, int height);

    int GetWidth() const;           // 0 without a bitmap
    int GetHeight() const;          // 0 without a bitmap
    int GetPitch() const;           // bytes a row; 0 without a bitmap
    int GetBpp() const;             // bits a pixel; 0 without a bitmap
    unsigned char* GetBits() const; // bottom row first; null without a bitmap
    bool IsEmpty() const { return m_pBitmap == nullptr; }

    // Copies source into this bitmap at full opacity (the bytes unchanged) with its
    // top-left corner at (left, top), counted from the top. False when it does not fit
    // or the depths differ.
    bool Paste(const CImage& source, int left, int top);
    bool FlipVertical();
    // The bitmap as 32-bit pixels in R, G, B, A byte order, top row first, one row every
    // pitch bytes (pitch >= 4 x width). Nothing without a bitmap.
    void CopyPixels(void* destination, int pitch) const;
    void Free();

    // Routes FreeImage's messages into the log.
    static void InstallErrorHandler();

private:
    // The picture as a file of path's format holds it; Save's failures that come before
    // the file, said the same way.
    bool Encode(const QString& path, bool fast, QByteArray* encoded, QString* error) const;
    // The width and height a file declares, read before decoding (format is a
    // FREE_IMAGE_FORMAT); false for formats whose size cannot be read so.
    static bool DeclaredSize(int format, FIMEMORY* memory, const QByteArray& data, int64_t* width,
                             int64_t* height);

    FIBITMAP* m_pBitmap;
};
