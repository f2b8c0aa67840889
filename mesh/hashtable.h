#pragma once
// sHashTableBase: a chained hash table of word-sized keys and values (in practice
// pointers) for hot inner loops, and sHashTable<K,V>, its typed form over pointers.
//
// The bucket count is fixed at construction and should be a power of two: the bucket is
// HashKey(key) & (count - 1), so with another count some buckets are never used. The
// table never grows or rehashes. Nodes are carved out of blocks of 4096 and recycled
// through a free list, so an insertion allocates only once every 4096 nodes and a
// lookup never allocates. Equal keys are not looked for on insertion: the newest entry
// is found first and a removal uncovers the older one. A value of 0 cannot be told
// apart from a missing key. The table neither copies nor owns keys and values (unless
// asked to delete them). Main thread only.
#include "mesh/array.h"

#include <cstdint>

class sHashTableBase {
public:
    struct Node {
        Node* m_pNext;
        uintptr_t m_Key;
        uintptr_t m_Value;
    };

    static constexpr int kNodesPerBlock = 4096;

    // A bucket count below 1 is taken as 1.
    explicit sHashTableBase(int bucketCount);
    virtual ~sHashTableBase();

    sHashTableBase(const sHashTableBase&) = delete;
    sHashTableBase& operator=(const sHashTableBase&) = delete;

    // Pushes (key, value) at the head of the key's bucket.
    void Insert(uintptr_t key, uintptr_t value);

    // The value of the newest entry whose key equals key; 0 when none.
    uintptr_t Find(uintptr_t key) const;

    // As Find, but takes the entry out of the table (its node goes to the free list).
    uintptr_t Remove(uintptr_t key);

    // Empties every bucket and frees every node block; the table can be reused.
    void Clear();

    // Delete what each entry's value, key, or value and then key points to, then Clear.
    // An entry whose key and value are the same object deletes it once.
    void ClearDeletingValues();
    void ClearDeletingKeys();
    void ClearDeletingBoth();

    // Appends every value, bucket by bucket and along each chain from its head.
    void GetValues(CArray<uintptr_t>& out) const;

    // A node from the free list, else the next one of the current block (a new block
    // when it is used up).
    Node* AllocNode();

    int GetBucketCount() const { return m_BucketCount; }
    int GetBlockCount() const { return m_Blocks.m_Count; }

protected:
    virtual bool KeysEqual(uintptr_t a, uintptr_t b) const = 0;
    virtual uint32_t HashKey(uintptr_t key) const = 0;
    virtual void DeleteKey(uintptr_t key) = 0;
    virtual void DeleteValue(uintptr_t value) = 0;

private:
    enum EDelete { DEL_Values = 1, DEL_Keys = 2 };
    void ClearDeleting(int what);

    int m_BucketCount = 0;
    int m_Mask = 0;
    Node** m_pBuckets = nullptr;
    int m_NodesPerBlock = kNodesPerBlock;
    Node* m_pCurrentBlock = nullptr;
    int m_UsedInBlock = kNodesPerBlock;
    CArray<Node*> m_Blocks;
    Node* m_pFreeList = nullptr;
};

// How sHashTable compares and hashes keys: K::Equals(const K&) and K::Hash() by
// default; specialise for key types that have neither.
template <class K> struct sHashTableTraits {
    static bool KeysEqual(const K& a, const K& b) { return a.Equals(b); }
    static uint32_t HashKey(const K& key) { return key.Hash(); }
};

// Maps K pointers to V pointers.
template <class K, class V, class Traits = sHashTableTraits<K>>
class sHashTable : public sHashTableBase {
public:
    explicit sHashTable(int bucketCount) : sHashTableBase(bucketCount) {}

    void Insert(const K* key, V* value)
    {
        sHashTableBase::Insert(reinterpret_cast<uintptr_t>(key),
                               reinterpret_cast<uintptr_t>(value));
    }
    V* Find(const K* key) const
    {
        return reinterpret_cast<V*>(sHashTableBase::Find(reinterpret_cast<uintptr_t>(key)));
    }
    V* Remove(const K* key)
    {
        return reinterpret_cast<V*>(sHashTableBase::Remove(reinterpret_cast<uintptr_t>(key)));
    }

protected:
    bool KeysEqual(uintptr_t a, uintptr_t b) const override
    {
        return Traits::KeysEqual(*reinterpret_cast<const K*>(a), *reinterpret_cast<const K*>(b));
    }
    uint32_t HashKey(uintptr_t key) const override
    {
        return Traits::HashKey(*reinterpret_cast<const K*>(key));
    }
    void DeleteKey(uintptr_t key) override { delete reinterpret_cast<K*>(key); }
    void DeleteValue(uintptr_t value) override { delete reinterpret_cast<V*>(value); }
};
