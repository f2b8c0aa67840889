#pragma once
// A stable sort of items by an unsigned 32-bit key, linear in their number: least
// significant digit first, three passes of 11 bits, the histograms of all three counted
// in one read. The point sets of the Delaunay triangulation are sorted this way.
#include <algorithm>
#include <cstdint>

// Sorts items[0, n) by key(item); temp holds n items and is overwritten.
template <class T, class Key> void RadixSortByKey(T* items, int n, T* temp, Key key)
{
    int count[3][2049] = {};
    for (int i = 0; i < n; ++i) {
        const uint32_t k = key(items[i]);
        ++count[0][(k & 2047) + 1];
        ++count[1][((k >> 11) & 2047) + 1];
        ++count[2][(k >> 22) + 1];
    }
    T* from = items;
    T* to = temp;
    for (int pass = 0; pass < 3; ++pass) {
        int* c = count[pass];
        for (int d = 0; d < 2048; ++d)
            c[d + 1] += c[d];
        const int shift = pass * 11;
        for (int i = 0; i < n; ++i)
            to[c[(key(from[i]) >> shift) & 2047]++] = from[i];
        std::swap(from, to);
    }
    std::copy(from, from + n, items);
}
