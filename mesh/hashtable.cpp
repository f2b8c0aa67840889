/*
 * Implements the chained table. Insert, Find and Remove pick a bucket by masking the subclass's
 * HashKey with count - 1 and walk its chain with KeysEqual. AllocNode hands out nodes, taking
 * first from the free list that Remove feeds and then from the current block. Clear frees all
 * blocks and resets that allocator state, and the ClearDeleting variants pass each entry to
 * DeleteValue or DeleteKey before calling Clear.
 */
#include "mesh/hashtable.h"

sHashTableBase::sHashTableBase(int bucketCount)
{
    // A count of 0 would give the mask -1 and buckets past the array.
    m_BucketCount = bucketCount > 0 ? bucketCount : 1;
    m_Mask = m_BucketCount - 1;
    m_pBuckets = new Node*[size_t(m_BucketCount)]();
}

sHashTableBase::~sHashTableBase()
{
    Clear();
    delete[] m_pBuckets;
}

void sHashTableBase::Insert(uintptr_t key, uintptr_t value)
{
    Node* node = AllocNode();
    // head is a reference into the bucket array, so the writes below make the new node the chain's
    // first.
    Node*& head = m_pBuckets[HashKey(key) & uint32_t(m_Mask)];
    node->m_Key = key;
    node->m_Value = value;
    node->m_pNext = head;
    head = node;
}

uintptr_t sHashTableBase::Find(uintptr_t key) const
{
    for (const Node* node = m_pBuckets[HashKey(key) & uint32_t(m_Mask)]; node; node = node->m_pNext)
        if (KeysEqual(node->m_Key, key))
            return node->m_Value;
    return 0;
}

uintptr_t sHashTableBase::Remove(uintptr_t key)
{
    // Walking the link pointers rather than the nodes lets one assignment unlink either the head
    // or an inner node.
    for (Node** link = &m_pBuckets[HashKey(key) & uint32_t(m_Mask)]; *link;
         link = &(*link)->m_pNext) {
        Node* node = *link;
        if (KeysEqual(node->m_Key, key)) {
            *link = node->m_pNext;
            // The node's memory stays in its block and is freed only by Clear.
            node->m_pNext = m_pFreeList;
            m_pFreeList = node;
            return node->m_Value;
        }
    }
    return 0;
}

void sHashTableBase::Clear()
{
    for (int i = 0; i < m_BucketCount; ++i)
        m_pBuckets[i] = nullptr;
    for (int i = m_Blocks.m_Count - 1; i >= 0; --i)
        delete[] m_Blocks[i];
    m_Blocks.Reset();
    m_pFreeList = nullptr;
    m_pCurrentBlock = nullptr;
    // Making the block look full sends the next AllocNode to a fresh block instead of the nulled
    // current one.
    m_UsedInBlock = m_NodesPerBlock;
}

void sHashTableBase::ClearDeleting(int what)
{
    for (int i = 0; i < m_BucketCount; ++i) {
        for (Node* node = m_pBuckets[i]; node; node = node->m_pNext) {
            if (what & DEL_Values)
                DeleteValue(node->m_Value);
            // With both flags set and key equal to value, the object was already deleted as a
            // value, so it is skipped here.
            if ((what & DEL_Keys) && !((what & DEL_Values) && node->m_Key == node->m_Value))
                DeleteKey(node->m_Key);
        }
    }
    Clear();
}

void sHashTableBase::ClearDeletingValues()
{
    ClearDeleting(DEL_Values);
}
void sHashTableBase::ClearDeletingKeys()
{
    ClearDeleting(DEL_Keys);
}
void sHashTableBase::ClearDeletingBoth()
{
    ClearDeleting(DEL_Values | DEL_Keys);
}

void sHashTableBase::GetValues(CArray<uintptr_t>& out) const
{
    for (int i = 0; i < m_BucketCount; ++i)
        for (const Node* node = m_pBuckets[i]; node; node = node->m_pNext)
            out.Push(node->m_Value);
}

sHashTableBase::Node* sHashTableBase::AllocNode()
{
    if (m_pFreeList) {
        Node* node = m_pFreeList;
        m_pFreeList = node->m_pNext;
        return node;
    }
    // The initial state also counts as full, so the first call allocates block one. Node 4097
    // opens the second block.
    if (m_UsedInBlock == m_NodesPerBlock) {
        m_pCurrentBlock = new Node[size_t(m_NodesPerBlock)];
        m_Blocks.Push(m_pCurrentBlock);
        m_UsedInBlock = 0;
    }
    return &m_pCurrentBlock[m_UsedInBlock++];
}
