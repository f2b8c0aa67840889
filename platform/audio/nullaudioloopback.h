#pragma once
// CNullAudioLoopback: a loopback capture without a sound system. Connect fails with
// kAudioNoDevice, so the capture stays closed; every other call fails too.
#include "platform/audio/audioloopback.h"

namespace platform {

class CNullAudioLoopback : public IAudioLoopback {
public:
    int32_t Connect() override { return kAudioNoDevice; }
    int32_t OpenDefaultDevice() override { return kAudioNoDevice; }
    int32_t Activate() override { return kAudioFail; }
    int32_t GetDevicePeriod() override { return kAudioFail; }
    int32_t GetMixFormat(SAudioMixFormat&) override { return kAudioFail; }
    int32_t Initialize(const SAudioMixFormat&, int64_t) override { return kAudioFail; }
    int32_t GetCaptureService() override { return kAudioFail; }
    int32_t Start() override { return kAudioFail; }
    int32_t Stop() override { return kAudioFail; }
    void Release() override {}
    int32_t GetNextPacketSize(uint32_t& frames) override
    {
        frames = 0;
        return kAudioFail;
    }
    int32_t GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override
    {
        data = nullptr;
        frames = 0;
        flags = 0;
        return kAudioFail;
    }
    int32_t ReleaseBuffer(uint32_t) override { return kAudioFail; }
};

} // namespace platform
