/*
 * Opens a loopback capture of the default output device through platform::IAudioLoopback, polls it
 * on a millisecond clock and copies each packet as interleaved stereo floats into pooled 576-frame
 * blocks. Full blocks, and blocks of silence queued when a poll finds nothing, go to the tail of a
 * doubly linked ready list; PopReadyBlock takes them from the head in arrival order, and
 * ReleaseBlock returns them to the pool. Init must succeed before ReadPackets reads anything.
 * After any capture error Free closes the client and sets m_Silent, and later polls return false
 * at once.
 */
#include "sound/audiocapture.h"

#include "app/log.h"
#include "platform/audio/audioloopback.h"

#include <cmath>
#include <cstring>

CAudioCapture::CAudioCapture() : m_Pool(5) {}

CAudioCapture::~CAudioCapture()
{
    Free();
}

void CAudioCapture::SetLoopback(std::unique_ptr<platform::IAudioLoopback> loopback)
{
    m_pLoopback = std::move(loopback);
}

void CAudioCapture::SetClock(std::function<double()> clock)
{
    m_Clock = std::move(clock);
}

// A clock set through SetClock takes precedence over m_PollClock, so the poll interval can be
// driven from outside.
double CAudioCapture::Now() const
{
    return m_Clock ? m_Clock() : m_PollClock.GetTimeMs();
}

bool CAudioCapture::GetDefaultDevice()
{
    CCallTrace trace("CAudioCapture::GetDefaultDevice");
    // Connect must precede OpenDefaultDevice; each failure logs the status code and returns the
    // result of LogError.
    int32_t hr = m_pLoopback->Connect();
    if (hr != platform::kAudioOk)
        return CLog::LogError("CoCreateInstance(IMMDeviceEnumerator) failed: hr = 0x%08x",
                              unsigned(hr));
    hr = m_pLoopback->OpenDefaultDevice();
    if (hr != platform::kAudioOk)
        return CLog::LogError("IMMDeviceEnumerator::GetDefaultAudioEndpoint failed: hr = 0x%08x",
                              unsigned(hr));
    return true;
}

bool CAudioCapture::Init()
{
    CCallTrace trace("CAudioCapture::Init");
    // Only when SetLoopback supplied nothing is the system's own capture created.
    if (!m_pLoopback)
        m_pLoopback = platform::CreateAudioLoopback();

    if (!GetDefaultDevice()) {
        // m_ClientOpen is still false here, so Free would not release the capture; it is released
        // directly.
        m_pLoopback->Release();
        return CLog::LogError("Unable to capture audio from default device");
    }

    int32_t hr = m_pLoopback->Activate();
    if (hr != platform::kAudioOk) {
        m_pLoopback->Release();
        return CLog::LogError("IMMDevice::Activate(IAudioClient) failed: hr = 0x%08x",
                              unsigned(hr));
    }
    // From here on every failure goes through Free, which stops and releases because m_ClientOpen
    // is now true.
    m_ClientOpen = true;

    hr = m_pLoopback->GetDevicePeriod();
    if (hr != platform::kAudioOk) {
        CLog::LogError("IAudioClient::GetDevicePeriod failed: hr = 0x%08x", unsigned(hr));
        Free();
        return false;
    }

    platform::SAudioMixFormat format;
    hr = m_pLoopback->GetMixFormat(format);
    if (hr != platform::kAudioOk) {
        CLog::LogError("IAudioClient::GetMixFormat failed: hr = 0x%08x", unsigned(hr));
        Free();
        return false;
    }
    CLog::Log("Mixer format. Bytepersec:%ld Block:%ld Channels:%ld SamplesPerSec:%ld "
              "BitsPerSample:%ld Format:%x",
              long(format.avgBytesPerSec), long(format.blockAlign), long(format.channels),
              long(format.samplesPerSec), long(format.bitsPerSample), unsigned(format.formatTag));

    // The data is always read as 32-bit floats, never converted.
    if (format.formatTag != 3 && format.formatTag != 0xFFFE) {
        CLog::LogError("Don't know how to coerce WAVEFORMATEX with wFormatTag = 0x%08x to int-16",
                       unsigned(format.formatTag));
        Free();
        return false;
    }

    // CopyPacket reads blockAlign / 4 floats per frame; for example, a block alignment of 8 gives
    // two floats per frame.
    m_BytesPerFrame = format.blockAlign;
    m_SampleRate = int(format.samplesPerSec);
    hr = m_pLoopback->Initialize(format, kBufferDuration);
    if (hr != platform::kAudioOk) {
        CLog::LogError("IAudioClient::Initialize failed: hr = 0x%08x", unsigned(hr));
        Free();
        return false;
    }

    hr = m_pLoopback->GetCaptureService();
    if (hr != platform::kAudioOk) {
        CLog::LogError("IAudioClient::GetService(IAudioCaptureClient) failed: hr 0x%08x",
                       unsigned(hr));
        Free();
        return false;
    }

    hr = m_pLoopback->Start();
    if (hr != platform::kAudioOk) {
        CLog::LogError("IAudioClient::Start failed: hr = 0x%08x", unsigned(hr));
        Free();
        return false;
    }
    return true;
}

void CAudioCapture::Free()
{
    if (m_ClientOpen && m_pLoopback) {
        m_pLoopback->Stop();
        m_pLoopback->Release();
    }
    m_ClientOpen = false;
    // A closed capture delivers nothing more: let the silence rule end "music present".
    m_Silent = true;
}

bool CAudioCapture::ReadPackets()
{
    if (!m_ClientOpen)
        return false;

    const double now = Now();
    // For example, with calls at 0, 10 and 20 ms, the 10 ms call returns true without reading, and
    // the 20 ms call reads because 20 - 0 is at least 16.67.
    if (now - m_LastPollTime < kPollIntervalMs)
        return true;
    m_LastPollTime = now;

    // Cleared at the start of each poll; any quiet packet, or an empty queue before the first
    // packet, sets it again for the rest of the poll.
    m_Silent = false;
    int packets = 0;
    for (;;) {
        uint32_t next = 0;
        int32_t hr = m_pLoopback->GetNextPacketSize(next);
        if (hr != platform::kAudioOk) {
            CLog::LogError("IAudioCaptureClient::GetNextPacketSize failed after %ld frames: "
                           "hr = 0x%08x",
                           long(m_FramesCaptured), unsigned(hr));
            Free();
            return false;
        }
        // If the poll read no packets, a silent block is still queued, so the ready list grows on
        // every poll that reads nothing.
        if (next == 0) {
            if (packets > 0)
                return true;
            QueueZeroBlock();
            m_Silent = true;
            return true;
        }

        const uint8_t* data = nullptr;
        uint32_t frames = 0;
        uint32_t flags = 0;
        hr = m_pLoopback->GetBuffer(data, frames, flags);
        if (hr != platform::kAudioOk) {
            CLog::LogError("IAudioCaptureClient::GetBuffer failed on after %ld frames: "
                           "hr = 0x%08x",
                           long(m_FramesCaptured), unsigned(hr));
            Free();
            return false;
        }
        // A packet of zero frames is released with 0 and ends the poll with false, as an empty
        // packet.
        if (frames == 0) {
            if ((flags & platform::kAudioBufferSilent) && packets == 0) {
                QueueZeroBlock();
                m_Silent = true;
            }
            m_pLoopback->ReleaseBuffer(0);
            return false;
        }

        const float sum = CopyPacket(data, frames);
        // The packet's own silent flag is not consulted: what counts is what it holds.
        if (std::fabs(sum) < 0.001f)
            m_Silent = true;
        m_FramesCaptured += frames;

        hr = m_pLoopback->ReleaseBuffer(frames);
        if (hr != platform::kAudioOk) {
            CLog::LogError("IAudioCaptureClient::ReleaseBuffer failed on after %ld frames: "
                           "hr = 0x%08x",
                           long(m_FramesCaptured), unsigned(hr));
            Free();
            return false;
        }
        // Packets beyond five stay with the device until the next poll.
        if (++packets >= kMaxPacketsPerPoll)
            return true;
    }
}

float CAudioCapture::CopyPacket(const uint8_t* data, uint32_t frames)
{
    const int floatsPerFrame = m_BytesPerFrame / 4;
    float sum = 0.0f;
    uint32_t remaining = frames;
    while (remaining > 0) {
        if (!m_pCurrent) {
            m_pCurrent = m_Pool.Alloc();
            m_pCurrent->m_Samples.m_Count = 0;
        }
        CPodArray<float>& samples = m_pCurrent->m_Samples;
        // For example, with 500 frames already in the block and a 100-frame packet, n is 76; the
        // block reaches 576 and is queued, and the next pass takes a new block for the remaining
        // 24 frames.
        const int room = CCaptureBlock::kFrames - samples.m_Count;
        const int n = remaining < uint32_t(room) ? int(remaining) : room;
        // Makes sure the storage holds at least two floats per frame before writing at 2 *
        // m_Count.
        if (2 * samples.m_Count >= samples.m_Capacity)
            samples.SetCapacity(2 * samples.m_Count + samples.m_Capacity + 8);
        float* out = samples.m_pItems + 2 * samples.m_Count;
        // A mono frame is written to both the left and right slots, and it counts twice toward
        // nothing but once in the sum.
        if (floatsPerFrame == 1) {
            for (int i = 0; i < n; ++i) {
                float v;
                std::memcpy(&v, data, sizeof v);
                data += 4;
                out[2 * i] = v;
                out[2 * i + 1] = v;
                sum += v;
            }
        } else {
            // Further channels are dropped.
            for (int i = 0; i < n; ++i) {
                float lr[2];
                std::memcpy(lr, data, sizeof lr);
                data += size_t(floatsPerFrame) * 4;
                out[2 * i] = lr[0];
                out[2 * i + 1] = lr[1];
                sum += lr[0];
                sum += lr[1];
            }
        }
        samples.m_Count += n;
        remaining -= uint32_t(n);
        if (samples.m_Count >= CCaptureBlock::kFrames) {
            AppendReady(m_pCurrent);
            m_pCurrent = nullptr;
        }
    }
    return sum;
}

// A block of 576 frames of silence. A partly filled block is given up for it.
void CAudioCapture::QueueZeroBlock()
{
    // Any partly filled current block is reused, so its frames are lost; the storage is then
    // zeroed for all 576 stereo frames.
    CCaptureBlock* block = m_pCurrent ? m_pCurrent : m_Pool.Alloc();
    m_pCurrent = nullptr;
    block->m_Samples.m_Count = 0;
    block->m_Samples.SetCapacity(2 * CCaptureBlock::kFrames);
    std::memset(block->m_Samples.m_pItems, 0, sizeof(float) * 2 * CCaptureBlock::kFrames);
    AppendReady(block);
}

void CAudioCapture::AppendReady(CCaptureBlock* block)
{
    // Blocks join at the tail and PopReadyBlock takes from the head, so blocks come out in arrival
    // order.
    block->m_pNext = nullptr;
    block->m_pPrev = m_pReadyTail;
    if (m_pReadyTail)
        m_pReadyTail->m_pNext = block;
    else
        m_pReadyHead = block;
    m_pReadyTail = block;
}

CCaptureBlock* CAudioCapture::PopReadyBlock()
{
    CCaptureBlock* block = m_pReadyHead;
    if (!block)
        return nullptr;
    m_pReadyHead = block->m_pNext;
    if (m_pReadyHead)
        m_pReadyHead->m_pPrev = nullptr;
    else
        m_pReadyTail = nullptr;
    // The links are cleared because the pool's free list uses the same links once the block is
    // released.
    block->m_pNext = nullptr;
    block->m_pPrev = nullptr;
    return block;
}

void CAudioCapture::ReleaseBlock(CCaptureBlock* block)
{
    // A null block is ignored.
    if (block)
        m_Pool.Free(block);
}
