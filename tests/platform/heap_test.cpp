// The heap settings the player asks for at start-up, seen in what the C library does with
// blocks of the sizes a software rasteriser allocates and frees every frame.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define GLIMRA_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GLIMRA_SANITIZED_HEAP 1
#endif

TEST(HeapTest, RetainingFreedMemoryIsTakenByTheCLibrary)
{
#if defined(GLIMRA_SANITIZED_HEAP)
    GTEST_SKIP() << "a sanitizer's allocator replaces the C library's and ignores its settings";
#elif !defined(__GLIBC__)
    EXPECT_FALSE(platform::RetainFreedHeapMemory()) << "only the GNU C library has the settings";
#else
    EXPECT_TRUE(platform::RetainFreedHeapMemory());
    EXPECT_TRUE(platform::RetainFreedHeapMemory()) << "a second call changes nothing";
#endif
}

#if defined(__GLIBC__) && !defined(GLIMRA_SANITIZED_HEAP)
// Blocks the C library maps one by one, at the moment.
size_t MappedBlocks()
{
    return mallinfo2().hblks;
}

// A block of the size given: touched, so that the allocation cannot be left out.
bool IsMappedOnItsOwn(size_t bytes)
{
    const size_t before = MappedBlocks();
    auto* block = static_cast<volatile unsigned char*>(std::malloc(bytes));
    if (!block)
        return false;
    block[0] = 1;
    block[bytes - 1] = 1;
    const bool mapped = MappedBlocks() > before;
    std::free(const_cast<unsigned char*>(block));
    return mapped;
}

// Allocates `count` blocks of `bytes` one after another, touches every page, frees them,
// and tells how much freed memory the heap then keeps at its top for the next ones.
size_t KeptAfterFreeing(size_t bytes, int count)
{
    // Room for every pointer first: the list must not grow between the blocks, where
    // it would stand between them and the heap's top.
    std::vector<unsigned char*> blocks;
    blocks.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto* block = static_cast<unsigned char*>(std::malloc(bytes));
        if (!block)
            break;
        for (size_t at = 0; at < bytes; at += 4096)
            static_cast<volatile unsigned char*>(block)[at] = 1;
        blocks.push_back(block);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
    return blocks.size() == size_t(count) ? mallinfo2().keepcost : 0;
}
#endif

// The binning memory of a software rasteriser (megabytes a frame) comes from the heap,
// where freeing keeps it, up to just below the 32 MiB ceiling; a block beyond it that
// the heap's top cannot hold is mapped on its own.
TEST(HeapTest, BlocksUpToTheCeilingComeFromTheHeap)
{
#if defined(GLIMRA_SANITIZED_HEAP)
    GTEST_SKIP() << "a sanitizer's allocator replaces the C library's and ignores its settings";
#elif !defined(__GLIBC__)
    GTEST_SKIP() << "only the GNU C library has the settings";
#else
    ASSERT_TRUE(platform::RetainFreedHeapMemory());
    constexpr size_t kCeiling = size_t(32) << 20;
    for (const size_t bytes : {size_t(256) << 10, size_t(4) << 20, kCeiling - (64 << 10)})
        EXPECT_FALSE(IsMappedOnItsOwn(bytes)) << bytes << " bytes";
    EXPECT_TRUE(IsMappedOnItsOwn(size_t(48) << 20)) << "beyond the ceiling";
#endif
}

// A frame's worth of freed blocks stays with the process, up to twice the ceiling (the
// library's starting 128 KiB would hand it back to the kernel after every frame and
// fault it in again the next); beyond that the heap gives its top back.
TEST(HeapTest, FreedMemoryUpToTwiceTheCeilingStaysAtTheTopOfTheHeap)
{
#if defined(GLIMRA_SANITIZED_HEAP)
    GTEST_SKIP() << "a sanitizer's allocator replaces the C library's and ignores its settings";
#elif !defined(__GLIBC__)
    GTEST_SKIP() << "only the GNU C library has the settings";
#else
    ASSERT_TRUE(platform::RetainFreedHeapMemory());
    constexpr size_t kBlock = size_t(24) << 20;
    EXPECT_GE(KeptAfterFreeing(kBlock, 2), 2 * kBlock) << "48 MiB freed: kept";
    const size_t kept = KeptAfterFreeing(kBlock, 3);
    EXPECT_GT(kept, size_t(0)) << "the blocks were allocated";
    EXPECT_LT(kept, size_t(64) << 20) << "72 MiB freed: the top beyond 64 MiB given back";
#endif
}

} // namespace
