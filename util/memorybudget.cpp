/*
 * Keeps the memory budget's three process-wide byte counters as relaxed atomics and answers
 * whether a request fits beside them. Each counter is only summed and read, with no ordering
 * between counters, so relaxed loads and adds are enough.
 */
#include "util/memorybudget.h"

#include "util/sizebudget.h"

#include <atomic>

namespace {
std::atomic<int64_t> s_TextureBytes{0};
std::atomic<int64_t> s_MeshBytes{0};
std::atomic<int64_t> s_PoolBytes{0};
} // namespace

void MemoryBudget::AddTextureBytes(int64_t bytes)
{
    s_TextureBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void MemoryBudget::AddMeshBytes(int64_t bytes)
{
    s_MeshBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void MemoryBudget::AddPoolBytes(int64_t bytes)
{
    s_PoolBytes.fetch_add(bytes, std::memory_order_relaxed);
}

int64_t MemoryBudget::TextureBytes()
{
    return s_TextureBytes.load(std::memory_order_relaxed);
}

int64_t MemoryBudget::MeshBytes()
{
    return s_MeshBytes.load(std::memory_order_relaxed);
}

int64_t MemoryBudget::PoolBytes()
{
    return s_PoolBytes.load(std::memory_order_relaxed);
}

int64_t MemoryBudget::HeldBytes()
{
    return BudgetAdd(BudgetAdd(TextureBytes(), MeshBytes()), PoolBytes());
}

bool MemoryBudget::Admits(int64_t bytes, int64_t reusedBytes)
{
    if (bytes < 0)
        return false;
    // reusedBytes is taken off what is held, and a negative remainder counts as 0 before bytes is
    // added. For example, 900 MiB held, 100 MiB reused and 200 MiB requested gives 1000 MiB, which
    // is under the 1024 MiB limit.
    const int64_t held = HeldBytes() - (reusedBytes > 0 ? reusedBytes : 0);
    return BudgetAdd(held > 0 ? held : 0, bytes) <= kMemoryBudgetBytes;
}
