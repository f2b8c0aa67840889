#include "nodes/texture/rowjobs.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// The fuzzers' coverage counters are shared by every thread: rows filled by eight
// threads at once spend most of their time fighting over those counters' cache lines
// (a 59x44x53 noise volume took 87 s instead of 7 s on one thread), and every fuzzer
// has a core of its own anyway.
std::atomic<int> s_ThreadLimit{1};
#else
std::atomic<int> s_ThreadLimit{0};
#endif

// A thread that cannot be started leaves its piece to the calling thread.
void StartOrRun(std::vector<std::thread>& workers, const std::function<void(int, int)>& job,
                int begin, int end)
{
    try {
        workers.emplace_back(job, begin, end);
    } catch (...) {
        job(begin, end);
    }
}
} // namespace

void SetRowJobThreadLimit(int threads)
{
    s_ThreadLimit = threads < 0 ? 0 : threads;
}

int GetRowJobThreadLimit()
{
    return s_ThreadLimit;
}

void RunRowJobs(int rows, int minRowsPerJob, const std::function<void(int, int)>& job)
{
    if (rows <= 0)
        return;
    int threads = int(std::thread::hardware_concurrency());
    if (threads < 1)
        threads = 1;
    const int limit = s_ThreadLimit;
    if (limit > 0 && threads > limit)
        threads = limit;
    if (minRowsPerJob < 1)
        minRowsPerJob = 1;
    if (threads > rows / minRowsPerJob)
        threads = rows / minRowsPerJob;
    if (threads <= 1) {
        job(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads - 1));
    const int per = rows / threads;
    const int extra = rows % threads;
    int begin = 0;
    int firstEnd = 0;
    for (int t = 0; t < threads; ++t) {
        const int end = begin + per + (t < extra ? 1 : 0);
        if (t == 0)
            firstEnd = end;
        else
            StartOrRun(workers, job, begin, end);
        begin = end;
    }
    job(0, firstEnd);
    for (std::thread& w : workers)
        w.join();
}
