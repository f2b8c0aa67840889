#pragma once
// CArray<T>: the growable array of the mesh library.
//
// Growth doubles the capacity or jumps straight to the size asked for, whichever is
// larger (Push from empty gives 1, 2, 4, 8, ...); callers that know their final size
// reserve it once. An allocation that fails leaves the array unchanged; the operations
// that add elements then add none.
#include "mesh/staticarray.h"

#include <climits>
#include <cstdint>

template <class T> class CArray : public CStaticArray<T> {
public:
    using CStaticArray<T>::m_pItems;
    using CStaticArray<T>::m_Count;
    using CStaticArray<T>::m_Capacity;

    CArray() = default;
    CArray(const CArray& other) : CStaticArray<T>() { Copy(other); }
    CArray& operator=(const CArray& other)
    {
        if (this != &other)
            Copy(other);
        return *this;
    }
    CArray(CArray&& other) noexcept { this->SwapWith(other); }
    CArray& operator=(CArray&& other) noexcept
    {
        this->SwapWith(other);
        return *this;
    }

    // Reallocates to exactly n elements, keeping those in use. Nothing when n is below
    // the count or equal to the capacity; this may also shrink the block.
    void SetCapacity(int n) override
    {
        if (n < m_Count || n == m_Capacity)
            return;
        T* items = nullptr;
        if (n > 0) {
            items = this->AllocBlock(size_t(n));
            if (!items)
                return;
            std::copy(m_pItems, m_pItems + m_Count, items);
        }
        this->FreeBlock(m_pItems, size_t(m_Capacity));
        m_pItems = items;
        m_Capacity = n;
    }

    // Room for extra more elements: SetCapacity(max(2 * capacity, count + extra)).
    void Reserve(int extra) override
    {
        const int64_t need = int64_t(m_Count) + extra;
        if (need <= m_Capacity)
            return;
        int64_t grown = std::max(int64_t(m_Capacity) * 2, need);
        if (grown > INT_MAX)
            grown = need;
        if (grown > INT_MAX)
            return;
        SetCapacity(int(grown));
    }

    // Becomes a copy of other's elements in use; keeps a larger block.
    void Copy(const CArray& other)
    {
        if (m_Capacity < other.m_Count)
            SetCapacity(other.m_Count);
        if (m_Capacity < other.m_Count)
            return;
        std::copy(other.m_pItems, other.m_pItems + other.m_Count, m_pItems);
        m_Count = other.m_Count;
    }

    // Appends every element of other.
    void Append(const CArray& other)
    {
        const int n = other.m_Count;
        Reserve(n);
        if (m_Capacity - m_Count < n)
            return;
        std::copy(other.m_pItems, other.m_pItems + n, m_pItems + m_Count);
        m_Count += n;
    }

    // n more elements in use, left as they are; returns the first of them (null when
    // there is no room).
    T* AddN(int n)
    {
        Reserve(n);
        if (m_Capacity - m_Count < n)
            return nullptr;
        T* first = m_pItems + m_Count;
        m_Count += n;
        return first;
    }

    void Push(const T& v)
    {
        Reserve(1);
        if (m_Count < m_Capacity)
            m_pItems[m_Count++] = v;
    }

    // Exactly n elements in use (growing to n when needed); returns the block.
    T* SetCount(int n)
    {
        if (m_Capacity < n)
            SetCapacity(n);
        if (m_Capacity >= n)
            m_Count = n;
        return m_pItems;
    }

    // No elements in use; the block stays.
    void Reset() { m_Count = 0; }

    // Removes element i by moving the last element into its place (order not kept).
    void RemoveSwap(int i)
    {
        --m_Count;
        m_pItems[i] = m_pItems[m_Count];
    }

    // Removes and returns the last element; the array must not be empty.
    T Pop() { return m_pItems[--m_Count]; }

    // The first element equal to v, or null.
    T* Find(const T& v)
    {
        for (int i = 0; i < m_Count; ++i)
            if (m_pItems[i] == v)
                return m_pItems + i;
        return nullptr;
    }

    void Swap(int i, int j) { std::swap(m_pItems[i], m_pItems[j]); }
};
