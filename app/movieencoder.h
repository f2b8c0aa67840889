#pragma once
// CMovieEncoder: encodes movie frames on worker threads while the main thread draws the
// next ones. Frames go in as copies of their pixels and come out encoded in the order
// they went in, as the movie file must store them; the bytes are those of an encode on
// the main thread (platform::AVIEncodeFrame), so the movie does not depend on the
// threads. At most a few frames are in flight: Submit waits for the oldest when the
// limit is reached, so memory stays bounded when encoding is slower than drawing.
//
// Submit and Take belong to one thread (the movie recorder's); the workers share only
// the queue below.
#include "platform/avi/avifile.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CMovieEncoder {
public:
    // Frames of format (24-bit BI_RGB, rows bottom-up padded to 4 bytes) at quality, on
    // threads workers (at least 1); at most maxInFlight frames submitted and not taken.
    CMovieEncoder(const platform::BITMAPINFOHEADER& format, int quality, int threads,
                  int maxInFlight);
    // Waits for the frames being encoded; frames not taken are dropped.
    ~CMovieEncoder();
    CMovieEncoder(const CMovieEncoder&) = delete;
    CMovieEncoder& operator=(const CMovieEncoder&) = delete;

    // True when another frame can be submitted without exceeding the limit.
    bool HasRoom() const;
    // Queues a copy of the frame's rows (bytes: the whole bottom-up image). Call only
    // when HasRoom().
    void Submit(const uint8_t* pixels, size_t bytes);
    // The oldest frame not yet taken, once it is encoded: its bytes go to out and its
    // result is returned through result. With wait, waits for it; without, false when it
    // is not done yet. False when no frame is pending.
    bool Take(std::vector<uint8_t>* out, platform::AVIRESULT* result, bool wait);
    int Pending() const;

    // Tests: while held, every encoder's workers begin no encode (an encoder slower than
    // the drawing). A wait for an encode (Take with wait) releases the hold, since it
    // would never end, and is counted.
    static void HoldEncodesForTesting(bool held);
    // Tests: the Takes that released a hold since the last HoldEncodesForTesting(true).
    static int WaitsThatReleasedTheHoldForTesting();

private:
    struct SJob {
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> encoded;
        platform::AVIRESULT result = platform::AVIERR_OK;
        bool started = false;
        bool done = false;
    };
    // Every wait for a frame's encode, with m_Mutex held through lock; the job stays
    // queued until it is done.
    void WaitUntilEncoded(std::unique_lock<std::mutex>& lock, const SJob& job);
    void Work();

    const platform::BITMAPINFOHEADER m_Format;
    const int m_Quality;
    const int m_MaxInFlight;
    mutable std::mutex m_Mutex;
    std::condition_variable m_WorkReady; // a job to start, or the end
    std::condition_variable m_JobDone;
    std::deque<std::unique_ptr<SJob>> m_Jobs; // in submission order
    std::vector<std::vector<uint8_t>> m_SpareBuffers;
    bool m_Stopping = false;
    std::vector<std::thread> m_Workers;
};
