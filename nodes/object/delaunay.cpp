#include "nodes/object/delaunay.h"

#include "app/log.h"
#include "nodes/object/exactpredicates.h"
#include "nodes/object/radixsort.h"
#include "platform/hugepages.h"
#include "util/random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

template <class P> bool SameXY(const P& a, const P& b)
{
    return a.x == b.x && a.y == b.y;
}

// x as a key whose unsigned order is the numbers' order, NaN above all.
uint32_t XKey(float x)
{
    if (std::isnan(x))
        return 0xffffffffu;
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

} // namespace

void CDelaunay::SortByX(CVector3* points, int n)
{
    // In the memory of the curve's sorts, with their room: they come after, and the largest
    // round holds three quarters of the points at 16 bytes each, as many bytes as the points
    // take here. The two sorts touch one block, not two.
    RadixSortByKey(points, n, m_Curve.SortMemory(size_t(n) * sizeof(CHilbertOrder::SPoint)),
                   [](const CVector3& p) { return XKey(p.x); });
}

template <class T> void CDelaunay::Grow(CPodArray<T>& a, int64_t need)
{
    if (need <= a.m_Capacity)
        return;
    a.SetCapacity(int(std::min<int64_t>(need * 2, INT32_MAX / 4)));
    AdviseHugePages(a);
}

template <class T> void CDelaunay::AdviseHugePages(CPodArray<T>& a)
{
    const size_t bytes = size_t(a.m_Capacity) * sizeof(T);
    if (bytes >= platform::kHugePageBlockBytes)
        platform::AdviseHugePages(a.m_pItems, bytes);
}

namespace {

// A round of the insertion order starts after 1 / kRoundShare of the points up to its end.
constexpr int kRoundShare = 4;
// Below this many points one round takes them all.
constexpr int kFirstRound = 64;
// The shuffle's seed: fixed, so that every machine inserts in the same order.
constexpr uint32_t kOrderSeed = 20261215u;

} // namespace

void CDelaunay::SortForInsertion(const CVector3* points, int n)
{
    // The finite points, then the others (which insertion skips).
    Grow(m_Order, n);
    int finite = 0;
    for (int i = 0; i < n; ++i) {
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y))
            m_Order[finite++] = {points[i].x, points[i].y, i, 0};
    }
    for (int i = 0, k = finite; i < n; ++i) {
        if (!(std::isfinite(points[i].x) && std::isfinite(points[i].y)))
            m_Order[k++] = {points[i].x, points[i].y, i, 0};
    }
    // Biased randomised insertion order: the finite points shuffled (with a fixed seed),
    // then cut into rounds, each three times as large as all the rounds before it, so that
    // each round is a random sample inserted among a random sample. Inserting in
    // random order keeps the expected work of every insertion constant whatever the set
    // (in x order, or along a curve alone, two long parallel rows cost quadratic time);
    // within a round the points follow a Hilbert curve, so that each is found by a short
    // walk from the one before. Rounds run the curve in turn backwards and forwards, so
    // that each starts where the one before ended; the last runs forwards.
    CRandom random(kOrderSeed);
    for (int i = finite - 1; i > 0; --i) {
        const int j = int((uint64_t(random.Next()) * uint64_t(i + 1)) >> 32);
        std::swap(m_Order[i], m_Order[j]);
    }
    bool forwards = true;
    for (int end = finite; end > 0;) {
        const int begin = end > kFirstRound ? end / kRoundShare : 0;
        CHilbertOrder::SPoint* round = m_Order.m_pItems + begin;
        OrderRound(round, end - begin);
        if (!forwards)
            std::reverse(round, round + (end - begin));
        forwards = !forwards;
        end = begin;
    }
    // The points themselves in that order, so that neighbours in the plane are neighbours
    // in memory while the triangulation is built.
    Grow(m_Points, int64_t(n) + 3);
    for (int i = 0; i < n; ++i)
        m_Points[i] = {m_Order[i].x, m_Order[i].y};
    for (int i = n; i < n + 3; ++i)
        m_Points[i] = {points[i].x, points[i].y};
}

// The super-triangle's corners are points at infinity of different orders, each
// infinitely farther than any power of the one before:
//   left  S0 = (-W2, -W1),  right S2 = (W4, -W3),  top S1 = (W5, W6),  1 << W1 << ... << W6.
// For any finite points they form a counter-clockwise triangle holding them all, and every
// predicate that involves them has the sign of its leading term in the W, which comes down
// to comparisons of coordinates. The corners lie outside every circle through three real
// points and beyond every real side, so the triangles among the real points are exactly
// their Delaunay triangulation and cover their convex hull.

// The real-point paths of the two tests run several times for every triangle a point
// visits: kept in the loops that call them.
#define DELAUNAY_INLINE __attribute__((always_inline)) inline

namespace {

int Compare(float a, float b)
{
    return a > b ? 1 : a < b ? -1 : 0;
}

// The farthest corner of a triangle decides its circle: S0 nearest, then S2, then S1.
// (The corners could be ranked in any order, each keeping its signs and its larger
// coordinate, and still hold the points; the triangles among the real points are the same.)
constexpr int kFarness[3] = {0, 2, 1};

} // namespace

int CDelaunay::SuperSide(int corner, const SPoint& r, const SPoint& q)
{
    // Sign of orient(S, r, q) = (S - q) x (r - q): the leading term of S's larger
    // coordinate, else of its smaller one; 0 only when r is q.
    switch (corner) {
    case 0: // (-W2) (ry - qy) + W1 (rx - qx)
        return r.y != q.y ? Compare(q.y, r.y) : Compare(r.x, q.x);
    case 2: // W4 (ry - qy) + W3 (rx - qx)
        return r.y != q.y ? Compare(r.y, q.y) : Compare(r.x, q.x);
    default: // W5 (ry - qy) - W6 (rx - qx)
        return r.x != q.x ? Compare(q.x, r.x) : Compare(r.y, q.y);
    }
}

int CDelaunay::SideSymbolic(int a, int b, const SPoint& q) const
{
    if (a >= m_Real && b >= m_Real) // S0 -> S2 -> S1 -> S0 turns counter-clockwise
        return b - m_Real == (a - m_Real + 2) % 3 ? 1 : -1;
    if (a >= m_Real)
        return SuperSide(a - m_Real, m_Points[b], q);
    return -SuperSide(b - m_Real, m_Points[a], q);
}

DELAUNAY_INLINE double CDelaunay::Side(int a, int b, const SPoint& q) const
{
    if (a >= m_Real || b >= m_Real)
        return SideSymbolic(a, b, q);
    const SPoint& pa = m_Points[a];
    const SPoint& pb = m_Points[b];
    return ExactPredicates::Orient(pa.x, pa.y, pb.x, pb.y, q.x, q.y);
}

DELAUNAY_INLINE bool CDelaunay::Conflicts(const STri& tri, const SPoint& q) const
{
    const int* v = tri.v;
    if (std::max(std::max(v[0], v[1]), v[2]) >= m_Real)
        return ConflictsSymbolic(tri, q);
    const SPoint& a = m_Points[v[0]];
    const SPoint& b = m_Points[v[1]];
    const SPoint& c = m_Points[v[2]];
    return ExactPredicates::InCircle(a.x, a.y, b.x, b.y, c.x, c.y, q.x, q.y) > 0.0;
}

bool CDelaunay::ConflictsSymbolic(const STri& tri, const SPoint& q) const
{
    const int* v = tri.v;
    int far = -1;
    for (int k = 0; k < 3; ++k) {
        if (v[k] >= m_Real && (far < 0 || kFarness[v[k] - m_Real] > kFarness[v[far] - m_Real]))
            far = k;
    }
    // With the farthest corner F last, (u, w, F) counter-clockwise, the in-circle
    // determinant's leading term is F's lift times orient(u, w, q): the circle is the
    // half-plane left of u -> w.
    const int u = v[(far + 1) % 3], w = v[(far + 2) % 3];
    const double side = Side(u, w, q);
    if (side != 0.0 || u >= m_Real || w >= m_Real)
        return side > 0.0;
    // q on the line through the real u and w: inside the circle exactly when it lies
    // strictly between them.
    const SPoint& pu = m_Points[u];
    const SPoint& pw = m_Points[w];
    if (pu.x != pw.x)
        return Compare(q.x, pu.x) * Compare(q.x, pw.x) < 0;
    return Compare(q.y, pu.y) * Compare(q.y, pw.y) < 0;
}

int CDelaunay::Locate(int p, int start)
{
    const SPoint& q = m_Points[p];
    const int count = m_Work.m_Count;
    int t = start;
    // The walk crosses a side only while the point lies beyond it, trying the sides from a
    // turning first one. In a Delaunay triangulation such a walk cannot circle; the scan
    // after it is a safety net. Among real points it steps by the plain double
    // orientation, and the triangle where it stops is checked exactly: where rounding
    // misled it, it walks on with the exact tests.
    bool exact = false;
    int turn = 0;
    for (int step = 0; step < count + 16; ++step) {
        ++m_Visits;
        const STri& tri = m_Work[t];
        const int* v = tri.v;
        const bool plain = !exact && std::max(std::max(v[0], v[1]), v[2]) < m_Real;
        int next = -2;
        for (int i = 0; i < 3; ++i) {
            const int k = (turn + i) % 3;
            const int a = v[(k + 1) % 3], b = v[(k + 2) % 3];
            bool beyond;
            if (plain) {
                const SPoint& pa = m_Points[a];
                const SPoint& pb = m_Points[b];
                beyond = (double(pa.x) - q.x) * (double(pb.y) - q.y) -
                             (double(pa.y) - q.y) * (double(pb.x) - q.x) <
                         0.0;
            } else {
                beyond = Side(a, b, q) < 0.0;
            }
            if (beyond) {
                next = tri.n[k];
                break;
            }
        }
        if (next == -2) {
            if (!plain || (Side(v[0], v[1], q) >= 0.0 && Side(v[1], v[2], q) >= 0.0 &&
                           Side(v[2], v[0], q) >= 0.0))
                return t;
            exact = true;
            continue;
        }
        if (next < 0)
            return -1;
        t = next;
        turn = turn == 2 ? 0 : turn + 1;
    }
    for (t = 0; t < count; ++t) {
        ++m_Visits;
        const int* v = m_Work[t].v;
        if (Side(v[0], v[1], q) >= 0.0 && Side(v[1], v[2], q) >= 0.0 && Side(v[2], v[0], q) >= 0.0)
            return t;
    }
    return -1;
}

CDelaunay::EInsert CDelaunay::Insert(int p)
{
    const SPoint& q = m_Points[p];
    if (!std::isfinite(q.x) || !std::isfinite(q.y))
        return kSkipped;
    const int t0 = Locate(p, m_Last);
    if (t0 < 0)
        return kSkipped;
    for (int k = 0; k < 3; ++k) {
        if (SameXY(m_Points[m_Work[t0].v[k]], q))
            return kSkipped; // a repeat adds nothing
    }
    ++m_Pass;
    const uint32_t in = 2 * m_Pass, out = 2 * m_Pass + 1;
    m_Cavity.m_Count = 0;
    Grow(m_Cavity, 1);
    m_Cavity[m_Cavity.m_Count++] = t0;
    m_Work[t0].mark = in;
    // Grow the cavity across its sides: a neighbour joins when the point is inside its
    // circumcircle. The tests are exact, so the cavity is star-shaped from the point: where
    // the point lies on or beyond a side, it lies inside the circle across it too.
    for (int c = 0; c < m_Cavity.m_Count; ++c) {
        const STri& tri = m_Work[m_Cavity[c]];
        for (int k = 0; k < 3; ++k) {
            const int nb = tri.n[k];
            if (nb < 0) {
                // A side of the super-triangle, whose corners are infinitely far.
                if (Side(tri.v[(k + 1) % 3], tri.v[(k + 2) % 3], q) <= 0.0)
                    return kSkipped;
                continue;
            }
            STri& other = m_Work[nb];
            if (other.mark == in || other.mark == out)
                continue;
            ++m_Visits;
            if (!Conflicts(other, q)) {
                other.mark = out;
                continue;
            }
            Grow(m_Cavity, int64_t(m_Cavity.m_Count) + 1);
            m_Cavity[m_Cavity.m_Count++] = nb;
            other.mark = in;
        }
    }
    // The outline; nothing has changed yet, so a point that would not give a proper fan
    // (a repeat on the outline, a pinched cavity) is left out. Neither happens with exact
    // predicates; the checks keep the links sound whatever the input.
    m_Outline.m_Count = 0;
    for (int c = 0; c < m_Cavity.m_Count; ++c) {
        const int t = m_Cavity[c];
        const STri& tri = m_Work[t];
        for (int k = 0; k < 3; ++k) {
            const int nb = tri.n[k];
            if (nb >= 0 && m_Work[nb].mark == in)
                continue;
            SSide side = {tri.v[(k + 1) % 3], tri.v[(k + 2) % 3], nb, -1};
            if ((side.a < m_Real && SameXY(m_Points[side.a], q)) || m_StartPass[side.a] == m_Pass)
                return kSkipped;
            m_StartPass[side.a] = m_Pass;
            if (nb >= 0) {
                const STri& outer = m_Work[nb];
                side.outerSide = outer.n[0] == t ? 0 : outer.n[1] == t ? 1 : 2;
            }
            Grow(m_Outline, int64_t(m_Outline.m_Count) + 1);
            m_Outline[m_Outline.m_Count++] = side;
        }
    }
    if (m_Outline.m_Count != m_Cavity.m_Count + 2)
        return kSkipped;
    for (int s = 0; s < m_Outline.m_Count; ++s) {
        if (m_StartPass[m_Outline[s].b] != m_Pass)
            return kSkipped;
    }
    if (m_Work.m_Count + 2 > kMaxTriangles)
        return kFull;

    // The fan: the cavity's slots first, then two new ones at the end.
    Grow(m_Work, int64_t(m_Work.m_Count) + 2);
    for (int s = 0; s < m_Outline.m_Count; ++s) {
        const SSide& side = m_Outline[s];
        const int slot = s < m_Cavity.m_Count ? m_Cavity[s] : m_Work.m_Count + s - m_Cavity.m_Count;
        m_Work[slot] = {{side.a, side.b, p}, {-1, -1, side.outer}, 0, 0};
        if (side.outer >= 0)
            m_Work[side.outer].n[side.outerSide] = slot;
        m_Start[side.a] = slot;
    }
    m_Work.m_Count += 2;
    for (int s = 0; s < m_Outline.m_Count; ++s) {
        const int slot = m_Start[m_Outline[s].a];
        const int next = m_Start[m_Outline[s].b];
        // Side (b, p) is shared with the triangle on the outline side that starts at b,
        // where it is that triangle's side (p, b), opposite its second corner.
        m_Work[slot].n[0] = next;
        m_Work[next].n[1] = slot;
    }
    m_Last = m_Start[m_Outline[0].a];
    return kInserted;
}

int CDelaunay::Triangulate(CVector3* points, int n)
{
    m_Triangles.m_Count = 0;
    m_Visits = 0;
    if (n < 3 || !points) {
        m_MinX = m_MinY = m_MaxX = m_MaxY = 0.0f;
        return 0;
    }
    SortByX(points, n);

    float minX = points[0].x, maxX = points[0].x;
    float minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < n; ++i) {
        if (points[i].x < minX)
            minX = points[i].x;
        if (points[i].x > maxX)
            maxX = points[i].x;
        if (points[i].y < minY)
            minY = points[i].y;
        if (points[i].y > maxY)
            maxY = points[i].y;
    }
    m_MinX = minX;
    m_MinY = minY;
    m_MaxX = maxX;
    m_MaxY = maxY;
    const float dx = maxX - minX, dy = maxY - minY;
    const float dmax = dx > dy ? dx : dy;
    const float xmid = (maxX + minX) * 0.5f, ymid = (maxY + minY) * 0.5f;
    points[n] = {xmid - 20.0f * dmax, ymid - dmax, 0.0f};
    points[n + 1] = {xmid, ymid + 20.0f * dmax, 0.0f};
    points[n + 2] = {xmid + 20.0f * dmax, ymid - dmax, 0.0f};

    // The working triangulation holds at most 2 (n + 3) - 5 triangles.
    const int64_t most = std::min<int64_t>(int64_t(n) * 2 + 1, kMaxTriangles);
    Grow(m_Work, most);
    Grow(m_Start, int64_t(n) + 3);
    Grow(m_StartPass, int64_t(n) + 3);
    std::fill(m_StartPass.m_pItems, m_StartPass.m_pItems + n + 3, 0u);
    m_Pass = 0;
    // Counter-clockwise: left, right, top.
    m_Work[0] = {{n, n + 2, n + 1}, {-1, -1, -1}, 0, 0};
    m_Work.m_Count = 1;
    m_Last = 0;
    m_Real = n;
    SortForInsertion(points, n);
    for (int i = 0; i < n; ++i) {
        if (Insert(i) == kFull) {
            CLog::Log("Delaunay: triangle budget of %d used up; triangulation stopped",
                      kMaxTriangles);
            break;
        }
    }

    // The third corner of every triangle is the point that made it (of the first, a
    // super-triangle corner like its first two): the first two decide.
    if (m_Work.m_Count > m_Triangles.m_Capacity) {
        m_Triangles.SetCapacity(m_Work.m_Count);
        AdviseHugePages(m_Triangles);
    }
    for (int j = 0; j < m_Work.m_Count; ++j) {
        const STri& t = m_Work[j];
        if (t.v[0] < n && t.v[1] < n)
            m_Triangles[m_Triangles.m_Count++] = {Original(t.v[0]), Original(t.v[2]),
                                                  Original(t.v[1])};
    }
    return m_Triangles.m_Count;
}
