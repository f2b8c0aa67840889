#include "util/timer.h"

#include "platform/clock.h"

CTimer::CTimer()
{
    m_Frequency = platform::PerformanceFrequency();
    m_HasPerformanceCounter = m_Frequency > 0;
    if (!m_HasPerformanceCounter)
        m_Frequency = 0;
    m_LastCount = 0;
    Tick();
    m_Elapsed = 0.0f;
}

void CTimer::Tick()
{
    if (m_HasPerformanceCounter) {
        const int64_t now = platform::PerformanceCounter();
        m_Elapsed = float(double(now - m_LastCount) / double(m_Frequency));
        m_LastCount = now;
    } else {
        // The millisecond counter wraps every 49.7 days; measuring in 32 bits
        // keeps the step across the wrap small instead of hugely negative.
        const uint32_t now = platform::TimeGetTime();
        m_Elapsed = float(uint32_t(now - uint32_t(m_LastCount))) / 1000.0f;
        m_LastCount = now;
    }
}

double CTimer::GetTimeMs() const
{
    if (m_HasPerformanceCounter)
        return double(platform::PerformanceCounter()) / double(m_Frequency / 1000);
    return double(platform::TimeGetTime());
}
