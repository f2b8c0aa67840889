/*
 * Counts nanoseconds of the monotonic clock, so the counter's frequency is one billion and
 * milliseconds divide it by a million.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

int64_t PerformanceCounter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t PerformanceFrequency()
{
    return 1000000000;
}

uint32_t TimeGetTime()
{
    return uint32_t(PerformanceCounter() / 1000000);
}

}  // namespace platform
