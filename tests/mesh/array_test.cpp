/*
 * Unit tests for CArray and the CStaticArray and CFixedArray types built on it, reading m_Count,
 * m_Capacity and m_pItems directly. MakeArray sets up each case with a known count and capacity.
 * Growth and copy cases pin exact capacities, and a CAllocationScope counts how many blocks a call
 * allocates. The last tests check that Reserve goes through the base class to each type's own
 * rule, and that CFixedArray starts with all its elements in use.
 */
#include "mesh/array.h"
#include "mesh/fixedarray.h"

#include "../util/alloccounter.h"

#include <gtest/gtest.h>

namespace {

CArray<int> MakeArray(int count, int capacity)
{
    // Capacity is set before the pushes so they fit without growing, which the ASSERT on the
    // capacity relies on. Values run 1..count so later checks can compare a[i] with i + 1.
    CArray<int> a;
    a.SetCapacity(capacity);
    for (int i = 0; i < count; ++i)
        a.Push(i + 1);
    return a;
}

} // namespace

TEST(Array, PushDoublesAndReserveJumps)
{
    CArray<int> a;
    std::vector<int> capacities;
    // Pushing into a full array doubles its capacity, and the first push into an empty one gives
    // capacity 1, so nine pushes record 1, 2, 4, 4, 8, 8, 8, 8, 16.
    for (int i = 0; i < 9; ++i) {
        a.Push(i);
        capacities.push_back(a.m_Capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a[i], i);

    struct Case {
        int count, capacity, extra, expectedCapacity;
    };
    // Trace {3, 8, 6, 16}: 3 + 6 = 9 does not fit in 8, and doubling to 16 covers 9. In {3, 8, 30,
    // 33}, 33 is more than 16, so the capacity becomes exactly 33.
    const Case cases[] = {
        {8, 8, 1, 16},                 // a full array doubles
        {8, 8, 0, 8},                  // Reserve(0) never allocates
        {0, 0, 0, 0},  {3, 8, 5, 8},   // fits
        {3, 8, 6, 16}, {3, 8, 30, 33}, // beyond twice the capacity: exactly count + extra
    };
    for (const Case& c : cases) {
        CArray<int> b = MakeArray(c.count, c.capacity);
        ASSERT_EQ(b.m_Capacity, c.capacity);
        // The scope opens after MakeArray so it counts only what Reserve allocates: one block when
        // the capacity changes, none otherwise.
        testutil::CAllocationScope allocations;
        b.Reserve(c.extra);
        EXPECT_EQ(b.m_Capacity, c.expectedCapacity) << c.count << " " << c.extra;
        EXPECT_EQ(b.m_Count, c.count);
        EXPECT_EQ(allocations.Count(), c.expectedCapacity != c.capacity ? 1 : 0);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(b[i], i + 1);
    }
}

// SetCapacity ignores a size below the count and keeps the block when asked for the current
// capacity. Any other size is taken exactly, growing or shrinking, and 0 on an empty array frees
// the block.
TEST(Array, SetCapacityRules)
{
    struct Case {
        int count, capacity, n, expectedCapacity;
    };
    const Case cases[] = {
        {5, 8, 4, 8},                               // below the count: nothing
        {5, 8, 8, 8},                               // equal to the capacity: nothing
        {5, 8, 6, 6},                               // count <= n < capacity: shrinks
        {5, 8, 5, 5}, {5, 8, 20, 20}, {0, 8, 0, 0}, // shrinks to no block
    };
    for (const Case& c : cases) {
        CArray<int> a = MakeArray(c.count, c.capacity);
        // The block pointer is kept to show that an unchanged capacity means no new allocation.
        int* block = a.m_pItems;
        a.SetCapacity(c.n);
        EXPECT_EQ(a.m_Capacity, c.expectedCapacity) << c.count << " " << c.n;
        EXPECT_EQ(a.m_Count, c.count);
        if (c.expectedCapacity == c.capacity) {
            EXPECT_EQ(a.m_pItems, block);
        }
        if (c.expectedCapacity == 0) {
            EXPECT_EQ(a.m_pItems, nullptr);
        }
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(a[i], i + 1);
    }
}

// Copy keeps the destination block when the source count fits in it (8 holds 2). A longer source
// gets a block of exactly its count (12), not its capacity (16) and not a doubled one.
TEST(Array, CopyKeepsALargerBlockAndReallocatesExactlyForALongerSource)
{
    CArray<int> shortSrc = MakeArray(2, 2);
    CArray<int> longSrc = MakeArray(12, 16);

    CArray<int> a = MakeArray(5, 8);
    int* block = a.m_pItems;
    a.Copy(shortSrc);
    EXPECT_EQ(a.m_pItems, block);
    EXPECT_EQ(a.m_Capacity, 8);
    EXPECT_EQ(a.m_Count, 2);

    a.Copy(longSrc);
    EXPECT_EQ(a.m_Capacity, 12);
    ASSERT_EQ(a.m_Count, 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(a[i], i + 1);

    // Assignment and copy construction are the same copy, and deep.
    CArray<int> b;
    b = longSrc;
    CArray<int> c(longSrc);
    // Changing the source after the copies shows that b and c have blocks of their own.
    longSrc[0] = 100;
    EXPECT_EQ(b.m_Count, 12);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c.m_Count, 12);
}

TEST(Array, ElementOperations)
{
    CArray<int> a = MakeArray(5, 5); // 1 2 3 4 5

    // RemoveSwap moves the last element into the hole, so the order is not kept.
    a.RemoveSwap(1); // 1 5 3 4
    EXPECT_EQ(a.m_Count, 4);
    EXPECT_EQ(a[1], 5);

    EXPECT_EQ(a.Pop(), 4); // 1 5 3
    EXPECT_EQ(a.m_Count, 3);

    a.Swap(0, 2); // 3 5 1
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[2], 1);

    EXPECT_EQ(a.Find(5), &a[1]);
    EXPECT_EQ(a.Find(42), nullptr);

    // AddN returns a pointer to the first new element, at the old count.
    int* added = a.AddN(3);
    EXPECT_EQ(added, &a[3]);
    EXPECT_EQ(a.m_Count, 6);

    CArray<int> tail = MakeArray(2, 2); // 1 2
    a.Append(tail);
    ASSERT_EQ(a.m_Count, 8);
    EXPECT_EQ(a[6], 1);
    EXPECT_EQ(a[7], 2);

    // SetCount returns the data block, and the elements already there survive any regrowth.
    int* data = a.SetCount(20);
    EXPECT_EQ(a.m_Count, 20);
    EXPECT_GE(a.m_Capacity, 20);
    EXPECT_EQ(data, a.GetData());
    EXPECT_EQ(a[0], 3);

    // Reset only drops the count and keeps the block. Free releases the block and zeroes
    // everything.
    a.Reset();
    EXPECT_EQ(a.m_Count, 0);
    EXPECT_NE(a.m_pItems, nullptr);

    a.Free();
    EXPECT_EQ(a.m_pItems, nullptr);
    EXPECT_EQ(a.m_Count, 0);
    EXPECT_EQ(a.m_Capacity, 0);
}

TEST(Array, OperationsDispatchThroughTheBase)
{
    CArray<int> grow;
    CStaticArray<int>& asStatic = grow;
    // Called through a CStaticArray reference, Reserve still grows the CArray. A plain
    // CStaticArray never grows, and its SetCapacity ignores a smaller size.
    asStatic.Reserve(4);
    EXPECT_EQ(grow.m_Capacity, 4);

    CStaticArray<int> fixed;
    fixed.Reserve(4); // a static array never grows
    EXPECT_EQ(fixed.m_Capacity, 0);
    fixed.SetCapacity(6);
    EXPECT_EQ(fixed.m_Capacity, 6);
    fixed.SetCapacity(3);
    EXPECT_EQ(fixed.m_Capacity, 6);
    fixed.SetCapacity(10); // a new block (contents not carried over)
    EXPECT_EQ(fixed.m_Capacity, 10);
}

TEST(FixedArray, IsBornWithItsElementsInUse)
{
    // A count of zero or below leaves a CFixedArray empty with no block. Any positive n gives
    // count and capacity n, which Reserve does not change.
    CFixedArray<int> empty(0);
    EXPECT_EQ(empty.m_pItems, nullptr);
    EXPECT_EQ(empty.m_Count, 0);
    EXPECT_EQ(empty.m_Capacity, 0);

    CFixedArray<int> negative(-3);
    EXPECT_EQ(negative.m_pItems, nullptr);
    EXPECT_EQ(negative.m_Count, 0);

    CFixedArray<int> seven(7);
    EXPECT_NE(seven.m_pItems, nullptr);
    EXPECT_EQ(seven.m_Count, 7);
    EXPECT_EQ(seven.m_Capacity, 7);
    seven.Reserve(10);
    EXPECT_EQ(seven.m_Capacity, 7);
}
