// Sampled song files through libsndfile (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, ...),
// decoded as float (integer formats scaled to -1..1) and reduced or widened to stereo.
#include "platform/audio/songdecoder.h"

#include "platform/regularfile.h"

#include <sndfile.h>

#include <vector>

namespace platform {
namespace {

class CSndfileDecoder : public ISongDecoder {
public:
    CSndfileDecoder(SNDFILE* file, const SF_INFO& info) : m_pFile(file), m_Info(info) {}
    ~CSndfileDecoder() override { sf_close(m_pFile); }

    int Read(float* out, int maxFrames) override
    {
        if (maxFrames <= 0)
            return 0;
        const int channels = m_Info.channels;
        float* source = out;
        if (channels != 2) {
            m_Scratch.resize(size_t(maxFrames) * size_t(channels));
            source = m_Scratch.data();
        }
        const sf_count_t frames = sf_readf_float(m_pFile, source, maxFrames);
        if (frames <= 0)
            return -1;
        if (channels == 1) {
            for (sf_count_t i = 0; i < frames; ++i)
                out[2 * i] = out[2 * i + 1] = source[i];
        } else if (channels > 2) {
            for (sf_count_t i = 0; i < frames; ++i) {
                out[2 * i] = source[i * channels];
                out[2 * i + 1] = source[i * channels + 1];
            }
        }
        m_FramesRead += frames;
        return int(frames);
    }

    double GetPositionSeconds() const override
    {
        return double(m_FramesRead) / double(m_Info.samplerate);
    }

    int GetSampleRate() const override { return m_Info.samplerate; }

private:
    SNDFILE* m_pFile;
    SF_INFO m_Info;
    int64_t m_FramesRead = 0;
    std::vector<float> m_Scratch;
};

} // namespace

bool InitSongDecoding()
{
    // Decoding needs no device; there is nothing that can fail up front.
    return true;
}

std::unique_ptr<ISongDecoder> OpenSongStream(const char* path)
{
    if (!path || !*path)
        return nullptr;
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return nullptr;
    SF_INFO info = {};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE); // closes fd, also on failure
    if (!file)
        return nullptr;
    if (info.channels <= 0 || info.channels > 1024 || info.samplerate <= 0) {
        sf_close(file);
        return nullptr;
    }
    return std::make_unique<CSndfileDecoder>(file, info);
}

} // namespace platform
