/*
 * Keeps the one process-wide pass state in file-local statics. StartPass stamps the start time and
 * bumps the pass count, PassSeconds and IsPassOver measure against that stamp, and
 * SetNowForTesting swaps the time source and drops the stamp. The end request is a lone atomic
 * flag, apart from the pass state.
 */
#include "util/workclock.h"

#include <atomic>
#include <chrono>

// Lock-free, so setting it from a signal handler is safe.
std::atomic<bool> WorkClock::Detail::g_EndRequested{false};
// The build fails on a platform where this flag would need a lock.
static_assert(std::atomic<bool>::is_always_lock_free, "RequestEnd must be signal-safe");
unsigned WorkClock::Detail::g_PassCount = 0;

namespace {

WorkClock::NowFunction s_Now = nullptr;
double s_PassStart = 0.0;
bool s_PassStarted = false;

// Seconds from the test clock when one is set, otherwise steady_clock seconds since its own epoch.
double ReadClock()
{
    if (s_Now)
        return s_Now();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

namespace WorkClock {

void RequestEnd()
{
    Detail::g_EndRequested.store(true, std::memory_order_relaxed);
}
void ClearEndRequest()
{
    Detail::g_EndRequested.store(false, std::memory_order_relaxed);
}

void StartPass()
{
    s_PassStart = ReadClock();
    s_PassStarted = true;
    ++Detail::g_PassCount;
}
double PassSeconds()
{
    return s_PassStarted ? ReadClock() - s_PassStart : 0.0;
}
bool HasPass()
{
    return s_PassStarted;
}
bool IsPassOver(double allowance)
{
    return IsEndRequested() || PassSeconds() > allowance;
}

void SetNowForTesting(NowFunction now)
{
    s_Now = now;
    s_PassStarted = false;
    // Bumping the count lets work that kept the old pass number see a new pass.
    ++Detail::g_PassCount;
}

} // namespace WorkClock
