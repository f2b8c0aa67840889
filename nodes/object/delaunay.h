#pragma once
// CDelaunay: 2D Delaunay triangulation by incremental insertion inside a large
// super-triangle. Each point removes the triangles whose circumcircle holds it (the
// cavity, grown from the triangle that contains it across shared sides) and joins the
// cavity's outline to itself. The points go in by rounds of a fixed shuffle, each round
// along a Hilbert curve, and each is found by walking from the triangle made last, so that
// any set costs about what a random set of its size does.
//
// The Shatter node owns one and rebuilds its crack pattern with it. The object keeps its
// working arrays between calls and only grows them. Large ones are advised onto huge pages:
// on a first call with a million points, touching some 130 MB page by page cost more than
// the triangulation itself. Main thread only.
#include "nodes/object/hilbertorder.h"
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
    // n, clockwise with y up, and the points' bounds. The orientation and in-circle tests
    // are exact for every finite float, and the super-triangle's corners are taken as
    // points at infinity (the ones written are the finite triangle of the bounds), so the
    // triangles cover the points' convex hull and every distinct finite point is a corner
    // unless all of them lie on one line (then there is no triangle). A point on the
    // circumcircle of a triangle does not break it, so co-circular points (a grid) are
    // joined in one of the valid ways. Points that are not finite and repeats of an
    // earlier point are left out. Fewer than 3 points give no triangle, leave the bounds at
    // 0 and read and write nothing past points[n-1]. Returns the triangle count.
    int Triangulate(CVector3* points, int n);
    virtual ~CDelaunay() = default;

    int GetTriangleCount() const { return m_Triangles.m_Count; }
    // The work of the last call: the triangles its walks stepped through and those its
    // cavities tested. About a constant times n for every set of n points.
    int64_t GetVisitCount() const { return m_Visits; }
    const SDelaunayTriangle* GetTriangles() const { return m_Triangles.m_pItems; }

    CPodArray<SDelaunayTriangle> m_Triangles; // m_Count triangles of the last call
    float m_MinX = 0, m_MinY = 0, m_MaxX = 0, m_MaxY = 0;

protected:
    // Puts one round of the insertion order along the curve. The benchmark times other
    // orders of the rounds beside this one through it, on the same triangulation.
    virtual void OrderRound(CHilbertOrder::SPoint* round, int n) { m_Curve.Sort(round, n); }

private:
    // A triangle of the working triangulation: corners counter-clockwise with y up;
    // n[k] is the triangle across the side opposite v[k] (-1: outside the super-triangle).
    // mark is 2*pass while the triangle is in the cavity of insertion `pass`, 2*pass+1
    // once tested and left out then. 32 bytes: two triangles to a cache line.
    struct STri {
        int v[3];
        int n[3];
        uint32_t mark;
        int unused;
    };
    // A side of the cavity's outline, a to b counter-clockwise, and the triangle outside it
    // with the index of that triangle's side that faces the cavity.
    struct SSide {
        int a, b;
        int outer, outerSide;
    };
    struct SPoint {
        float x, y; // as given; the predicates decide exactly on these values
    };
    enum EInsert { kInserted, kSkipped, kFull };

    // Sorts the points by x, NaN last (a stable radix sort on the bits of x).
    void SortByX(CVector3* points, int n);
    // The points' insertion order (rounds of a fixed shuffle, each along a Hilbert curve)
    // into m_Order, and the points in that order (then the super-triangle) into m_Points.
    void SortForInsertion(const CVector3* points, int n);
    // The index in the sorted input of the point inserted at `rank`.
    int Original(int rank) const { return m_Order[rank].index; }
    // Points are named by their insertion rank from here on; ranks from m_Real on are the
    // super-triangle's corners, which the predicates treat as points at infinity.
    // Sign of orient(S, r, q) for corner S (0 left, 1 top, 2 right) and real r, q.
    static int SuperSide(int corner, const SPoint& r, const SPoint& q);
    // Where the real point q lies from the side a -> b: above 0 left, below 0 right, 0 on
    // its line.
    double Side(int a, int b, const SPoint& q) const;
    int SideSymbolic(int a, int b, const SPoint& q) const; // a or b a corner
    // Whether the real point q lies strictly inside the circumcircle of tri.
    bool Conflicts(const STri& tri, const SPoint& q) const;
    bool ConflictsSymbolic(const STri& tri, const SPoint& q) const; // tri has a corner
    // The triangle holding point p (on a side counts), walking from `start`; -1 when none.
    int Locate(int p, int start);
    EInsert Insert(int p);
    template <class T> static void Grow(CPodArray<T>& a, int64_t need);
    template <class T> static void AdviseHugePages(CPodArray<T>& a);

    CPodArray<SPoint> m_Points; // by insertion rank, then the super-triangle
    CPodArray<STri> m_Work;     // m_Count triangles, no holes
    // Per point: the pass in which a new triangle's outline side starts there, and that
    // triangle.
    CPodArray<uint32_t> m_StartPass;
    CPodArray<int> m_Start;
    CPodArray<int> m_Cavity;
    CPodArray<SSide> m_Outline;
    CPodArray<CHilbertOrder::SPoint> m_Order; // by insertion rank; index in the sorted input
    CHilbertOrder m_Curve;
    uint32_t m_Pass = 0;
    int m_Last = 0; // where the next walk starts
    int m_Real = 0; // the input's point count: ranks from here on are super corners
    int64_t m_Visits = 0;
};
