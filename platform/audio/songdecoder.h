#pragma once
// ISongDecoder: a song file decoded to 32-bit float stereo, read block by block in step
// with the caller's clock; nothing is played aloud.
//
// Sampled formats (WAV, FLAC, Ogg, MP3, ...) go through OpenSongStream, tracker modules
// through OpenSongModule. Whatever the file's channel count, frames come as interleaved
// left, right pairs: a mono file gives the same sample on both sides, further channels
// are dropped. Main thread only.
#include <cstdint>
#include <memory>

namespace platform {

class ISongDecoder {
public:
    virtual ~ISongDecoder() = default;

    // Decodes up to maxFrames stereo frames (2 * maxFrames floats) into out. Returns the
    // frames written, or -1 at the end of the song or on an error.
    virtual int Read(float* out, int maxFrames) = 0;

    // Seconds of the song decoded so far.
    virtual double GetPositionSeconds() const = 0;

    // Frames per second of the decoded data.
    virtual int GetSampleRate() const = 0;
};

// Prepares decoding; false when it cannot work at all.
bool InitSongDecoding();

// A sampled song file, or null when the file cannot be opened or is not such a file.
// path is the file name's bytes (QFile::encodeName).
std::unique_ptr<ISongDecoder> OpenSongStream(const char* path);

// A tracker module rendered at 44100 Hz, or null when the file is not a module.
std::unique_ptr<ISongDecoder> OpenSongModule(const char* path);

// The song file as a sampled file, else as a tracker module; null when it is neither
// (or cannot be opened: missing, a folder, a pipe, unreadable). path is the file name's
// bytes.
std::unique_ptr<ISongDecoder> OpenSong(const char* path);

// The song opened and seen to decode (OpenSong's decoder gave frames on a first read), or
// null. The frames of that read come back at the start of the decoder's own first read,
// so the song plays from its start: one open serves both the check and the playing, and
// a file replaced after the check cannot change what plays.
std::unique_ptr<ISongDecoder> OpenDecodingSong(const char* path);

// Whether the song opens and decodes (OpenDecodingSong gives a decoder); lets it go again.
bool SongDecodes(const char* path);

} // namespace platform
