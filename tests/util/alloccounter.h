#pragma once
// Counts calls of the global operator new made by this process while a test runs, so
// tests can show that a hot path allocates nothing (or exactly what it should).
#include <cstdint>

namespace testutil {

int64_t AllocationCount();

class CAllocationScope {
public:
    CAllocationScope() : m_Start(AllocationCount()) {}
    int64_t Count() const { return AllocationCount() - m_Start; }

private:
    int64_t m_Start;
};

} // namespace testutil
