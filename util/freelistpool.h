#pragma once
// CFreeListPool<T>: a CBlockPool whose items can also be handed back one by one.
//
// Returned items wait on a free list and are handed out again before any fresh slot.
// T carries two links and one more word at its front, most simply by deriving from
// CFreeListItem<T>; Alloc clears all three. While an item is handed out its owner may
// use the links for lists of its own (ready queues, cluster lists); Free reuses them.
// Items are constructed when their block is created and destroyed only with the pool,
// so what they own (sample buffers, straw arrays) keeps its storage across reuse.
// Main thread only.
#include "util/blockpool.h"

#include <cstdint>

template <class T> struct CFreeListItem {
    T* m_pNext = nullptr;
    T* m_pPrev = nullptr;
    uintptr_t m_Word = 0; // cleared on every hand-out; free for the owner's use
};

template <class T> class CFreeListPool : public CBlockPool<T> {
public:
    explicit CFreeListPool(int firstCapacity) : CBlockPool<T>(firstCapacity) {}

    // The first item of the free list, else the next fresh slot; links and the word
    // after them cleared.
    T* Alloc()
    {
        ++m_LiveCount;
        T* item = m_pFreeList;
        if (item)
            m_pFreeList = item->m_pNext;
        else
            item = CBlockPool<T>::Alloc();
        item->m_pNext = nullptr;
        item->m_pPrev = nullptr;
        item->m_Word = 0;
        return item;
    }

    // Puts a handed-out item at the head of the free list. The caller has unlinked it
    // from its own lists; the item must not be used again until Alloc returns it.
    void Free(T* item)
    {
        item->m_pPrev = nullptr;
        item->m_pNext = m_pFreeList;
        m_pFreeList = item;
        --m_LiveCount;
    }

    // Takes every item back at once; items keep their storage.
    void Reset()
    {
        CBlockPool<T>::Reset();
        m_pFreeList = nullptr;
        m_LiveCount = 0;
    }

    int GetLiveCount() const { return m_LiveCount; } // handed out and not freed

private:
    T* m_pFreeList = nullptr;
    int m_LiveCount = 0;
};
