#pragma once
// CTimer: the high-resolution clock in seconds, for frame timing and time stamps.
#include <cstdint>

class CTimer {
public:
    // Probes the counter, takes a first Tick and leaves m_Elapsed at 0.
    CTimer();

    // Seconds between this call and the previous Tick go to m_Elapsed.
    void Tick();

    // The current time in milliseconds.
    double GetTimeMs() const;

    bool m_HasPerformanceCounter = false;
    int64_t m_LastCount = 0;   // counter ticks, or milliseconds without the counter
    int64_t m_Frequency = 0;   // ticks per second; 0 without the counter
    float m_Elapsed = 0.0f;    // seconds between the last two Tick calls
};
