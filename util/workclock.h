#pragma once
// WorkClock: which pass (update step or frame) is under way, how long it has run, and
// whether the program was asked to end. Update work is bounded by counts that are the
// same on every machine (expressions: CBoundedExpression; processor fills: the sliced
// fill's count), so one scene and one song give one movie; the clock decides only an end
// request, and a frame's draw that runs past what a frame can afford (a render queue
// fanned out through transforms, whose records cost the device what no count can tell).
//
// One clock for the process. StartPass and the allowances are for the thread that runs
// the engine (the update step and the draw); RequestEnd may be called from a signal
// handler or any other thread.
#include <atomic>

namespace WorkClock {

namespace Detail {
// Read inline by IsEndRequested and PassCount: expressions ask both before every
// evaluation, which must cost no more than a few loads.
extern std::atomic<bool> g_EndRequested;
extern unsigned g_PassCount;
} // namespace Detail

// Seconds a frame's drawing of its render queue may run past its first records.
constexpr double kDrawSeconds = 2.0;

// Async-signal-safe: marks that the program was asked to end. Long work sees it through
// IsPassOver and stops at its next check.
void RequestEnd();
inline bool IsEndRequested()
{
    return Detail::g_EndRequested.load(std::memory_order_relaxed);
}
// Forgets an end request (tests, and a host that runs the engine again).
void ClearEndRequest();

// Starts a pass: an update step or the drawing of a frame.
void StartPass();
// Changes with every StartPass (and with SetNowForTesting, which forgets the pass):
// tells one pass from the next where the clock cannot (work that keeps what it saw of
// the pass under way, for example).
inline unsigned PassCount()
{
    return Detail::g_PassCount;
}
// Seconds since the last StartPass; 0 before the first one (a test or tool that drives
// the engine without passes has no pass to run out).
double PassSeconds();
// True once a pass has started (since the clock was last set for testing).
bool HasPass();
// True once the pass has run longer than `allowance` seconds, or an end was requested.
bool IsPassOver(double allowance);

// Tests: the clock reads `now()` (seconds, any origin) instead of the steady clock until
// it is given null again. A pass started on the other clock is forgotten: the two
// clocks' times cannot be compared.
using NowFunction = double (*)();
void SetNowForTesting(NowFunction now);

} // namespace WorkClock
