// The sound nodes read the application's analyser, fed here with a synthetic tone,
// and fall back to their NoMusic inputs without sound.
#include "app/apptypewin.h"
#include "nodes/sound/beatnode.h"
#include "nodes/sound/spectrumnode.h"
#include "nodes/sound/waveformnode.h"
#include "sound/soundanalyzer.h"
#include "tests/app/appenvironment.h"
#include "tests/nodes/nodemaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace testnodes;

namespace {

// Without an application object there is no analyser: every node gives its
// NoMusic inputs, unamplified.
TEST(SoundNodesWithoutMusic, OutputTheNoMusicInputs)
{
    // The test needs the process to have no application object, so that no analyser exists.
    ASSERT_EQ(g_pAppType, nullptr);
    CFrameInfo frame;
    std::unique_ptr<CNode> wave = MakeNodeOf(CWaveformNode::GetNodeInfo());
    std::unique_ptr<CNode> spectrum = MakeNodeOf(CSpectrumNode::GetNodeInfo());
    for (CNode* node : {wave.get(), spectrum.get()}) {
        SetFloat(node, "NoMusicLeft", 0.25f);
        SetFloat(node, "NoMusicRight", -3.0f);
        // The mean of left and right would be -1.375, so 7 shows Mono comes from its own input.
        // The amplification of 4 scales none of the outputs.
        SetFloat(node, "NoMusicMono", 7.0f); // not the mean of left and right
        SetFloat(node, "Amplification", 4.0f);
        RunPass(node, 0.5f, &frame);
        EXPECT_EQ(OutFloat(node, "LeftChannel"), 0.25f);
        EXPECT_EQ(OutFloat(node, "RightChannel"), -3.0f);
        EXPECT_EQ(OutFloat(node, "Mono"), 7.0f);
    }
    EXPECT_EQ(OutFloat(wave.get(), "AvgLeftChannel"), 0.25f);
    EXPECT_EQ(OutFloat(wave.get(), "AvgRightChannel"), -3.0f);

    std::unique_ptr<CNode> beat = MakeNodeOf(CBeatNode::GetNodeInfo());
    RunPass(beat.get(), 0.0f, &frame);
    // With no analyser, the beat node gives its NoMusic input, whose default is 1.
    EXPECT_EQ(OutFloat(beat.get(), "BeatStrength"), 1.0f); // NoMusic's default
}

class SoundNodesTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        // The application object gets the address of m_UserApp. That member is declared before
        // m_App, so it outlives it.
        m_App = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        m_pAnalyzer = m_App->m_pSoundAnalyzer;
        ASSERT_NE(m_pAnalyzer, nullptr);
        // A loud tone at bin 40 on the left, a quiet one at bin 160 on the right.
        std::vector<float> block(2 * CSoundAnalyzer::kBlockFrames);
        const double pi = 3.14159265358979;
        for (int i = 0; i < CSoundAnalyzer::kBlockFrames; ++i) {
            block[size_t(2 * i)] = float(0.8 * std::sin(2 * pi * 40.0 * i / 1024.0));
            block[size_t(2 * i + 1)] = float(0.1 * std::sin(2 * pi * 160.0 * i / 1024.0));
        }
        // Eight identical blocks are fed to the analyser, and only after that is it enabled and
        // marked as having music.
        for (int n = 0; n < 8; ++n)
            m_pAnalyzer->ProcessBlock(CSoundAnalyzer::kBlockFrames, block.data(), SBF_FloatStereo);
        m_pAnalyzer->SetEnabled(true);
        m_pAnalyzer->m_MusicPresent = true;
    }
    void TearDown() override
    {
        m_App.reset();
        AppEnvironment::TearDown();
    }

    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_App;
    CSoundAnalyzer* m_pAnalyzer = nullptr;
    CFrameInfo m_Frame;
};

TEST_F(SoundNodesTest, SpectrumSamplesThePullPositionAmplified)
{
    std::unique_ptr<CNode> node = MakeNodeOf(CSpectrumNode::GetNodeInfo());
    SetFloat(node.get(), "NoMusicLeft", 99.0f);
    SetFloat(node.get(), "Amplification", 2.0f);
    // 40/255 is the pull position the test expects to land on the left tone.
    const float tone = 40.0f / 255.0f;
    std::vector<float> lefts;
    for (float t : {0.0f, tone, 0.5f, 1.0f, 5.0f}) {
        SCOPED_TRACE(t);
        RunPass(node.get(), t, &m_Frame);
        // The expected outputs come from the analyser at the same pull position, times the
        // amplification of 2. Mono is the mean of the amplified left and right.
        const float left = m_pAnalyzer->GetSpectrum(t, t, 0, 1) * 2.0f;
        const float right = m_pAnalyzer->GetSpectrum(t, t, 1, 1) * 2.0f;
        EXPECT_EQ(OutFloat(node.get(), "LeftChannel"), left);
        EXPECT_EQ(OutFloat(node.get(), "RightChannel"), right);
        EXPECT_EQ(OutFloat(node.get(), "Mono"), (left + right) * 0.5f);
        lefts.push_back(left);
    }
    // The tone stands out, the positions differ, and times past 1 read the last bin.
    EXPECT_GT(lefts[1], 5.0f * lefts[0]);
    EXPECT_GT(lefts[1], 5.0f * lefts[2]);
    EXPECT_GT(lefts[1], 1.0f); // amplified past the analyser's cap of 1
    // Positions 1 and 5 read the same value.
    EXPECT_EQ(lefts[4], lefts[3]);
}

TEST_F(SoundNodesTest, WaveformSamplesThePullPositionAmplified)
{
    std::unique_ptr<CNode> node = MakeNodeOf(CWaveformNode::GetNodeInfo());
    SetFloat(node.get(), "Amplification", 3.0f);
    for (float t : {0.0f, 0.1f, 0.37f, 1.0f, 2.5f}) {
        SCOPED_TRACE(t);
        RunPass(node.get(), t, &m_Frame);
        const float left = m_pAnalyzer->GetWaveform(t, 0) * 3.0f;
        const float right = m_pAnalyzer->GetWaveform(t, 1) * 3.0f;
        EXPECT_EQ(OutFloat(node.get(), "LeftChannel"), left);
        EXPECT_EQ(OutFloat(node.get(), "RightChannel"), right);
        EXPECT_EQ(OutFloat(node.get(), "Mono"), (left + right) * 0.5f);
    }
    // The averages are the mean magnitudes: the loud left well above the quiet right.
    const float avgLeft = OutFloat(node.get(), "AvgLeftChannel");
    const float avgRight = OutFloat(node.get(), "AvgRightChannel");
    // The average left output is the analyser's average left level times the amplification of 3.
    EXPECT_NEAR(avgLeft, 3.0f * CWaveformNode::AverageLevel(*m_pAnalyzer, 0), 1e-6f);
    EXPECT_GT(avgLeft, 0.0f);
    EXPECT_GT(avgLeft, 2.0f * avgRight);
}

TEST_F(SoundNodesTest, BeatIsScaledIntoTheRange)
{
    // The rows fit min + beat * amplification * (max - min), capped only at the larger bound. For
    // example, 2 + 0.5 * 2 = 3, and 1 + 1.8 * (-1) = -0.8 stays below 0 uncapped, while 0.5 * 3 =
    // 1.5 is capped to 1.
    struct {
        float beat, amplification, minimum, maximum, expected;
    } table[] = {
        {0.5f, 1, 0, 1, 0.5f},   {0.5f, 3, 0, 1, 1.0f},   // capped at the larger bound
        {0.5f, 1, 2, 4, 3.0f},   {0.25f, 1, 1, 0, 0.75f}, // inverted: falls with the beat
        {0.9f, 2, 1, 0, -0.8f},                           // no lower limit
        {0.0f, 1, -1, 1, -1.0f},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << c.beat << " x" << c.amplification << " in " << c.minimum
                                        << ".." << c.maximum);
        std::unique_ptr<CNode> node = MakeNodeOf(CBeatNode::GetNodeInfo());
        m_pAnalyzer->m_Beat = c.beat;
        SetFloat(node.get(), "Amplification", c.amplification);
        SetFloat(node.get(), "Min", c.minimum);
        SetFloat(node.get(), "Max", c.maximum);
        RunPass(node.get(), 0.0f, &m_Frame);
        EXPECT_NEAR(OutFloat(node.get(), "BeatStrength"), c.expected, 1e-6f);
    }
}

TEST_F(SoundNodesTest, BeatRunsOncePerPassTheOthersOnEveryPull)
{
    std::unique_ptr<CNode> beat = MakeNodeOf(CBeatNode::GetNodeInfo());
    std::unique_ptr<CNode> wave = MakeNodeOf(CWaveformNode::GetNodeInfo());
    m_pAnalyzer->m_Beat = 0.25f;
    RunPass(beat.get(), 0.0f, &m_Frame);
    RunPass(wave.get(), 0.0f, &m_Frame);
    m_pAnalyzer->m_Beat = 0.75f;
    // Pulled again at time 0, the beat node keeps its 0.25 although the analyser's beat is now
    // 0.75. The waveform pulled at time 1 reads the analyser afresh.
    CNode::UpdateOnce(beat.get(), 0.0f, &m_Frame); // same pass
    CNode::UpdateOnce(wave.get(), 1.0f, &m_Frame);
    EXPECT_EQ(OutFloat(beat.get(), "BeatStrength"), 0.25f);
    EXPECT_EQ(OutFloat(wave.get(), "LeftChannel"), m_pAnalyzer->GetWaveform(1.0f, 0));
}

TEST_F(SoundNodesTest, CaptureDisabledGivesTheNoMusicInputs)
{
    // With capture disabled, the spectrum node gives its NoMusic input even at the tone's
    // position, and the beat node gives -2.
    m_pAnalyzer->SetEnabled(false);
    std::unique_ptr<CNode> spectrum = MakeNodeOf(CSpectrumNode::GetNodeInfo());
    std::unique_ptr<CNode> beat = MakeNodeOf(CBeatNode::GetNodeInfo());
    SetFloat(spectrum.get(), "NoMusicLeft", 0.5f);
    SetFloat(beat.get(), "NoMusic", -2.0f);
    RunPass(spectrum.get(), 40.0f / 255.0f, &m_Frame);
    RunPass(beat.get(), 0.0f, &m_Frame);
    EXPECT_EQ(OutFloat(spectrum.get(), "LeftChannel"), 0.5f);
    EXPECT_EQ(OutFloat(beat.get(), "BeatStrength"), -2.0f);
}

} // namespace
