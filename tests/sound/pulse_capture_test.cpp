// The loopback capture against a running PulseAudio server whose default output is a
// null sink: a tone played into it must show up in the analysis.
#include "sound/soundanalyzer.h"

#include "testlog.h"
#include "wavfile.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

int PeakBin(const float* spectrum)
{
    return int(std::max_element(spectrum, spectrum + 512) - spectrum);
}

// Runs update steps of about 10 ms for at most `seconds`, until done() holds.
template <class F> bool RunUntil(CSoundAnalyzer& a, double seconds, F done)
{
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000.0));
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        a.Update(0.01f);
        if (done())
            return true;
    }
    return false;
}

// One test, so that nothing else plays into the sink while the silence is checked.
TEST(PulseCapture, SilenceThenAToneThatPlays)
{
    CTestLog log;
    CSoundAnalyzer a;
    a.SetEnabled(true);
    a.m_MaxSilenceTime = 0;
    a.Update(0.0f); // opens the capture
    ASSERT_TRUE(a.m_Capture.IsOpen()) << "is a PulseAudio server running?";
    const int rate = a.m_Capture.GetSampleRate();
    ASSERT_GT(rate, 0);
    bool logged = false;
    for (const std::string& line : log.Lines())
        logged = logged || line.rfind("Mixer format. Bytepersec:", 0) == 0;
    EXPECT_TRUE(logged);

    // Nothing plays: silent polls, and the silence rule ends music.
    EXPECT_TRUE(RunUntil(a, 3.0, [&] { return a.m_Capture.m_Silent && a.m_SilenceStart != 0.0; }));
    RunUntil(a, 0.2, [] { return false; });
    EXPECT_FALSE(a.IsSoundAvailable());

    // A tone on bin 64 (left) and bin 150 (right) at the server's rate, so nothing is
    // resampled on the way.
    QTemporaryDir dir;
    const std::string wav = dir.filePath("tone.wav").toStdString();
    const double leftHz = 64.0 * rate / 1024.0, rightHz = 150.0 * rate / 1024.0;
    ASSERT_TRUE(soundtest::WriteWav(wav, rate, 2, rate * 4, [&](int i, int c) {
        const double hz = c == 0 ? leftHz : rightHz;
        return float(0.5 * std::sin(2.0 * M_PI * hz * double(i) / double(rate)));
    }));

    QProcess player;
    player.start("paplay", QStringList() << QString::fromStdString(wav));
    ASSERT_TRUE(player.waitForStarted(5000));

    int hits = 0;
    int64_t seen = a.m_BlockCounter;
    RunUntil(a, 4.0, [&] {
        if (a.m_BlockCounter == seen)
            return false;
        seen = a.m_BlockCounter;
        if (a.IsSoundAvailable() && PeakBin(a.m_Spectrum[0][0]) == 64 &&
            PeakBin(a.m_Spectrum[0][1]) == 150)
            ++hits;
        return hits >= 10;
    });
    EXPECT_GE(hits, 10);
    EXPECT_GT(a.m_Bands[0][0][1], a.m_Bands[0][0][0]); // bin 64 is in band 1
    EXPECT_GT(a.m_Bands[0][1][2], a.m_Bands[0][1][1]); // bin 150 in band 2
    EXPECT_GT(a.m_WaveformMax, 0.4f);
    EXPECT_TRUE(a.m_Capture.IsOpen());

    player.kill();
    player.waitForFinished(5000);
}

} // namespace
