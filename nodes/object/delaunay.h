#pragma once
// CDelaunay: 2D Delaunay triangulation by Bowyer-Watson insertion inside a large
// super-triangle, sweeping the points in x order so that triangles whose circumcircle
// lies left of the sweep are set aside ("complete") and no longer tested.
//
// The Shatter node owns one and rebuilds its crack pattern with it. The object keeps its
// working arrays between calls and only grows them. Main thread only.
#include "util/podarray.h"
#include "util/vector.h"

#include <cstdint>

struct SDelaunayTriangle {
    int p1, p2, p3; // indices into the sorted point array
};

// A triangle's circumcircle, kept beside it while it may still take points.
struct SDelaunayCircle {
    double xc, yc, r2;
    bool degenerate;
};

class CDelaunay {
public:
    // Above this many triangles a triangulation stops early (the size budget; only
    // inputs with many co-circular points come near it).
    static constexpr int kMaxTriangles = 1 << 24;

    // Sorts points[0..n-1] by x in place (NaN last; the order of equal x is not fixed),
    // writes the super-triangle into points[n..n+2] (the caller's array holds n + 3
    // records) and stores the Delaunay triangles of the sorted points, all indices below
    // n, clockwise with y up, and the points' bounds. Fewer than 3 points give no
    // triangle, leave the bounds at 0 and read and write nothing past points[n-1].
    // Returns the triangle count.
    int Triangulate(CVector3* points, int n);

    int GetTriangleCount() const { return m_Triangles.m_Count; }
    const SDelaunayTriangle* GetTriangles() const { return m_Triangles.m_pItems; }

    CPodArray<SDelaunayTriangle> m_Triangles; // m_Count triangles of the last call
    float m_MinX = 0, m_MinY = 0, m_MaxX = 0, m_MaxY = 0;

private:
    struct SEdge {
        int p1, p2;
    };
    // Appends a triangle (not complete); false when the budget is used up.
    bool AddTriangle(int a, int b, int c);
    // Moves the last triangle (with its complete flag) into slot j.
    void RemoveTriangle(int j);
    // The first triangle at or after j that is not complete; the count when none is.
    int NextOpen(int j) const;
    void SetOpen(int j, bool open)
    {
        const int w = j >> 6;
        const uint64_t bit = uint64_t(1) << (j & 63);
        m_Open[w] = open ? (m_Open[w] | bit) : (m_Open[w] & ~bit);
        const uint64_t summaryBit = uint64_t(1) << (w & 63);
        m_OpenWords[w >> 6] =
            m_Open[w] ? (m_OpenWords[w >> 6] | summaryBit) : (m_OpenWords[w >> 6] & ~summaryBit);
    }
    bool IsOpen(int j) const { return (m_Open[j >> 6] >> (j & 63)) & 1; }
    void ReserveTriangles(int n);

    // The complete flags, inverted and packed: bit j set while triangle j is not
    // complete, so the scan skips 64 complete triangles a word.
    CPodArray<uint64_t> m_Open;
    CPodArray<uint64_t> m_OpenWords;      // bit w set while m_Open[w] is not 0
    CPodArray<SDelaunayCircle> m_Circles; // one per triangle slot
    const CVector3* m_pPoints = nullptr;  // during Triangulate
    CPodArray<SEdge> m_Edges;             // m_Count edges of the cavity being replaced
};
