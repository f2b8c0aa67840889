#pragma once
// CFixedArray<T>: a static array born with n elements in use (left as they are).
#include "mesh/staticarray.h"

template <class T> class CFixedArray : public CStaticArray<T> {
public:
    explicit CFixedArray(int n)
    {
        if (n > 0) {
            CStaticArray<T>::SetCapacity(n);
            this->m_Count = this->m_Capacity;
        }
    }
};
