#include "platform/avi/avifile.h"

#include "platform/filesizesignal.h"
#include "platform/temporaryfile.h"

#include <FreeImage.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// File layout (AVI 1.0, all little-endian):
//
//   RIFF <size> 'AVI '
//     LIST <size> 'hdrl'
//       'avih' 56 bytes: main header
//       LIST <size> 'strl'
//         'strh' 56 bytes: stream header (rcFrame as four 16-bit values)
//         'strf' 40 bytes: BITMAPINFOHEADER
//     LIST <size> 'movi'
//       '00dc' / '00db' <size> frame data [pad byte to even size] ...
//     'idx1' <16 bytes per chunk>: id, flags, offset from the 'movi' tag, size
//
// The headers are written in front of the first frame and written again, with the
// final counts, when the file's last reference goes; their size never changes.

namespace platform {

namespace {

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull; // 32-bit RIFF sizes
constexpr int kDefaultJpegQuality = 85;
constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr FOURCC ckidCompressed = MakeFourCC('0', '0', 'd', 'c');
constexpr FOURCC ckidUncompressed = MakeFourCC('0', '0', 'd', 'b');
// The movie's file until its first frame: ".<file name>.<process id>-<n>.part".
const char kTemporarySuffix[] = ".part";

int g_LibraryRefs = 0;

// Every change to an open file, and the list of open files, is made under this lock:
// AVIFinishOpenFilesForExit, on another thread, then finds each file between two whole
// frames. Files are written by one thread at a time, so the lock is never contended
// but by that call.
std::timed_mutex g_FilesLock;
std::vector<AVIFILE*> g_OpenFiles;
// The paths of the open files, apart: a program that must end can name its movies even
// while a frame is being written under g_FilesLock.
std::mutex g_PathsLock;
std::vector<std::pair<const AVIFILE*, std::string>> g_OpenPaths;

int (*g_Flush)(FILE*) = fflush;

struct SIndexEntry {
    FOURCC id;
    uint32_t flags;
    uint32_t offset; // from the 'movi' tag
    uint32_t size;
};

// Bytes of one bottom-up row of a 24-bit DIB.
int64_t RowPitch(int64_t width)
{
    return (width * 24 + 31) / 32 * 4;
}

} // namespace

struct AVIFILE {
    uint32_t refs = 1;
    FILE* fp = nullptr;
    std::string path;          // as AVIFileOpen was given it
    std::string temporaryPath; // where the file is written until its first frame, if not path
    dev_t device = 0;          // the open file's identity: path must still name it at the end
    ino_t inode = 0;
    bool nameLost = false; // finished while path named another file, or none
    bool failed = false;   // a write to the disk failed; nothing more is written
    bool damaged = false;  // some write to the disk failed: the movie is not whole
    int refusal = 0;       // the errno of the first write to the disk that failed (0: none)
    bool finished = false; // finished and closed (AVIFileFinish, AVIFinishOpenFilesForExit)

    // The one stream.
    bool hasStream = false;
    AVISTREAMINFO info;
    FOURCC handler = 0;
    bool formatSet = false;
    BITMAPINFOHEADER format; // as stored in 'strf'

    bool started = false;  // headers and 'movi' written
    uint64_t moviTag = 0;  // offset of the 'movi' tag
    uint64_t end = 0;      // end of the written data
    uint32_t frames = 0;   // frames in 'movi' (empty ones included)
    uint32_t maxChunk = 0; // largest frame, for the buffer-size fields
    std::vector<SIndexEntry> index;
};

struct AVISTREAM {
    uint32_t refs = 1;
    AVIFILE* file = nullptr;     // the raw stream's file (one reference held)
    AVISTREAM* source = nullptr; // a compressed stream's source (one reference held)
    int quality = 0;             // JPEG quality of a compressed stream
    bool formatSet = false;
    BITMAPINFOHEADER input; // the frames a compressed stream receives
};

namespace {

class CWriter {
public:
    explicit CWriter(std::vector<uint8_t>& out) : m_Out(out) {}
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Out.push_back(uint8_t(v >> (8 * i)));
    }
    void U16(uint16_t v)
    {
        m_Out.push_back(uint8_t(v));
        m_Out.push_back(uint8_t(v >> 8));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void I16(int16_t v) { U16(uint16_t(v)); }
    void Tag(FOURCC v) { U32(v); }

private:
    std::vector<uint8_t>& m_Out;
};

// Marks the file as refused by the disk for why, the errno of the call that failed, taken
// right after it: the reason said is that of the first refusal, not of what failed later
// because of it (the index after a frame that did not fit).
void Refused(AVIFILE* file, int why)
{
    file->failed = true;
    file->damaged = true;
    if (file->refusal == 0)
        file->refusal = why;
}

AVIRESULT WriteAt(AVIFILE* file, uint64_t offset, const void* data, size_t size)
{
    if (file->failed || file->finished)
        return AVIERR_FILEWRITE;
    errno = 0;
    if (fseeko(file->fp, off_t(offset), SEEK_SET) != 0 ||
        (size && fwrite(data, 1, size, file->fp) != size)) {
        Refused(file, errno);
        return AVIERR_FILEWRITE;
    }
    return AVIERR_OK;
}

// The RIFF header, 'hdrl' and the 'movi' list header; moviSize and riffSize are the
// current sizes (0 while the file is being written).
std::vector<uint8_t> BuildHeaders(const AVIFILE* file, uint32_t riffSize, uint32_t moviSize)
{
    std::vector<uint8_t> out;
    CWriter w(out);
    const AVISTREAMINFO& s = file->info;
    const uint32_t rate = s.dwRate ? s.dwRate : 1;
    const uint32_t scale = s.dwScale ? s.dwScale : 1;
    const uint32_t bufferSize = std::max(s.dwSuggestedBufferSize, file->maxChunk + 8);
    const uint32_t strlSize = file->hasStream ? 4 + 8 + 56 + 8 + 40 : 0;

    w.Tag(MakeFourCC('R', 'I', 'F', 'F'));
    w.U32(riffSize);
    w.Tag(MakeFourCC('A', 'V', 'I', ' '));
    w.Tag(MakeFourCC('L', 'I', 'S', 'T'));
    w.U32(4 + 8 + 56 + (file->hasStream ? 8 + strlSize : 0));
    w.Tag(MakeFourCC('h', 'd', 'r', 'l'));

    w.Tag(MakeFourCC('a', 'v', 'i', 'h'));
    w.U32(56);
    w.U32(uint32_t(uint64_t(1000000) * scale / rate)); // microseconds a frame
    w.U32(uint32_t(std::min<uint64_t>(uint64_t(file->maxChunk) * rate / scale, 0xFFFFFFFFu)));
    w.U32(0);             // padding granularity
    w.U32(AVIF_HASINDEX); // flags
    w.U32(file->frames);
    w.U32(0); // initial frames
    w.U32(file->hasStream ? 1 : 0);
    w.U32(bufferSize);
    w.I32(file->format.biWidth);
    w.I32(file->format.biHeight);
    for (int i = 0; i < 4; ++i)
        w.U32(0);

    if (file->hasStream) {
        w.Tag(MakeFourCC('L', 'I', 'S', 'T'));
        w.U32(strlSize);
        w.Tag(MakeFourCC('s', 't', 'r', 'l'));

        w.Tag(MakeFourCC('s', 't', 'r', 'h'));
        w.U32(56);
        w.Tag(s.fccType);
        w.Tag(file->handler);
        w.U32(s.dwFlags);
        w.U16(s.wPriority);
        w.U16(s.wLanguage);
        w.U32(s.dwInitialFrames);
        w.U32(scale);
        w.U32(rate);
        w.U32(s.dwStart);
        w.U32(file->frames);
        w.U32(bufferSize);
        w.U32(s.dwQuality);
        w.U32(s.dwSampleSize);
        w.I16(int16_t(s.rcFrame.left));
        w.I16(int16_t(s.rcFrame.top));
        w.I16(int16_t(s.rcFrame.right));
        w.I16(int16_t(s.rcFrame.bottom));

        const BITMAPINFOHEADER& f = file->format;
        w.Tag(MakeFourCC('s', 't', 'r', 'f'));
        w.U32(40);
        w.U32(40);
        w.I32(f.biWidth);
        w.I32(f.biHeight);
        w.U16(f.biPlanes);
        w.U16(f.biBitCount);
        w.U32(f.biCompression);
        w.U32(f.biSizeImage);
        w.I32(f.biXPelsPerMeter);
        w.I32(f.biYPelsPerMeter);
        w.U32(0);
        w.U32(0);
    }

    w.Tag(MakeFourCC('L', 'I', 'S', 'T'));
    w.U32(moviSize);
    w.Tag(MakeFourCC('m', 'o', 'v', 'i'));
    return out;
}

AVIRESULT StartFile(AVIFILE* file)
{
    if (file->started)
        return AVIERR_OK;
    const std::vector<uint8_t> headers = BuildHeaders(file, 0, 4);
    const AVIRESULT result = WriteAt(file, 0, headers.data(), headers.size());
    if (result != AVIERR_OK)
        return result;
    file->started = true;
    file->moviTag = headers.size() - 4;
    file->end = headers.size();
    return AVIERR_OK;
}

// Appends one chunk to 'movi' and indexes it.
AVIRESULT AppendChunk(AVIFILE* file, FOURCC id, uint32_t flags, const void* data, uint32_t size)
{
    const uint64_t padded = size + (size & 1u);
    const uint64_t indexSize = (file->index.size() + 1) * sizeof(SIndexEntry) + 8;
    if (file->end + 8 + padded + indexSize > kMaxFileSize)
        return AVIERR_FILEWRITE;
    std::vector<uint8_t> header;
    CWriter w(header);
    w.Tag(id);
    w.U32(size);
    const uint64_t at = file->end;
    AVIRESULT result = WriteAt(file, at, header.data(), header.size());
    if (result == AVIERR_OK && size)
        result = WriteAt(file, at + 8, data, size);
    if (result == AVIERR_OK && (size & 1u)) {
        const uint8_t zero = 0;
        result = WriteAt(file, at + 8 + size, &zero, 1);
    }
    // Each frame reaches the disk before it counts as written, so a full disk stops the
    // recording at once rather than at the close.
    if (result == AVIERR_OK) {
        errno = 0;
        if (g_Flush(file->fp) != 0) {
            Refused(file, errno);
            result = AVIERR_FILEWRITE;
        }
    }
    if (result != AVIERR_OK)
        return result;
    // The first whole frame makes the movie: it replaces an earlier file of its name.
    if (!file->temporaryPath.empty()) {
        if (rename(file->temporaryPath.c_str(), file->path.c_str()) != 0) {
            Refused(file, errno);
            return AVIERR_FILEWRITE;
        }
        file->temporaryPath.clear();
    }
    file->index.push_back({id, flags, uint32_t(at - file->moviTag), size});
    file->end = at + 8 + padded;
    file->maxChunk = std::max(file->maxChunk, size);
    ++file->frames;
    return AVIERR_OK;
}

AVIRESULT WriteIndex(AVIFILE* file)
{
    std::vector<uint8_t> index;
    CWriter w(index);
    w.Tag(MakeFourCC('i', 'd', 'x', '1'));
    w.U32(uint32_t(file->index.size() * sizeof(SIndexEntry)));
    for (const SIndexEntry& e : file->index) {
        w.Tag(e.id);
        w.U32(e.flags);
        w.U32(e.offset);
        w.U32(e.size);
    }
    return WriteAt(file, file->end, index.data(), index.size());
}

// Cuts the file back to its end (after the last whole chunk), writable again.
void CutBackToEnd(AVIFILE* file)
{
    clearerr(file->fp);
    file->failed = false;
    if (ftruncate(fileno(file->fp), off_t(file->end)) != 0)
        Refused(file, errno);
}

// Writes the index and the final headers. A file whose writing stopped at a full disk
// or at the file-size limit ends in a cut chunk and has no index yet: it is cut back to
// the last whole frame, and frames are given up from the end until the index fits, so
// that what was recorded still plays. The headers are rewritten in place.
void FinishFile(AVIFILE* file)
{
    if (file->failed)
        CutBackToEnd(file);
    if (!file->failed && StartFile(file) == AVIERR_OK) {
        bool indexed = WriteIndex(file) == AVIERR_OK;
        while (!indexed && !file->index.empty()) {
            file->end = file->moviTag + file->index.back().offset;
            file->index.pop_back();
            --file->frames;
            CutBackToEnd(file);
            indexed = !file->failed && WriteIndex(file) == AVIERR_OK;
        }
        if (indexed) {
            const uint64_t indexSize = 8 + file->index.size() * sizeof(SIndexEntry);
            const std::vector<uint8_t> headers = BuildHeaders(
                file, uint32_t(file->end + indexSize - 8), uint32_t(file->end - file->moviTag));
            WriteAt(file, 0, headers.data(), headers.size());
        }
    }
}

// Finishes the file and closes it, unless that was done already; it is no longer open
// then. AVIERR_OK when the movie was written whole and is at its path (AVIFileFinish).
// Called under g_FilesLock.
AVIRESULT FinishAndClose(AVIFILE* file)
{
    g_OpenFiles.erase(std::remove(g_OpenFiles.begin(), g_OpenFiles.end(), file), g_OpenFiles.end());
    {
        std::lock_guard<std::mutex> paths(g_PathsLock);
        g_OpenPaths.erase(std::remove_if(g_OpenPaths.begin(), g_OpenPaths.end(),
                                         [file](const auto& open) { return open.first == file; }),
                          g_OpenPaths.end());
    }
    if (!file->finished) {
        // A file that never took its name holds no frame: it goes, leaving the name as it was.
        const bool made = file->temporaryPath.empty();
        if (made) {
            FinishFile(file);
            // The frames went to the file the path named when it was opened or took the
            // name; the path may name another file by now, or none. Asked while the file
            // is still open, so that its inode number cannot be another file's yet.
            struct stat named;
            file->nameLost = stat(file->path.c_str(), &named) != 0 ||
                             named.st_dev != file->device || named.st_ino != file->inode;
        }
        // Removed while its lock is held: the closing lets the lock go (temporaryfile.h).
        if (!made)
            unlink(file->temporaryPath.c_str());
        if (fclose(file->fp) != 0) {
            file->damaged = true;
            if (file->refusal == 0)
                file->refusal = errno;
        }
        file->fp = nullptr;
        file->finished = true;
    }
    if (file->nameLost)
        return AVIERR_NAMELOST;
    return file->damaged ? AVIERR_FILEWRITE : AVIERR_OK;
}

void CloseFile(AVIFILE* file)
{
    {
        std::lock_guard<std::timed_mutex> lock(g_FilesLock);
        FinishAndClose(file);
    }
    delete file;
}

bool ValidFrameFormat(const BITMAPINFOHEADER& f)
{
    return f.biSize >= 40 && f.biWidth > 0 && f.biHeight > 0 && f.biWidth <= 65535 &&
           f.biHeight <= 65535 && f.biBitCount == 24 && f.biCompression == BI_RGB;
}

AVIRESULT EncodeJpeg(const BITMAPINFOHEADER& f, int quality, const void* buffer,
                     std::vector<uint8_t>& out)
{
    FIBITMAP* dib =
        FreeImage_ConvertFromRawBits(static_cast<BYTE*>(const_cast<void*>(buffer)), f.biWidth,
                                     f.biHeight, int(RowPitch(f.biWidth)), 24, FI_RGBA_RED_MASK,
                                     FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, FALSE);
    if (!dib)
        return AVIERR_MEMORY;
    FIMEMORY* memory = FreeImage_OpenMemory();
    AVIRESULT result = AVIERR_BADFORMAT;
    if (memory && FreeImage_SaveToMemory(FIF_JPEG, dib, memory, quality)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_AcquireMemory(memory, &data, &size)) {
            out.assign(data, data + size);
            result = AVIERR_OK;
        }
    }
    if (memory)
        FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
    return result;
}

// The checks of a frame write up to the data: the stream and its file, the position.
// Gives the file and starts it (headers in front of the first frame).
AVIRESULT BeginFrameWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* buffer,
                          AVIFILE** fileOut)
{
    if (!stream || !buffer || samples != 1)
        return AVIERR_BADPARAM;
    AVIFILE* file = stream->source ? stream->source->file : stream->file;
    if (!stream->formatSet || !file->formatSet)
        return AVIERR_BADFORMAT;
    if (stream->file && file->format.biCompression != BI_RGB)
        return AVIERR_UNSUPPORTED; // the file's frames come through its compressor
    if (start >= 0 && uint32_t(start) < file->frames)
        return AVIERR_BADPARAM;
    *fileOut = file;
    return AVIERR_OK;
}

// Stores one frame's data (already encoded for a compressed stream) at frame number
// start; frames skipped over are stored empty.
AVIRESULT WriteFrameData(PAVISTREAM stream, AVIFILE* file, int32_t start, const void* data,
                         uint32_t size, uint32_t flags, int32_t* samplesWritten,
                         int32_t* bytesWritten)
{
    AVIRESULT result = StartFile(file);
    if (result != AVIERR_OK)
        return result;

    // Frames skipped over are stored empty: players show the previous picture.
    const FOURCC id = stream->source ? ckidCompressed : ckidUncompressed;
    if (start > 0 && uint32_t(start) > file->frames) {
        const uint64_t gap = uint32_t(start) - file->frames;
        if (file->end + gap * (8 + sizeof(SIndexEntry)) > kMaxFileSize)
            return AVIERR_FILEWRITE;
        while (file->frames < uint32_t(start)) {
            result = AppendChunk(file, id, 0, nullptr, 0);
            if (result != AVIERR_OK)
                return result;
        }
    }
    if (stream->source)
        flags |= AVIIF_KEYFRAME; // every picture stands alone
    result = AppendChunk(file, id, flags & AVIIF_KEYFRAME, data, size);
    if (result != AVIERR_OK)
        return result;
    if (samplesWritten)
        *samplesWritten = 1;
    if (bytesWritten)
        *bytesWritten = int32_t(size);
    return AVIERR_OK;
}

} // namespace

void AVIFileInit()
{
    ++g_LibraryRefs;
}

void AVIFileExit()
{
    if (g_LibraryRefs > 0)
        --g_LibraryRefs;
}

AVIRESULT AVIFileOpen(PAVIFILE* file, const char* path, unsigned mode)
{
    if (!file || !path)
        return AVIERR_BADPARAM;
    *file = nullptr;
    const bool replaceOnFrame = (mode & OF_REPLACE_ON_FIRST_FRAME) != 0;
    if ((mode & ~OF_REPLACE_ON_FIRST_FRAME) != (OF_WRITE | OF_CREATE))
        return AVIERR_UNSUPPORTED;
    IgnoreFileSizeSignal();
    std::string temporaryPath;
    FILE* fp = nullptr;
    if (replaceOnFrame) {
        // Beside the movie, not in the working folder: a rename cannot take a file to
        // another file system.
        RemoveLeftoverTemporaryFiles(path, kTemporarySuffix, ELeftovers::kOfThisName);
        const int fd = CreateTemporaryFileFor(path, kTemporarySuffix, &temporaryPath);
        // The descriptor, and with it the file's lock, stays open until the file is
        // closed: with the movie's name by then, or removed.
        fp = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && !fp) {
            const int why = errno; // the caller says it
            unlink(temporaryPath.c_str());
            close(fd);
            errno = why;
        }
    } else {
        fp = fopen(path, "wb");
    }
    if (!fp)
        return AVIERR_FILEOPEN;
    // Unbuffered: a write the disk refuses fails at once and leaves nothing behind in a
    // buffer that the close would write out over the finished file.
    setvbuf(fp, nullptr, _IONBF, 0);
    struct stat opened = {};
    fstat(fileno(fp), &opened);
    *file = new AVIFILE;
    (*file)->device = opened.st_dev;
    (*file)->inode = opened.st_ino;
    (*file)->fp = fp;
    (*file)->path = path;
    (*file)->temporaryPath = temporaryPath;
    std::lock_guard<std::timed_mutex> lock(g_FilesLock);
    g_OpenFiles.push_back(*file);
    std::lock_guard<std::mutex> paths(g_PathsLock);
    g_OpenPaths.emplace_back(*file, path);
    return AVIERR_OK;
}

uint32_t AVIFileRelease(PAVIFILE file)
{
    if (!file)
        return 0;
    if (--file->refs > 0)
        return file->refs;
    CloseFile(file);
    return 0;
}

AVIRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFO* info)
{
    if (!stream)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!file || !info || info->fccType != streamtypeVIDEO || !info->dwRate || !info->dwScale)
        return AVIERR_BADPARAM;
    std::lock_guard<std::timed_mutex> lock(g_FilesLock);
    if (file->hasStream)
        return AVIERR_UNSUPPORTED;
    file->hasStream = true;
    file->info = *info;
    file->handler = info->fccHandler;
    ++file->refs;
    *stream = new AVISTREAM;
    (*stream)->file = file;
    return AVIERR_OK;
}

bool AVISaveOptions(AVICOMPRESSOPTIONS* options)
{
    if (!options)
        return false;
    *options = AVICOMPRESSOPTIONS();
    options->fccType = streamtypeVIDEO;
    options->fccHandler = fccMJPG;
    options->dwFlags = AVICOMPRESSF_VALID;
    return true;
}

int AVICompressedQuality(const AVICOMPRESSOPTIONS* options)
{
    if (options && (options->dwFlags & AVICOMPRESSF_VALID) && options->dwQuality > 0)
        return std::clamp(int(options->dwQuality / 100), 1, 100);
    return kDefaultJpegQuality;
}

AVIRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                  const AVICOMPRESSOPTIONS* options)
{
    if (!compressed)
        return AVIERR_BADPARAM;
    *compressed = nullptr;
    if (!source || !source->file || !options)
        return AVIERR_BADPARAM;
    if (options->fccHandler != fccMJPG)
        return AVIERR_NOCOMPRESSOR;
    if (source->file->started)
        return AVIERR_UNSUPPORTED;
    ++source->refs;
    *compressed = new AVISTREAM;
    (*compressed)->source = source;
    (*compressed)->quality = AVICompressedQuality(options);
    return AVIERR_OK;
}

AVIRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size)
{
    if (!stream || !format || size < 40 || position != 0)
        return AVIERR_BADPARAM;
    BITMAPINFOHEADER f;
    std::memcpy(&f, format, sizeof f);
    if (!ValidFrameFormat(f))
        return AVIERR_BADFORMAT;
    AVIFILE* file = stream->source ? stream->source->file : stream->file;
    std::lock_guard<std::timed_mutex> lock(g_FilesLock);
    if (file->started)
        return AVIERR_UNSUPPORTED;
    f.biSize = 40;
    f.biClrUsed = f.biClrImportant = 0;
    stream->input = f;
    stream->formatSet = true;
    if (stream->source) {
        f.biCompression = fccMJPG;
        f.biSizeImage = uint32_t(int64_t(f.biWidth) * f.biHeight * 3);
        file->handler = fccMJPG;
        stream->source->input = f;
        stream->source->formatSet = true;
    } else {
        f.biSizeImage = uint32_t(RowPitch(f.biWidth) * f.biHeight);
    }
    file->format = f;
    file->formatSet = true;
    return AVIERR_OK;
}

AVIRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* buffer,
                         int32_t bytes, uint32_t flags, int32_t* samplesWritten,
                         int32_t* bytesWritten)
{
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    AVIFILE* file = nullptr;
    AVIRESULT result = BeginFrameWrite(stream, start, samples, buffer, &file);
    if (result != AVIERR_OK)
        return result;
    const BITMAPINFOHEADER& in = stream->input;
    if (bytes < 0 || int64_t(bytes) < RowPitch(in.biWidth) * in.biHeight)
        return AVIERR_BADPARAM;

    std::vector<uint8_t> jpeg;
    const void* data = buffer;
    uint32_t size = uint32_t(RowPitch(in.biWidth) * in.biHeight);
    if (stream->source) {
        result = EncodeJpeg(in, stream->quality, buffer, jpeg);
        if (result != AVIERR_OK)
            return result;
        data = jpeg.data();
        size = uint32_t(jpeg.size());
    }
    std::lock_guard<std::timed_mutex> lock(g_FilesLock);
    return WriteFrameData(stream, file, start, data, size, flags, samplesWritten, bytesWritten);
}

AVIRESULT AVIEncodeFrame(const BITMAPINFOHEADER* format, int quality, const void* buffer,
                         int32_t bytes, std::vector<uint8_t>* out)
{
    if (!format || !buffer || !out || !ValidFrameFormat(*format) || quality < 1 || quality > 100)
        return AVIERR_BADPARAM;
    if (bytes < 0 || int64_t(bytes) < RowPitch(format->biWidth) * format->biHeight)
        return AVIERR_BADPARAM;
    return EncodeJpeg(*format, quality, buffer, *out);
}

AVIRESULT AVIStreamWriteEncoded(PAVISTREAM stream, int32_t start, const void* data, int32_t size,
                                uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten)
{
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    if (stream && !stream->source)
        return AVIERR_UNSUPPORTED; // only a compressed stream takes encoded frames
    AVIFILE* file = nullptr;
    AVIRESULT result = BeginFrameWrite(stream, start, 1, data, &file);
    if (result != AVIERR_OK)
        return result;
    if (size <= 0)
        return AVIERR_BADPARAM;
    std::lock_guard<std::timed_mutex> lock(g_FilesLock);
    return WriteFrameData(stream, file, start, data, uint32_t(size), flags, samplesWritten,
                          bytesWritten);
}

AVIRESULT AVIFileFinish(PAVIFILE file)
{
    if (!file)
        return AVIERR_BADPARAM;
    std::lock_guard<std::timed_mutex> lock(g_FilesLock);
    return FinishAndClose(file);
}

bool AVIFinishOpenFilesForExit(double seconds, std::vector<AVIFinishedFile>* finished)
{
    std::unique_lock<std::timed_mutex> lock(g_FilesLock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::duration<double>(seconds)))
        return false;
    bool whole = true;
    while (!g_OpenFiles.empty()) {
        AVIFILE* file = g_OpenFiles.front();
        AVIFinishedFile report;
        if (finished) {
            std::lock_guard<std::mutex> paths(g_PathsLock);
            for (const auto& open : g_OpenPaths)
                if (open.first == file)
                    report.path = open.second;
        }
        const AVIRESULT result = FinishAndClose(file);
        report.whole = result == AVIERR_OK;
        report.nameLost = result == AVIERR_NAMELOST;
        report.frames = file->frames;
        whole = report.whole && whole;
        if (finished)
            finished->push_back(report);
    }
    return whole;
}

std::vector<std::string> AVIOpenFilePaths()
{
    std::lock_guard<std::mutex> lock(g_PathsLock);
    std::vector<std::string> paths;
    for (const auto& open : g_OpenPaths)
        paths.push_back(open.second);
    return paths;
}

int AVIFileRefusal(PAVIFILE file)
{
    if (!file)
        return 0;
    std::lock_guard<std::timed_mutex> lock(g_FilesLock);
    return file->refusal;
}

void AVISetFlushForTesting(int (*flush)(FILE*))
{
    g_Flush = flush ? flush : fflush;
}

uint32_t AVIStreamRelease(PAVISTREAM stream)
{
    if (!stream)
        return 0;
    if (--stream->refs > 0)
        return stream->refs;
    if (stream->source)
        AVIStreamRelease(stream->source);
    if (stream->file)
        AVIFileRelease(stream->file);
    delete stream;
    return 0;
}

} // namespace platform
