#pragma once
// Movie files: a small AVI (RIFF, AVI 1.0 with an idx1 index) writer with the calls of
// the classic AVIFile interface, so the movie recorder reads like its Windows original.
//
//   AVIFileInit / AVIFileOpen (OF_WRITE | OF_CREATE) -> a file
//   AVIFileCreateStream (the stream header)            -> an uncompressed stream
//   AVIMakeCompressedStream (options, fccHandler MJPG) -> a compressed stream over it
//   AVIStreamSetFormat (the frames' BITMAPINFOHEADER: 24-bit BI_RGB rows bottom-up)
//   AVIStreamWrite (one frame a call)                  -> '00dc' chunks in 'movi'
//   AVIStreamRelease, AVIFileRelease, AVIFileExit
//
// Handles are reference-counted as in the original: a stream holds its file, a
// compressed stream holds its source; the file's headers and index are written when
// its last reference goes. One video stream per file. Frames written to the
// uncompressed stream are stored as they are (BI_RGB, '00db'); the compressed stream
// encodes every frame as a JPEG picture (Motion-JPEG, fourcc MJPG; every frame is a key
// frame). Other compressors do not exist here (AVIERR_NOCOMPRESSOR).
//
// A file never grows past the 32-bit RIFF limit: a write that would take it (with its
// index) beyond 4 GiB fails with AVIERR_FILEWRITE and leaves the file sound.
// Not thread-safe; one thread at a time per file (AVIFinishOpenFilesForExit excepted).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

using AVIRESULT = int32_t;
using FOURCC = uint32_t;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

constexpr FOURCC streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');
constexpr FOURCC fccMJPG = MakeFourCC('M', 'J', 'P', 'G');

constexpr AVIRESULT AVIERR_OK = 0;
constexpr AVIRESULT AVIERR_UNSUPPORTED = -1;
constexpr AVIRESULT AVIERR_BADFORMAT = -2;
constexpr AVIRESULT AVIERR_MEMORY = -3;
constexpr AVIRESULT AVIERR_BADPARAM = -4;
constexpr AVIRESULT AVIERR_FILEWRITE = -5;
constexpr AVIRESULT AVIERR_FILEOPEN = -6;
constexpr AVIRESULT AVIERR_NOCOMPRESSOR = -7;
constexpr AVIRESULT AVIERR_USERABORT = -8;
// Glimra's own: the file was finished, but its path no longer names it (the file or its
// folder was removed, or another file took the name): the movie is not at its path.
constexpr AVIRESULT AVIERR_NAMELOST = -9;

// AVIFileOpen modes.
constexpr unsigned OF_WRITE = 0x0001;
constexpr unsigned OF_CREATE = 0x1000;
// Glimra's own, with OF_WRITE | OF_CREATE: an earlier file at the path stays as it is
// until the first frame is written whole (see AVIFileOpen).
constexpr unsigned OF_REPLACE_ON_FIRST_FRAME = 0x10000;

// AVIStreamWrite flags.
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

// AVICOMPRESSOPTIONS::dwFlags: the options' fields are valid.
constexpr uint32_t AVICOMPRESSF_VALID = 0x08;

constexpr uint32_t BI_RGB = 0;

struct AVIFILE;
struct AVISTREAM;
using PAVIFILE = AVIFILE*;
using PAVISTREAM = AVISTREAM*;

struct AVIRECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The stream header. Frame rate = dwRate / dwScale frames a second.
struct AVISTREAMINFO {
    FOURCC fccType = 0;
    FOURCC fccHandler = 0;
    uint32_t dwFlags = 0;
    uint32_t dwCaps = 0;
    uint16_t wPriority = 0;
    uint16_t wLanguage = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;
    uint32_t dwStart = 0;
    uint32_t dwLength = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwQuality = 0;
    uint32_t dwSampleSize = 0;
    AVIRECT rcFrame;
    uint32_t dwEditCount = 0;
    uint32_t dwFormatChangeCount = 0;
    char szName[64] = {};
};

// Compressor choice. dwQuality 0..10000 (0: the compressor's default).
struct AVICOMPRESSOPTIONS {
    FOURCC fccType = 0;
    FOURCC fccHandler = 0;
    uint32_t dwKeyFrameEvery = 0;
    uint32_t dwQuality = 0;
    uint32_t dwBytesPerSecond = 0;
    uint32_t dwFlags = 0;
    void* lpFormat = nullptr;
    uint32_t cbFormat = 0;
    void* lpParms = nullptr;
    uint32_t cbParms = 0;
    uint32_t dwInterleaveEvery = 0;
};

// The frame format, as stored in the file's 'strf' chunk (40 bytes).
struct BITMAPINFOHEADER {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // > 0: rows bottom-up
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// Library reference count; harmless to call more than once.
void AVIFileInit();
void AVIFileExit();

// Creates (truncating) the file at path (the file name's bytes). Only OF_WRITE |
// OF_CREATE is supported, with or without OF_REPLACE_ON_FIRST_FRAME. With it the file is
// written under a temporary name in path's folder and takes path's name (replacing an
// earlier file there) once its first frame is written whole; finished or released
// before that, the temporary file is removed and an earlier file at path is left as it
// was. Either way the open file is named by path (AVIOpenFilePaths,
// AVIFinishOpenFilesForExit). AVIERR_FILEOPEN when the file cannot be created.
// The temporary name is ".<file name>.<process id>-<n>.part", the file name cut at its end
// where the whole would be longer than the folder's names may be (platform/temporaryfile.h),
// so that any path whose name the folder takes can be made. The open file holds the
// temporary file's lock until it is closed. Such files of path's name that a run ended
// by force left behind (before its first frame) are removed first: only regular files
// of this user with no other name, named exactly so, whose lock nobody holds and whose
// process id names no running process here; never a link, another name's file, or the
// file of a writer still at work, wherever it runs (a host sharing the folder too).
AVIRESULT AVIFileOpen(PAVIFILE* file, const char* path, unsigned mode);
// Drops one reference; the last one writes the headers and the index and closes the
// file. Returns the references left.
uint32_t AVIFileRelease(PAVIFILE file);

// Finishes the file now, as its last release would, and tells whether the movie was
// written whole: AVIERR_OK when every write to the disk succeeded (each frame stored,
// then the index and the final headers), AVIERR_FILEWRITE when the disk refused one (a
// full disk, the file-size limit): the file then keeps what could be finished, if
// anything. AVIERR_NAMELOST when the file that took its path's name no longer has it at
// the finish (removed, its folder removed, or the name given to another file, by a user
// or another recording): the frames went to a file that is not at path, and whatever is
// at path now is left alone. Later writes fail with AVIERR_FILEWRITE, a second call
// gives the same answer, and the releases only free the handles.
AVIRESULT AVIFileFinish(PAVIFILE file);

// Why the disk refused the file: the errno of the first write, flush, rename, cut or close
// of it that failed (ENOSPC: the file system full, EFBIG: the file-size limit), taken at
// that call; it stays after the finish until the last release. 0 while none failed, and
// for a frame refused because the file would pass 4 GiB (no call failed).
int AVIFileRefusal(PAVIFILE file);

// Adds the video stream described by info (fccType streamtypeVIDEO, dwRate and dwScale
// not 0). One stream per file.
AVIRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFO* info);

// The compressor dialog of the original. There is no dialog here: the one compressor
// (Motion-JPEG at its default quality) is chosen and true returned.
bool AVISaveOptions(AVICOMPRESSOPTIONS* options);

// A stream that compresses into source with the options' handler (only fccMJPG).
AVIRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                  const AVICOMPRESSOPTIONS* options);

// Sets the frame format before the first write: a BITMAPINFOHEADER of 24-bit BI_RGB
// frames (size at least 40). A compressed stream stores the compressed form of it.
AVIRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size);

// Writes one frame (samples 1) at frame number start (-1: after the last; gaps are
// filled with empty frames, earlier numbers are refused). The buffer holds the rows
// of the format set, each padded to 4 bytes, bottom-up; bytes must cover them.
// bytesWritten receives the bytes stored in the file for the frame's data.
AVIRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* buffer,
                         int32_t bytes, uint32_t flags, int32_t* samplesWritten,
                         int32_t* bytesWritten);

// The JPEG quality (1..100) of the pictures that a compressed stream made with these
// options stores.
int AVICompressedQuality(const AVICOMPRESSOPTIONS* options);

// Encodes one frame into out exactly as a compressed stream of this format (24-bit
// BI_RGB, rows bottom-up and padded to 4 bytes) and quality stores it. Touches no stream
// or file: frames may be encoded on other threads, several at a time, while the stream
// is written.
AVIRESULT AVIEncodeFrame(const BITMAPINFOHEADER* format, int quality, const void* buffer,
                         int32_t bytes, std::vector<uint8_t>* out);

// AVIStreamWrite of a compressed stream for a frame that AVIEncodeFrame has encoded
// with the stream's format and quality: stores those bytes as the frame.
AVIRESULT AVIStreamWriteEncoded(PAVISTREAM stream, int32_t start, const void* data, int32_t size,
                                uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten);

// For a program that must end while the thread writing its movies cannot come back:
// finishes every open file as its last release would, with the frames completely
// written so far, and closes it; later writes to it fail with AVIERR_FILEWRITE, and the
// releases only free the handles. Any thread may call it. It waits up to seconds for a
// frame being written; false, and the files left as they are, when that write does not
// end in time (a disk that does not answer). False too when a movie could not be
// written whole or lost its name (see AVIFileFinish). finished (may be null) receives
// what became of each file it finished.
struct AVIFinishedFile {
    std::string path;      // as AVIFileOpen was given it
    uint32_t frames = 0;   // frames the finished file holds
    bool whole = false;    // written whole and still at its path (AVIFileFinish's AVIERR_OK)
    bool nameLost = false; // no longer at its path when finished (AVIERR_NAMELOST)
};
bool AVIFinishOpenFilesForExit(double seconds, std::vector<AVIFinishedFile>* finished = nullptr);

// The paths of the files open now, as AVIFileOpen was given them, oldest first. Any
// thread; it does not wait for a frame being written.
std::vector<std::string> AVIOpenFilePaths();

// Tests: the call that takes each frame's bytes to the disk before the frame counts as
// written (fflush); null restores it. A frame whose flush fails is not written, as one
// that the disk refused.
void AVISetFlushForTesting(int (*flush)(FILE*));

// Drops one reference; the last one releases the stream's hold on its file (or source).
uint32_t AVIStreamRelease(PAVISTREAM stream);

} // namespace platform
