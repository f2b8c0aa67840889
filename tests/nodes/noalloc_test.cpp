// Pulling values through connections allocates nothing.
#include "scene/frameinfo.h"
#include "tests/support/chainnodes.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {
std::atomic<bool> g_Counting{false};
std::atomic<long> g_Allocations{0};
} // namespace

// Counts allocations of this test binary while a test asks for it.
void* operator new(std::size_t size)
{
    if (g_Counting)
        ++g_Allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(PullAllocations, ChainOfFloatNodesAllocatesNothingPerPass)
{
    testnodes::CChain chain(200);
    CFrameInfo frame;
    chain.Step(0, &frame); // first pass: device bookkeeping of new nodes
    g_Allocations = 0;
    g_Counting = true;
    for (int pass = 0; pass < 10; ++pass)
        chain.Step(pass / 30.0f, &frame);
    g_Counting = false;
    EXPECT_EQ(g_Allocations.load(), 0);
    EXPECT_EQ(chain.Result(), 200.0f);
}
