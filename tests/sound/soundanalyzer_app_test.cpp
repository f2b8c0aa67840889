// The analyser inside an application: the frame rate of the main loop paces the
// smoothing, and the settings' record-mode song replaces the capture.
#include "sound/soundanalyzer.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "platform/audio/songdecoder.h"
#include "tests/app/appenvironment.h"
#include "wavfile.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr float kPi = 3.14159265f;

class SoundAnalyzerApp : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_App = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        CaptureLog();
    }
    void TearDown() override
    {
        m_App.reset();
        AppEnvironment::TearDown();
    }

    std::string SongPath(const char* name) const { return (m_Root + "/" + name).toStdString(); }

    // A stereo tone on bin `bin` of the analysis at 44100 Hz.
    bool WriteTone(const std::string& path, int frames, float bin = 60.0f)
    {
        return soundtest::WriteWav(path, 44100, 2, frames, [=](int i, int) {
            return 0.5f * std::sin(2.0f * kPi * bin * float(i) / 1024.0f);
        });
    }

    void UseSong(const std::string& path)
    {
        m_App->m_pCfg->SongFile = QString::fromStdString(path);
    }

    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_App;
};

TEST_F(SoundAnalyzerApp, SmoothingFollowsTheFrameRate)
{
    const struct {
        float fps;
        float spectrum[3]; // modes 1..3
        float bands[3];    // kinds 1 (decay), 2, 3
    } cases[] = {
        {30.0f, {0.4719f, 0.7236f, 0.9270f}, {0.7236f, 0.9569f, 0.9811f}},
        {60.0f, {0.6869f, 0.8507f, 0.9628f}, {0.8507f, 0.9782f, 0.9905f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        m_App->m_Fps = c.fps;
        CSoundAnalyzer a;
        std::vector<float> block(2 * 576);
        for (int i = 0; i < 576; ++i)
            block[2 * i] = block[2 * i + 1] = 0.5f * std::sin(2.0f * kPi * 60.0f * i / 1024.0f);
        a.ProcessBlock(576, block.data(), SBF_FloatStereo);
        const float cur = a.m_Spectrum[0][0][60];
        for (int m = 1; m <= 3; ++m)
            EXPECT_NEAR(a.m_Spectrum[m][0][60], cur * (1.0f - c.spectrum[m - 1]), 1e-4f * cur)
                << "mode " << m;
        // The bands start at 1, above the tone's band 0 value: they decay toward it.
        const float band = a.m_Bands[0][0][0];
        ASSERT_LT(band, 1.0f);
        for (int kind = 1; kind <= 3; ++kind) {
            const float f = c.bands[kind - 1];
            EXPECT_NEAR(a.m_Bands[kind][0][0], band * (1.0f - f) + f, 1e-4f) << "kind " << kind;
        }
        // A rise is followed faster than a fall (attack 0.2, decay 0.5 per 1/14 s).
        a.m_Bands[1][0][1] = 0.0f;
        a.ProcessBlock(576, block.data(), SBF_FloatStereo);
        const float attack = std::pow(std::pow(0.2f, 14.0f), 1.0f / c.fps);
        EXPECT_NEAR(a.m_Bands[1][0][1], a.m_Bands[0][0][1] * (1.0f - attack), 1e-4f);
    }
}

TEST_F(SoundAnalyzerApp, TheSongIsDecodedInStepWithTheUpdates)
{
    const std::string path = SongPath("song.wav");
    ASSERT_TRUE(WriteTone(path, 44100));
    UseSong(path);
    CSoundAnalyzer a;
    a.SetEnabled(true);

    a.Update(1.0f / 30.0f); // opens the song
    EXPECT_EQ(a.m_BlockCounter, 0);
    EXPECT_TRUE(LogContains("Start playing song: " + path));

    const double blockSeconds = 576.0 / 44100.0;
    for (int step = 1; step <= 25; ++step) {
        const int64_t before = a.m_BlockCounter;
        a.Update(1.0f / 30.0f);
        const int64_t blocks = a.m_BlockCounter - before;
        EXPECT_TRUE(blocks == 2 || blocks == 3) << "step " << step << ": " << blocks;
        // The decoded position has caught up, at most one block ahead.
        const double decoded = double(a.m_BlockCounter) * blockSeconds;
        EXPECT_GE(decoded, a.m_SongTime) << "step " << step;
        EXPECT_LT(decoded, a.m_SongTime + blockSeconds) << "step " << step;
        EXPECT_TRUE(a.IsSoundAvailable());
    }
    EXPECT_FALSE(a.HasSongFailed());
    EXPECT_EQ(
        int(std::max_element(a.m_Spectrum[0][0], a.m_Spectrum[0][0] + 512) - a.m_Spectrum[0][0]),
        60);
}

TEST_F(SoundAnalyzerApp, TheEndOfTheSongEndsMusic)
{
    // 38 whole blocks and one of 162 frames, then the end.
    const std::string path = SongPath("short.wav");
    ASSERT_TRUE(WriteTone(path, 38 * 576 + 162));
    UseSong(path);
    CSoundAnalyzer a;
    a.SetEnabled(true);
    a.Update(1.0f / 30.0f);
    bool endedAfterLastBlock = false;
    for (int step = 0; step < 30; ++step) {
        const int64_t before = a.m_BlockCounter;
        a.Update(1.0f / 30.0f);
        if (a.m_BlockCounter == 39 && !a.IsSoundAvailable())
            endedAfterLastBlock = true;
        if (before == 39) {
            EXPECT_EQ(a.m_BlockCounter, 39); // nothing more is analysed
        }
    }
    EXPECT_EQ(a.m_BlockCounter, 39);
    EXPECT_TRUE(endedAfterLastBlock);
    EXPECT_FALSE(a.IsSoundAvailable());
    // The short last block was completed with silence.
    EXPECT_EQ(a.m_PrevWaveform[0][200], 0.0f);
}

TEST_F(SoundAnalyzerApp, WithCaptureOffTheSongIsAnalysedButNotAvailable)
{
    const std::string path = SongPath("song.wav");
    ASSERT_TRUE(WriteTone(path, 20000));
    UseSong(path);
    CSoundAnalyzer a; // not enabled
    for (int step = 0; step < 5; ++step)
        a.Update(1.0f / 30.0f);
    EXPECT_GT(a.m_BlockCounter, 8);
    EXPECT_TRUE(a.m_MusicPresent);
    EXPECT_FALSE(a.IsSoundAvailable());
    EXPECT_FALSE(a.m_Capture.IsOpen());
}

TEST_F(SoundAnalyzerApp, ModulesPlayAsSongs)
{
    const std::string path = SongPath("tune.mod");
    ASSERT_TRUE(soundtest::WriteModule(path, 8));
    UseSong(path);
    CSoundAnalyzer a;
    a.SetEnabled(true);
    a.Update(1.0f / 30.0f);
    for (int step = 0; step < 10; ++step)
        a.Update(1.0f / 30.0f);
    EXPECT_GT(a.m_BlockCounter, 20);
    EXPECT_TRUE(a.IsSoundAvailable());
    EXPECT_GT(a.m_WaveformMax, 0.05f);
    // Eight rows (about a second) later the song has ended.
    for (int step = 0; step < 40; ++step)
        a.Update(1.0f / 30.0f);
    EXPECT_FALSE(a.IsSoundAvailable());
}

// The song the start-up saw decode is played by the first update, from its start, and the
// file is not opened again: the analysis is that of the song opened by the analyser
// itself, though the file was replaced in between. A song handed over after the first
// update changes nothing.
TEST_F(SoundAnalyzerApp, AHandedSongPlaysFromItsStartAsTheFileWas)
{
    const std::string path = SongPath("song.wav");
    const std::string copy = SongPath("copy.wav");
    ASSERT_TRUE(WriteTone(path, 20000, 37.0f));
    ASSERT_TRUE(WriteTone(copy, 20000, 37.0f));
    UseSong(path);
    CSoundAnalyzer a;
    a.SetSong(platform::OpenDecodingSong(path.c_str()));
    // Replaced: a text file of the same name.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_TRUE(soundtest::WriteFile(path, std::vector<uint8_t>(5000, 'x')));
    a.Update(1.0f / 30.0f);
    EXPECT_TRUE(LogContains("Start playing song: " + path));
    EXPECT_FALSE(LogContains("!ERROR! : Can't play file"));
    EXPECT_FALSE(a.HasSongFailed());
    a.SetSong(nullptr);

    UseSong(copy);
    CSoundAnalyzer b;
    b.Update(1.0f / 30.0f);
    for (int step = 0; step < 12; ++step) {
        a.Update(1.0f / 30.0f);
        b.Update(1.0f / 30.0f);
        ASSERT_EQ(a.m_BlockCounter, b.m_BlockCounter) << "step " << step;
    }
    EXPECT_GT(a.m_BlockCounter, 20);
    EXPECT_TRUE(a.m_MusicPresent);
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < CSoundAnalyzer::kSpectrumBins; ++i)
            ASSERT_EQ(a.m_Spectrum[3][ch][i], b.m_Spectrum[3][ch][i]) << ch << ", bin " << i;
        for (int i = 0; i < CSoundAnalyzer::kBlockFrames; ++i)
            ASSERT_EQ(a.m_Waveform[ch][i], b.m_Waveform[ch][i]) << ch << ", sample " << i;
    }
}

TEST_F(SoundAnalyzerApp, AFileThatCannotBePlayedLeavesNoMusic)
{
    const std::string path = SongPath("notes.txt");
    ASSERT_TRUE(soundtest::WriteFile(path, std::vector<uint8_t>(3000, 'x')));
    UseSong(path);
    CSoundAnalyzer a;
    a.SetEnabled(true);
    for (int step = 0; step < 5; ++step)
        a.Update(1.0f / 30.0f);
    EXPECT_EQ(a.m_BlockCounter, 0);
    EXPECT_FALSE(a.IsSoundAvailable());
    EXPECT_TRUE(LogContains("Start playing song: " + path));
    EXPECT_TRUE(LogContains("!ERROR! : Can't play file"));
    EXPECT_TRUE(a.HasSongFailed());
}

} // namespace
