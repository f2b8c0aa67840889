#pragma once
// CAudioCapture: the live input of the sound analyser. Polls the loopback capture of the
// default output device (platform/audio) from the main thread and cuts what arrived into
// blocks of 576 interleaved stereo float frames, which wait on a ready list until the
// analyser takes them. Main thread only; it never waits for audio.
#include "sound/captureblock.h"
#include "util/freelistpool.h"
#include "util/timer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class IAudioLoopback;
}

class CAudioCapture {
public:
    static constexpr double kPollIntervalMs = 16.666666666666668; // at most 60 polls a second
    static constexpr int kMaxPacketsPerPoll = 5;
    static constexpr int64_t kBufferDuration = 2000000; // 200 ms in units of 100 ns

    CAudioCapture();
    ~CAudioCapture();
    CAudioCapture(const CAudioCapture&) = delete;
    CAudioCapture& operator=(const CAudioCapture&) = delete;

    // Opens the loopback capture; false (with an error line) when there is no sound
    // system or device or it cannot be set up. Nothing is reopened later.
    bool Init();

    // Finds the default output device; part of Init.
    bool GetDefaultDevice();

    // One poll: at most every kPollIntervalMs, at most kMaxPacketsPerPoll packets. True
    // when the poll ended normally or was skipped; false when the capture is not open,
    // after an error (which closes it) or after an empty packet.
    bool ReadPackets();

    // Stops and releases the capture; later polls return false at once and the silent
    // flag stays set.
    void Free();

    // The oldest block of the ready list, unlinked, or null. Give it back with
    // ReleaseBlock once its samples were used.
    CCaptureBlock* PopReadyBlock();
    void ReleaseBlock(CCaptureBlock* block);

    // The platform capture to use; Init creates the system's own when none was set.
    // Must be called before Init.
    void SetLoopback(std::unique_ptr<platform::IAudioLoopback> loopback);

    // Replaces the poll clock (milliseconds); an empty function restores the timer.
    void SetClock(std::function<double()> clock);

    bool IsOpen() const { return m_ClientOpen; }
    int GetSampleRate() const { return m_SampleRate; }

    std::unique_ptr<platform::IAudioLoopback> m_pLoopback;
    bool m_ClientOpen = false;    // the capture client exists (between Activate and Free)
    int64_t m_FramesCaptured = 0; // since opening; quoted in error lines
    int m_BytesPerFrame = 0;      // the mix format's block alignment
    int m_SampleRate = 0;
    bool m_Silent = true; // the last poll found no sound (or the capture failed)
    CTimer m_PollClock;
    double m_LastPollTime = 0.0; // milliseconds on the poll clock
    CFreeListPool<CCaptureBlock> m_Pool;
    CCaptureBlock* m_pReadyHead = nullptr; // oldest full (or zero) block
    CCaptureBlock* m_pReadyTail = nullptr;
    CCaptureBlock* m_pCurrent = nullptr; // the block being filled

private:
    double Now() const;
    void AppendReady(CCaptureBlock* block);
    void QueueZeroBlock();
    // Copies one packet into blocks; returns the sum of the copied samples.
    float CopyPacket(const uint8_t* data, uint32_t frames);

    std::function<double()> m_Clock;
};
