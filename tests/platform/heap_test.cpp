// The heap settings the player asks for at start-up: taken by the C library. Every
// mallopt call of this test program is recorded here and passed on to the C library.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <dlfcn.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::mutex g_MalloptLock;
std::vector<std::pair<int, int>> g_MalloptCalls;

} // namespace

extern "C" int mallopt(int param, int value)
{
    {
        std::lock_guard<std::mutex> lock(g_MalloptLock);
        g_MalloptCalls.emplace_back(param, value);
    }
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mallopt"));
    return real ? real(param, value) : 0;
}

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
#endif

// The binning memory of a software rasteriser (megabytes a frame) comes from the heap,
// where freeing keeps it; only blocks beyond the ceiling are mapped on their own.
TEST(HeapTest, BlocksUpToTheCeilingComeFromTheHeap)
{
#if defined(GLIMRA_SANITIZED_HEAP)
    GTEST_SKIP() << "a sanitizer's allocator replaces the C library's and ignores its settings";
#elif !defined(__GLIBC__)
    GTEST_SKIP() << "only the GNU C library has the settings";
#else
    ASSERT_TRUE(platform::RetainFreedHeapMemory());
    for (const size_t bytes : {size_t(256) << 10, size_t(4) << 20, size_t(24) << 20})
        EXPECT_FALSE(IsMappedOnItsOwn(bytes)) << bytes << " bytes";
    EXPECT_TRUE(IsMappedOnItsOwn(size_t(48) << 20)) << "beyond the 32 MiB ceiling";
#endif
}

// What is asked of the C library: blocks up to 32 MiB from the heap, and up to 64 MiB
// of freed memory kept at its top (a threshold of the library's starting 128 KiB hands
// a frame's binning memory back to the kernel after every frame).
TEST(HeapTest, TheSettingsAskedForAreTheCeilingOfTheLibrarysAdaptation)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "only the GNU C library has the settings";
#else
    {
        std::lock_guard<std::mutex> lock(g_MalloptLock);
        g_MalloptCalls.clear();
    }
    platform::RetainFreedHeapMemory();
    std::lock_guard<std::mutex> lock(g_MalloptLock);
    const std::vector<std::pair<int, int>> expected = {{M_MMAP_THRESHOLD, 32 << 20},
                                                       {M_TRIM_THRESHOLD, 64 << 20}};
    EXPECT_EQ(g_MalloptCalls, expected);
#endif
}

} // namespace
