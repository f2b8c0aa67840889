#pragma once
// CStaticArray<T>: a block of plain elements allocated once.
//
// The array owns its block (array delete) but never what pointer elements point to.
// Elements are copied member by member with assignment. The growth operations are
// virtual so that CArray can grow where a static array stays put. An allocation that
// fails leaves no block (capacity 0) instead of throwing. Blocks count against the memory
// budget across a scene's nodes (util/memorybudget.h); the mesh builders ask it first.
#include "platform/hugepages.h"
#include "util/memorybudget.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

template <class T> class CStaticArray {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "elements are plain records");

public:
    // A block of n elements left as they are: no constructor runs (a block of a million
    // vertices is not filled with defaults first). Null when n is 0 or memory runs out.
    // A large block is advised onto huge pages: filling a fresh one then costs a few
    // page faults instead of thousands.
    static T* AllocBlock(size_t n)
    {
        T* block = n ? static_cast<T*>(::operator new[](n * sizeof(T), std::nothrow)) : nullptr;
        if (block && n * sizeof(T) >= platform::kHugePageBlockBytes)
            platform::AdviseHugePages(block, n * sizeof(T));
        if (block)
            MemoryBudget::AddMeshBytes(int64_t(n * sizeof(T)));
        return block;
    }
    // Frees a block of n elements made by AllocBlock (null: nothing).
    static void FreeBlock(T* block, size_t n)
    {
        if (block)
            MemoryBudget::AddMeshBytes(-int64_t(n * sizeof(T)));
        ::operator delete[](static_cast<void*>(block));
    }

    CStaticArray() = default;
    virtual ~CStaticArray() { FreeBlock(m_pItems, size_t(m_Capacity)); }

    // A copy holds exactly the source's elements in use.
    CStaticArray(const CStaticArray& other) { CopyFrom(other); }
    CStaticArray& operator=(const CStaticArray& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }
    CStaticArray(CStaticArray&& other) noexcept { SwapWith(other); }
    CStaticArray& operator=(CStaticArray&& other) noexcept
    {
        SwapWith(other);
        return *this;
    }

    // With capacity < n: a new block of n elements without copying the old one (meant
    // for an array that has no block yet); capacity 0 when the allocation fails.
    virtual void SetCapacity(int n)
    {
        if (m_Capacity >= n)
            return;
        // The old block's contents are not carried over, so it is freed here rather
        // than left behind unreachable.
        FreeBlock(m_pItems, size_t(m_Capacity));
        m_pItems = AllocBlock(size_t(n));
        m_Capacity = m_pItems ? n : 0;
    }

    // A static array never grows.
    virtual void Reserve(int extra) { (void)extra; }

    // Frees the block: no elements, no capacity.
    virtual void Free()
    {
        FreeBlock(m_pItems, size_t(m_Capacity));
        m_pItems = nullptr;
        m_Count = 0;
        m_Capacity = 0;
    }

    T& operator[](int i) { return m_pItems[i]; }
    const T& operator[](int i) const { return m_pItems[i]; }
    T* GetData() { return m_pItems; }
    const T* GetData() const { return m_pItems; }
    int GetCount() const { return m_Count; }
    int GetCapacity() const { return m_Capacity; }

    T* m_pItems = nullptr; // the block, null when none
    int m_Count = 0;       // elements in use
    int m_Capacity = 0;    // elements the block holds

protected:
    void CopyFrom(const CStaticArray& other)
    {
        if (m_Capacity < other.m_Count) {
            T* items = AllocBlock(size_t(other.m_Count));
            if (!items)
                return;
            FreeBlock(m_pItems, size_t(m_Capacity));
            m_pItems = items;
            m_Capacity = other.m_Count;
        }
        std::copy(other.m_pItems, other.m_pItems + other.m_Count, m_pItems);
        m_Count = other.m_Count;
    }

    void SwapWith(CStaticArray& other) noexcept
    {
        std::swap(m_pItems, other.m_pItems);
        std::swap(m_Count, other.m_Count);
        std::swap(m_Capacity, other.m_Capacity);
    }
};
