#include "util/workclock.h"

#include <atomic>
#include <chrono>

namespace {

// Lock-free, so setting it from a signal handler is safe.
std::atomic<bool> s_EndRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "RequestEnd must be signal-safe");

WorkClock::NowFunction s_Now = nullptr;
double s_PassStart = 0.0;
bool s_PassStarted = false;
unsigned s_PassCount = 0;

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
    s_EndRequested.store(true, std::memory_order_relaxed);
}
bool IsEndRequested()
{
    return s_EndRequested.load(std::memory_order_relaxed);
}
void ClearEndRequest()
{
    s_EndRequested.store(false, std::memory_order_relaxed);
}

void StartPass()
{
    s_PassStart = ReadClock();
    s_PassStarted = true;
    ++s_PassCount;
}
unsigned PassCount()
{
    return s_PassCount;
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
    ++s_PassCount;
}

} // namespace WorkClock
