/*
 * Workers each claim the oldest queued job not yet started, encode its pixels with m_Mutex
 * released, then mark it done under the lock. Take removes only the front job, so frames leave in
 * submission order even when a later one finishes first. Buffers of taken jobs become spares for
 * later Submits. A process-wide hold with its own lock stalls workers before they encode.
 */
#include "app/movieencoder.h"

#include <algorithm>
#include <cstring>

namespace {

std::mutex s_HoldLock;
std::condition_variable s_HoldChanged;
bool s_Held = false;
int s_WaitsThatReleasedTheHold = 0;

void WaitWhileHeld()
{
    std::unique_lock<std::mutex> lock(s_HoldLock);
    s_HoldChanged.wait(lock, [] { return !s_Held; });
}

// A caller is about to wait for an encode: one held would never be done.
void ReleaseHoldForAWait()
{
    {
        std::lock_guard<std::mutex> lock(s_HoldLock);
        // Only the first wait of a hold is counted: with two blocking Takes during one hold, the
        // second finds s_Held false and the count stays 1.
        if (!s_Held)
            return;
        s_Held = false;
        ++s_WaitsThatReleasedTheHold;
    }
    s_HoldChanged.notify_all();
}

} // namespace

// Both counts are clamped to 1: threads 0 still starts one worker, and maxInFlight 0 allows one
// frame.
CMovieEncoder::CMovieEncoder(const platform::BITMAPINFOHEADER& format, int quality, int threads,
                             int maxInFlight)
    : m_Format(format), m_Quality(quality), m_MaxInFlight(std::max(maxInFlight, 1))
{
    const int count = std::max(threads, 1);
    m_Workers.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_Workers.emplace_back([this] { Work(); });
}

CMovieEncoder::~CMovieEncoder()
{
    {
        // Set under m_Mutex so a worker between its predicate check and its wait cannot miss it;
        // jobs not yet started are discarded with m_Jobs.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_WorkReady.notify_all();
    for (std::thread& worker : m_Workers)
        worker.join();
}

bool CMovieEncoder::HasRoom() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Every job not yet taken counts, done or not, so the limit holds until Take removes frames.
    return int(m_Jobs.size()) < m_MaxInFlight;
}

int CMovieEncoder::Pending() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return int(m_Jobs.size());
}

void CMovieEncoder::Submit(const uint8_t* pixels, size_t bytes)
{
    auto job = std::make_unique<SJob>();
    {
        // A buffer of an earlier frame saves a fresh allocation of a whole picture.
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The copy below runs outside the lock; resize keeps a recycled buffer's capacity, so
        // same-size frames stop allocating.
        if (!m_SpareBuffers.empty()) {
            job->pixels.swap(m_SpareBuffers.back());
            m_SpareBuffers.pop_back();
        }
    }
    job->pixels.resize(bytes);
    if (bytes)
        std::memcpy(job->pixels.data(), pixels, bytes);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Jobs.push_back(std::move(job));
    }
    m_WorkReady.notify_one();
}

bool CMovieEncoder::Take(std::vector<uint8_t>* out, platform::AVIRESULT* result, bool wait)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Jobs.empty())
        return false;
    // Only the front job is looked at: a later job that is done is never returned before it.
    if (!m_Jobs.front()->done) {
        if (!wait)
            return false;
        WaitUntilEncoded(lock, *m_Jobs.front());
    }
    std::unique_ptr<SJob> job = std::move(m_Jobs.front());
    m_Jobs.pop_front();
    out->swap(job->encoded);
    *result = job->result;
    m_SpareBuffers.push_back(std::move(job->pixels));
    return true;
}

// The hold is lifted first, else a held worker would never mark the job done; the wait releases
// m_Mutex meanwhile.
void CMovieEncoder::WaitUntilEncoded(std::unique_lock<std::mutex>& lock, const SJob& job)
{
    ReleaseHoldForAWait();
    m_JobDone.wait(lock, [&job] { return job.done; });
}

void CMovieEncoder::Work()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        SJob* job = nullptr;
        // The scan starts at the front, so the oldest unstarted job is claimed first; a stop
        // request wins over queued work.
        m_WorkReady.wait(lock, [this, &job] {
            if (m_Stopping)
                return true;
            for (const std::unique_ptr<SJob>& j : m_Jobs)
                if (!j->started) {
                    job = j.get();
                    return true;
                }
            return false;
        });
        if (m_Stopping)
            return;
        job->started = true;
        lock.unlock();
        WaitWhileHeld();
        // The job stays in the queue (owned there) until it is taken, and it is taken
        // only once done: it outlives the encode.
        const platform::AVIRESULT result = platform::AVIEncodeFrame(
            &m_Format, m_Quality, job->pixels.data(), int32_t(job->pixels.size()), &job->encoded);
        // Relocked before result and done are written, since Take reads them under m_Mutex.
        lock.lock();
        job->result = result;
        job->done = true;
        m_JobDone.notify_all();
    }
}

void CMovieEncoder::HoldEncodesForTesting(bool held)
{
    {
        std::lock_guard<std::mutex> lock(s_HoldLock);
        s_Held = held;
        if (held)
            s_WaitsThatReleasedTheHold = 0;
    }
    s_HoldChanged.notify_all();
}

int CMovieEncoder::WaitsThatReleasedTheHoldForTesting()
{
    std::lock_guard<std::mutex> lock(s_HoldLock);
    return s_WaitsThatReleasedTheHold;
}
