#pragma once
// Writes small test sound files: WAV (16-bit PCM or 32-bit float, any channel count)
// and a tiny four-channel tracker module.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace soundtest {

inline void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// sample(frame, channel) in -1..1.
inline bool WriteWav(const std::string& path, int rate, int channels, int frames,
                     const std::function<float(int, int)>& sample, bool asFloat = false)
{
    const int bytesPerSample = asFloat ? 4 : 2;
    const uint32_t dataBytes = uint32_t(frames) * channels * bytesPerSample;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLE(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(out, 16, 4);
    PutLE(out, asFloat ? 3 : 1, 2);
    PutLE(out, channels, 2);
    PutLE(out, rate, 4);
    PutLE(out, uint32_t(rate) * channels * bytesPerSample, 4);
    PutLE(out, channels * bytesPerSample, 2);
    PutLE(out, bytesPerSample * 8, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE(out, dataBytes, 4);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float v = sample(i, c);
            if (asFloat) {
                uint32_t bits;
                static_assert(sizeof bits == sizeof v, "float is 32 bits");
                std::memcpy(&bits, &v, sizeof bits);
                PutLE(out, bits, 4);
            } else {
                const long s = std::lround(std::fmax(-1.0f, std::fmin(1.0f, v)) * 32767.0f);
                PutLE(out, uint32_t(int16_t(s)), 2);
            }
        }
    }
    return WriteFile(path, out);
}

// A song that plays, for runs that need one but do not look at its sound: two seconds of
// a quiet square tone, mono, 22050 Hz.
inline bool WriteShortSong(const std::string& path)
{
    return WriteWav(path, 22050, 1, 2 * 22050,
                    [](int i, int) { return 0.2f * float(i % 50 < 25); });
}

// A four-channel module ("M.K.") of one pattern: sample 1 (a looped square wave) starts
// on row 0 and a pattern break on row `rows - 1` ends the song after `rows` rows (at the
// default speed, 0.12 s a row).
inline bool WriteModule(const std::string& path, int rows)
{
    std::vector<uint8_t> out(20, 0); // title
    const char name[] = "square";
    std::copy(name, name + 6, out.begin());
    const int sampleWords = 16;
    for (int s = 0; s < 31; ++s) {
        std::vector<uint8_t> header(30, 0);
        if (s == 0) {
            header[22] = 0;
            header[23] = sampleWords; // length in words, big-endian
            header[25] = 64;          // volume
            header[26] = 0;
            header[27] = 0; // loop start
            header[28] = 0;
            header[29] = sampleWords; // loop length
        }
        out.insert(out.end(), header.begin(), header.end());
    }
    out.push_back(1);   // orders
    out.push_back(127); // restart byte
    std::vector<uint8_t> orders(128, 0);
    out.insert(out.end(), orders.begin(), orders.end());
    out.insert(out.end(), {'M', '.', 'K', '.'});
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    const int period = 428;
    pattern[0] = uint8_t((1 & 0xF0) | (period >> 8));
    pattern[1] = uint8_t(period & 0xFF);
    pattern[2] = uint8_t((1 & 0x0F) << 4);
    uint8_t* brk = &pattern[size_t(rows - 1) * 16];
    brk[2] = 0x0D; // pattern break
    out.insert(out.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < 2 * sampleWords; ++i)
        out.push_back(uint8_t(int8_t(i < sampleWords ? 100 : -100)));
    return WriteFile(path, out);
}

} // namespace soundtest
