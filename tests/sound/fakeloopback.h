#pragma once
// A scripted loopback capture: the test queues packets and picks a call that fails.
#include "platform/audio/audioloopback.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace soundtest {

enum class EFakeCall {
    None,
    Connect,
    OpenDefaultDevice,
    Activate,
    GetDevicePeriod,
    GetMixFormat,
    Initialize,
    GetCaptureService,
    Start,
    GetNextPacketSize,
    GetBuffer,
    ReleaseBuffer,
};

// The single error code returned by whichever call is set to fail.
constexpr int32_t kFakeError = int32_t(0x88890004u);

struct SFakePacket {
    std::vector<float> samples; // frames * channels floats
    uint32_t frames = 0;
    // Setting this apart from frames lets a test script a mismatch between the peeked size and the
    // delivered buffer.
    uint32_t announced = 0; // what GetNextPacketSize reports (normally frames)
    uint32_t flags = 0;
};

// Shared between the test and the capture that owns the fake.
struct SFakeLoopbackState {
    EFakeCall failing = EFakeCall::None;
    // Handed out unchanged by GetMixFormat.
    platform::SAudioMixFormat format{3, 2, 48000, 384000, 8, 32};
    std::deque<SFakePacket> packets;
    int started = 0;
    int stopped = 0;
    int released = 0;
    int buffersReleased = 0;
    // The last duration passed to Initialize.
    int64_t bufferDuration = 0;

    // A packet of frames frames of `channels` floats each, from sample(frame, channel).
    template <class F> void Queue(uint32_t frames, int channels, F sample, uint32_t flags = 0)
    {
        SFakePacket p;
        p.frames = frames;
        p.announced = frames;
        p.flags = flags;
        // The samples are interleaved frame by frame. For 2 frames of 2 channels the order is
        // sample(0,0), sample(0,1), sample(1,0), sample(1,1).
        for (uint32_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                p.samples.push_back(sample(int(i), c));
        packets.push_back(std::move(p));
    }
};

class CFakeLoopback : public platform::IAudioLoopback {
public:
    explicit CFakeLoopback(SFakeLoopbackState& state) : m_State(state) {}

    int32_t Connect() override { return Result(EFakeCall::Connect); }
    int32_t OpenDefaultDevice() override { return Result(EFakeCall::OpenDefaultDevice); }
    int32_t Activate() override { return Result(EFakeCall::Activate); }
    int32_t GetDevicePeriod() override { return Result(EFakeCall::GetDevicePeriod); }
    int32_t GetMixFormat(platform::SAudioMixFormat& format) override
    {
        format = m_State.format;
        return Result(EFakeCall::GetMixFormat);
    }
    int32_t Initialize(const platform::SAudioMixFormat&, int64_t duration) override
    {
        m_State.bufferDuration = duration;
        return Result(EFakeCall::Initialize);
    }
    int32_t GetCaptureService() override { return Result(EFakeCall::GetCaptureService); }
    int32_t Start() override
    {
        ++m_State.started;
        return Result(EFakeCall::Start);
    }
    // Stop and Release cannot be made to fail; they only count their calls.
    int32_t Stop() override
    {
        ++m_State.stopped;
        return platform::kAudioOk;
    }
    void Release() override { ++m_State.released; }

    int32_t GetNextPacketSize(uint32_t& frames) override
    {
        // An empty queue reports 0 frames, and the call still fails if GetNextPacketSize is the
        // chosen call.
        frames = m_State.packets.empty() ? 0 : m_State.packets.front().announced;
        return Result(EFakeCall::GetNextPacketSize);
    }
    int32_t GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override
    {
        data = nullptr;
        frames = 0;
        flags = 0;
        // The outputs are zeroed first, so a failing call or an empty queue gives null data and
        // zero frames.
        if (m_State.failing == EFakeCall::GetBuffer)
            return kFakeError;
        if (m_State.packets.empty())
            return platform::kAudioOk;
        // The copy keeps the handed-out pointer valid after ReleaseBuffer pops the front, until
        // the next GetBuffer overwrites m_Current.
        m_Current = m_State.packets.front();
        data = reinterpret_cast<const uint8_t*>(m_Current.samples.data());
        frames = m_Current.frames;
        flags = m_Current.flags;
        return platform::kAudioOk;
    }
    int32_t ReleaseBuffer(uint32_t) override
    {
        if (m_State.failing == EFakeCall::ReleaseBuffer)
            return kFakeError;
        // The frame count argument is ignored and the whole front packet is dropped.
        // buffersReleased still counts a call made on an empty queue.
        if (!m_State.packets.empty())
            m_State.packets.pop_front();
        ++m_State.buffersReleased;
        return platform::kAudioOk;
    }

private:
    int32_t Result(EFakeCall call) const
    {
        return m_State.failing == call ? kFakeError : platform::kAudioOk;
    }

    SFakeLoopbackState& m_State;
    SFakePacket m_Current;
};

inline std::unique_ptr<platform::IAudioLoopback> MakeFake(SFakeLoopbackState& state)
{
    return std::make_unique<CFakeLoopback>(state);
}

} // namespace soundtest
