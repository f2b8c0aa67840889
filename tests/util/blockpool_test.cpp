#include "util/blockpool.h"
#include "util/freelistpool.h"

#include "alloccounter.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct CItem {
    int m_Value = 7; // set by the constructor when the block is created
};

// A pooled item in the shape the sound capture and the grass renderer use: links and
// one word in front, then a buffer that the item owns and keeps across reuse.
struct CBufferItem : CFreeListItem<CBufferItem> {
    CBufferItem() { m_Samples.SetCapacity(1152); }
    CPodArray<float> m_Samples;
};

} // namespace

TEST(BlockPool, BlocksDoubleAndAreReusedAfterReset)
{
    CBlockPool<CItem> pool(100);
    EXPECT_EQ(pool.GetBlocksAllocated(), 1);

    std::vector<CItem*> first;
    for (int i = 0; i < 350; ++i)
        first.push_back(pool.Alloc());
    EXPECT_EQ(pool.GetAllocCount(), 350);
    ASSERT_EQ(pool.GetBlocksAllocated(), 3);
    EXPECT_EQ(pool.GetBlocksInUse(), 3);
    EXPECT_EQ(pool.GetBlock(0)->m_Capacity, 100);
    EXPECT_EQ(pool.GetBlock(1)->m_Capacity, 200);
    EXPECT_EQ(pool.GetBlock(2)->m_Capacity, 400);
    EXPECT_EQ(pool.GetBlock(2)->m_Used, 50);
    EXPECT_EQ(std::set<CItem*>(first.begin(), first.end()).size(), 350u);
    for (CItem* item : first)
        EXPECT_EQ(item->m_Value, 7);

    first[0]->m_Value = 1234; // slots are not re-initialised on reuse
    pool.Reset();
    EXPECT_EQ(pool.GetAllocCount(), 0);
    EXPECT_EQ(pool.GetBlocksInUse(), 1);

    testutil::CAllocationScope allocations;
    for (int i = 0; i < 350; ++i)
        EXPECT_EQ(pool.Alloc(), first[i]) << i;
    EXPECT_EQ(allocations.Count(), 0);
    EXPECT_EQ(first[0]->m_Value, 1234);
    EXPECT_EQ(pool.GetBlocksAllocated(), 3);
}

TEST(BlockPool, GrowingPastTheReusedBlocksDoublesTheLastOne)
{
    CBlockPool<CItem> pool(2);
    for (int i = 0; i < 3; ++i) // blocks of 2 and 4
        pool.Alloc();
    pool.Reset();
    for (int i = 0; i < 7; ++i) // 2 + 4 reused, then a block of 8
        pool.Alloc();
    ASSERT_EQ(pool.GetBlocksAllocated(), 3);
    EXPECT_EQ(pool.GetBlock(2)->m_Capacity, 8);
    EXPECT_EQ(pool.GetBlock(1)->m_Used, 4);

    // Many blocks: the block-pointer array grows past its first room for 5.
    for (int i = 0; i < 2000; ++i)
        pool.Alloc();
    EXPECT_GT(pool.GetBlocksAllocated(), 5);
    EXPECT_EQ(pool.GetAllocCount(), 2007);
}

TEST(FreeListPool, FreedItemsComeBackFirstAndAreCleared)
{
    CFreeListPool<CBufferItem> pool(5);
    CBufferItem* a = pool.Alloc();
    CBufferItem* b = pool.Alloc();
    CBufferItem* c = pool.Alloc();
    EXPECT_EQ(pool.GetLiveCount(), 3);
    EXPECT_EQ(a->m_Samples.m_Capacity, 1152);

    // The owner links its items into a list of its own and uses the word.
    a->m_pNext = b;
    b->m_pPrev = a;
    b->m_pNext = c;
    b->m_Word = 77;
    b->m_Samples.m_Count = 576;

    pool.Free(b);
    pool.Free(a);
    EXPECT_EQ(pool.GetLiveCount(), 1);

    testutil::CAllocationScope allocations;
    CBufferItem* again = pool.Alloc(); // last freed first
    EXPECT_EQ(again, a);
    CBufferItem* next = pool.Alloc();
    EXPECT_EQ(next, b);
    EXPECT_EQ(next->m_pNext, nullptr);
    EXPECT_EQ(next->m_pPrev, nullptr);
    EXPECT_EQ(next->m_Word, 0u);
    EXPECT_EQ(next->m_Samples.m_Capacity, 1152); // the buffer survives reuse
    EXPECT_EQ(next->m_Samples.m_Count, 576);
    CBufferItem* fresh = pool.Alloc();
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    EXPECT_NE(fresh, c);
    EXPECT_EQ(allocations.Count(), 0);
    EXPECT_EQ(pool.GetLiveCount(), 4);
}

TEST(FreeListPool, SecondBlockDoublesAndResetReusesBoth)
{
    CFreeListPool<CBufferItem> pool(50);
    std::vector<CBufferItem*> items;
    for (int i = 0; i < 51; ++i)
        items.push_back(pool.Alloc());
    ASSERT_EQ(pool.GetBlocksAllocated(), 2);
    EXPECT_EQ(pool.GetBlock(1)->m_Capacity, 100);
    for (int i = 51; i < 150; ++i)
        items.push_back(pool.Alloc());

    pool.Free(items[10]);
    pool.Reset(); // the free list goes too: slots are handed out in block order
    EXPECT_EQ(pool.GetLiveCount(), 0);

    testutil::CAllocationScope allocations;
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(pool.Alloc(), items[i]) << i;
    EXPECT_EQ(allocations.Count(), 0);
    EXPECT_EQ(pool.GetBlocksAllocated(), 2);
    EXPECT_EQ(pool.GetLiveCount(), 150);
}
