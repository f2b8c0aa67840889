// CSlicedFill: fills cut by the step's allowance go on where they stopped and come out as
// one pass would, every step gets its minimum share, and an end request stops between
// rows. The work clock is a fake one that the rows themselves advance.
#include "memtextures.h"

#include "nodes/texture/rowjobs.h"
#include "nodes/texture/slicedfill.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

using namespace testtextures;

namespace {

// Microseconds of the fake clock; rows advance it.
std::atomic<int64_t> s_Micros{0};
double FakeNow()
{
    return double(s_Micros.load()) * 1e-6;
}

// A row's texels from its index alone.
uint32_t TexelOf(int row, int column)
{
    return uint32_t(row) * 2654435761u ^ uint32_t(column) * 40503u;
}

class SlicedFillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Threads = GetRowJobThreadLimit();
        WorkClock::SetNowForTesting(FakeNow);
        s_Micros = 0;
    }
    void TearDown() override
    {
        WorkClock::SetNowForTesting(nullptr);
        WorkClock::ClearEndRequest();
        SetRowJobThreadLimit(m_Threads);
    }

    // Fills rows as TexelOf says, counting each row's fills, and advances the clock by
    // microsPerRow a row.
    CSlicedFill::RowJob Job(int rowTexels, int64_t microsPerRow)
    {
        return [this, rowTexels, microsPerRow](unsigned char* texels, int begin, int end) {
            for (int r = begin; r < end; ++r) {
                for (int c = 0; c < rowTexels; ++c) {
                    const uint32_t v = TexelOf(r, c);
                    std::memcpy(texels + (int64_t(r) * rowTexels + c) * 4, &v, 4);
                }
                m_Fills[size_t(r)].fetch_add(1);
                s_Micros.fetch_add(microsPerRow);
                if (r == m_EndAfterRow)
                    WorkClock::RequestEnd();
            }
        };
    }
    void Expect(const CSlicedFill& fill, int rows, int rowTexels)
    {
        ASSERT_NE(fill.GetTexels(), nullptr);
        ASSERT_EQ(fill.GetBytes(), int64_t(rows) * rowTexels * 4);
        for (int r = 0; r < rows; ++r) {
            EXPECT_EQ(m_Fills[size_t(r)].load(), 1) << "row " << r << " filled once";
            for (int c = 0; c < rowTexels; ++c) {
                uint32_t v;
                std::memcpy(&v, fill.GetTexels() + (int64_t(r) * rowTexels + c) * 4, 4);
                ASSERT_EQ(v, TexelOf(r, c)) << r << "," << c;
            }
        }
    }

    int m_Threads = 0;
    std::vector<std::atomic<int>> m_Fills = std::vector<std::atomic<int>>(256);
    int m_EndAfterRow = -1;
};

// Rows of 2^14 texels: the minimum share is 4 rows, a block is one row. At 20 ms a row
// the allowance of 250 ms is over after the 13th row of a step.
TEST_F(SlicedFillTest, ACutFillGoesOnWhereItStoppedAndEqualsOnePass)
{
    const int rows = 60;
    const int width = 1 << 14;
    struct {
        const char* name;
        int threads;
        bool serial;
    } cases[] = {{"one thread", 1, false}, {"serial", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& n : m_Fills)
            n = 0;
        SetRowJobThreadLimit(c.threads);
        CSlicedFill fill;
        fill.Want();
        ASSERT_TRUE(fill.Start(rows, width, 4, 1, c.serial));
        EXPECT_FALSE(fill.IsWanted());
        std::vector<int> done;
        for (int step = 0; step < 10 && !fill.GetTexels(); ++step) {
            WorkClock::StartPass();
            const bool whole = fill.Continue(Job(width, 20000));
            EXPECT_EQ(whole, fill.GetTexels() != nullptr);
            done.push_back(fill.GetRowsDone());
            EXPECT_EQ(fill.GetTexels() == nullptr, fill.GetRowsDone() < rows);
        }
        EXPECT_EQ(done, (std::vector<int>{13, 26, 39, 52, 60}));
        Expect(fill, rows, width);
    }
}

TEST_F(SlicedFillTest, RowsSplitOverEveryThreadComeOutAsOnePass)
{
    SetRowJobThreadLimit(0);
    const int rows = 200;
    const int width = 1 << 13;
    CSlicedFill fill;
    ASSERT_TRUE(fill.Start(rows, width, 4));
    int steps = 0;
    while (!fill.GetTexels() && steps < 100) {
        WorkClock::StartPass();
        const int before = fill.GetRowsDone();
        fill.Continue(Job(width, 30000));
        EXPECT_GE(fill.GetRowsDone(), std::min(rows, before + 8)) << "the minimum share";
        ++steps;
    }
    EXPECT_GT(steps, 1);
    Expect(fill, rows, width);
}

TEST_F(SlicedFillTest, EveryStepGetsItsShareAndASmallFillIsWholeInOne)
{
    SetRowJobThreadLimit(1);
    // Each row takes a whole second: every check finds the allowance spent.
    CSlicedFill fill;
    ASSERT_TRUE(fill.Start(14, 1 << 14, 4));
    for (int step = 1; step <= 3; ++step) {
        WorkClock::StartPass();
        EXPECT_FALSE(fill.Continue(Job(1 << 14, 1000000)));
        EXPECT_EQ(fill.GetRowsDone(), 4 * step);
    }
    WorkClock::StartPass();
    fill.Continue(Job(1 << 14, 1000000));
    Expect(fill, 14, 1 << 14);

    for (auto& n : m_Fills)
        n = 0;
    CSlicedFill small;
    ASSERT_TRUE(small.Start(256, 256, 4));
    WorkClock::StartPass();
    EXPECT_TRUE(small.Continue(Job(256, 1000000))) << "2^16 texels in one step";
    Expect(small, 256, 256);
}

TEST_F(SlicedFillTest, AnEndRequestStopsBetweenRows)
{
    SetRowJobThreadLimit(1);
    const int rows = 40;
    const int width = 1 << 14;
    CSlicedFill fill;
    ASSERT_TRUE(fill.Start(rows, width, 4));
    // Inside the minimum share too.
    m_EndAfterRow = 2;
    WorkClock::StartPass();
    EXPECT_FALSE(fill.Continue(Job(width, 0)));
    EXPECT_EQ(fill.GetRowsDone(), 3);
    // While the request stands, nothing more is filled.
    WorkClock::StartPass();
    EXPECT_FALSE(fill.Continue(Job(width, 0)));
    EXPECT_EQ(fill.GetRowsDone(), 3);
    // Past it, mid-way through the allowance.
    WorkClock::ClearEndRequest();
    m_EndAfterRow = 20;
    WorkClock::StartPass();
    EXPECT_FALSE(fill.Continue(Job(width, 0)));
    EXPECT_EQ(fill.GetRowsDone(), 21);
    WorkClock::ClearEndRequest();
    WorkClock::StartPass();
    EXPECT_TRUE(fill.Continue(Job(width, 0)));
    Expect(fill, rows, width);
}

TEST_F(SlicedFillTest, CopyToUploadsTheWholeFillOnceIntoATextureThatHoldsIt)
{
    CSlicedFill fill;
    CMemTexture small(4, 2, 0, TF_A8R8G8B8, TT_Normal);
    EXPECT_FALSE(fill.CopyTo(&small)) << "nothing whole yet";
    ASSERT_TRUE(fill.Start(3, 4, 4));
    WorkClock::StartPass();
    ASSERT_TRUE(fill.Continue(Job(4, 0)));
    EXPECT_FALSE(fill.CopyTo(&small)) << "8 texels cannot hold 12";
    EXPECT_EQ(small.m_Uploads, 0);
    CMemTexture texture(4, 3, 0, TF_A8R8G8B8, TT_Normal);
    EXPECT_TRUE(fill.CopyTo(&texture));
    EXPECT_EQ(texture.m_Uploads, 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(texture.Texel(i), TexelOf(i / 4, i % 4));
    EXPECT_FALSE(fill.IsUnderWay());
    EXPECT_EQ(fill.GetTexels(), nullptr) << "the fill's texels are freed";

    EXPECT_FALSE(fill.Start(0, 4, 4));
    EXPECT_FALSE(fill.Start(4, 0, 4));
    EXPECT_FALSE(fill.IsUnderWay());
}

} // namespace
