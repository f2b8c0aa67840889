// Tracker modules (MOD, S3M, XM, IT, ...) through libopenmpt, rendered to float stereo
// at 44100 Hz with the library's default interpolation and volume ramping. The song
// plays once; the end of the song ends the reads.
#include "platform/audio/songdecoder.h"

#include "platform/regularfile.h"

#include <libopenmpt/libopenmpt.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Fixed render rate. Read asks the library for frames at this rate, and GetPositionSeconds and
// GetSampleRate report the same rate, so all three agree.
constexpr int kModuleRate = 44100;
constexpr long kMaxModuleBytes = 256L * 1024 * 1024; // larger files are not modules

// Takes ownership of the module handle and destroys it in its destructor. m_FramesRead counts
// every frame handed out and is the only basis of the reported position.
class COpenMptDecoder : public ISongDecoder {
public:
    explicit COpenMptDecoder(openmpt_module* module) : m_pModule(module) {}
    ~COpenMptDecoder() override { openmpt_module_destroy(m_pModule); }

    int Read(float* out, int maxFrames) override
    {
        if (maxFrames <= 0)
            return 0;
        const size_t frames = openmpt_module_read_interleaved_float_stereo(m_pModule, kModuleRate,
                                                                           size_t(maxFrames), out);
        // The library gives 0 frames once the song has ended; this becomes the -1 that
        // ISongDecoder::Read returns at the end.
        if (frames == 0)
            return -1;
        m_FramesRead += int64_t(frames);
        return int(frames);
    }

    double GetPositionSeconds() const override
    {
        // For example, after 88200 frames the position is 88200 / 44100 = 2.0 seconds.
        return double(m_FramesRead) / double(kModuleRate);
    }

    int GetSampleRate() const override { return kModuleRate; }

private:
    openmpt_module* m_pModule;
    int64_t m_FramesRead = 0;
};

// Reads the whole file into data. Opening goes through OpenRegularFile, so only a regular file is
// read. It fails on an empty file, a file larger than kMaxModuleBytes, a failed seek or a short
// read. The stream is closed on every path, and when fdopen fails the bare descriptor is closed
// instead.
bool ReadWholeFile(const char* path, std::vector<char>& data)
{
    const int fd = OpenRegularFile(path);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size > 0 && size <= kMaxModuleBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        data.resize(size_t(size));
        ok = std::fread(data.data(), 1, data.size(), file) == data.size();
    }
    std::fclose(file);
    return ok;
}

} // namespace

std::unique_ptr<ISongDecoder> OpenSongModule(const char* path)
{
    if (!path || !*path)
        return nullptr;
    std::vector<char> data;
    if (!ReadWholeFile(path, data))
        return nullptr;
    // The module is parsed from memory with logging silenced. A file the library cannot parse
    // gives a null module, which is reported as "not a module".
    openmpt_module* module =
        openmpt_module_create_from_memory2(data.data(), data.size(), &openmpt_log_func_silent,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!module)
        return nullptr;
    return std::make_unique<COpenMptDecoder>(module);
}

} // namespace platform
