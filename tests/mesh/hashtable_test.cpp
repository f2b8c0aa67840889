#include "mesh/hashtable.h"

#include "../util/alloccounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A key compared by its id only, hashed into few buckets so that chains form.
struct CKey {
    int m_Id;
    bool Equals(const CKey& other) const { return m_Id == other.m_Id; }
    uint32_t Hash() const { return uint32_t(m_Id) * 2654435761u; }
};

struct CValue {
    explicit CValue(int v, int* deleted = nullptr) : m_V(v), m_pDeleted(deleted) {}
    ~CValue()
    {
        if (m_pDeleted)
            ++*m_pDeleted;
    }
    int m_V;
    int* m_pDeleted;
};

// A key type without Equals/Hash, compared through specialised traits.
struct CPlainKey {
    int a, b;
};
struct CPlainKeyTraits {
    static bool KeysEqual(const CPlainKey& x, const CPlainKey& y)
    {
        return x.a == y.a && x.b == y.b;
    }
    static uint32_t HashKey(const CPlainKey& k) { return uint32_t(k.a * 31 + k.b); }
};

} // namespace

TEST(HashTable, FindsByKeyEqualityNotByPointer)
{
    sHashTable<CKey, CValue> table(8);
    std::vector<CKey> keys;
    std::vector<CValue> values;
    for (int i = 0; i < 100; ++i) {
        keys.push_back({i});
        values.emplace_back(i * 10);
    }
    for (int i = 0; i < 100; ++i)
        table.Insert(&keys[i], &values[i]);

    testutil::CAllocationScope allocations;
    for (int i = 0; i < 100; ++i) {
        const CKey probe{i}; // another object with an equal key
        CValue* v = table.Find(&probe);
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(v->m_V, i * 10);
    }
    const CKey missing{1000};
    EXPECT_EQ(table.Find(&missing), nullptr);
    EXPECT_EQ(allocations.Count(), 0);
}

TEST(HashTable, NewestOfEqualKeysWinsAndRemovalUncoversTheOlder)
{
    sHashTable<CKey, CValue> table(4);
    CKey k1{5}, k2{5};
    CValue older(1), newer(2);
    table.Insert(&k1, &older);
    table.Insert(&k2, &newer);

    EXPECT_EQ(table.Find(&k1), &newer);
    EXPECT_EQ(table.Remove(&k1), &newer);
    EXPECT_EQ(table.Find(&k1), &older);
    EXPECT_EQ(table.Remove(&k1), &older);
    EXPECT_EQ(table.Find(&k1), nullptr);
    EXPECT_EQ(table.Remove(&k1), nullptr);
}

TEST(HashTable, RemovedNodesAreReusedBeforeTheBlock)
{
    sHashTable<CKey, CValue> table(16);
    CKey a{1}, b{2}, c{3};
    CValue va(1), vb(2), vc(3);
    table.Insert(&a, &va);
    table.Insert(&b, &vb);
    table.Remove(&a);

    // The node handed out next is the one just removed.
    sHashTableBase::Node* reused = table.AllocNode();
    EXPECT_EQ(reused->m_Value, reinterpret_cast<uintptr_t>(&va));

    table.Insert(&c, &vc);
    EXPECT_EQ(table.Find(&c), &vc);
    EXPECT_EQ(table.Find(&b), &vb);
    EXPECT_EQ(table.GetBlockCount(), 1);
}

TEST(HashTable, BlocksOf4096AndClear)
{
    sHashTable<CKey, CValue> table(1024);
    std::vector<CKey> keys(4097);
    CValue value(0);
    EXPECT_EQ(table.GetBlockCount(), 0);
    for (int i = 0; i < 4096; ++i) {
        keys[i] = {i};
        table.Insert(&keys[i], &value);
    }
    EXPECT_EQ(table.GetBlockCount(), 1);
    keys[4096] = {4096};
    table.Insert(&keys[4096], &value);
    EXPECT_EQ(table.GetBlockCount(), 2);

    table.Clear();
    EXPECT_EQ(table.GetBlockCount(), 0);
    EXPECT_EQ(table.Find(&keys[0]), nullptr);
    table.Insert(&keys[0], &value);
    EXPECT_EQ(table.GetBlockCount(), 1);
    EXPECT_EQ(table.Find(&keys[0]), &value);
}

TEST(HashTable, GetValuesWalksBucketsInOrderAndChainsFromTheHead)
{
    // Keys hashed by the traits below land in bucket (a * 31 + b) & 3.
    sHashTable<CPlainKey, int, CPlainKeyTraits> table(4);
    CPlainKey k0{0, 2}, k1{0, 1}, k2{0, 6}, k3{0, 0}; // buckets 2, 1, 2, 0
    int v0 = 0, v1 = 1, v2 = 2, v3 = 3;
    table.Insert(&k0, &v0);
    table.Insert(&k1, &v1);
    table.Insert(&k2, &v2);
    table.Insert(&k3, &v3);

    CArray<uintptr_t> out;
    out.Push(99); // appended to, not replaced
    table.GetValues(out);
    ASSERT_EQ(out.m_Count, 5);
    EXPECT_EQ(out[0], 99u);
    EXPECT_EQ(out[1], reinterpret_cast<uintptr_t>(&v3)); // bucket 0
    EXPECT_EQ(out[2], reinterpret_cast<uintptr_t>(&v1)); // bucket 1
    EXPECT_EQ(out[3], reinterpret_cast<uintptr_t>(&v2)); // bucket 2, newest first
    EXPECT_EQ(out[4], reinterpret_cast<uintptr_t>(&v0));

    const CPlainKey probe{0, 6};
    EXPECT_EQ(table.Find(&probe), &v2);
}

TEST(HashTable, ClearDeletingOwnedObjects)
{
    // Both: every value and every key is deleted (the sanitizer build reports a leak
    // of any key left behind), and the table is empty and reusable afterwards.
    int deleted = 0;
    sHashTable<CKey, CValue> both(8);
    for (int i = 0; i < 3; ++i)
        both.Insert(new CKey{i}, new CValue(i, &deleted));
    both.ClearDeletingBoth();
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(both.GetBlockCount(), 0);
    const CKey probe{1};
    EXPECT_EQ(both.Find(&probe), nullptr);

    // Values only: the keys stay with their owner.
    deleted = 0;
    CKey keys[2] = {{1}, {2}};
    sHashTable<CKey, CValue> values(2);
    values.Insert(&keys[0], new CValue(1, &deleted));
    values.Insert(&keys[1], new CValue(2, &deleted));
    values.ClearDeletingValues();
    EXPECT_EQ(deleted, 2);

    // Keys only: the value stays with its owner.
    deleted = 0;
    CValue value(0, &deleted);
    sHashTable<CKey, CValue> keyTable(2);
    keyTable.Insert(new CKey{1}, &value);
    keyTable.Insert(new CKey{2}, &value);
    keyTable.ClearDeletingKeys();
    EXPECT_EQ(deleted, 0);
}

namespace {
// An object that is its own key, counting its deletions.
struct CSelf {
    static int s_Deleted;
    int m_Id;
    ~CSelf() { ++s_Deleted; }
    bool Equals(const CSelf& o) const { return m_Id == o.m_Id; }
    uint32_t Hash() const { return uint32_t(m_Id); }
};
int CSelf::s_Deleted = 0;
} // namespace

TEST(HashTable, KeyAndValueOfOneObjectAreDeletedOnce)
{
    CSelf::s_Deleted = 0;
    sHashTable<CSelf, CSelf> table(4);
    for (int i = 0; i < 3; ++i) {
        CSelf* s = new CSelf{i};
        table.Insert(s, s);
    }
    table.ClearDeletingBoth(); // the sanitizer build also aborts on a double delete
    EXPECT_EQ(CSelf::s_Deleted, 3) << "an object that is its own key must be deleted once";
    EXPECT_EQ(table.GetBlockCount(), 0);
}

TEST(HashTable, DegenerateBucketCountsStayInsideTheBucketArray)
{
    for (int buckets : {0, -4, 1, 3}) {
        sHashTable<CKey, CValue> table(buckets);
        EXPECT_GE(table.GetBucketCount(), 1);
        std::vector<CKey> keys;
        for (int i = 0; i < 20; ++i)
            keys.push_back({i});
        CValue v(0);
        for (CKey& k : keys)
            table.Insert(&k, &v);
        for (CKey& k : keys)
            EXPECT_EQ(table.Find(&k), &v);
    }
}
