#pragma once
// IAudioLoopback: a loopback capture of what the default output device plays, in the
// shape of a packet-based capture client.
//
// Every call returns a result code: 0 on success, a negative code on failure (the
// codes are only quoted in log lines). The calls follow the order of opening a capture:
// Connect, OpenDefaultDevice, Activate, GetDevicePeriod, GetMixFormat, Initialize,
// GetCaptureService, Start; then, once per poll, GetNextPacketSize / GetBuffer /
// ReleaseBuffer until no packet is left; Stop and Release to close. No call waits for
// audio: a poll reads only what has already arrived. Main thread only; the
// implementation runs no thread of its own.
#include <cstdint>
#include <memory>

namespace platform {

// The capture format, as a wave-format record describes it.
struct SAudioMixFormat {
    uint16_t formatTag = 0; // 3: IEEE float, 0xFFFE: extensible
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0; // bytes per frame
    uint16_t bitsPerSample = 0;
};

constexpr int32_t kAudioOk = 0;
constexpr int32_t kAudioFail = int32_t(0x80004005u);     // unspecified failure
constexpr int32_t kAudioNoDevice = int32_t(0x80070490u); // no such device / server
constexpr uint32_t kAudioBufferSilent = 2;               // GetBuffer flag: packet is silence

class IAudioLoopback {
public:
    virtual ~IAudioLoopback() = default;

    // Reaches the sound system (connects to the sound server).
    virtual int32_t Connect() = 0;
    // Finds the default output device, whose sound the capture records.
    virtual int32_t OpenDefaultDevice() = 0;
    // Creates the capture client on that device.
    virtual int32_t Activate() = 0;
    virtual int32_t GetDevicePeriod() = 0;
    // The format the captured frames arrive in; used unchanged.
    virtual int32_t GetMixFormat(SAudioMixFormat& format) = 0;
    // Sets up the loopback stream; bufferDuration in units of 100 ns.
    virtual int32_t Initialize(const SAudioMixFormat& format, int64_t bufferDuration) = 0;
    virtual int32_t GetCaptureService() = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    // Frees everything the client holds; no call but Connect may follow.
    virtual void Release() = 0;

    // Frames in the next packet, 0 when none is waiting.
    virtual int32_t GetNextPacketSize(uint32_t& frames) = 0;
    // The next packet: its frames (blockAlign bytes each) stay valid until ReleaseBuffer.
    virtual int32_t GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) = 0;
    virtual int32_t ReleaseBuffer(uint32_t frames) = 0;
};

// The system's loopback capture (PulseAudio: the default sink's monitor, 32-bit float
// stereo). Never null; whether a server and a device exist shows in Connect and
// OpenDefaultDevice.
std::unique_ptr<IAudioLoopback> CreateAudioLoopback();

} // namespace platform
