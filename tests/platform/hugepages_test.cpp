#include "platform/hugepages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

// Advice never changes what a block holds, whether or not the kernel takes it.
TEST(HugePages, AdviceKeepsTheContents)
{
    const size_t count = (platform::kHugePageBlockBytes * 3) / sizeof(uint32_t);
    std::unique_ptr<uint32_t[]> block(new uint32_t[count]);
    for (size_t i = 0; i < count; i += 997)
        block[i] = uint32_t(i * 2654435761u);
    platform::AdviseHugePages(block.get(), count * sizeof(uint32_t));
    for (size_t i = 0; i < count; i += 997)
        ASSERT_EQ(block[i], uint32_t(i * 2654435761u)) << i;
}

// A range that holds no whole page is refused without touching anything.
TEST(HugePages, RangesWithoutAWholePageAreRefused)
{
    alignas(64) static char small[64];
    EXPECT_FALSE(platform::AdviseHugePages(nullptr, platform::kHugePageBlockBytes));
    EXPECT_FALSE(platform::AdviseHugePages(small, sizeof(small)));
    EXPECT_FALSE(platform::AdviseHugePages(small, 0));
}

} // namespace
