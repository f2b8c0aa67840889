/*
 * Measures frame rate and mean work time over windows of just over a second, using the performance
 * counter when the clock probe found one, else a millisecond count.
 */
#include "scene/frameprofiler.h"

#include "platform/clock.h"

CTimer CFrameProfiler::m_Clock;
int64_t CFrameProfiler::m_StartCount = 0;
int CFrameProfiler::m_FrameCount = 0;
float CFrameProfiler::m_FrameWorkSumMs = 0.0f;

int64_t CFrameProfiler::Now()
{
    if (m_Clock.m_HasPerformanceCounter)
        return platform::PerformanceCounter();
    return int64_t(platform::TimeGetTime());
}

void CFrameProfiler::Start()
{
    m_Clock = CTimer();
    m_StartCount = Now();
    m_FrameCount = 0;
    m_FrameWorkSumMs = 0.0f;
}

bool CFrameProfiler::Frame(float frameWorkMs, float* fps, float* frameTimeMs)
{
    m_FrameCount++;
    m_FrameWorkSumMs += frameWorkMs;
    const int64_t now = Now();
    double elapsed;
    // Millisecond counts are differenced as 32 bits, so a clock wrap still gives the right elapsed
    // time.
    if (m_Clock.m_HasPerformanceCounter)
        elapsed = double(now - m_StartCount) / double(m_Clock.m_Frequency);
    else
        elapsed = double(uint32_t(now - m_StartCount)) / 1000.0;
    // Example: 61 frames in 1.02 s give about 59.8 fps.
    if (!(float(elapsed) > 1.0f))
        return false;
    *fps = float(1.0 / (elapsed / m_FrameCount));
    *frameTimeMs = m_FrameWorkSumMs / float(m_FrameCount);
    m_StartCount = now;
    m_FrameCount = 0;
    m_FrameWorkSumMs = 0.0f;
    return true;
}
