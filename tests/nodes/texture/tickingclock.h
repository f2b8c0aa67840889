#pragma once
// Test support for fills that ask the work clock. While a CTickingClock lives, the clock
// moves 0.1 s on every reading and row jobs run on the calling thread, so a fill's rows
// in each step are the same on every run. After a step's minimum share of a sliced fill
// (its first check reads 0.1 s into the pass, its second 0.2 s, its third 0.3 s) two
// more blocks fit the fill allowance of 0.25 s.
#include "nodes/texture/rowjobs.h"
#include "util/workclock.h"

#include <atomic>

namespace testtextures {

class CTickingClock {
public:
    CTickingClock() : m_Threads(GetRowJobThreadLimit())
    {
        SetRowJobThreadLimit(1);
        WorkClock::SetNowForTesting(Now);
    }
    ~CTickingClock()
    {
        WorkClock::SetNowForTesting(nullptr);
        WorkClock::ClearEndRequest();
        SetRowJobThreadLimit(m_Threads);
    }
    CTickingClock(const CTickingClock&) = delete;
    CTickingClock& operator=(const CTickingClock&) = delete;

private:
    static double Now()
    {
        static std::atomic<int> readings{0};
        return 0.1 * readings.fetch_add(1);
    }

    int m_Threads;
};

// While a CStillClock lives the clock stands still: no pass ever runs out of its
// allowance, so every fill and step is whole in the update that starts it.
class CStillClock {
public:
    CStillClock() { WorkClock::SetNowForTesting(Now); }
    ~CStillClock() { WorkClock::SetNowForTesting(nullptr); }
    CStillClock(const CStillClock&) = delete;
    CStillClock& operator=(const CStillClock&) = delete;

private:
    static double Now() { return 0.0; }
};

} // namespace testtextures
