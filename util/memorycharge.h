#pragma once
// Memory a node holds outside the growable arrays (its grids and cell arrays, sized by
// port values), counted against the memory budget across a scene's nodes
// (util/memorybudget.h) from Hold until the next Hold or the charge's end. The owner asks
// Admits before it allocates, so a refused request leaves what it holds as it was.
#include "util/memorybudget.h"

#include <cstdint>

class CMemoryCharge {
public:
    CMemoryCharge() = default;
    ~CMemoryCharge() { MemoryBudget::AddPoolBytes(-m_Bytes); }
    CMemoryCharge(const CMemoryCharge&) = delete;
    CMemoryCharge& operator=(const CMemoryCharge&) = delete;

    // Whether holding `bytes` in place of what is held now fits the budget.
    bool Admits(int64_t bytes) const { return MemoryBudget::Admits(bytes, m_Bytes); }
    // Counts `bytes` as held from now on (in place of the bytes held before).
    void Hold(int64_t bytes)
    {
        MemoryBudget::AddPoolBytes(bytes - m_Bytes);
        m_Bytes = bytes;
    }
    int64_t Bytes() const { return m_Bytes; }

private:
    int64_t m_Bytes = 0;
};
