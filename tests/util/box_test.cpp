/*
 * Checks the axis-aligned box type: its empty start state, measures, merging and intersection,
 * transforming by a 4x4 matrix, and the ray, sweep and plane tests. Each test builds boxes from
 * their min and max corners and checks fields or results directly. The expected numbers fix the
 * conventions: faces count as inside, touching boxes overlap, and a box with zero extent on an
 * axis is empty but still valid.
 */
#include "util/box.h"

#include "util/matrix.h"

#include <gtest/gtest.h>

namespace {
// The unit cube shared by several tests; each test copies it before changing it.
const CBox kUnit({0, 0, 0}, {1, 1, 1});
}

TEST(Box, EmptyBoxIsTheNeutralStart)
{
    // The default box has min at +1e30 and max at -1e30 on every axis, so the first AddPoint or
    // Merge replaces both corners instead of growing from the origin.
    CBox box;
    EXPECT_EQ(box.m_Min, (CVector3{1e30f, 1e30f, 1e30f}));
    EXPECT_EQ(box.m_Max, (CVector3{-1e30f, -1e30f, -1e30f}));
    EXPECT_TRUE(box.IsEmpty());
    EXPECT_FALSE(box.IsValid());

    box.AddPoint({1, -2, 3});
    EXPECT_EQ(box.m_Min, (CVector3{1, -2, 3}));
    EXPECT_EQ(box.m_Max, (CVector3{1, -2, 3}));
    // IsValid only needs min not above max, while IsEmpty also holds when an axis has zero extent,
    // so a single point is valid and empty at once.
    EXPECT_TRUE(box.IsValid());
    EXPECT_TRUE(box.IsEmpty()); // a point is flat

    CBox merged;
    const CBox other({-1, 2, 0}, {4, 5, 6});
    merged.Merge(other);
    EXPECT_EQ(merged.m_Min, other.m_Min);
    EXPECT_EQ(merged.m_Max, other.m_Max);

    // Reset puts the box back into the inverted start state, so it is no longer valid.
    merged.Reset();
    EXPECT_FALSE(merged.IsValid());
}

TEST(Box, MeasuresAndContainment)
{
    // Worked: size is (3 - (-1), 2 - 0, 5 - 2) = (4, 2, 3), volume 24, and surface 2 × (4·2 + 2·3
    // + 4·3) = 52.
    const CBox b({-1, 0, 2}, {3, 2, 5});
    EXPECT_EQ(b.GetCenter(), (CVector3{1, 1, 3.5f}));
    EXPECT_EQ(b.GetSize(), (CVector3{4, 2, 3}));
    EXPECT_FLOAT_EQ(b.GetVolume(), 24.0f);
    EXPECT_FLOAT_EQ(b.GetSurfaceArea(), 2.0f * (8 + 6 + 12));
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_TRUE(b.Contains({3, 2, 5})); // faces are inside
    EXPECT_TRUE(b.Contains({0, 1, 3}));
    EXPECT_FALSE(b.Contains({0, 1, 5.01f}));

    EXPECT_FLOAT_EQ(b.GetSquaredDistance({0, 1, 3}), 0.0f);
    // Only the axes where the point lies outside add to the sum: x is 2 past max, y is 1 below min
    // and z is inside, giving 4 + 1.
    EXPECT_FLOAT_EQ(b.GetSquaredDistance({5, -1, 3}), 4.0f + 1.0f);
    EXPECT_FLOAT_EQ(b.GetSquaredDistance({-2, 3, 7}), 1.0f + 1.0f + 4.0f);

    CBox flat({0, 0, 0}, {1, 0, 1});
    EXPECT_TRUE(flat.IsEmpty());
    EXPECT_TRUE(flat.IsValid());
}

TEST(Box, CornersInTheirOrder)
{
    CVector3 c[8];
    CBox({0, 1, 2}, {3, 4, 5}).GetCorners(c);
    // The corners go round the min-z face first and then the max-z face, each in the order (minx,
    // miny), (maxx, miny), (maxx, maxy), (minx, maxy); this test pins that exact order.
    const CVector3 expected[8] = {{0, 1, 2}, {3, 1, 2}, {3, 4, 2}, {0, 4, 2},
                                  {0, 1, 5}, {3, 1, 5}, {3, 4, 5}, {0, 4, 5}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c[i], expected[i]) << i;
}

TEST(Box, MergeIntersectAndOverlap)
{
    CBox a = kUnit;
    a.Merge(CBox({2, -1, 0.5f}, {3, 0.5f, 0.7f}));
    EXPECT_EQ(a.m_Min, (CVector3{0, -1, 0}));
    EXPECT_EQ(a.m_Max, (CVector3{3, 1, 1}));

    CBox i = kUnit;
    // Intersect keeps the larger min and the smaller max on each axis; boxes that are apart end
    // with min above max, which IsEmpty reports.
    i.Intersect(CBox({0.5f, -1, 0.25f}, {2, 0.5f, 0.75f}));
    EXPECT_EQ(i.m_Min, (CVector3{0.5f, 0, 0.25f}));
    EXPECT_EQ(i.m_Max, (CVector3{1, 0.5f, 0.75f}));
    CBox apart = kUnit;
    apart.Intersect(CBox({2, 2, 2}, {3, 3, 3}));
    EXPECT_TRUE(apart.IsEmpty());

    EXPECT_TRUE(kUnit.Overlaps(CBox({1, 1, 1}, {2, 2, 2}))); // touching
    EXPECT_FALSE(kUnit.Overlaps(CBox({1.01f, 0, 0}, {2, 1, 1})));
    const CBox above({0, 5, 0}, {1, 6, 1});
    EXPECT_FALSE(kUnit.Overlaps(above));
    // OverlapsXZ ignores y, so a box stacked straight above still counts.
    EXPECT_TRUE(kUnit.OverlapsXZ(above));
}

TEST(Box, TransformByAMatrix)
{
    float m[16];
    // Turning +x to +y sends the x extent 0..2 to y 0..2 and the y extent 0..1 to x -1..0; m[12]
    // then shifts x by 10, to 9..10.
    MatrixRotationEuler(m, 0.0f, 0.0f, 1.5707964f); // +x turns to +y
    m[12] = 10.0f;
    CBox b({0, 0, 0}, {2, 1, 1});
    b.Transform(m);
    EXPECT_NEAR(b.m_Min.x, 9.0f, 1e-5f);
    EXPECT_NEAR(b.m_Max.x, 10.0f, 1e-5f);
    EXPECT_NEAR(b.m_Min.y, 0.0f, 1e-5f);
    EXPECT_NEAR(b.m_Max.y, 2.0f, 1e-5f);
    EXPECT_NEAR(b.m_Min.z, 0.0f, 1e-5f);
    EXPECT_NEAR(b.m_Max.z, 1.0f, 1e-5f);

    float s[16];
    MatrixIdentity(s);
    // s scales x by 2 and moves y by -1, so the moved cube spans x 0..2 and y -1..0, and its union
    // with the untouched cube spans y -1..1.
    s[0] = 2.0f;
    s[13] = -1.0f;
    CBox grown = kUnit;
    grown.AddTransformedBox(kUnit, s); // keeps its own extent and adds the moved copy
    EXPECT_EQ(grown.m_Min, (CVector3{0, -1, 0}));
    EXPECT_EQ(grown.m_Max, (CVector3{2, 1, 1}));
}

TEST(Box, RayIntersect)
{
    const CBox b({-1, -1, -1}, {1, 1, 1});
    struct Case {
        const char* name;
        // invDir holds the reciprocal of the direction on each axis, and the reported distance is
        // the ray parameter: along -z with inverse -0.5 (speed 2), going from z = 5 to the face at
        // z = 1 gives 2.
        CVector3 origin, invDir;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"along +x from outside", {-5, 0, 0}, {1, 0, 0}, true, 4.0f},
        {"along -z, slow", {0, 0, 5}, {0, 0, -0.5f}, true, 2.0f},
        {"starting inside", {0.5f, 0.5f, 0.5f}, {1, 1, 1}, true, 0.0f},
        {"along +x but outside the y slab", {-5, 2, 0}, {1, 0, 0}, false, 0.0f},
        {"along +x but outside the z slab", {-5, 0, -1.5f}, {1, 0, 0}, false, 0.0f},
        {"pointing away", {5, 0, 0}, {1, 0, 0}, false, 0.0f},
        {"diagonal miss", {-5, 3, 0}, {1, 1, 0}, false, 0.0f},
        {"diagonal hit", {-3, -3, 0}, {1, 1, 0}, true, 2.0f},
    };
    for (const Case& c : cases) {
        // A miss must leave d untouched, which the -123 sentinel checks.
        float d = -123.0f;
        EXPECT_EQ(b.RayIntersect(d, c.origin, c.invDir), c.hit) << c.name;
        if (c.hit)
            EXPECT_FLOAT_EQ(d, c.distance) << c.name;
        else
            EXPECT_EQ(d, -123.0f) << c.name;
    }
}

TEST(Box, SweepIntersect)
{
    // The mover's right face starts at x = 1 and the wall's left face is at x = 10, so at speed 1
    // contact needs time 9; an end of 8.5 falls short, and an end before the start gives no hit.
    const CBox wall({10, -1, -1}, {11, 1, 1});
    const CBox mover({0, 0, 0}, {1, 0.5f, 0.5f});
    struct Case {
        const char* name;
        CVector3 v;
        float s, e;
        bool hit;
    };
    const Case cases[] = {
        {"reaches the wall in time", {1, 0, 0}, 0, 10, true},
        {"too slow", {1, 0, 0}, 0, 8.5f, false},
        {"moving away", {-1, 0, 0}, 0, 100, false},
        {"from the other side", {-1, 0, 0}, -100, 0, true},
        {"long span", {1, 0, 0}, 0, 100, true},
        {"span reversed", {1, 0, 0}, 10, 0, false},
        {"passes over the wall", {1, 1, 0}, 0, 100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wall.SweepIntersect(mover, c.v, c.s, c.e), c.hit) << c.name;

    const CBox high({0, 5, 0}, {1, 6, 1});
    EXPECT_FALSE(wall.SweepIntersect(high, {1, 0, 0}, 0, 100)); // zero velocity on y, apart
}

TEST(Box, PlaneTest)
{
    const CBox b({-1, -1, -1}, {1, 1, 1}); // half diagonal sqrt(3)
    // The results fit a test of the centre's signed distance plus the half diagonal: -1.7 + 1.732
    // is above zero and -1.8 + 1.732 is below.
    EXPECT_TRUE(b.PlaneTest({0, 1, 0}, 0.0f));
    EXPECT_TRUE(b.PlaneTest({0, 1, 0}, -1.7f));
    EXPECT_FALSE(b.PlaneTest({0, 1, 0}, -1.8f));
    EXPECT_TRUE(b.PlaneTest({0, 1, 0}, 100.0f));
}
