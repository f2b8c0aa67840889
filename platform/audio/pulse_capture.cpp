// The loopback capture on PulseAudio: a record stream of the default sink's monitor
// source in 32-bit float stereo. The stream is driven by a pa_mainloop that is only
// ever iterated without blocking from the caller's polls, so no thread is started and
// a poll never waits for audio. Opening waits (bounded) for the server's answers.
#include "platform/audio/audioloopback.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Bound on each Wait, so every server round trip (connecting, a query, the stream becoming ready,
// a cork) gives up after 3000 ms.
constexpr int kOpenTimeoutMs = 3000;
// Matches the spec Activate requests: PA_SAMPLE_FLOAT32LE with 2 channels, that is 2 × 4 bytes per
// frame.
constexpr uint32_t kBytesPerFrame = 8; // two 32-bit floats

// Packs a PulseAudio error number into a negative result code. The high bits 0x8004 make it
// negative and the low 16 bits keep err; for example, err 6 becomes 0x80040006.
int32_t PulseError(int err)
{
    return int32_t(0x80040000u | uint32_t(err & 0xFFFF));
}

// Creates the mainloop, context and stream in that order, and Release tears them down in reverse.
// The rate found by OpenDefaultDevice feeds Activate, GetMixFormat and Initialize, so the calls
// must follow the order given in the header.
class CPulseLoopback : public IAudioLoopback {
public:
    ~CPulseLoopback() override { Release(); }

    int32_t Connect() override
    {
        // Anything left from an earlier open is released first, so Connect can be called again
        // after Release or after a failure.
        Release();
        m_pLoop = pa_mainloop_new();
        if (!m_pLoop)
            return kAudioFail;
        m_pContext = pa_context_new(pa_mainloop_get_api(m_pLoop), "Glimra");
        if (!m_pContext)
            return kAudioFail;
        // No autospawn: without a running server there is simply no device.
        if (pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return PulseError(pa_context_errno(m_pContext));
        const bool ready = Wait([this] {
            const pa_context_state_t s = pa_context_get_state(m_pContext);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        // A zero context error number, as after a timeout, is reported as
        // PA_ERR_CONNECTIONREFUSED.
        if (!ready || pa_context_get_state(m_pContext) != PA_CONTEXT_READY)
            return PulseError(pa_context_errno(m_pContext) ? pa_context_errno(m_pContext)
                                                           : PA_ERR_CONNECTIONREFUSED);
        return kAudioOk;
    }

    int32_t OpenDefaultDevice() override
    {
        if (!m_pContext || pa_context_get_state(m_pContext) != PA_CONTEXT_READY)
            return kAudioFail;
        // Cleared before the query, so a server without a default sink leaves it empty, which is
        // read as no device. m_Rate is zeroed the same way before the sink lookup.
        m_DefaultSink.clear();
        if (!RunOperation(pa_context_get_server_info(m_pContext, &OnServerInfo, this)))
            return PulseError(pa_context_errno(m_pContext));
        if (m_DefaultSink.empty())
            return kAudioNoDevice;
        m_Rate = 0;
        if (!RunOperation(pa_context_get_sink_info_by_name(m_pContext, m_DefaultSink.c_str(),
                                                           &OnSinkInfo, this)))
            return PulseError(pa_context_errno(m_pContext));
        if (m_Rate == 0)
            return kAudioNoDevice;
        return kAudioOk;
    }

    int32_t Activate() override
    {
        if (!m_pContext)
            return kAudioFail;
        // The stream takes the default sink's rate, found by OpenDefaultDevice. The sample format
        // and channel count are fixed to match kBytesPerFrame.
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = m_Rate;
        spec.channels = 2;
        m_pStream = pa_stream_new(m_pContext, "Glimra loopback", &spec, nullptr);
        return m_pStream ? kAudioOk : PulseError(pa_context_errno(m_pContext));
    }

    // Queries nothing; it only reports whether Activate made a stream.
    int32_t GetDevicePeriod() override { return m_pStream ? kAudioOk : kAudioFail; }

    int32_t GetMixFormat(SAudioMixFormat& format) override
    {
        if (!m_pStream)
            return kAudioFail;
        format.formatTag = 3;
        format.channels = 2;
        format.samplesPerSec = m_Rate;
        format.blockAlign = kBytesPerFrame;
        format.avgBytesPerSec = m_Rate * kBytesPerFrame;
        format.bitsPerSample = 32;
        return kAudioOk;
    }

    int32_t Initialize(const SAudioMixFormat& format, int64_t bufferDuration) override
    {
        // Only the frame size is checked; the other format fields are taken as GetMixFormat gave
        // them.
        if (!m_pStream || format.blockAlign != kBytesPerFrame)
            return kAudioFail;
        // The server keeps at most the buffer duration; fragments of about 10 ms keep
        // the latency between playing and analysing low.
        const uint64_t bufferFrames = uint64_t(bufferDuration) * m_Rate / 10000000u;
        // bufferDuration counts 100 ns units, 10000000 to a second. For example, 2000000 (0.2 s)
        // at 48000 Hz is 9600 frames, giving a maxlength of 76800 bytes.
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(bufferFrames * kBytesPerFrame);
        // uint32_t(-1) asks the server for its default value for each of these fields.
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        // One hundredth of a second of frames: 480 frames, or 3840 bytes, at 48000 Hz. A rate
        // below 100 still gets one frame.
        attr.fragsize = uint32_t((m_Rate / 100 ? m_Rate / 100 : 1) * kBytesPerFrame);
        // ADJUST_LATENCY lets fragsize set the stream's latency. START_CORKED keeps the stream
        // paused until Start uncorks it.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        // @DEFAULT_MONITOR@ names the monitor source of the default sink, which carries what that
        // sink plays.
        if (pa_stream_connect_record(m_pStream, "@DEFAULT_MONITOR@", &attr, flags) < 0)
            return PulseError(pa_context_errno(m_pContext));
        const bool ready = Wait([this] {
            const pa_stream_state_t s = pa_stream_get_state(m_pStream);
            return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        if (!ready || pa_stream_get_state(m_pStream) != PA_STREAM_READY)
            return PulseError(pa_context_errno(m_pContext));
        return kAudioOk;
    }

    int32_t GetCaptureService() override
    {
        return m_pStream && pa_stream_get_state(m_pStream) == PA_STREAM_READY ? kAudioOk
                                                                              : kAudioFail;
    }

    // Start uncorks the stream and Stop corks it, each waiting for the server to confirm.
    int32_t Start() override { return Cork(false); }
    int32_t Stop() override { return Cork(true); }

    // A held fragment is dropped before the stream is disconnected. Each pointer is nulled, so a
    // second call does nothing.
    void Release() override
    {
        if (m_pStream) {
            if (m_Peeked)
                pa_stream_drop(m_pStream);
            pa_stream_disconnect(m_pStream);
            pa_stream_unref(m_pStream);
            m_pStream = nullptr;
        }
        m_Peeked = false;
        if (m_pContext) {
            pa_context_disconnect(m_pContext);
            pa_context_unref(m_pContext);
            m_pContext = nullptr;
        }
        if (m_pLoop) {
            pa_mainloop_free(m_pLoop);
            m_pLoop = nullptr;
        }
    }

    // Peeking is how the size is found. The fragment stays held, so the GetBuffer that follows
    // returns the same frames.
    int32_t GetNextPacketSize(uint32_t& frames) override
    {
        frames = 0;
        const int32_t hr = Peek();
        if (hr == kAudioOk && m_Peeked)
            frames = m_PeekFrames;
        return hr;
    }

    int32_t GetBuffer(const uint8_t*& data, uint32_t& frames, uint32_t& flags) override
    {
        data = nullptr;
        frames = 0;
        flags = 0;
        const int32_t hr = Peek();
        // When no fragment is waiting, the call succeeds with frames 0 and data null.
        if (hr != kAudioOk || !m_Peeked)
            return hr;
        frames = m_PeekFrames;
        if (m_pPeekData) {
            data = static_cast<const uint8_t*>(m_pPeekData);
        } else {
            // A hole in the stream (data lost on the server side) reads as silence.
            m_Silence.assign(size_t(frames) * kBytesPerFrame, 0);
            // The silence buffer is reused between holes.
            data = m_Silence.data();
            flags = kAudioBufferSilent;
        }
        return kAudioOk;
    }

    // The frame count is ignored: pa_stream_drop drops the whole fragment last peeked.
    int32_t ReleaseBuffer(uint32_t) override
    {
        if (!m_pStream)
            return kAudioFail;
        if (m_Peeked) {
            m_Peeked = false;
            if (pa_stream_drop(m_pStream) < 0)
                return PulseError(pa_context_errno(m_pContext));
        }
        return kAudioOk;
    }

private:
    // Runs what the server has sent so far, without waiting.
    bool Dispatch()
    {
        // At most 64 non-blocking iterations per poll. An iteration that dispatched nothing means
        // nothing more has arrived.
        for (int i = 0; i < 64; ++i) {
            const int n = pa_mainloop_iterate(m_pLoop, 0, nullptr);
            if (n < 0)
                return false;
            if (n == 0)
                break;
        }
        return true;
    }

    // Holds the next fragment of the stream (if any) until ReleaseBuffer drops it.
    int32_t Peek()
    {
        if (!m_pStream)
            return kAudioFail;
        if (m_Peeked)
            return kAudioOk;
        // Pending server events run first, so new audio and state changes are seen. A context or
        // stream that has left the ready state fails the poll, reported as connection terminated
        // when the context has no error number.
        if (!Dispatch() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_pContext)) ||
            pa_stream_get_state(m_pStream) != PA_STREAM_READY)
            return PulseError(pa_context_errno(m_pContext) ? pa_context_errno(m_pContext)
                                                           : PA_ERR_CONNECTIONTERMINATED);
        // Zero bytes means no data is waiting. A hole comes back with null data and a nonzero size
        // and is held like any other fragment. A fragment shorter than one frame is dropped and
        // the next one is examined.
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(m_pStream, &data, &bytes) < 0)
                return PulseError(pa_context_errno(m_pContext));
            if (bytes == 0)
                return kAudioOk;
            if (bytes >= kBytesPerFrame) {
                m_Peeked = true;
                m_pPeekData = data;
                m_PeekFrames = uint32_t(bytes / kBytesPerFrame);
                return kAudioOk;
            }
            pa_stream_drop(m_pStream); // a stray partial frame
        }
    }

    int32_t Cork(bool cork)
    {
        if (!m_pStream || pa_stream_get_state(m_pStream) != PA_STREAM_READY)
            return kAudioFail;
        if (!RunOperation(pa_stream_cork(m_pStream, cork ? 1 : 0, nullptr, nullptr)))
            return PulseError(pa_context_errno(m_pContext));
        return kAudioOk;
    }

    // Iterates the loop without blocking until done holds, sleeping 1 ms whenever nothing was
    // dispatched. It returns false on timeout or on a loop error.
    template <class F> bool Wait(F done)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenTimeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            const int n = pa_mainloop_iterate(m_pLoop, 0, nullptr);
            if (n < 0)
                return false;
            if (n == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A null op, meaning the request could not be sent, counts as failure; any other op is
    // unreferenced on every path. An operation still running at the timeout is cancelled before
    // that.
    bool RunOperation(pa_operation* op)
    {
        if (!op)
            return false;
        const bool done = Wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
        if (!done)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return ok;
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* user)
    {
        auto* self = static_cast<CPulseLoopback*>(user);
        if (info && info->default_sink_name)
            self->m_DefaultSink = info->default_sink_name;
    }

    // Called once per matching sink and once more with eol set. Only a call carrying data sets
    // m_Rate, so an unknown sink leaves it at 0.
    static void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user)
    {
        auto* self = static_cast<CPulseLoopback*>(user);
        if (eol == 0 && info)
            self->m_Rate = info->sample_spec.rate;
    }

    pa_mainloop* m_pLoop = nullptr;
    pa_context* m_pContext = nullptr;
    pa_stream* m_pStream = nullptr;
    std::string m_DefaultSink;
    uint32_t m_Rate = 0;
    // These three fields describe the fragment held by Peek until ReleaseBuffer or Release drops
    // it.
    bool m_Peeked = false;
    const void* m_pPeekData = nullptr;
    uint32_t m_PeekFrames = 0;
    std::vector<uint8_t> m_Silence;
};

} // namespace

std::unique_ptr<IAudioLoopback> CreateAudioLoopback()
{
    return std::make_unique<CPulseLoopback>();
}

} // namespace platform
