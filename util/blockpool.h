#pragma once
// CBlockPool<T>: hands out slots of T from a growing set of blocks and takes them all
// back at once (Reset).
//
// The first block holds the capacity given at construction; every block allocated
// later holds twice as many slots as the block that was current when it was needed
// (100, 200, 400, ...). Slots are constructed with T's constructor when their block is
// created and are never destroyed one by one: a slot handed out again after a Reset
// still holds what its previous use left. Blocks survive Reset and are freed only by
// the destructor, so once the pool has grown to the largest need nothing is allocated.
// Main thread only.
#include "util/podarray.h"

#include <climits>

template <class T> class CBlockPool {
public:
    struct Block {
        int m_Used = 0; // slots handed out from this block since the last reset
        int m_Capacity = 0;
        T* m_pItems = nullptr;
    };

    explicit CBlockPool(int firstCapacity)
    {
        m_Blocks.SetCapacity(5);
        AppendBlock(NewBlock(firstCapacity > 0 ? firstCapacity : 1));
    }

    ~CBlockPool()
    {
        for (int i = 0; i < m_Blocks.m_Count; ++i) {
            delete[] m_Blocks[i]->m_pItems;
            delete m_Blocks[i];
        }
    }

    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;

    // The next slot, as its previous use (or T's constructor) left it.
    T* Alloc()
    {
        if (m_pCurrent->m_Used >= m_pCurrent->m_Capacity)
            AddBlock();
        ++m_AllocCount;
        return &m_pCurrent->m_pItems[m_pCurrent->m_Used++];
    }

    // Makes the next block current: an allocated block not in use since the last
    // reset when there is one, otherwise a new block of twice the current capacity.
    void AddBlock()
    {
        if (m_BlocksInUse < m_BlocksAllocated) {
            m_pCurrent = m_Blocks[m_BlocksInUse];
            m_pCurrent->m_Used = 0;
            ++m_BlocksInUse;
            return;
        }
        const int capacity = m_pCurrent->m_Capacity;
        AppendBlock(NewBlock(capacity <= INT_MAX / 2 ? capacity * 2 : capacity));
    }

    // Takes every slot back: the first block becomes current and empty.
    void Reset()
    {
        m_AllocCount = 0;
        m_BlocksInUse = 1;
        m_pCurrent = m_Blocks[0];
        m_pCurrent->m_Used = 0;
    }

    int GetAllocCount() const { return m_AllocCount; } // since the last reset
    int GetBlocksInUse() const { return m_BlocksInUse; }
    int GetBlocksAllocated() const { return m_BlocksAllocated; }
    const Block* GetBlock(int i) const { return m_Blocks[i]; } // i < GetBlocksAllocated()

protected:
    int m_BlocksInUse = 0;
    CPodArray<Block*> m_Blocks; // every block allocated, in order
    int m_AllocCount = 0;
    int m_BlocksAllocated = 0;
    Block* m_pCurrent = nullptr;

private:
    static Block* NewBlock(int capacity)
    {
        Block* block = new Block;
        block->m_Capacity = capacity;
        block->m_pItems = new T[size_t(capacity)];
        return block;
    }

    void AppendBlock(Block* block)
    {
        if (m_Blocks.m_Count >= m_Blocks.m_Capacity)
            m_Blocks.SetCapacity(m_Blocks.m_Capacity + m_Blocks.m_Count + 32);
        m_Blocks[m_Blocks.m_Count++] = block;
        m_pCurrent = block;
        ++m_BlocksInUse;
        ++m_BlocksAllocated;
    }
};
