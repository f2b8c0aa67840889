#pragma once
// Test support for the fills counted by the step (CSlicedFill). While a CFillCount lives,
// a step's count of fill work and a fill's minimum share are the test's, and row jobs run
// on the calling thread, so that small textures are cut where the test says.
#include "nodes/texture/rowjobs.h"
#include "nodes/texture/slicedfill.h"
#include "util/workclock.h"

#include <cstdint>

namespace testtextures {

class CFillCount {
public:
    CFillCount(int64_t stepUnits, int64_t minUnits) : m_Threads(GetRowJobThreadLimit())
    {
        SetRowJobThreadLimit(1);
        CSlicedFill::SetUnitsForTesting(stepUnits, minUnits);
        WorkClock::StartPass();
    }
    ~CFillCount()
    {
        CSlicedFill::SetUnitsForTesting(0, 0);
        WorkClock::ClearEndRequest();
        SetRowJobThreadLimit(m_Threads);
    }
    CFillCount(const CFillCount&) = delete;
    CFillCount& operator=(const CFillCount&) = delete;

private:
    int m_Threads;
};

} // namespace testtextures
