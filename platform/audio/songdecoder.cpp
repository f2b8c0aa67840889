// The record-mode song whatever its kind: a sampled file first, then a tracker module.
#include "platform/audio/songdecoder.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// A decoder whose first frames were read ahead to see that it decodes: it gives them
// back before reading on, as if they had never been read.
class CReadAheadSong : public ISongDecoder {
public:
    static constexpr int kFrames = 64;

    // song: its first read gave the frames (frames > 0) now in first.
    CReadAheadSong(std::unique_ptr<ISongDecoder> song, const float* first, int frames)
        : m_pSong(std::move(song)), m_Pending(frames)
    {
        std::memcpy(m_Ahead, first, sizeof(float) * 2 * size_t(frames));
    }

    int Read(float* out, int maxFrames) override
    {
        if (m_Pending == 0 || maxFrames <= 0)
            return m_pSong->Read(out, maxFrames);
        const int given = std::min(m_Pending, maxFrames);
        std::memcpy(out, m_Ahead + 2 * m_Given, sizeof(float) * 2 * size_t(given));
        m_Given += given;
        m_Pending -= given;
        if (given == maxFrames)
            return given;
        // The rest of the read comes from the song, where the read ahead stopped.
        const int more = m_pSong->Read(out + 2 * given, maxFrames - given);
        return more > 0 ? given + more : given;
    }

    double GetPositionSeconds() const override
    {
        const double ahead = m_pSong->GetPositionSeconds();
        return m_Pending == 0 ? ahead : ahead - double(m_Pending) / double(GetSampleRate());
    }

    int GetSampleRate() const override { return m_pSong->GetSampleRate(); }

private:
    std::unique_ptr<ISongDecoder> m_pSong;
    float m_Ahead[2 * kFrames];
    int m_Pending; // frames of m_Ahead not given yet
    int m_Given = 0;
};

} // namespace

std::unique_ptr<ISongDecoder> OpenSong(const char* path)
{
    std::unique_ptr<ISongDecoder> song = OpenSongStream(path);
    if (!song)
        song = OpenSongModule(path);
    return song;
}

std::unique_ptr<ISongDecoder> OpenDecodingSong(const char* path)
{
    std::unique_ptr<ISongDecoder> song = OpenSong(path);
    if (!song)
        return nullptr;
    // A header that opens but no sound behind it decodes nothing.
    float first[2 * CReadAheadSong::kFrames];
    const int frames = song->Read(first, CReadAheadSong::kFrames);
    if (frames <= 0)
        return nullptr;
    return std::make_unique<CReadAheadSong>(std::move(song), first, frames);
}

bool SongDecodes(const char* path)
{
    return OpenDecodingSong(path) != nullptr;
}

} // namespace platform
