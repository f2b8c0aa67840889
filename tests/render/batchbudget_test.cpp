// The batch renderers against sizes from ports: 64-bit size arithmetic, requests past the
// size budget or the memory budget refused with one log line (the batch unchanged),
// negative counts as 0, and a trail set whose array always holds every counted trail.
#include "render/camera.h"
#include "render/renderlines.h"
#include "render/renderpoints.h"
#include "render/renderquads.h"
#include "render/rendervolumelines.h"
#include "tests/render/logcapture.h"
#include "tests/support/budgetfill.h"
#include "util/memorybudget.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

TEST(BatchBudget, RequestsPastTheBudgetAreRefusedAndChangeNothing)
{
    CLogCapture log;
    CRenderLines lines;
    lines.Reserve(10);
    lines.Reserve(INT_MAX); // 2^32 points would wrap a 32-bit size
    EXPECT_EQ(lines.m_LineCount, 10);
    EXPECT_EQ(lines.m_Points.m_Capacity, 20);
    lines.Reserve(-3);
    EXPECT_EQ(lines.m_LineCount, 0);

    CRenderPoints points;
    points.SetMode(2, 100);
    points.SetMode(3, 1 << 28); // 7 GiB of 28-byte records
    EXPECT_EQ(points.m_Mode, 2);
    EXPECT_EQ(points.m_PointCount, 100);
    EXPECT_EQ(points.m_PointData.m_Capacity, 2800);
    points.SetMode(0, -5);
    EXPECT_EQ(points.m_PointCount, 0);

    CRenderVolumeLines volume;
    volume.Reserve(2, 10);
    volume.Reserve(1, INT_MAX);
    EXPECT_EQ(volume.m_Points.m_Capacity, 10);
    EXPECT_EQ(volume.m_Vertices.m_Capacity, 32);

    CVolumeLineTrails trails;
    ASSERT_TRUE(trails.SetNumTrails(3, 4));
    EXPECT_FALSE(trails.SetNumTrails(10000, 10000)); // 10^8 trail points
    EXPECT_EQ(trails.m_TrailCount, 3);
    EXPECT_EQ(trails.m_RingSize, 5);

    const std::string text = log.Text();
    EXPECT_NE(text.find("Line batch of 2147483647 lines refused"), std::string::npos) << text;
    EXPECT_NE(text.find("Point batch of 268435456 points refused"), std::string::npos);
    EXPECT_NE(text.find("Volume line batch of 1 lines and 2147483647 points refused"),
              std::string::npos);
    EXPECT_NE(text.find("Volume line trails 10000 x 10000 refused"), std::string::npos);
}

TEST(BatchBudget, TrailCountWithoutPointsStillSizesTheTrailArray)
{
    CVolumeLineTrails trails;
    ASSERT_TRUE(trails.SetNumTrails(6, -1));
    EXPECT_EQ(trails.m_TrailCount, 6);
    EXPECT_GE(trails.m_Trails.m_Capacity, 6);
    // Without a ring every trail takes points into one scratch slot, counts none and
    // never grows.
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 100; ++k)
            trails.GetTrail(i)->AddPoint()->x = float(k);
    EXPECT_EQ(trails.GetTrail(5)->m_PointCount, 0);
    EXPECT_LE(trails.GetTrail(5)->m_Points.m_Capacity, 64);
    CCamera camera;
    trails.BuildTrails(&camera);
    EXPECT_EQ(trails.m_Lines.m_QuadCount, 0);

    // Points afterwards: the trails fill again.
    ASSERT_TRUE(trails.SetNumTrails(8, 2));
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 5; ++k)
            trails.GetTrail(i)->AddPoint()->x = float(k);
    EXPECT_EQ(trails.GetTrail(7)->m_PointCount, 3);
    trails.BuildTrails(&camera);
    EXPECT_EQ(trails.m_Lines.m_QuadCount, 8 * 2);
}

namespace {

using testbudget::CBudgetFill;

} // namespace

// The vertex pools of the batches (text and line quads, lines, particle points, ribbons and
// trails) within the size budget but past the memory budget: refused with one line per
// batch, however often asked, and the batch unchanged; with the budget free they grow.
TEST(BatchBudget, GrowthPastTheMemoryBudgetIsRefusedWithOneLinePerBatch)
{
    struct SCase {
        const char* kind;
        std::function<bool()> ask; // true when the batch took the size
        std::function<int64_t()> bytes;
        const char* line;
    };
    CRenderQuads quads;
    CRenderLines lines;
    CRenderPoints points;
    CRenderVolumeLines volume;
    CVolumeLineTrails trails;
    auto bytes = [](const auto& a) { return int64_t(a.m_Capacity) * int64_t(sizeof(a[0])); };
    const SCase cases[] = {
        {"quads", [&] { return quads.Reserve(100000); }, [&] { return bytes(quads.m_Vertices); },
         "Quad batch of 100000 quads refused: above the memory budget of the scene"},
        {"lines", [&] { return lines.Reserve(1000000); }, [&] { return bytes(lines.m_Points); },
         "Line batch of 1000000 lines refused: above the memory budget of the scene"},
        {"points", [&] { return points.SetMode(2, 1000000); },
         [&] { return bytes(points.m_PointData); },
         "Point batch of 1000000 points refused: above the memory budget of the scene"},
        {"volume lines",
         [&] {
             volume.Reserve(1000, 100000);
             return volume.m_Points.m_Capacity == 100000;
         },
         [&] { return bytes(volume.m_Points) + bytes(volume.m_Lines) + bytes(volume.m_Vertices); },
         "Volume line batch of 1000 lines and 100000 points refused: above the memory budget "
         "of the scene"},
        {"trails", [&] { return trails.SetNumTrails(1000, 100); },
         [&] {
             int64_t b = bytes(trails.m_Trails) + bytes(trails.m_Lines.m_Points) +
                         bytes(trails.m_Lines.m_Vertices);
             for (int i = 0; i < trails.m_Trails.m_Capacity; ++i)
                 b += bytes(trails.m_Trails[i].m_Points);
             return b;
         },
         "Volume line trails 1000 x 100 refused: above the memory budget of the scene"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.kind);
        CLogCapture log;
        const int64_t before = c.bytes();
        {
            CBudgetFill fill(1 << 20);
            EXPECT_FALSE(c.ask());
            EXPECT_FALSE(c.ask());
            EXPECT_EQ(c.bytes(), before);
        }
        const std::string text = log.Text();
        const size_t first = text.find(c.line);
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("refused", first + std::strlen(c.line)), std::string::npos)
            << "one line: " << text;
        EXPECT_TRUE(c.ask());
        EXPECT_GT(c.bytes(), int64_t(1) << 20);
    }
}
