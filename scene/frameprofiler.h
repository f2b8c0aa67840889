#pragma once
// CFrameProfiler: the process-wide frame counter behind the "Profiler" reply of the
// command interface. Main thread only.
#include "util/timer.h"

#include <cstdint>

struct CFrameProfiler {
    // Probes the clock again and starts a new measuring second.
    static void Start();

    // Counts one frame with its work time in milliseconds. Returns true, with the
    // frame rate and the mean work time, when more than a second has passed since
    // the measuring second began; the next one then begins.
    static bool Frame(float frameWorkMs, float* fps, float* frameTimeMs);

    static CTimer m_Clock;         // performance counter, or milliseconds without it
    static int64_t m_StartCount;   // clock count at the start of the measuring second
    static int m_FrameCount;       // frames counted in it
    static float m_FrameWorkSumMs; // summed frame-work time of those frames

private:
    static int64_t Now();
};
