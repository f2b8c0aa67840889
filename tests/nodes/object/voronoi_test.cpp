// CVoronoi against brute force: every record lies on the bisector of its site and a
// neighbour with no site nearer, its site on its left, paired with a reversed record of
// the neighbour; interior cells close up; the cases of small inputs.
#include "nodes/object/voronoi.h"

#include "util/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

// Each site is read as a 64-byte record whose first two floats are x and y; rest only pads the
// record out to CVoronoi::kSiteStride.
struct SSiteRecord {
    float x, y;
    float rest[14];
};
static_assert(sizeof(SSiteRecord) == CVoronoi::kSiteStride, "64-byte site records");

// Copies the coordinate pairs into site records in input order, so a record's index is its site
// index in the diagram; rest is left zeroed by the vector.
std::vector<SSiteRecord> Sites(const std::vector<std::pair<float, float>>& xy)
{
    std::vector<SSiteRecord> s(xy.size());
    for (size_t i = 0; i < xy.size(); ++i) {
        s[i].x = xy[i].first;
        s[i].y = xy[i].second;
    }
    return s;
}

// The seed fixes the sites for each n, so a failure repeats. The 0.95 factor keeps sites off the
// box edges when GetSignedFloat stays within [-1, 1].
std::vector<SSiteRecord> RandomSites(uint32_t seed, int n)
{
    CRandom r(seed);
    std::vector<std::pair<float, float>> xy;
    for (int i = 0; i < n; ++i)
        xy.push_back({r.GetSignedFloat() * 0.95f, r.GetSignedFloat() * 0.95f});
    return Sites(xy);
}

// Double precision keeps the tie tests below from being blurred by float rounding of the squared
// terms.
double Dist2(double x, double y, const SSiteRecord& s)
{
    return (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
}

// The point is as near to `site` as to any other site, and `other` is as near too.
void ExpectOnBoundary(const std::vector<SSiteRecord>& s, int site, double x, double y)
{
    // nearest starts at the owner's distance, so it drops below own only if another site is
    // strictly nearer.
    const double own = Dist2(x, y, s[size_t(site)]);
    double nearest = own;
    int count = 0;
    for (size_t k = 0; k < s.size(); ++k) {
        const double d = Dist2(x, y, s[k]);
        nearest = std::min(nearest, d);
        // The owner always counts itself, so a count of two or more means at least one other site
        // is equally far within 2e-3. For the point (0, 0) and sites (0, -0.5) and (0, 0.5), both
        // distances are 0.5 and count is 2.
        if (std::fabs(std::sqrt(d) - std::sqrt(own)) < 2e-3)
            ++count;
    }
    EXPECT_NEAR(std::sqrt(own), std::sqrt(nearest), 2e-3) << "a site is nearer than the owner";
    EXPECT_GE(count, 2) << "not on a bisector";
}

TEST(Voronoi, RandomSitesGiveBoundariesOfTheirCells)
{
    // The seed equals n, so each size gets its own fixed layout.
    for (const int n : {2, 3, 5, 20, 100, 400}) {
        SCOPED_TRACE(n);
        std::vector<SSiteRecord> s = RandomSites(uint32_t(n), n);
        CVoronoi v;
        ASSERT_TRUE(v.GenerateVoronoi(s.data(), n, -1, 1, -1, 1, 0.001f));
        const int count = v.GetEdgeCount();
        // Records come in pairs, so an odd count would mean a half-edge without its partner.
        ASSERT_EQ(count % 2, 0);
        ASSERT_GT(count, 0);
        std::map<int, std::vector<const CVoronoiEdge*>> bySite;
        // Records i and i + 1 are the two directions of one boundary segment, each belonging to a
        // different site.
        for (int i = 0; i < count; i += 2) {
            const CVoronoiEdge& a = v.GetEdges()[i];
            const CVoronoiEdge& b = v.GetEdges()[i + 1];
            EXPECT_EQ(a.x1, b.x2);
            EXPECT_EQ(a.y1, b.y2);
            EXPECT_EQ(a.x2, b.x1);
            EXPECT_EQ(a.y2, b.y1);
            EXPECT_NE(a.site, b.site);
            for (const CVoronoiEdge* e : {&a, &b}) {
                ASSERT_TRUE(e->site >= 0 && e->site < n);
                for (float c : {e->x1, e->x2, e->y1, e->y2}) {
                    EXPECT_GE(c, -1.0f - 1e-4f);
                    EXPECT_LE(c, 1.0f + 1e-4f);
                }
                const SSiteRecord& o = s[size_t(e->site)];
                // This is the cross product of the edge direction with the vector from the start
                // to the site; it is non-negative when the site lies to the left. For the edge (1,
                // 0) to (-1, 0) and the site (0, -0.5), it is (-0.5)(-2) - (-1)(0) = 1.
                const double side = (double(o.y) - e->y1) * (double(e->x2) - e->x1) -
                                    (double(o.x) - e->x1) * (double(e->y2) - e->y1);
                EXPECT_GE(side, 0.0) << "site on the left";
                // Only the midpoint and the start are checked here; the end is the start of the
                // partner record and is checked there.
                ExpectOnBoundary(s, e->site, 0.5 * (e->x1 + e->x2), 0.5 * (e->y1 + e->y2));
                ExpectOnBoundary(s, e->site, e->x1, e->y1);
                bySite[e->site].push_back(e);
            }
        }
        // A cell that stays inside the box is a closed counter-clockwise loop.
        for (const auto& [site, edges] : bySite) {
            // A cell with any endpoint within 0.001 of the box edge may be cut by the box, so only
            // fully interior cells are checked for closure.
            bool inside = true;
            for (const CVoronoiEdge* e : edges)
                inside = inside && std::fabs(e->x1) < 0.999f && std::fabs(e->y1) < 0.999f &&
                         std::fabs(e->x2) < 0.999f && std::fabs(e->y2) < 0.999f;
            if (!inside)
                continue;
            // A loop is closed when every record's end is some other record's start, within 1e-4.
            for (const CVoronoiEdge* e : edges) {
                int next = 0;
                for (const CVoronoiEdge* f : edges)
                    if (std::fabs(f->x1 - e->x2) < 1e-4f && std::fabs(f->y1 - e->y2) < 1e-4f)
                        ++next;
                EXPECT_GE(next, 1) << "cell of site " << site << " does not close";
            }
        }
    }
}

TEST(Voronoi, SmallInputs)
{
    CVoronoi v;
    std::vector<SSiteRecord> none;
    // With zero sites the call still succeeds and leaves no records.
    EXPECT_TRUE(v.GenerateVoronoi(none.data(), 0, -1, 1, -1, 1, 0.001f));
    EXPECT_EQ(v.GetEdgeCount(), 0);

    // Two sites: the bisector y = 0, open on both sides, emitted once per half-edge.
    std::vector<SSiteRecord> two = Sites({{0, -0.5f}, {0, 0.5f}});
    v.GenerateVoronoi(two.data(), 2, -1, 1, -1, 1, 0.001f);
    // The single bisector crosses the whole box, giving one pair of records for each of its two
    // open sides.
    ASSERT_EQ(v.GetEdgeCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const CVoronoiEdge& e = v.GetEdges()[i];
        EXPECT_EQ(e.y1, 0.0f);
        EXPECT_EQ(e.y2, 0.0f);
        // Site 0 lies below y = 0. Running from x = 1 to x = -1 keeps it on the left, which
        // matches the cross-product rule above.
        if (e.site == 0) {
            EXPECT_EQ(e.x1, 1.0f);
            EXPECT_EQ(e.x2, -1.0f);
        } else {
            EXPECT_EQ(e.site, 1);
            EXPECT_EQ(e.x1, -1.0f);
            EXPECT_EQ(e.x2, 1.0f);
        }
    }

    // Sites given in another order keep their input indices; the box in either order.
    std::vector<SSiteRecord> swapped = Sites({{0, 0.5f}, {0, -0.5f}});
    // Passing the box bounds reversed must give the same diagram. Here the lower site is index 1,
    // so it owns the record that starts at x = 1.
    v.GenerateVoronoi(swapped.data(), 2, 1, -1, 1, -1, 0.001f);
    ASSERT_EQ(v.GetEdgeCount(), 4);
    EXPECT_EQ(v.GetEdges()[0].site, 1);
    EXPECT_EQ(v.GetEdges()[0].x1, 1.0f);

    // Closer than the minimum distance: no edge.
    std::vector<SSiteRecord> close = Sites({{0, 0}, {0.0005f, 0}});
    v.GenerateVoronoi(close.data(), 2, -1, 1, -1, 1, 0.001f);
    EXPECT_EQ(v.GetEdgeCount(), 0);
}

TEST(Voronoi, OneSiteOwnsTheWholeBox)
{
    std::vector<SSiteRecord> one = Sites({{0.25f, -0.5f}});
    CVoronoi v;
    v.GenerateVoronoi(one.data(), 1, -1, 1, -1, 1, 0.001f);
    ASSERT_EQ(v.GetEdgeCount(), 4);
    // Each record adds the signed area of the triangle formed by the site (0.25, -0.5) and the
    // record's endpoints. A counter-clockwise loop around the 2 by 2 box sums to 4.
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const CVoronoiEdge& e = v.GetEdges()[i];
        EXPECT_EQ(e.site, 0);
        // Fan triangle (site, start, end), counter-clockwise.
        area += 0.5 * ((double(e.x1) - 0.25) * (double(e.y2) + 0.5) -
                       (double(e.x2) - 0.25) * (double(e.y1) + 0.5));
    }
    EXPECT_NEAR(area, 4.0, 1e-6);
}

TEST(Voronoi, SitesOnOneVerticalLineGiveParallelEdges)
{
    // Neighbouring sites 0.6 apart give bisectors at y = -0.3 and 0.3, each spanning the full
    // width of 2.
    std::vector<SSiteRecord> s = Sites({{0.1f, -0.6f}, {0.1f, 0.0f}, {0.1f, 0.6f}});
    CVoronoi v;
    v.GenerateVoronoi(s.data(), 3, -1, 1, -1, 1, 0.001f);
    // Two horizontal bisectors, each open on both sides: 2 x 4 records.
    ASSERT_EQ(v.GetEdgeCount(), 8);
    for (int i = 0; i < 8; ++i) {
        const CVoronoiEdge& e = v.GetEdges()[i];
        EXPECT_FLOAT_EQ(e.y1, e.y2);
        EXPECT_TRUE(std::fabs(e.y1 + 0.3f) < 1e-6f || std::fabs(e.y1 - 0.3f) < 1e-6f);
        EXPECT_FLOAT_EQ(std::fabs(e.x1 - e.x2), 2.0f);
    }
}

TEST(Voronoi, DegenerateInputsNeverCrash)
{
    // The inputs are coincident, collinear, NaN, extreme-magnitude and infinite coordinates. Only
    // success and in-range site indices are required, not a particular diagram.
    std::vector<std::vector<std::pair<float, float>>> cases = {
        {{0, 0}, {0, 0}, {0, 0}},
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
        {{NAN, 0}, {0, NAN}, {0.5f, 0.5f}, {-0.5f, 0.25f}},
        {{3e38f, 3e38f}, {-3e38f, 1}, {1e-38f, 0}, {0, 1e-38f}},
        {{INFINITY, 0}, {0, -INFINITY}, {0.1f, 0.1f}},
    };
    std::vector<std::pair<float, float>> grid;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            grid.push_back({x * 0.25f - 0.9f, y * 0.25f - 0.9f});
    cases.push_back(grid);
    CVoronoi v;
    for (const auto& c : cases) {
        std::vector<SSiteRecord> s = Sites(c);
        EXPECT_TRUE(v.GenerateVoronoi(s.data(), int(s.size()), -1, 1, -1, 1, 0.001f));
        for (int i = 0; i < v.GetEdgeCount(); ++i)
            EXPECT_TRUE(v.GetEdges()[i].site >= 0 && v.GetEdges()[i].site < int(s.size()));
    }
}

TEST(Voronoi, ReuseAllocatesNothingNew)
{
    CVoronoi v;
    std::vector<SSiteRecord> big = RandomSites(77, 300);
    v.GenerateVoronoi(big.data(), 300, -1, 1, -1, 1, 0.001f);
    // The 300-site run grows the edge storage. The smaller run must write into the same block
    // instead of reallocating.
    const CVoronoiEdge* storage = v.GetEdges();
    std::vector<SSiteRecord> small = RandomSites(78, 50);
    v.GenerateVoronoi(small.data(), 50, -1, 1, -1, 1, 0.001f);
    EXPECT_GT(v.GetEdgeCount(), 0);
    EXPECT_EQ(v.GetEdges(), storage);
}

} // namespace
