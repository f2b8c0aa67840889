#pragma once
// The machine's clocks, in the shape the engine's timers expect: a
// high-resolution counter with its frequency, and a millisecond tick count.
#include <cstdint>

namespace platform {

// Monotonic counter in ticks; PerformanceFrequency() ticks make one second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Milliseconds of a monotonic clock, wrapping at 2^32 like a 32-bit tick count.
uint32_t TimeGetTime();

}  // namespace platform
