#pragma once
// CHilbertOrder: puts points in the order of a Hilbert curve through their bounds, so that
// points close on the curve are close in the plane. The Delaunay triangulation inserts
// each of its rounds in this order, so that each point is found by a short walk from the
// one before.
//
// Each point gets the place along the curve of its cell in a 65536 x 65536 grid over the
// square of the points' bounds, and the points are sorted by it: a few passes over them,
// where cutting the set at its medians took many. Points that share a cell (a tight
// cluster, a row of close points) are ordered inside it by the same curve cut at their
// medians, entering the cell where the curve through the grid does, so that the order
// adapts to any spread. On a square grid of 2^k points a side (k up to 16) consecutive
// points are neighbours. The order depends on the set only: equal points go by index.
// The object keeps its working array between calls and only grows it. Main thread only.
#include "util/podarray.h"

#include <cstddef>
#include <cstdint>

class CHilbertOrder {
public:
    struct SPoint {
        float x, y;   // finite
        int index;    // the point's name for the caller; breaks ties between equal points
        uint32_t key; // the position of its cell along the curve (set by Sort)
    };

    // Orders points[0..n-1] along the curve, which starts at the low end of both axes and
    // ends at the high end of x and the low end of y.
    void Sort(SPoint* points, int n);
    // The same curve cut at the medians of the points everywhere, not only inside shared
    // cells: adapts as well, at many more passes over the points.
    static void SortAtMedians(SPoint* points, int n);
    // Working memory of at least `bytes` for RadixSortByKey, which Sort uses too: the
    // caller's sorts of other items share it (the Delaunay triangulation's sort by x).
    void* SortMemory(size_t bytes);

private:
    CPodArray<uint64_t> m_Temp;
};
