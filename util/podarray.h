#pragma once
// CPodArray<T>: the engine's minimal growable array of plain items.
//
// It owns one contiguous block and grows it on request; it never shrinks, never checks
// indexes and never changes m_Count, which belongs to the owner (items in use). Growth
// copies every allocated item (used or not) by value; new items are default-
// initialised, so plain types stay unset and types with a constructor are constructed.
// Pointers into the block stay valid until the next growth. An allocation failure
// raises std::bad_alloc. Blocks count against the memory budget across a scene's nodes
// (util/memorybudget.h) while they are held; the owners of pools that port values size ask
// it (AdmitsCapacity) before they grow.
#include "util/memorybudget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

template <class T> class CPodArray {
public:
    CPodArray() = default;
    ~CPodArray()
    {
        MemoryBudget::AddPoolBytes(-BlockBytes(m_Capacity));
        delete[] m_pItems;
    }

    CPodArray(const CPodArray& other) { *this = other; }
    CPodArray& operator=(const CPodArray& other)
    {
        if (this != &other) {
            if (m_Capacity < other.m_Capacity)
                SetCapacity(other.m_Capacity);
            std::copy(other.m_pItems, other.m_pItems + other.m_Capacity, m_pItems);
            m_Count = other.m_Count;
        }
        return *this;
    }
    CPodArray(CPodArray&& other) noexcept { Swap(other); }
    CPodArray& operator=(CPodArray&& other) noexcept
    {
        Swap(other);
        return *this;
    }

    // Grow-only: with capacity < n, a block of n items replaces the old one (the old
    // capacity's items copied over). Otherwise nothing.
    void SetCapacity(int n)
    {
        if (m_Capacity >= n)
            return;
        T* items = new T[size_t(n)];
        if (m_pItems)
            std::copy(m_pItems, m_pItems + m_Capacity, items);
        delete[] m_pItems;
        MemoryBudget::AddPoolBytes(BlockBytes(n) - BlockBytes(m_Capacity));
        m_pItems = items;
        m_Capacity = n;
    }

    // Whether a capacity of n items fits the memory budget beside everything held (the
    // block held now is given back by the growth). Always true for n within the capacity.
    bool AdmitsCapacity(int64_t n) const
    {
        if (n <= m_Capacity)
            return true;
        const int64_t bytes = n > INT_MAX ? INT64_MAX : BlockBytes(int(n));
        return MemoryBudget::Admits(bytes, BlockBytes(m_Capacity));
    }
    // Bytes of a block of n items.
    static int64_t BlockBytes(int n) { return n > 0 ? int64_t(n) * int64_t(sizeof(T)) : 0; }

    // Address of item i; when i is at or past the capacity the block first grows to
    // capacity + i + growth items (growth 32; the audio sample arrays use 8).
    T* ElementAt(int i, int growth = 32)
    {
        if (i >= m_Capacity)
            SetCapacity(GrownSize(int64_t(m_Capacity) + i + growth));
        return m_pItems + i;
    }

    // The block; an array without storage first gets room for 8 items.
    T* GetData()
    {
        if (m_Capacity <= 0)
            SetCapacity(m_Capacity + 8);
        return m_pItems;
    }

    T& operator[](int i) { return m_pItems[i]; }
    const T& operator[](int i) const { return m_pItems[i]; }

    int m_Count = 0;       // items in use, kept by the owner
    T* m_pItems = nullptr; // null while the capacity is 0
    int m_Capacity = 0;    // items allocated

private:
    // Sizes past the int range are requested as the largest size and fail there.
    static int GrownSize(int64_t n) { return n > INT_MAX ? INT_MAX : int(n); }

    void Swap(CPodArray& other) noexcept
    {
        std::swap(m_Count, other.m_Count);
        std::swap(m_pItems, other.m_pItems);
        std::swap(m_Capacity, other.m_Capacity);
    }
};
