/*
 * Tests the audio capture against a fake loopback device whose state each test controls, with a
 * clock that only moves when the test moves it. Init opens the fake and records its mix format.
 * ReadPackets reads only after enough clock time has passed, pulls the queued packets and cuts
 * them into stereo float blocks of 576 frames. Tests take those blocks with PopReadyBlock and give
 * them back with ReleaseBlock so the pool can reuse them. Other tests make single fake calls fail,
 * then check the error lines and that the capture stays closed and counts as silent.
 */
#include "sound/audiocapture.h"

#include "fakeloopback.h"
#include "platform/audio/nullaudioloopback.h"
#include "testlog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using soundtest::EFakeCall;
using soundtest::SFakeLoopbackState;

class AudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake works on m_State, so tests steer it by queueing packets or setting failing
        // there, and read back its counters.
        m_Capture.SetLoopback(soundtest::MakeFake(m_State));
        // The capture asks this clock for the time in milliseconds, so polls depend only on how
        // the test moves m_Now.
        m_Capture.SetClock([this] { return m_Now; });
    }

    // Opens the capture and moves the clock past the first poll interval.
    void Open()
    {
        ASSERT_TRUE(m_Capture.Init());
        // Init runs at time 0; moving to 1000 ms puts the first ReadPackets well past the poll
        // interval.
        m_Now = 1000.0;
    }

    bool Poll()
    {
        // 20 ms is more than the interval of about 16.7 ms, so every Poll actually reads.
        m_Now += 20.0;
        return m_Capture.ReadPackets();
    }

    // Takes every ready block off the list: (frame count, samples) per block.
    std::vector<std::vector<float>> TakeReady(std::vector<int>* counts = nullptr)
    {
        std::vector<std::vector<float>> blocks;
        while (CCaptureBlock* b = m_Capture.PopReadyBlock()) {
            // Copies 1152 floats, that is 576 stereo frames, whatever the block's count, so zero
            // blocks come back as all zeros. Each block is released right after copying, which
            // returns it to the pool.
            blocks.emplace_back(b->m_Samples.m_pItems, b->m_Samples.m_pItems + 1152);
            if (counts)
                counts->push_back(b->m_Samples.m_Count);
            m_Capture.ReleaseBlock(b);
        }
        return blocks;
    }

    // Declared first, so it is built before the capture and destroyed after it.
    CTestLog m_Log;
    SFakeLoopbackState m_State;
    CAudioCapture m_Capture;
    double m_Now = 0.0;
};

TEST_F(AudioCaptureTest, OpensWithTheMixFormatAnd200MsBuffer)
{
    // The fields follow the order of the log line: tag, channels, rate, bytes per second, block
    // align, bits. For example, 44100 frames times 8 bytes gives 352800.
    m_State.format = {3, 2, 44100, 352800, 8, 32};
    Open();
    EXPECT_TRUE(m_Capture.IsOpen());
    EXPECT_EQ(m_Capture.m_BytesPerFrame, 8);
    EXPECT_EQ(m_Capture.GetSampleRate(), 44100);
    // The 200 ms buffer reaches the fake as 2000000 units of 100 ns.
    EXPECT_EQ(m_State.bufferDuration, 2000000);
    EXPECT_EQ(m_State.started, 1);
    EXPECT_TRUE(m_Log.Contains("Mixer format. Bytepersec:352800 Block:8 Channels:2 "
                               "SamplesPerSec:44100 BitsPerSample:32 Format:3"));
}

struct SInitFailure {
    EFakeCall call;
    std::vector<std::string> lines;
};

TEST_F(AudioCaptureTest, EveryFailedOpeningStepLogsItsLineAndLeavesTheCaptureClosed)
{
    const std::string hr = "0x88890004";
    // Only the first two steps add the general device line; from Activate on, the step's own line
    // is the only error.
    const SInitFailure cases[] = {
        {EFakeCall::Connect,
         {"!ERROR! : CoCreateInstance(IMMDeviceEnumerator) failed: hr = " + hr,
          "!ERROR! : Unable to capture audio from default device"}},
        {EFakeCall::OpenDefaultDevice,
         {"!ERROR! : IMMDeviceEnumerator::GetDefaultAudioEndpoint failed: hr = " + hr,
          "!ERROR! : Unable to capture audio from default device"}},
        {EFakeCall::Activate, {"!ERROR! : IMMDevice::Activate(IAudioClient) failed: hr = " + hr}},
        {EFakeCall::GetDevicePeriod,
         {"!ERROR! : IAudioClient::GetDevicePeriod failed: hr = " + hr}},
        {EFakeCall::GetMixFormat, {"!ERROR! : IAudioClient::GetMixFormat failed: hr = " + hr}},
        {EFakeCall::Initialize, {"!ERROR! : IAudioClient::Initialize failed: hr = " + hr}},
        {EFakeCall::GetCaptureService,
         {"!ERROR! : IAudioClient::GetService(IAudioCaptureClient) failed: hr " + hr}},
        {EFakeCall::Start, {"!ERROR! : IAudioClient::Start failed: hr = " + hr}},
    };
    // Each case builds its own log, state and capture, so lines from earlier cases are not
    // counted.
    for (const SInitFailure& c : cases) {
        SCOPED_TRACE(c.lines.front());
        CTestLog log;
        SFakeLoopbackState state;
        state.failing = c.call;
        CAudioCapture capture;
        capture.SetLoopback(soundtest::MakeFake(state));
        EXPECT_FALSE(capture.Init());
        EXPECT_FALSE(capture.IsOpen());
        EXPECT_TRUE(capture.m_Silent);
        EXPECT_FALSE(capture.ReadPackets());
        EXPECT_EQ(capture.PopReadyBlock(), nullptr);
        // The fake's release counter shows the capture released it even when opening failed.
        EXPECT_GE(state.released, 1);
        std::vector<std::string> errors;
        // rfind from position 0 tests for the prefix, so only error lines are compared, in their
        // order.
        for (const std::string& line : log.Lines())
            if (line.rfind("!ERROR!", 0) == 0)
                errors.push_back(line);
        EXPECT_EQ(errors, c.lines);
    }
}

TEST_F(AudioCaptureTest, OnlyFloatMixFormatsAreAccepted)
{
    const struct {
        uint16_t tag;
        bool accepted;
    } cases[] = {{3, true}, {0xFFFE, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        CTestLog log;
        SFakeLoopbackState state;
        state.format.formatTag = c.tag;
        CAudioCapture capture;
        capture.SetLoopback(soundtest::MakeFake(state));
        EXPECT_EQ(capture.Init(), c.accepted);
        EXPECT_EQ(log.Contains("!ERROR! : Don't know how to coerce WAVEFORMATEX with "
                               "wFormatTag = 0x00000001 to int-16"),
                  !c.accepted);
    }
}

TEST_F(AudioCaptureTest, NullLoopbackMeansNoDevice)
{
    CAudioCapture capture;
    // A loopback with no device makes Init fail with the general device error and leaves the
    // capture silent.
    capture.SetLoopback(std::make_unique<platform::CNullAudioLoopback>());
    EXPECT_FALSE(capture.Init());
    EXPECT_TRUE(capture.m_Silent);
    EXPECT_TRUE(m_Log.Contains("!ERROR! : Unable to capture audio from default device"));
}

TEST_F(AudioCaptureTest, PollsAtMostEverySixtiethOfASecond)
{
    Open();
    // The samples are not zero, so reading them clears the silent flag.
    m_State.Queue(100, 2, [](int, int) { return 0.5f; });
    ASSERT_TRUE(Poll());
    EXPECT_FALSE(m_Capture.m_Silent);
    EXPECT_EQ(m_State.packets.size(), 0u);

    // 10 ms later: nothing is read and the silent flag of the previous poll stays.
    m_State.Queue(100, 2, [](int, int) { return 0.5f; });
    m_Now += 10.0;
    // ReadPackets still returns true although the interval of 1000/60 ≈ 16.7 ms has not passed;
    // the queued packet stays with the fake.
    EXPECT_TRUE(m_Capture.ReadPackets());
    EXPECT_EQ(m_State.packets.size(), 1u);
    EXPECT_FALSE(m_Capture.m_Silent);

    m_Now += 6.7; // 16.7 ms after the last poll
    EXPECT_TRUE(m_Capture.ReadPackets());
    // Now the interval has passed, so the waiting packet is read.
    EXPECT_EQ(m_State.packets.size(), 0u);
}

TEST_F(AudioCaptureTest, APollWithoutPacketsQueuesOneZeroBlock)
{
    Open();
    // Each empty poll queues exactly one block with count 0 and all samples zero, and marks the
    // poll silent.
    for (int poll = 0; poll < 2; ++poll) {
        EXPECT_TRUE(Poll());
        EXPECT_TRUE(m_Capture.m_Silent);
        std::vector<int> counts;
        const auto blocks = TakeReady(&counts);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(counts[0], 0);
        for (float v : blocks[0])
            ASSERT_EQ(v, 0.0f);
    }
}

TEST_F(AudioCaptureTest, AZeroBlockDiscardsAPartlyFilledBlock)
{
    Open();
    // 100 frames go into the current block, too few to make it ready.
    m_State.Queue(100, 2, [](int, int) { return 0.5f; });
    Poll();
    EXPECT_TRUE(TakeReady().empty());
    Poll(); // no packet
    std::vector<int> counts;
    // The zero block takes the place of the partial one: its count is 0 and its first sample is 0
    // rather than 0.5.
    const auto blocks = TakeReady(&counts);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(blocks[0][0], 0.0f);
    // The next packet starts a fresh block.
    m_State.Queue(576, 2, [](int, int) { return 0.25f; });
    Poll();
    // 576 frames fill exactly one fresh block, so exactly one block becomes ready.
    ASSERT_EQ(TakeReady(&counts).size(), 1u);
}

TEST_F(AudioCaptureTest, PacketsAreCutIntoBlocksOf576Frames)
{
    Open();
    // Frame i holds i on the left and i + 0.5 on the right, so each block position can be traced
    // back to its frame.
    m_State.Queue(1000, 2, [](int i, int c) { return float(i) + (c ? 0.5f : 0.0f); });
    EXPECT_TRUE(Poll());
    std::vector<int> counts;
    auto blocks = TakeReady(&counts);
    ASSERT_EQ(blocks.size(), 1u);
    // 1000 frames give one full block of 576; the other 424 wait in m_pCurrent.
    EXPECT_EQ(counts[0], 576);
    EXPECT_EQ(blocks[0][0], 0.0f);
    EXPECT_EQ(blocks[0][1], 0.5f);
    EXPECT_EQ(blocks[0][2 * 575], 575.0f);
    ASSERT_NE(m_Capture.m_pCurrent, nullptr);
    EXPECT_EQ(m_Capture.m_pCurrent->m_Samples.m_Count, 424);

    // 152 more frames complete the second block; it continues where the first ended.
    m_State.Queue(152, 2, [](int i, int) { return 1000.0f + float(i); });
    Poll();
    counts.clear();
    blocks = TakeReady(&counts);
    ASSERT_EQ(blocks.size(), 1u);
    // The second block starts at frame 576, and 424 + 152 = 576 completes it. Its entry 423 is
    // frame 999, the last of the first packet, and entry 424 is frame 0 of the new packet, 1000 +
    // 0.
    EXPECT_EQ(blocks[0][0], 576.0f);
    EXPECT_EQ(blocks[0][2 * 423], 999.0f);
    EXPECT_EQ(blocks[0][2 * 424], 1000.0f);
    EXPECT_EQ(m_Capture.m_pCurrent, nullptr);
    // 1000 + 152 frames in total.
    EXPECT_EQ(m_Capture.m_FramesCaptured, 1152);
}

TEST_F(AudioCaptureTest, MonoIsCopiedToBothSidesAndExtraChannelsAreDropped)
{
    const struct {
        uint16_t channels;
    } cases[] = {{1}, {2}, {6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        SFakeLoopbackState state;
        state.format.channels = c.channels;
        // Four bytes per float sample in each channel.
        state.format.blockAlign = uint16_t(4 * c.channels);
        CAudioCapture capture;
        capture.SetLoopback(soundtest::MakeFake(state));
        double now = 0.0;
        capture.SetClock([&now] { return now; });
        ASSERT_TRUE(capture.Init());
        now = 100.0;
        // Channel ch of frame i holds i + 0.125·ch. The right side therefore shows 0.125 when
        // channel 1 was kept and 0 when mono channel 0 was copied; for six channels only the first
        // two appear.
        state.Queue(576, c.channels, [](int i, int ch) { return float(i) + 0.125f * float(ch); });
        ASSERT_TRUE(capture.ReadPackets());
        CCaptureBlock* block = capture.PopReadyBlock();
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 576; ++i) {
            ASSERT_EQ(block->m_Samples[2 * i], float(i));
            ASSERT_EQ(block->m_Samples[2 * i + 1], float(i) + (c.channels == 1 ? 0.0f : 0.125f));
        }
        capture.ReleaseBlock(block);
    }
}

TEST_F(AudioCaptureTest, SilenceIsJudgedByWhatThePacketsHold)
{
    Open();
    // Samples that cancel out mark the poll silent although they carried sound.
    m_State.Queue(100, 2, [](int, int c) { return c ? -0.5f : 0.5f; });
    Poll();
    EXPECT_TRUE(m_Capture.m_Silent);
    // A packet with sound but the silent flag is not silent.
    m_State.Queue(
        100, 2, [](int, int) { return 0.5f; }, platform::kAudioBufferSilent);
    Poll();
    EXPECT_FALSE(m_Capture.m_Silent);
    // One quiet packet among loud ones makes the whole poll silent.
    m_State.Queue(100, 2, [](int, int) { return 0.5f; });
    m_State.Queue(100, 2, [](int, int) { return 0.0f; });
    Poll();
    EXPECT_TRUE(m_Capture.m_Silent);
}

TEST_F(AudioCaptureTest, ReadsAtMostFivePacketsAPoll)
{
    Open();
    // Seven packets of 10 frames each: the first poll stops after five and leaves two for the
    // next, so 7 × 10 = 70 frames are counted in the end.
    for (int i = 0; i < 7; ++i)
        m_State.Queue(10, 2, [](int, int) { return 0.5f; });
    EXPECT_TRUE(Poll());
    EXPECT_EQ(m_State.packets.size(), 2u);
    EXPECT_TRUE(Poll());
    EXPECT_EQ(m_State.packets.size(), 0u);
    EXPECT_EQ(m_Capture.m_FramesCaptured, 70);
}

TEST_F(AudioCaptureTest, AnEmptyPacketEndsThePoll)
{
    Open();
    // Announced, but GetBuffer hands out no frames.
    m_State.Queue(
        0, 2, [](int, int) { return 0.0f; }, platform::kAudioBufferSilent);
    m_State.packets.back().announced = 10;
    // ReadPackets returns false, yet unlike a failed call the capture stays open.
    EXPECT_FALSE(Poll());
    EXPECT_TRUE(m_Capture.m_Silent);
    EXPECT_EQ(TakeReady().size(), 1u); // a zero block
    EXPECT_TRUE(m_Capture.IsOpen());

    // Without the silent flag nothing is queued.
    m_State.packets.clear();
    m_State.Queue(0, 2, [](int, int) { return 0.0f; });
    m_State.packets.back().announced = 10;
    EXPECT_FALSE(Poll());
    // The poll is also not marked silent.
    EXPECT_FALSE(m_Capture.m_Silent);
    EXPECT_TRUE(TakeReady().empty());
}

TEST_F(AudioCaptureTest, AFailedPollClosesTheCaptureAndCountsAsSilence)
{
    const struct {
        EFakeCall call;
        const char* line;
    } cases[] = {
        {EFakeCall::GetNextPacketSize,
         "!ERROR! : IAudioCaptureClient::GetNextPacketSize failed after 576 frames: "
         "hr = 0x88890004"},
        {EFakeCall::GetBuffer,
         "!ERROR! : IAudioCaptureClient::GetBuffer failed on after 576 frames: hr = 0x88890004"},
        {EFakeCall::ReleaseBuffer,
         "!ERROR! : IAudioCaptureClient::ReleaseBuffer failed on after 1152 frames: "
         "hr = 0x88890004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CTestLog log;
        SFakeLoopbackState state;
        CAudioCapture capture;
        capture.SetLoopback(soundtest::MakeFake(state));
        double now = 0.0;
        capture.SetClock([&now] { return now; });
        ASSERT_TRUE(capture.Init());
        // A first good poll of 576 frames sets the count that the error lines report.
        state.Queue(576, 2, [](int, int) { return 0.5f; });
        now = 100.0;
        ASSERT_TRUE(capture.ReadPackets());
        EXPECT_FALSE(capture.m_Silent);

        // Arming the failure now makes the second poll fail. GetNextPacketSize and GetBuffer
        // report 576 frames, while ReleaseBuffer reports 1152 because the failing packet's frames
        // were already counted.
        state.failing = c.call;
        state.Queue(576, 2, [](int, int) { return 0.5f; });
        now = 200.0;
        EXPECT_FALSE(capture.ReadPackets());
        EXPECT_FALSE(capture.IsOpen());
        EXPECT_TRUE(capture.m_Silent);
        // The fake was stopped and released exactly once; a further poll after closing still
        // returns false and stays silent.
        EXPECT_EQ(state.stopped, 1);
        EXPECT_EQ(state.released, 1);
        EXPECT_TRUE(log.Contains(c.line));

        now = 300.0;
        EXPECT_FALSE(capture.ReadPackets());
        EXPECT_TRUE(capture.m_Silent);
    }
}

TEST_F(AudioCaptureTest, BlocksAreRecycledThroughThePool)
{
    Open();
    // Each poll delivers 1152 frames, exactly two blocks, which TakeReady returns to the pool at
    // once.
    for (int poll = 0; poll < 50; ++poll) {
        m_State.Queue(1152, 2, [](int, int) { return 0.5f; });
        Poll();
        EXPECT_EQ(TakeReady().size(), 2u);
    }
    // Nothing is live after release, and 100 blocks over 50 polls needed only one allocation, so
    // released blocks were reused.
    EXPECT_EQ(m_Capture.m_Pool.GetLiveCount(), 0);
    EXPECT_EQ(m_Capture.m_Pool.GetBlocksAllocated(), 1); // the first chunk of 5 blocks
}

} // namespace
