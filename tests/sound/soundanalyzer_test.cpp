#include "sound/soundanalyzer.h"

#include "fakeloopback.h"
#include "testlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// 576 interleaved stereo frames from left(i) and right(i).
template <class L, class R> std::vector<float> Block(L left, R right)
{
    std::vector<float> b(2 * 576);
    for (int i = 0; i < 576; ++i) {
        b[2 * i] = left(i);
        b[2 * i + 1] = right(i);
    }
    return b;
}

// A sine whose frequency sits exactly on bin `bin` of the 1024-point transform.
auto Tone(float bin, float amplitude)
{
    return [=](int i) { return amplitude * std::sin(2.0f * kPi * bin * float(i) / 1024.0f); };
}

int PeakBin(const float* spectrum)
{
    return int(std::max_element(spectrum, spectrum + 512) - spectrum);
}

TEST(SoundAnalyzer, BeforeTheFirstBlockEverythingReadsAsNoSound)
{
    CSoundAnalyzer a;
    EXPECT_FALSE(a.IsSoundAvailable());
    EXPECT_FALSE(a.IsEnabled());
    EXPECT_EQ(a.m_MaxSilenceTime, 10);
    EXPECT_EQ(a.m_BlockCounter, 0);
    EXPECT_EQ(a.m_Beat, 0.0f);
    for (int ch = -1; ch <= 1; ++ch) {
        EXPECT_EQ(a.GetSpectrum(0.0f, 1.0f, ch, 0), 0.0f);
        EXPECT_EQ(a.GetSpectrum(0.5f, 0.5f, ch, 2), 0.0f);
        EXPECT_EQ(a.GetWaveform(0.5f, ch), 0.0f);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int band = 0; band < 3; ++band) {
            EXPECT_EQ(a.m_Bands[0][ch][band], 0.0f);
            for (int kind = 1; kind < 4; ++kind)
                EXPECT_EQ(a.m_Bands[kind][ch][band], 1.0f);
        }
    // Enabled alone is not enough: music must be present too.
    a.SetEnabled(true);
    EXPECT_FALSE(a.IsSoundAvailable());
}

TEST(SoundAnalyzer, BandsCoverTheirBins)
{
    const int expected[3][2] = {{9, 35}, {35, 134}, {134, 512}};
    for (int k = 0; k < 3; ++k) {
        int lo = -1, hi = -1;
        CSoundAnalyzer::GetBandEdges(k, lo, hi);
        EXPECT_EQ(lo, expected[k][0]) << "band " << k;
        EXPECT_EQ(hi, expected[k][1]) << "band " << k;
    }
}

TEST(SoundAnalyzer, APureToneLandsInItsBinAndBand)
{
    const struct {
        float leftBin;
        int leftBand;
        float rightBin;
        int rightBand;
    } cases[] = {
        {20, 0, 80, 1}, {30, 0, 300, 2}, {100, 1, 12, 0}, {200, 2, 60, 1}, {480, 2, 140, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leftBin << " / " << c.rightBin);
        CSoundAnalyzer a;
        const auto block = Block(Tone(c.leftBin, 0.5f), Tone(c.rightBin, 0.5f));
        a.ProcessBlock(576, block.data(), SBF_FloatStereo);
        EXPECT_EQ(a.m_BlockCounter, 1);
        EXPECT_EQ(PeakBin(a.m_Spectrum[0][0]), int(c.leftBin));
        EXPECT_EQ(PeakBin(a.m_Spectrum[0][1]), int(c.rightBin));
        const int bands[2] = {c.leftBand, c.rightBand};
        for (int ch = 0; ch < 2; ++ch) {
            const float* b = a.m_Bands[0][ch];
            EXPECT_EQ(int(std::max_element(b, b + 3) - b), bands[ch]) << "channel " << ch;
        }
        EXPECT_FLOAT_EQ(a.m_Beat, 0.25f * (a.m_Bands[0][0][0] + a.m_Bands[0][0][1] +
                                           a.m_Bands[0][1][0] + a.m_Bands[0][1][1]));
        // A single position on the peak bin reads that bin.
        if (c.leftBin < 256) {
            const float pos = c.leftBin / 255.0f;
            EXPECT_NEAR(a.GetSpectrum(pos, pos, 0, 0),
                        std::min(1.0f, a.m_Spectrum[0][0][int(c.leftBin)]), 1e-4f);
        }
    }
}

TEST(SoundAnalyzer, TheTonesBandValueDoesNotDependOnItsPlaceInTheBand)
{
    // The band is the mean over its bins divided by a normaliser; a tone anywhere
    // inside the band gives a value of the same size.
    CSoundAnalyzer a, b;
    const auto low = Block(Tone(40, 0.5f), Tone(40, 0.5f));
    const auto high = Block(Tone(120, 0.5f), Tone(120, 0.5f));
    a.ProcessBlock(576, low.data(), SBF_FloatStereo);
    b.ProcessBlock(576, high.data(), SBF_FloatStereo);
    EXPECT_GT(a.m_Bands[0][0][1], 0.1f);
    EXPECT_GT(b.m_Bands[0][0][1], 0.1f);
}

TEST(SoundAnalyzer, BlocksAreNormalisedByTheRunningPeak)
{
    const struct {
        float firstPeak;   // peak of a first block
        float secondPeak;  // peak of the block that is checked
        float expectedMax; // running peak after both
    } cases[] = {
        {0.005f, 0.005f, 0.01f}, // at the floor a quiet block is scaled by 100
        {0.5f, 0.25f, 0.5f},     // a quieter block after a loud one keeps the loud scale
        {0.25f, 0.5f, 0.5f},
        {1.5f, 1.5f, 1.0f}, // samples beyond 1 count as 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondPeak);
        CSoundAnalyzer a;
        const auto first = Block(Tone(30, c.firstPeak), Tone(30, c.firstPeak));
        a.ProcessBlock(576, first.data(), SBF_FloatStereo);
        // 576 samples of a DC-free ramp that reaches the peak at the last sample.
        const auto second = Block([&](int i) { return c.secondPeak * float(i) / 575.0f; },
                                  [&](int i) { return -c.secondPeak * float(i) / 575.0f; });
        a.ProcessBlock(576, second.data(), SBF_FloatStereo);
        EXPECT_FLOAT_EQ(a.m_WaveformMax, c.expectedMax);
        // The previous waveform holds the normalised block before alignment.
        EXPECT_FLOAT_EQ(a.m_PrevWaveform[0][575], c.secondPeak / c.expectedMax);
        EXPECT_FLOAT_EQ(a.m_PrevWaveform[1][575], -c.secondPeak / c.expectedMax);
    }
}

TEST(SoundAnalyzer, PlanarBytesReadLikeTheirFloatValues)
{
    // Hosts hand over two channels of unsigned bytes, one after the other.
    std::vector<uint8_t> bytes(2 * 1024);
    std::vector<float> floats(2 * 576);
    for (int i = 0; i < 1024; ++i) {
        bytes[i] = uint8_t(i * 7);
        bytes[1024 + i] = uint8_t(255 - i * 3);
    }
    for (int i = 0; i < 576; ++i) {
        floats[2 * i] = float(bytes[i]) / 128.0f - 1.0f;
        floats[2 * i + 1] = float(bytes[1024 + i]) / 128.0f - 1.0f;
    }
    CSoundAnalyzer fromBytes, fromFloats;
    fromBytes.ProcessBlock(1024, bytes.data(), SBF_U8Planar);
    fromFloats.ProcessBlock(576, floats.data(), SBF_FloatStereo);
    EXPECT_EQ(fromBytes.m_WaveformMax, 1.0f); // byte 0 reads as -1
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 576; ++i)
            ASSERT_EQ(fromBytes.m_PrevWaveform[ch][i], fromFloats.m_PrevWaveform[ch][i]);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(fromBytes.m_Spectrum[0][1][i], fromFloats.m_Spectrum[0][1][i]);
}

TEST(SoundAnalyzer, AShortBlockIsCompletedWithSilence)
{
    // Exactly the frames given: reading past them would be caught by the sanitizer.
    const int count = 100;
    std::vector<float> floats(2 * count, 0.5f);
    std::vector<uint8_t> bytes(2 * count, 192);
    for (int format : {int(SBF_FloatStereo), int(SBF_U8Planar)}) {
        SCOPED_TRACE(format);
        CSoundAnalyzer a;
        a.ProcessBlock(
            count, format == SBF_U8Planar ? static_cast<const void*>(bytes.data()) : floats.data(),
            format);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(a.m_PrevWaveform[ch][count - 1], 1.0f);
            for (int i = count; i < 576; ++i)
                ASSERT_EQ(a.m_PrevWaveform[ch][i], 0.0f);
        }
    }
    CSoundAnalyzer a;
    a.ProcessBlock(-5, floats.data(), SBF_FloatStereo); // nothing read at all
    EXPECT_EQ(a.m_PrevWaveform[0][0], 0.0f);
}

TEST(SoundAnalyzer, SmoothedSpectraAndBandsMoveByTheirFactors)
{
    // From zero, one block moves mode m to (1 - a) times the current spectrum; the
    // attack/decay bands start at 1 and fall with the decay factor.
    CSoundAnalyzer a;
    const auto block = Block(Tone(60, 0.5f), Tone(60, 0.5f));
    a.ProcessBlock(576, block.data(), SBF_FloatStereo);
    const float cur = a.m_Spectrum[0][0][60];
    ASSERT_GT(cur, 0.0f);
    const float factors[3] = {0.4719f, 0.7236f, 0.9270f}; // 30 frames a second
    for (int m = 1; m <= 3; ++m)
        EXPECT_NEAR(a.m_Spectrum[m][0][60] / cur, 1.0f - factors[m - 1], 1e-4f) << "mode " << m;

    const float band = a.m_Bands[0][0][0];
    ASSERT_LT(band, 1.0f);
    EXPECT_NEAR(a.m_Bands[1][0][0], band * (1.0f - 0.7236f) + 0.7236f, 1e-4f);
}

// A signal with detail at every scale, but no repetition within a block.
float Wiggle(int i)
{
    const float x = float(i);
    return 0.45f * std::sin(x * 0.009f) + 0.3f * std::sin(x * 0.023f + 1.0f) +
           0.15f * std::sin(x * 0.041f + 2.0f);
}

TEST(SoundAnalyzer, AlignmentFindsAKnownShift)
{
    const struct {
        int prevOffset[2];
        int shift[2];
    } cases[] = {
        {{0, 0}, {0, 0}},    {{0, 0}, {1, 5}},    {{0, 0}, {17, 40}},
        {{10, 0}, {40, 95}}, {{95, 30}, {95, 3}}, {{50, 50}, {64, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shift[0] << ", " << c.shift[1]);
        CSoundAnalyzer a;
        a.m_WaveformMax = 1.0f; // no rescaling
        // The previous block came from base; its shown part starts at base + offset.
        const int base = 300;
        int start[2];
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < 576; ++i)
                a.m_PrevWaveform[ch][i] = Wiggle(base + i + 1000 * ch);
            a.m_PrevOffset[ch] = c.prevOffset[ch];
            // The new block lies `shift` samples before that shown part.
            start[ch] = base + c.prevOffset[ch] - c.shift[ch] + 1000 * ch;
        }
        const auto block = Block([&](int i) { return Wiggle(start[0] + i); },
                                 [&](int i) { return Wiggle(start[1] + i); });
        a.ProcessBlock(576, block.data(), SBF_FloatStereo);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(a.m_PrevOffset[ch], c.shift[ch]) << "channel " << ch;
            const int r = a.m_PrevOffset[ch];
            for (int i = 0; i < 480; ++i)
                ASSERT_EQ(a.m_Waveform[ch][i], block[2 * (i + r) + ch]) << i;
            for (int i = 480; i < 576; ++i)
                ASSERT_EQ(a.m_Waveform[ch][i], r > 0 ? 0.0f : block[2 * i + ch]) << i;
            // The next block is compared with this one as it came, unshifted.
            EXPECT_EQ(a.m_PrevWaveform[ch][0], block[ch]);
        }
    }
}

TEST(SoundAnalyzer, EqualAlignmentErrorsKeepTheFirstOffset)
{
    // A flat signal matches itself at every shift: the search keeps its first candidate
    // at every level, so the waveform is not shifted at all.
    for (const float level : {0.0f, 0.25f}) {
        SCOPED_TRACE(level);
        CSoundAnalyzer a;
        a.m_WaveformMax = 1.0f; // no rescaling
        for (int ch = 0; ch < 2; ++ch) {
            std::fill(a.m_PrevWaveform[ch], a.m_PrevWaveform[ch] + 576, level);
            a.m_PrevOffset[ch] = 20 * ch;
        }
        const std::vector<float> flat(2 * 576, level);
        a.ProcessBlock(576, flat.data(), SBF_FloatStereo);
        EXPECT_EQ(a.m_PrevOffset[0], 0);
        EXPECT_EQ(a.m_PrevOffset[1], 0);
    }
}

TEST(SoundAnalyzer, ASilentBlockStillRunsTheWholeAnalysis)
{
    CSoundAnalyzer a;
    const auto tone = Block(Tone(60, 0.5f), Tone(60, 0.5f));
    a.ProcessBlock(576, tone.data(), SBF_FloatStereo);
    const float smoothed = a.m_Spectrum[3][0][60];
    const float band = a.m_Bands[3][0][1];
    const std::vector<float> silence(2 * 576, 0.0f);
    a.ProcessBlock(576, silence.data(), SBF_FloatStereo);
    EXPECT_EQ(a.m_BlockCounter, 2);
    EXPECT_EQ(a.m_Spectrum[0][0][60], 0.0f);
    EXPECT_NEAR(a.m_Spectrum[3][0][60], smoothed * 0.9270f, 1e-4f * smoothed);
    EXPECT_LT(a.m_Bands[3][0][1], band);
    EXPECT_EQ(a.m_Beat, 0.0f);
}

class SoundQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<float> silence(2 * 576, 0.0f);
        a.ProcessBlock(576, silence.data(), SBF_FloatStereo);
        for (int i = 0; i < 512; ++i) {
            a.m_Spectrum[0][0][i] = float(i) / 1000.0f;
            a.m_Spectrum[0][1][i] = 0.1f + float(i) / 1000.0f;
            a.m_Spectrum[2][0][i] = 0.5f;
            a.m_Spectrum[3][0][i] = 5.0f;
        }
        for (int i = 0; i < 576; ++i) {
            a.m_Waveform[0][i] = float(i) / 1000.0f;
            a.m_Waveform[1][i] = -float(i) / 2000.0f;
        }
    }
    CSoundAnalyzer a;
};

TEST_F(SoundQueries, SpectrumReadsBinsAndRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float from, to;
        int channel, mode;
        float expected;
    } cases[] = {
        {0.5f, 0.5f, 0, 0, 0.1275f}, // between bins 127 and 128
        {0.5f, 0.5f, 1, 0, 0.2275f},
        {0.5f, 0.5f, -1, 0, 0.1275f}, // a single position with both: the left channel
        {0.0f, 1.0f, 0, 0, 0.1275f},  // the mean of bins 0..255
        {0.0f, 1.0f, -1, 0, 0.1775f}, // a range with both: the mean of the two
        {0.2f, 0.197f, 0, 0, 0.051f}, // bins 51..51
        {0.2f, 0.1f, 0, 0, 0.0f},     // upper bin below the lower: empty
        {-1.0f, 0.0f, 0, 0, 0.0f},    // from clamped to 0: a single position at bin 0
        {2.0f, 1.0f, 0, 0, 0.255f},   // from clamped to 1: bin 255
        {0.0f, 1.0f, 0, 2, 0.5f},
        {0.0f, 1.0f, 0, 3, 1.0f},    // at most 1
        {0.5f, 0.5f, 0, 7, 0.1275f}, // an unknown mode reads mode 0
        {0.5f, 0.5f, 2, 0, 0.0f},
        {0.5f, 0.5f, -2, 0, 0.0f},
        // Positions from expression text may be anything; nothing is read out of range.
        {nan, 0.0f, 0, 0, 0.0f},
        {0.0f, inf, 0, 0, 0.1275f},
        {0.0f, -inf, 0, 0, 0.0f},
        {0.0f, 1e30f, 0, 0, 0.1275f},
        {nan, nan, 0, 0, 0.0005f}, // from reads as 0; to as bin 0
        {inf, 1.0f, 0, 0, 0.255f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.from << ".." << c.to << " ch " << c.channel << " mode " << c.mode);
        EXPECT_NEAR(a.GetSpectrum(c.from, c.to, c.channel, c.mode), c.expected, 1e-5f);
    }
}

TEST_F(SoundQueries, WaveformReadsTheShownSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float t;
        int channel;
        float expected;
    } cases[] = {
        {0.0f, 0, 0.0f},    {1.0f, 0, 0.479f}, // samples 0 and 479; 480.. never show
        {0.5f, 0, 0.2395f}, {0.5f, 1, -0.11975f}, {0.5f, -1, 0.059875f}, {2.0f, 0, 0.479f},
        {-3.0f, 0, 0.0f},   {nan, 0, 0.0f},       {0.5f, 2, 0.0f},       {0.5f, -2, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " ch " << c.channel);
        EXPECT_NEAR(a.GetWaveform(c.t, c.channel), c.expected, 1e-6f);
    }
}

TEST(SoundAnalyzer, DisabledWithoutASongUpdateDoesNothing)
{
    soundtest::SFakeLoopbackState state;
    CSoundAnalyzer a;
    a.m_Capture.SetLoopback(soundtest::MakeFake(state));
    for (int i = 0; i < 3; ++i)
        a.Update(1.0f / 30.0f);
    EXPECT_FALSE(a.m_InputOpened);
    EXPECT_EQ(state.started, 0);
    EXPECT_EQ(a.m_SongTime, 0.0f);
}

TEST(SoundAnalyzer, SilenceRuleEndsAndRestoresMusic)
{
    CTestLog log;
    soundtest::SFakeLoopbackState state;
    CSoundAnalyzer a;
    double now = 0.0;
    a.m_Capture.SetLoopback(soundtest::MakeFake(state));
    a.m_Capture.SetClock([&now] { return now; });
    a.SetClock([&now] { return now; });
    a.SetEnabled(true);

    auto step = [&](bool sound) {
        now += 100.0;
        if (sound)
            state.Queue(576, 2, [](int i, int) { return 0.3f * std::sin(float(i) * 0.3f); });
        a.Update(0.1f);
    };

    a.Update(0.1f); // opens the capture, analyses nothing
    EXPECT_TRUE(a.m_InputOpened);
    EXPECT_EQ(state.started, 1);
    EXPECT_EQ(a.m_BlockCounter, 0);
    EXPECT_FALSE(a.IsSoundAvailable());

    step(true);
    EXPECT_TRUE(a.IsSoundAvailable());
    EXPECT_EQ(a.m_BlockCounter, 1);
    EXPECT_GT(a.m_WaveformMax, 0.2f);

    // Silence starts being timed on the first silent step (each poll adds a zero block).
    step(false);
    const double silenceStart = now;
    EXPECT_EQ(a.m_SilenceStart, silenceStart);
    EXPECT_EQ(a.m_BlockCounter, 2);
    while (now - silenceStart < 10000.0) {
        step(false);
        ASSERT_TRUE(a.IsSoundAvailable()) << now - silenceStart;
    }
    EXPECT_EQ(now - silenceStart, 10000.0); // not yet: the limit must be passed
    step(false);
    EXPECT_FALSE(a.IsSoundAvailable());
    EXPECT_EQ(a.m_WaveformMax, 0.01f);
    EXPECT_EQ(a.m_SilenceStart, silenceStart);

    step(true);
    EXPECT_TRUE(a.IsSoundAvailable());
    EXPECT_EQ(a.m_SilenceStart, 0.0);
}

TEST(SoundAnalyzer, ACaptureThatFailsEndsMusicAfterTheSilenceTime)
{
    CTestLog log;
    soundtest::SFakeLoopbackState state;
    CSoundAnalyzer a;
    double now = 0.0;
    a.m_Capture.SetLoopback(soundtest::MakeFake(state));
    a.m_Capture.SetClock([&now] { return now; });
    a.SetClock([&now] { return now; });
    a.SetEnabled(true);
    a.m_MaxSilenceTime = 1;
    a.Update(0.1f);
    now = 100.0;
    state.Queue(576, 2, [](int i, int) { return 0.3f * std::sin(float(i) * 0.3f); });
    a.Update(0.1f);
    ASSERT_TRUE(a.IsSoundAvailable());

    state.failing = soundtest::EFakeCall::GetNextPacketSize;
    for (int i = 0; i < 30; ++i) {
        now += 100.0;
        a.Update(0.1f);
    }
    EXPECT_FALSE(a.m_Capture.IsOpen());
    EXPECT_FALSE(a.IsSoundAvailable());
}

TEST(SoundAnalyzer, NoDeviceLeavesTheAnalyserRunningWithoutSound)
{
    CTestLog log;
    soundtest::SFakeLoopbackState state;
    state.failing = soundtest::EFakeCall::Connect;
    CSoundAnalyzer a;
    a.m_Capture.SetLoopback(soundtest::MakeFake(state));
    a.SetEnabled(true);
    for (int i = 0; i < 5; ++i)
        a.Update(1.0f / 30.0f);
    EXPECT_FALSE(a.IsSoundAvailable());
    EXPECT_EQ(a.m_BlockCounter, 0);
    EXPECT_TRUE(log.Contains("!ERROR! : Unable to capture audio from default device"));
}

TEST(SoundAnalyzer, DestructorLogsTheRunningPeak)
{
    CTestLog log;
    {
        CSoundAnalyzer a;
    }
    {
        CSoundAnalyzer a;
        const auto block = Block([](int i) { return -0.5f * float(i) / 575.0f; }, Tone(30, 0.25f));
        a.ProcessBlock(576, block.data(), SBF_FloatStereo);
    }
    const auto lines = log.Lines();
    std::vector<std::string> peaks;
    for (const std::string& line : lines)
        if (line.rfind("Waveform max:", 0) == 0)
            peaks.push_back(line);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0], "Waveform max: 0.010000");
    EXPECT_EQ(peaks[1], "Waveform max: 0.500000");
}

} // namespace
