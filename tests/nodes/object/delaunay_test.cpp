// CDelaunay against brute force: every triangle's circumcircle is empty, the triangles
// tile the convex hull, the winding is clockwise; small and degenerate inputs; sets that
// mix magnitudes, where only exact predicates decide, keep every distinct point.
#include "nodes/object/delaunay.h"

#include "nodes/object/exactpredicates.h"
#include "nodes/object/hilbertorder.h"

#include "util/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

double Cross(const CVector3& o, const CVector3& a, const CVector3& b)
{
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// Area of the convex hull (monotone chain).
double HullArea(std::vector<CVector3> p)
{
    std::sort(p.begin(), p.end(), [](const CVector3& a, const CVector3& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    std::vector<CVector3> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    double area = 0;
    for (size_t i = 0; i + 1 < k; ++i)
        area += double(h[i].x) * h[i + 1].y - double(h[i + 1].x) * h[i].y;
    return std::fabs(area) * 0.5;
}

// Point d strictly inside the circumcircle of a, b, c (exact enough in long double).
bool InCircle(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d)
{
    long double ax = a.x - d.x, ay = a.y - d.y, bx = b.x - d.x, by = b.y - d.y;
    long double cx = c.x - d.x, cy = c.y - d.y;
    long double det = (ax * ax + ay * ay) * (bx * cy - cx * by) -
                      (bx * bx + by * by) * (ax * cy - cx * ay) +
                      (cx * cx + cy * cy) * (ax * by - bx * ay);
    long double orient = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    // det > 0 means inside for counter-clockwise a, b, c.
    return (orient > 0 ? det : -det) > 1e-9L;
}

std::vector<CVector3> RandomPoints(uint32_t seed, int n, float scale)
{
    CRandom r(seed);
    std::vector<CVector3> p(size_t(n) + 3);
    for (int i = 0; i < n; ++i)
        p[i] = {r.GetSignedFloat() * scale, r.GetSignedFloat() * scale, 0.0f};
    return p;
}

TEST(Delaunay, RandomSetsAreDelaunayTilingsOfTheHull)
{
    struct SCase {
        uint32_t seed;
        int n;
        float scale;
        double hullLoss; // share of the hull's area the slivers along it may take
    };
    // Small scales put many circumcircles within 1e-5 of a point: an in-circle test with
    // an absolute tolerance breaks them there. The more points, the more hull slivers the
    // finite super-triangle cuts off.
    const SCase cases[] = {{1, 3, 1, 1e-3},       {2, 4, 1, 1e-3},   {3, 10, 3, 1e-3},
                           {4, 50, 3, 1e-3},      {5, 200, 1, 1e-3}, {6, 500, 100, 1e-3},
                           {7, 300, 1e-3f, 1e-2}, {8, 2000, 3, 1e-2}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<CVector3> p = RandomPoints(c.seed, c.n, c.scale);
        std::vector<CVector3> original(p.begin(), p.begin() + c.n);
        CDelaunay d;
        const int count = d.Triangulate(p.data(), c.n);
        ASSERT_EQ(count, d.GetTriangleCount());
        for (int i = 1; i < c.n; ++i)
            ASSERT_LE(p[i - 1].x, p[i].x) << "sorted by x";
        double area = 0;
        for (int t = 0; t < count; ++t) {
            const SDelaunayTriangle& tri = d.GetTriangles()[t];
            ASSERT_TRUE(tri.p1 >= 0 && tri.p1 < c.n && tri.p2 >= 0 && tri.p2 < c.n && tri.p3 >= 0 &&
                        tri.p3 < c.n);
            const double signedArea = Cross(p[tri.p1], p[tri.p2], p[tri.p3]) * 0.5;
            EXPECT_LT(signedArea, 0.0) << "clockwise with y up";
            area += std::fabs(signedArea);
            for (int k = 0; k < c.n; ++k)
                EXPECT_FALSE(InCircle(p[tri.p1], p[tri.p2], p[tri.p3], p[k]))
                    << "point " << k << " inside triangle " << t;
        }
        // The finite super-triangle may lose slivers along the hull, nothing more.
        const double hull = HullArea(original);
        EXPECT_NEAR(area, hull, hull * c.hullLoss);
        // The union is one disc: its boundary sides form a single loop through distinct
        // points, and every input point is a corner.
        std::map<std::pair<int, int>, int> sides;
        std::set<int> corners;
        for (int t = 0; t < count; ++t) {
            const SDelaunayTriangle& tri = d.GetTriangles()[t];
            const int v[3] = {tri.p1, tri.p2, tri.p3};
            for (int k = 0; k < 3; ++k) {
                corners.insert(v[k]);
                ++sides[{std::min(v[k], v[(k + 1) % 3]), std::max(v[k], v[(k + 1) % 3])}];
            }
        }
        std::map<int, int> boundaryDegree;
        int boundarySides = 0;
        for (const auto& [side, uses] : sides) {
            EXPECT_LE(uses, 2);
            if (uses == 1) {
                ++boundarySides;
                ++boundaryDegree[side.first];
                ++boundaryDegree[side.second];
            }
        }
        for (const auto& [point, degree] : boundaryDegree)
            EXPECT_EQ(degree, 2) << "boundary pinched at " << point;
        EXPECT_EQ(int(boundaryDegree.size()), boundarySides) << "one boundary loop";
        EXPECT_EQ(int(corners.size()), c.n);
        // Bounds of the input.
        float minX = original[0].x, maxY = original[0].y;
        for (const CVector3& q : original) {
            minX = std::min(minX, q.x);
            maxY = std::max(maxY, q.y);
        }
        EXPECT_EQ(d.m_MinX, minX);
        EXPECT_EQ(d.m_MaxY, maxY);
    }
}

TEST(Delaunay, ThreePointsGiveOneTriangleAndTheSuperTriangleFollows)
{
    std::vector<CVector3> p = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    CDelaunay d;
    ASSERT_EQ(d.Triangulate(p.data(), 3), 1);
    EXPECT_EQ(p[0].x, -1.0f);
    EXPECT_EQ(p[2].x, 1.0f);
    const SDelaunayTriangle t = d.GetTriangles()[0];
    std::vector<int> idx = {t.p1, t.p2, t.p3};
    std::sort(idx.begin(), idx.end());
    EXPECT_EQ(idx, (std::vector<int>{0, 1, 2}));
    // dmax = 2, middle (0, 0.5): the three corners of the super-triangle.
    EXPECT_EQ(p[3].x, -40.0f);
    EXPECT_EQ(p[3].y, -1.5f);
    EXPECT_EQ(p[4].y, 40.5f);
    EXPECT_EQ(p[5].x, 40.0f);
    EXPECT_EQ(p[5].z, 0.0f);
}

TEST(Delaunay, FewerThanThreePointsGiveNothingAndTouchNoFurtherSlot)
{
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // Exactly n records: a read or write past them shows under AddressSanitizer.
        std::vector<CVector3> p(size_t(n), CVector3{0.5f, 0.5f, 0});
        CDelaunay d;
        d.m_Triangles.SetCapacity(4);
        d.m_Triangles.m_Count = 3;
        EXPECT_EQ(d.Triangulate(p.empty() ? nullptr : p.data(), n), 0);
        EXPECT_EQ(d.GetTriangleCount(), 0);
    }
}

TEST(Delaunay, DegenerateInputsStayInsideTheirArrays)
{
    struct SCase {
        const char* name;
        std::vector<CVector3> points;
    };
    std::vector<SCase> cases;
    {
        std::vector<CVector3> grid;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                grid.push_back({float(x), float(y), 0});
        cases.push_back({"co-circular grid", grid});
    }
    {
        std::vector<CVector3> circle;
        for (int i = 0; i < 64; ++i)
            circle.push_back({std::cos(i * 0.09817477f), std::sin(i * 0.09817477f), 0});
        circle.push_back({0, 0, 0});
        cases.push_back({"points on one circle", circle});
    }
    {
        std::vector<CVector3> line;
        for (int i = 0; i < 20; ++i)
            line.push_back({float(i), 2.0f, 0});
        cases.push_back({"horizontal line", line});
    }
    {
        std::vector<CVector3> same(30, CVector3{1, 1, 0});
        cases.push_back({"one point repeated", same});
    }
    {
        std::vector<CVector3> mixed = {{NAN, 0, 0}, {1, 1, 0},          {2, 0, 0},
                                       {0, NAN, 0}, {3e38f, -3e38f, 0}, {1e-30f, 1e-30f, 0},
                                       {0, 3, 0}};
        cases.push_back({"NaN and extremes", mixed});
    }
    for (SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.points.size());
        c.points.resize(size_t(n) + 3);
        CDelaunay d;
        const int count = d.Triangulate(c.points.data(), n);
        ASSERT_GE(count, 0);
        for (int t = 0; t < count; ++t) {
            const SDelaunayTriangle& tri = d.GetTriangles()[t];
            EXPECT_TRUE(tri.p1 >= 0 && tri.p1 < n && tri.p2 >= 0 && tri.p2 < n && tri.p3 >= 0 &&
                        tri.p3 < n);
        }
    }
}

TEST(Delaunay, GridTilesItsSquare)
{
    // Four co-circular points per cell: the tolerance takes them as inside, the result
    // still covers the square with 2 triangles per cell.
    std::vector<CVector3> p;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            p.push_back({float(x), float(y), 0});
    const int n = int(p.size());
    p.resize(size_t(n) + 3);
    CDelaunay d;
    const int count = d.Triangulate(p.data(), n);
    double area = 0;
    for (int t = 0; t < count; ++t) {
        const SDelaunayTriangle& tri = d.GetTriangles()[t];
        area += std::fabs(Cross(p[tri.p1], p[tri.p2], p[tri.p3])) * 0.5;
    }
    EXPECT_EQ(count, 32);
    EXPECT_NEAR(area, 16.0, 1e-6);
}

// Nearly co-circular points: a circle's points rounded to the float grid, so that many
// in-circle determinants are a few units in the last place of their terms. Each
// coordinate is an integer times `unit` below 2^24 units, so the test decides exactly in
// 128-bit integers: no input point may lie strictly inside a triangle's circumcircle.
// On integers below 2^14 the triangulation's first, double, evaluation rounds its terms
// and only its second one decides; in [1, 2) every bit of the floats takes part.
TEST(Delaunay, NearlyCoCircularPointsAreDecidedExactly)
{
    struct SCase {
        const char* name;
        double centre, radius, unit;
        int n;
    };
    const SCase cases[] = {
        {"integers on a circle of radius 6000", 8192.0, 6000.0, 1.0, 1500},
        {"integers on a circle of radius 1000", 8192.0, 1000.0, 1.0, 1500},
        {"floats of [1, 2) on a circle", 1.5, 0.45, 1.0 / (1 << 23), 1500},
    };
    using I = __int128;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CVector3> p;
        for (int i = 0; i < c.n; ++i) {
            const double a = 6.283185307179586 * i / c.n;
            const double x = c.centre + c.radius * std::cos(a);
            const double y = c.centre + c.radius * std::sin(a);
            p.push_back({float(std::nearbyint(x / c.unit) * c.unit),
                         float(std::nearbyint(y / c.unit) * c.unit), 0});
        }
        p.push_back({float(c.centre), float(c.centre), 0});
        const int n = int(p.size());
        p.resize(size_t(n) + 3);
        CDelaunay d;
        const int count = d.Triangulate(p.data(), n);
        ASSERT_GT(count, n / 2);
        std::vector<I> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            x[size_t(i)] = I(std::llround(double(p[i].x) / c.unit));
            y[size_t(i)] = I(std::llround(double(p[i].y) / c.unit));
            ASSERT_EQ(double(x[size_t(i)]) * c.unit, double(p[i].x));
            ASSERT_EQ(double(y[size_t(i)]) * c.unit, double(p[i].y));
        }
        int inside = 0;
        for (int t = 0; t < count; ++t) {
            const SDelaunayTriangle& tri = d.GetTriangles()[t];
            const size_t v[3] = {size_t(tri.p1), size_t(tri.p2), size_t(tri.p3)};
            for (int k = 0; k < n; ++k) {
                const I ax = x[v[0]] - x[size_t(k)], ay = y[v[0]] - y[size_t(k)];
                const I bx = x[v[1]] - x[size_t(k)], by = y[v[1]] - y[size_t(k)];
                const I cx = x[v[2]] - x[size_t(k)], cy = y[v[2]] - y[size_t(k)];
                const I det = (ax * ax + ay * ay) * (bx * cy - cx * by) +
                              (bx * bx + by * by) * (cx * ay - ax * cy) +
                              (cx * cx + cy * cy) * (ax * by - bx * ay);
                // The triangles are clockwise: inside is below 0.
                inside += det < 0;
            }
        }
        EXPECT_EQ(inside, 0);
    }
}

// The work of a triangulation (walk steps and in-circle tests, counted by the object) per
// point, for sets of 10 000 points laid out in ways that defeat one insertion order or
// another, beside that of a random set. In x order, or along a space-filling curve alone,
// two long parallel rows cost work quadratic in their length: each point of one row
// replaces a fan over much of the other. Points that share a coordinate (the columns,
// given in scrambled order) must still be ordered along their line, or each walk crosses
// a good part of it. Counting, not timing: the same on every machine.
TEST(Delaunay, WorkPerPointStaysNearThatOfARandomSet)
{
    constexpr int kN = 10000;
    constexpr int kRow = kN / 2;
    struct SCase {
        const char* name;
        std::vector<CVector3> points;
    };
    std::vector<SCase> cases;
    cases.push_back({"random", RandomPoints(11, kN, 3)});
    cases.back().points.resize(kN);
    auto add = [&](const char* name, auto&& point) {
        std::vector<CVector3> p;
        for (int i = 0; i < kN; ++i)
            p.push_back(point(i));
        cases.push_back({name, std::move(p)});
    };
    add("two parallel rows", [](int i) { return CVector3{float(i / 2) / kRow, float(i % 2), 0}; });
    add("two parallel columns in scrambled order", [](int i) {
        return CVector3{float(i % 2), float(i / 2 * 7919 % kRow) / kRow, 0};
    });
    add("a row and a column", [](int i) {
        const float t = float(i / 2 + 1) / kRow;
        return i % 2 ? CVector3{t, 0, 0} : CVector3{0, t, 0};
    });
    add("a parabola", [](int i) {
        const float t = float(i) / kN;
        return CVector3{t, t * t, 0};
    });
    add("a circle", [](int i) {
        const double a = 6.283185307179586 * i / kN;
        return CVector3{float(std::cos(a)), float(std::sin(a)), 0};
    });
    add("a grid", [](int i) { return CVector3{float(i % 100), float(i / 100), 0}; });
    CRandom r(12);
    add("two tiny clusters far apart", [&r](int i) {
        return CVector3{r.GetSignedFloat() * 1e-4f + float(i % 2) * 1e4f,
                        r.GetSignedFloat() * 1e-4f, 0};
    });
    add("spacing that grows along a row", [](int i) {
        return CVector3{std::pow(1.002f, float(i / 2)), float(i % 2), 0};
    });
    double randomWork = 0;
    for (SCase& c : cases) {
        const int n = int(c.points.size());
        c.points.resize(size_t(n) + 3);
        CDelaunay d;
        d.Triangulate(c.points.data(), n);
        EXPECT_GE(d.GetTriangleCount(), n - 2) << c.name;
        const double work = double(d.GetVisitCount()) / n;
        if (randomWork == 0)
            randomWork = work;
        EXPECT_LT(work, 2 * randomWork) << c.name << ": visits a point";
    }
}

// The order in which each round of points goes in: along it consecutive points of a square
// grid of 2^k points a side are neighbours, whatever order the grid is given in and wherever
// it lies (sorted by x alone, or on a curve that does not turn its quarters, some steps
// cross the grid). A grid beside far points shares the cells of the curve's own grid with
// others and is ordered inside them along the same curve: its steps stay short.
TEST(Delaunay, TheOrderKeepsConsecutivePointsOfAGridNearEachOther)
{
    using SPoint = CHilbertOrder::SPoint;
    struct SCase {
        const char* name;
        int side;         // the grid's points a side, listed first in the set
        float x, y, step; // its lowest corner and spacing
        bool farPoints;   // two more points far away at either side
        double longest;   // the longest step allowed between grid points, in spacings
        double mean;      // the mean step allowed
    };
    const SCase cases[] = {
        {"256 x 256 unit grid", 256, 0, 0, 1, false, 1, 1},
        {"64 x 64 grid far from the origin, finely spaced", 64, 1000, -3000, 1.0f / 64, false, 1,
         1},
        {"64 x 64 grid beside far points", 64, 0, 0, 1, true, 2, 1.3},
    };
    CRandom r(17);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SPoint> points;
        for (int i = 0; i < c.side * c.side; ++i)
            points.push_back(
                {c.x + float(i % c.side) * c.step, c.y + float(i / c.side) * c.step, i, 0});
        if (c.farPoints) {
            points.push_back({-1e7f, -1e7f, int(points.size()), 0});
            points.push_back({1e7f, 1e7f, int(points.size()), 0});
        }
        for (size_t i = points.size() - 1; i > 0; --i) // given in scrambled order
            std::swap(points[i], points[size_t(r.GetInt(int(i) + 1))]);
        CHilbertOrder order;
        order.Sort(points.data(), int(points.size()));

        const int gridPoints = c.side * c.side;
        std::vector<int> seen(points.size(), 0);
        double longest = 0, sum = 0;
        int steps = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            ++seen[size_t(points[i].index)];
            if (i == 0 || points[i].index >= gridPoints || points[i - 1].index >= gridPoints)
                continue;
            const double dx = (double(points[i].x) - points[i - 1].x) / c.step;
            const double dy = (double(points[i].y) - points[i - 1].y) / c.step;
            const double d = std::sqrt(dx * dx + dy * dy);
            longest = std::max(longest, d);
            sum += d;
            ++steps;
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), int(points.size())) << "each point once";
        EXPECT_LE(longest, c.longest);
        EXPECT_LE(sum / steps, c.mean);
    }
}

// Other orders of the rounds (the benchmark times some beside the triangulation's own).
class CDelaunayAtMedians : public CDelaunay {
protected:
    void OrderRound(CHilbertOrder::SPoint* round, int n) override
    {
        CHilbertOrder::SortAtMedians(round, n);
    }
};
class CDelaunayBackwards : public CDelaunay {
protected:
    void OrderRound(CHilbertOrder::SPoint* round, int n) override
    {
        CDelaunay::OrderRound(round, n);
        std::reverse(round, round + n);
    }
};

// The triangles of d as sorted lists of corners, each list starting at its least corner
// (clockwise order kept).
std::vector<std::vector<int>> TriangleSet(const CDelaunay& d)
{
    std::vector<std::vector<int>> set;
    for (int t = 0; t < d.GetTriangleCount(); ++t) {
        const SDelaunayTriangle& tri = d.GetTriangles()[t];
        std::vector<int> c = {tri.p1, tri.p2, tri.p3};
        std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
        set.push_back(c);
    }
    std::sort(set.begin(), set.end());
    return set;
}

// Where no four points share a circle the triangulation is unique: the insertion order
// changes how it is built, never what comes out.
TEST(Delaunay, TheInsertionOrderChangesNoTriangleOfAGeneralSet)
{
    for (const int n : {50, 3000}) {
        SCOPED_TRACE(n);
        const std::vector<CVector3> points = RandomPoints(uint32_t(21 + n), n, 2);
        std::vector<CVector3> sorted;
        auto triangulate = [&](CDelaunay& d) {
            std::vector<CVector3> p = points;
            d.Triangulate(p.data(), n);
            if (sorted.empty())
                sorted = p;
            EXPECT_EQ(p, sorted) << "the indices name the same points";
            return TriangleSet(d);
        };
        CDelaunay own;
        CDelaunayAtMedians atMedians;
        CDelaunayBackwards backwards;
        const std::vector<std::vector<int>> expected = triangulate(own);
        EXPECT_GT(int(expected.size()), n);
        EXPECT_EQ(triangulate(atMedians), expected);
        EXPECT_EQ(triangulate(backwards), expected);
    }
}

// Where four points share a circle the insertion order picks the diagonal: the order is
// fixed, so a set always gives the same triangles, whatever the object did before.
TEST(Delaunay, TheSameSetGivesTheSameTriangles)
{
    std::vector<CVector3> grid;
    for (int i = 0; i < 900; ++i)
        grid.push_back({float(i % 30), float(i / 30), 0});
    grid.resize(grid.size() + 3);
    auto triangles = [](CDelaunay& d, std::vector<CVector3> p) {
        d.Triangulate(p.data(), int(p.size()) - 3);
        std::vector<int> out;
        for (int t = 0; t < d.GetTriangleCount(); ++t) {
            const SDelaunayTriangle& tri = d.GetTriangles()[t];
            out.insert(out.end(), {tri.p1, tri.p2, tri.p3});
        }
        return out;
    };
    CDelaunay fresh, used;
    triangles(used, RandomPoints(13, 500, 1));
    const std::vector<int> first = triangles(fresh, grid);
    EXPECT_EQ(first, triangles(used, grid));
    EXPECT_EQ(first, triangles(fresh, grid));
}

TEST(Delaunay, ArraysAreReusedAcrossCalls)
{
    CDelaunay d;
    std::vector<CVector3> big = RandomPoints(9, 300, 1);
    d.Triangulate(big.data(), 300);
    const SDelaunayTriangle* storage = d.GetTriangles();
    std::vector<CVector3> small = RandomPoints(10, 20, 1);
    const int count = d.Triangulate(small.data(), 20);
    EXPECT_GT(count, 0);
    EXPECT_EQ(d.GetTriangles(), storage) << "no new allocation for a smaller input";
}

int ExactOrient(const CVector3& a, const CVector3& b, const CVector3& c)
{
    const double o = ExactPredicates::Orient(a.x, a.y, b.x, b.y, c.x, c.y);
    return o > 0 ? 1 : o < 0 ? -1 : 0;
}

// The points of the hull's boundary, collinear ones on its sides included, decided with
// the exact orientation (distinct points only).
int BoundaryPointCount(std::vector<CVector3> p)
{
    std::sort(p.begin(), p.end(), [](const CVector3& a, const CVector3& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    std::vector<CVector3> h(2 * p.size() + 1);
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && ExactOrient(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && ExactOrient(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    int count = 0;
    for (const CVector3& q : p) {
        for (size_t i = 0; i + 1 < k; ++i) {
            const CVector3& a = h[i];
            const CVector3& b = h[i + 1];
            if (ExactOrient(a, b, q) == 0 && std::min(a.x, b.x) <= q.x &&
                q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
                q.y <= std::max(a.y, b.y)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The triangles of d over the sorted points p[0..n-1] form a Delaunay triangulation of the
// distinct finite points, decided exactly: clockwise, no point strictly inside any
// circumcircle, every distinct point a corner, and 2 m - 2 - h triangles for m distinct
// points of which h lie on the hull's boundary (so they cover the hull; none when all
// are collinear).
void ExpectExactDelaunay(const std::vector<CVector3>& p, int n, const CDelaunay& d)
{
    std::set<std::pair<float, float>> distinct;
    std::vector<CVector3> points;
    for (int i = 0; i < n; ++i) {
        if (std::isfinite(p[i].x) && std::isfinite(p[i].y) &&
            distinct.insert({p[i].x, p[i].y}).second)
            points.push_back(p[i]);
    }
    std::set<std::pair<float, float>> corners;
    const int count = d.GetTriangleCount();
    for (int t = 0; t < count; ++t) {
        const SDelaunayTriangle& tri = d.GetTriangles()[t];
        ASSERT_TRUE(tri.p1 >= 0 && tri.p1 < n && tri.p2 >= 0 && tri.p2 < n && tri.p3 >= 0 &&
                    tri.p3 < n);
        const CVector3& a = p[tri.p1];
        const CVector3& b = p[tri.p2];
        const CVector3& c = p[tri.p3];
        ASSERT_EQ(ExactOrient(a, b, c), -1) << "triangle " << t << " clockwise";
        for (const CVector3& q : points) {
            // Clockwise a, b, c: inside is below 0.
            ASSERT_GE(ExactPredicates::InCircle(a.x, a.y, b.x, b.y, c.x, c.y, q.x, q.y), 0.0)
                << "(" << q.x << ", " << q.y << ") inside the circle of triangle " << t;
        }
        corners.insert({a.x, a.y});
        corners.insert({b.x, b.y});
        corners.insert({c.x, c.y});
    }
    bool collinear = true;
    for (size_t i = 2; i < points.size() && collinear; ++i)
        collinear = ExactOrient(points[0], points[1], points[i]) == 0;
    if (collinear) {
        EXPECT_EQ(count, 0);
        return;
    }
    EXPECT_EQ(corners.size(), distinct.size()) << "every distinct point is a corner";
    const int m = int(points.size());
    EXPECT_EQ(count, 2 * m - 2 - BoundaryPointCount(points)) << "the triangles cover the hull";
}

// Triangulates the points (with room for the super-triangle's three) and checks the result
// as above.
void TriangulateAndExpectExactDelaunay(std::vector<CVector3> p)
{
    const int n = int(p.size());
    p.resize(size_t(n) + 3);
    CDelaunay d;
    d.Triangulate(p.data(), n);
    ExpectExactDelaunay(p, n, d);
}

// Integer points on circles through the origin beside points 1e-13 to 1e-6 from it, many
// of them nearly on those circles: the in-circle determinants of such sets lie far below
// their terms.
std::vector<CVector3> MixedMagnitudeSet(CRandom& r, int large, int tiny)
{
    std::vector<CVector3> p;
    for (int i = 0; i < large; ++i) {
        int a = 0, b = 0;
        while (a == 0 || b == 0) {
            a = r.GetInt(11) - 5;
            b = r.GetInt(11) - 5;
        }
        const CVector3 onCircle[5] = {{float(2 * a), 0, 0},
                                      {0, float(2 * b), 0},
                                      {float(2 * a), float(2 * b), 0},
                                      {float(a + b), float(b - a), 0},
                                      {float(a - b), float(a + b), 0}};
        p.push_back(onCircle[r.GetInt(5)]);
    }
    for (int i = 0; i < tiny; ++i) {
        const double s = r.GetSignedFloat() * std::pow(10.0, -6.0 - 7.0 * r.GetFloat());
        const double a = r.GetSignedFloat() * 5.0, b = r.GetSignedFloat() * 5.0;
        const double radius = std::hypot(a, b) + 1e-9;
        const double inward = r.GetInt(2) ? s * s / (2.0 * radius) : s * r.GetSignedFloat();
        p.push_back(
            {float((-b * s + a * inward) / radius), float((a * s + b * inward) / radius), 0});
    }
    return p;
}

TEST(Delaunay, MixedMagnitudeSetsKeepEveryPointAndStayDelaunay)
{
    CRandom r(41);
    struct SCase {
        int large, tiny, sets;
    };
    // Four points as in the small sets that broke the double tests, then larger sets where
    // rounded tests left points out.
    const SCase cases[] = {{3, 1, 300}, {6, 6, 200}, {20, 30, 60}, {60, 100, 10}};
    for (const SCase& c : cases) {
        for (int s = 0; s < c.sets; ++s) {
            SCOPED_TRACE(testing::Message()
                         << c.large << " large, " << c.tiny << " tiny, set " << s);
            TriangulateAndExpectExactDelaunay(MixedMagnitudeSet(r, c.large, c.tiny));
            if (HasFailure())
                return;
        }
    }
}

// Points drawn from a few shared values of x and y, of mixed magnitudes: many points share
// a row or a column (so the hull has long straight sides and the super-triangle's tests meet
// equal coordinates), many fours share a circle, and some points repeat.
TEST(Delaunay, LatticeSetsWithSharedRowsAndColumnsStayDelaunay)
{
    const float values[] = {-10, -3, -1e-6f, -1e-13f, 0, 1e-13f, 2e-10f, 1e-6f, 0.5f, 1, 7, 10};
    CRandom r(7);
    for (int s = 0; s < 200; ++s) {
        SCOPED_TRACE(s);
        const int columns = 2 + r.GetInt(11), rows = 2 + r.GetInt(11);
        const int n = 3 + r.GetInt(60);
        std::vector<CVector3> p;
        for (int i = 0; i < n; ++i) {
            // Rows and columns from a random window of the values.
            const float x = values[(s + r.GetInt(columns)) % 12];
            const float y = values[(2 * s + r.GetInt(rows)) % 12];
            p.push_back({x, y, 0});
        }
        TriangulateAndExpectExactDelaunay(std::move(p));
        if (HasFailure())
            return;
    }
}

// Sets whose points lie on the sides of triangles made before them, on the hull's lines, at
// the ends of the float range or at one place, beside ordinary points: the walk, the side
// test of the cavity and the outline all meet points exactly on a line.
TEST(Delaunay, PointsOnSidesAndAtTheEndsOfTheRangeAreAllTriangulated)
{
    struct SCase {
        const char* name;
        std::vector<CVector3> points;
    };
    std::vector<SCase> cases;
    cases.push_back({"four points of a circle of size 5 through a tiny one",
                     {{5, 5, 0}, {9, -3, 0}, {9, 3, 0}, {2.99899564e-13f, 1.73176068e-06f, 0}}});
    {
        // A diagonal through magnitudes from 1e-13 to 10, with points on either side.
        std::vector<CVector3> p;
        for (float v : {1e-13f, 3e-10f, 1e-6f, 0.5f, 5.0f, 10.0f, -1e-13f, -7e-7f, -2.0f})
            p.push_back({v, v, 0});
        for (float v : {1e-13f, 1e-6f, 4.0f, -3.0f})
            p.push_back({v, -v, 0});
        cases.push_back({"crossing diagonals of mixed magnitude", p});
    }
    {
        // Midpoints of earlier sides (exact in float), inserted after their ends.
        std::vector<CVector3> p = {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {8, 8, 0}};
        for (int i = 0; i < 6; ++i)
            p.push_back({float(8 >> i) * 0.5f, float(8 >> i) * 0.5f, 0});
        for (int i = 0; i < 6; ++i)
            p.push_back({float(8 >> i) * 0.5f, 0, 0});
        cases.push_back({"midpoints of sides", p});
    }
    {
        std::vector<CVector3> p = {{3e38f, -3e38f, 0},  {-3e38f, -3e38f, 0}, {0, 3e38f, 0},
                                   {1e-30f, 1e-30f, 0}, {1, 2, 0},           {-1e-45f, 1e-45f, 0},
                                   {3e38f, 3e38f, 0},   {-3e38f, 0, 0},      {2, 1, 0}};
        cases.push_back({"float range beside tiny and ordinary", p});
    }
    {
        std::vector<CVector3> p = {{NAN, 0, 0},      {1, 1, 0}, {2, 0, 0}, {0, NAN, 0},
                                   {INFINITY, 0, 0}, {1, 1, 0}, {0, 3, 0}, {1e-30f, 1e-30f, 0}};
        cases.push_back({"not finite and repeats", p});
    }
    {
        std::vector<CVector3> p;
        for (int i = 0; i < 40; ++i)
            p.push_back({float(i) * 1e-12f, float(i % 7) * 3e-13f, 0});
        p.push_back({1e7f, 1e7f, 0});
        cases.push_back({"tiny cluster and one far point", p});
    }
    cases.push_back(
        {"collinear", {{1e-13f, 1e-13f, 0}, {5, 5, 0}, {3e38f, 3e38f, 0}, {1e-6f, 1e-6f, 0}}});
    cases.push_back({"one place", std::vector<CVector3>(5, CVector3{1e-13f, 7, 0})});
    for (SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TriangulateAndExpectExactDelaunay(std::move(c.points));
    }
}

} // namespace
