#pragma once
// CDelaunay: 2D Delaunay triangulation by incremental insertion inside a large
// super-triangle. Each point removes the triangles whose circumcircle holds it (the
// cavity, grown from the triangle that contains it across shared sides) and joins the
// cavity's outline to itself. The points go in along a Hilbert curve and each is found by
// walking from the triangle made last, so that finding it costs a few steps, not a scan.
//
// The Shatter node owns one and rebuilds its crack pattern with it. The object keeps its
// working arrays between calls and only grows them. Main thread only.
#include "util/podarray.h"
#include "util/vector.h"

#include <cstdint>

struct SDelaunayTriangle {
    int p1, p2, p3; // indices into the sorted point array
};

class CDelaunay {
public:
    // Above this many triangles a triangulation stops early (the size budget; the working
    // triangulation holds about twice as many triangles as points).
    static constexpr int kMaxTriangles = 1 << 24;

    // Sorts points[0..n-1] by x in place (NaN last; the order of equal x is not fixed),
    // writes the super-triangle into points[n..n+2] (the caller's array holds n + 3
    // records) and stores the Delaunay triangles of the sorted points, all indices below
    // n, clockwise with y up, and the points' bounds. A point on the circumcircle of a
    // triangle does not break it, so co-circular points (a grid) are joined in one of the
    // valid ways. Points that are not finite and repeats of an earlier point are left out.
    // Fewer than 3 points give no triangle, leave the bounds at 0 and read and write
    // nothing past points[n-1]. Returns the triangle count.
    int Triangulate(CVector3* points, int n);

    int GetTriangleCount() const { return m_Triangles.m_Count; }
    const SDelaunayTriangle* GetTriangles() const { return m_Triangles.m_pItems; }

    CPodArray<SDelaunayTriangle> m_Triangles; // m_Count triangles of the last call
    float m_MinX = 0, m_MinY = 0, m_MaxX = 0, m_MaxY = 0;

private:
    // A triangle of the working triangulation: corners counter-clockwise with y up;
    // n[k] is the triangle across the side opposite v[k] (-1: outside the super-triangle).
    struct STri {
        int v[3];
        int n[3];
    };
    // A side of the cavity's outline, a to b counter-clockwise, and the triangle outside it
    // with the index of that triangle's side that faces the cavity.
    struct SSide {
        int a, b;
        int outer, outerSide;
    };
    enum EInsert { kInserted, kSkipped, kFull };

    // The points' insertion order along a Hilbert curve over their bounds, into m_Order.
    void SortAlongCurve(const CVector3* points, int n);
    // The triangle holding point p (on a side counts), walking from `start`; -1 when none.
    int Locate(int p, int start) const;
    EInsert Insert(int p);
    template <class T> static void Grow(CPodArray<T>& a, int64_t need);

    const CVector3* m_pPoints = nullptr; // during Triangulate
    CPodArray<STri> m_Work;              // m_Count triangles, no holes
    // Per working triangle: 2*pass while in this insertion's cavity, 2*pass+1 once tested
    // and left out, anything else when not looked at yet.
    CPodArray<uint32_t> m_Mark;
    // Per point: the pass in which a new triangle's outline side starts there, and that
    // triangle.
    CPodArray<uint32_t> m_StartPass;
    CPodArray<int> m_Start;
    CPodArray<int> m_Cavity;
    CPodArray<SSide> m_Outline;
    CPodArray<uint64_t> m_Order, m_OrderTemp; // (curve key << 32) | point index
    uint32_t m_Pass = 0;
    int m_Last = 0; // where the next walk starts
};
