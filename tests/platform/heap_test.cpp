// The heap settings the player asks for at start-up: taken by the C library.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace
