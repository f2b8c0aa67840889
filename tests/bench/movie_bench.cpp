// Record mode: the cost of one 1080p movie frame (read-back copy, JPEG encoding, file
// write) and the bytes it adds, which set how large a recorded movie gets.
#include "app/screenshot.h"
#include "app/screenshotsource.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A window whose picture is a smooth colour field with fine detail, closer to a
// rendered scene than a flat colour.
class CPictureSource : public CScreenshotSource {
public:
    CPictureSource(int width, int height) : m_Width(width), m_Height(height)
    {
        const int pitch = (width * 24 + 31) / 32 * 4;
        m_Bits.resize(size_t(pitch) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* p = &m_Bits[size_t(y) * size_t(pitch) + size_t(x) * 3];
                p[0] = uint8_t(128 + 100 * std::sin(x * 0.01 + y * 0.003));
                p[1] = uint8_t(128 + 100 * std::sin(std::hypot(x - 960, y - 540) * 0.05));
                p[2] = uint8_t(128 + 90 * std::cos(y * 0.02) + ((x * 7 + y * 13) % 9));
            }
    }
    SScreenRect GetVirtualScreen() const override { return {0, 0, m_Width, m_Height}; }
    SScreenRect GetCurrentRenderSection() const override { return {0, 0, m_Width, m_Height}; }
    int GetRenderWindowCount() const override { return 1; }
    bool GetRenderWindowMonitor(int, SScreenRect*) const override { return false; }
    bool SwitchToRenderWindow(int index) override { return index == 0; }
    bool ReadPixels(void* destination, int width, int height) override
    {
        if (width != m_Width || height != m_Height)
            return false;
        std::memcpy(destination, m_Bits.data(), m_Bits.size());
        return true;
    }

private:
    int m_Width, m_Height;
    std::vector<unsigned char> m_Bits;
};

void BM_MovieFrame1080p(benchmark::State& state)
{
    QTemporaryDir dir;
    CPictureSource source(1920, 1080);
    CScreenshot recorder;
    recorder.SetOwner(&source);
    if (!recorder.StartMovie(dir.filePath("bench.avi"), false)) {
        state.SkipWithError("cannot create the movie file");
        return;
    }
    uint64_t bytes = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const uint64_t before = recorder.GetBytesInFile();
        recorder.AddMovieFrame(30);
        bytes += recorder.GetBytesInFile() - before;
        ++frames;
    }
    recorder.StopMovie(true);
    state.counters["bytes_per_frame"] = double(bytes) / double(frames);
    state.counters["MB_per_75s"] = double(bytes) / double(frames) * 30 * 75 / 1e6;
}
BENCHMARK(BM_MovieFrame1080p)->Unit(benchmark::kMillisecond);

} // namespace
