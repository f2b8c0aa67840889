#include "util/podarray.h"

#include "alloccounter.h"
#include "util/memorybudget.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// An item with an element constructor, as the clone records have: growth constructs
// the new items and leaves the copied ones as they were.
struct CRecord {
    float m_Matrix[16];
    float m_Color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace

TEST(PodArray, SetCapacityGrowsOnlyAndKeepsEveryAllocatedItem)
{
    CPodArray<int> a;
    EXPECT_EQ(a.m_Count, 0);
    EXPECT_EQ(a.m_pItems, nullptr);
    EXPECT_EQ(a.m_Capacity, 0);

    a.SetCapacity(10);
    EXPECT_EQ(a.m_Capacity, 10);
    EXPECT_EQ(a.m_Count, 0);
    for (int i = 0; i < 10; ++i)
        a[i] = i * 3; // written but not counted: growth copies them all the same
    int* block = a.m_pItems;

    a.SetCapacity(5);
    EXPECT_EQ(a.m_Capacity, 10);
    EXPECT_EQ(a.m_pItems, block);
    a.SetCapacity(10);
    EXPECT_EQ(a.m_pItems, block);

    a.m_Count = 2;
    a.SetCapacity(20);
    EXPECT_EQ(a.m_Capacity, 20);
    EXPECT_EQ(a.m_Count, 2);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a[i], i * 3);
}

TEST(PodArray, ElementAtAndGetDataGrowAdditively)
{
    struct Case {
        int capacity; // before the call
        int index;    // -1: GetData
        int growth;
        int expectedCapacity;
    };
    const Case cases[] = {
        {0, 0, 32, 32},                   // ElementAt(0) on an empty array
        {32, 40, 32, 104},                // 32 + 40 + 32
        {32, 31, 32, 32},                 // inside: no growth
        {32, 32, 32, 96},                 // at the capacity
        {0, 0, 8, 8},                     // the audio sample arrays' growth
        {10, 20, 8, 38},   {0, -1, 0, 8}, // GetData on an empty array
        {3, -1, 0, 3},                    // GetData with storage returns it unchanged
    };
    for (const Case& c : cases) {
        CPodArray<float> a;
        a.SetCapacity(c.capacity);
        float* before = a.m_pItems;
        float* p = c.index < 0 ? a.GetData() : a.ElementAt(c.index, c.growth);
        EXPECT_EQ(a.m_Capacity, c.expectedCapacity) << c.capacity << " " << c.index;
        EXPECT_EQ(p, a.m_pItems + (c.index < 0 ? 0 : c.index));
        EXPECT_EQ(a.m_Count, 0);
        if (c.expectedCapacity == c.capacity) {
            EXPECT_EQ(a.m_pItems, before);
        }
    }
}

TEST(PodArray, AppendingThroughElementAtKeepsItems)
{
    CPodArray<int> a;
    for (int i = 0; i < 200; ++i) {
        *a.ElementAt(a.m_Count) = i;
        ++a.m_Count;
    }
    ASSERT_EQ(a.m_Count, 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(a[i], i);
}

TEST(PodArray, GrowthConstructsOnlyTheNewItems)
{
    CPodArray<CRecord> a;
    a.SetCapacity(2);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 16; ++k)
            a[i].m_Matrix[k] = float(i * 16 + k);
        a[i].m_Color[0] = 0.5f;
        a[i].m_Color[3] = 0.25f;
    }
    a.SetCapacity(5);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(a[i].m_Matrix[15], float(i * 16 + 15));
        EXPECT_EQ(a[i].m_Color[0], 0.5f);
        EXPECT_EQ(a[i].m_Color[3], 0.25f);
    }
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(a[i].m_Color[0], 0.0f);
        EXPECT_EQ(a[i].m_Color[1], 0.0f);
        EXPECT_EQ(a[i].m_Color[2], 0.0f);
        EXPECT_EQ(a[i].m_Color[3], 1.0f);
    }
}

TEST(PodArray, CopiesAreDeepAndMovesTakeTheBlock)
{
    CPodArray<int> a;
    a.SetCapacity(4);
    a.m_Count = 3;
    for (int i = 0; i < 4; ++i)
        a[i] = 10 + i;

    CPodArray<int> copy(a);
    EXPECT_NE(copy.m_pItems, a.m_pItems);
    EXPECT_EQ(copy.m_Count, 3);
    EXPECT_EQ(copy.m_Capacity, 4);
    copy[0] = 99;
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(copy[3], 13);

    int* block = a.m_pItems;
    CPodArray<int> moved(std::move(a));
    EXPECT_EQ(moved.m_pItems, block);
    EXPECT_EQ(moved.m_Count, 3);
    EXPECT_EQ(a.m_pItems, nullptr);
    EXPECT_EQ(a.m_Capacity, 0);
}

TEST(PodArray, NoAllocationWithoutGrowth)
{
    CPodArray<int> a;
    a.SetCapacity(64);
    testutil::CAllocationScope allocations;
    for (int i = 0; i < 64; ++i)
        *a.ElementAt(i) = i;
    a.GetData();
    a.SetCapacity(10);
    EXPECT_EQ(allocations.Count(), 0);
}

// Every block counts against the memory budget across a scene's nodes while it is held:
// growth counts the new block instead of the old, a copy its own block, a move nothing new,
// and destruction gives the block back. AdmitsCapacity asks for the growth only.
TEST(PodArray, BlocksCountAgainstTheMemoryBudgetWhileHeld)
{
    const int64_t before = MemoryBudget::PoolBytes();
    {
        CPodArray<CRecord> a;
        a.SetCapacity(10);
        EXPECT_EQ(MemoryBudget::PoolBytes() - before, 10 * int64_t(sizeof(CRecord)));
        a.ElementAt(20);
        EXPECT_EQ(MemoryBudget::PoolBytes() - before, a.m_Capacity * int64_t(sizeof(CRecord)));
        CPodArray<CRecord> copy(a);
        CPodArray<CRecord> moved(std::move(a));
        EXPECT_EQ(MemoryBudget::PoolBytes() - before,
                  2 * moved.m_Capacity * int64_t(sizeof(CRecord)));

        const int64_t room = kMemoryBudgetBytes - MemoryBudget::HeldBytes();
        EXPECT_TRUE(moved.AdmitsCapacity(moved.m_Capacity + room / int64_t(sizeof(CRecord))));
        EXPECT_FALSE(moved.AdmitsCapacity(moved.m_Capacity + room / int64_t(sizeof(CRecord)) + 1));
        EXPECT_TRUE(moved.AdmitsCapacity(1)) << "within the capacity";
        EXPECT_FALSE(moved.AdmitsCapacity(int64_t(INT_MAX) + 1));
    }
    EXPECT_EQ(MemoryBudget::PoolBytes(), before);
}
