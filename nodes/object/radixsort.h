#pragma once
// A stable sort of items by an unsigned 32-bit key, linear in their number: least
// significant digit first, three passes of 11 bits, the histograms of all three counted
// in one read. The point sets of the Delaunay triangulation are sorted this way.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Sorts items[0, n) by key(item). temp holds n items' bytes and is overwritten; the items
// pass through it as bytes, so one buffer serves sorts of items of any type.
template <class T, class Key> void RadixSortByKey(T* items, int n, void* temp, Key key)
{
    static_assert(std::is_trivially_copyable<T>::value, "items are copied as bytes");
    int count[3][2049] = {};
    for (int i = 0; i < n; ++i) {
        const uint32_t k = key(items[i]);
        ++count[0][(k & 2047) + 1];
        ++count[1][((k >> 11) & 2047) + 1];
        ++count[2][(k >> 22) + 1];
    }
    unsigned char* from = reinterpret_cast<unsigned char*>(items);
    unsigned char* to = static_cast<unsigned char*>(temp);
    for (int pass = 0; pass < 3; ++pass) {
        int* c = count[pass];
        for (int d = 0; d < 2048; ++d)
            c[d + 1] += c[d];
        const int shift = pass * 11;
        for (int i = 0; i < n; ++i) {
            T item;
            std::memcpy(&item, from + size_t(i) * sizeof(T), sizeof(T));
            std::memcpy(to + size_t(c[(key(item) >> shift) & 2047]++) * sizeof(T), &item,
                        sizeof(T));
        }
        std::swap(from, to);
    }
    std::memcpy(items, from, size_t(n) * sizeof(T)); // three passes: from is temp
}
