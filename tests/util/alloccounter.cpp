/*
 * Replaces the global new and delete so that each plain or nothrow allocation through new adds one
 * to a process-wide count; tests compare AllocationCount before and after a call.
 */
#include "alloccounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Relaxed, as only the total matters to a reading.
std::atomic<int64_t> s_Allocations{0};

void* CountedAlloc(std::size_t size)
{
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so new still gives a distinct non-null block.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

int64_t testutil::AllocationCount()
{
    return s_Allocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new[](std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    // Counted too, but gives null on failure instead of throwing.
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
