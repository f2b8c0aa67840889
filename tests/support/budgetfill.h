#pragma once
// Takes all of the memory budget across the scene's nodes but `room` bytes while it lives,
// so a test can put a growth just past (or within) what is left.
#include "util/memorybudget.h"

#include <cstdint>

namespace testbudget {

class CBudgetFill {
public:
    explicit CBudgetFill(int64_t room)
        : m_Taken(kMemoryBudgetBytes - MemoryBudget::HeldBytes() - room)
    {
        MemoryBudget::AddTextureBytes(m_Taken);
    }
    ~CBudgetFill() { MemoryBudget::AddTextureBytes(-m_Taken); }
    CBudgetFill(const CBudgetFill&) = delete;
    CBudgetFill& operator=(const CBudgetFill&) = delete;

private:
    int64_t m_Taken;
};

} // namespace testbudget
