#pragma once
// Takes all of the memory budget across the scene's nodes but `room` bytes while it lives,
// so a test can put a growth just past (or within) what is left.
#include "util/memorybudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testbudget {

class CBudgetFill {
public:
    explicit CBudgetFill(int64_t room)
        : m_Taken(kMemoryBudgetBytes - MemoryBudget::HeldBytes() - room)
    {
        MemoryBudget::AddTextureBytes(m_Taken);
    }
    ~CBudgetFill() { Give(); }
    CBudgetFill(const CBudgetFill&) = delete;
    CBudgetFill& operator=(const CBudgetFill&) = delete;
    // Gives the bytes taken back before the object ends, as a scene leaving the screen does.
    void Give()
    {
        MemoryBudget::AddTextureBytes(-m_Taken);
        m_Taken = 0;
    }

private:
    int64_t m_Taken;
};

// Whether `log` holds `line` and no refusal after it: a node refused by the budget says
// so once, however many steps ask again.
inline ::testing::AssertionResult RefusedOnce(const std::string& log, const std::string& line)
{
    const size_t first = log.find(line);
    if (first == std::string::npos)
        return ::testing::AssertionFailure() << "no \"" << line << "\" in:\n" << log;
    if (log.find("refused", first + line.size()) != std::string::npos)
        return ::testing::AssertionFailure() << "another refusal after \"" << line << "\":\n"
                                             << log;
    return ::testing::AssertionSuccess();
}

} // namespace testbudget
