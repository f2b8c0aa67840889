#pragma once
// WorkClock: how long the work of the pass under way has run, and whether the program
// was asked to end. Scenes are outside input, and some of their work has no bound that a
// count could give (an expression text evaluated for every texel, a noise volume, a
// render queue fanned out through transforms): such loops ask the clock between items
// and stop, or go on in the next pass, once the pass has had what a frame can afford.
// Ordinary scenes never get near these allowances.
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

// Allowances in seconds of one pass, for the kinds of work that ask the clock. (The
// expressions of a step count their work instead: CBoundedExpression.)
constexpr double kTextureFillSeconds = 0.25; // processor texture fills of one update step
constexpr double kDrawSeconds = 2.0;         // filling and drawing the render queue of a frame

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
