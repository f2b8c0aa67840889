// The record-mode song whatever its kind: a sampled file first, then a tracker module.
#include "platform/audio/songdecoder.h"

namespace platform {

std::unique_ptr<ISongDecoder> OpenSong(const char* path)
{
    std::unique_ptr<ISongDecoder> song = OpenSongStream(path);
    if (!song)
        song = OpenSongModule(path);
    return song;
}

bool SongDecodes(const char* path)
{
    std::unique_ptr<ISongDecoder> song = OpenSong(path);
    if (!song)
        return false;
    // A header that opens but no sound behind it decodes nothing.
    constexpr int kFrames = 64;
    float frames[2 * kFrames];
    return song->Read(frames, kFrames) > 0;
}

} // namespace platform
