// CSlicedFill: the fills of a step share its count of work, a cut fill goes on where it
// stopped and comes out as one pass would on any number of threads, every fill gets its
// minimum share, an end request stops between blocks, and the fills an ordinary scene
// changes on every step are whole in that step.
#include "memtextures.h"

#include "nodes/texture/gradientnode.h"
#include "nodes/texture/noisetexturenode.h"
#include "nodes/texture/rowjobs.h"
#include "nodes/texture/slicedfill.h"
#include "nodes/texture/turingpatternnode.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

using namespace testtextures;

namespace {

// A row's texels from its index alone.
uint32_t TexelOf(int row, int column)
{
    return uint32_t(row) * 2654435761u ^ uint32_t(column) * 40503u;
}

// Rows of 1024 texels that cost 1024 units each: a row is a block and the minimum share,
// and a step's count is 128 rows.
constexpr int kWidth = 1024;
constexpr int64_t kCost = 1024;
constexpr int kRowsPerStep = int(CSlicedFill::kStepUnits / (kWidth * kCost));
static_assert(kWidth * kCost == CSlicedFill::kMinUnitsPerFill, "a row is the minimum share");

class SlicedFillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Threads = GetRowJobThreadLimit();
        WorkClock::StartPass();
    }
    void TearDown() override
    {
        WorkClock::ClearEndRequest();
        SetRowJobThreadLimit(m_Threads);
    }

    // Fills rows as TexelOf says, counting each row's fills.
    CSlicedFill::RowJob Job(int rowTexels)
    {
        return [this, rowTexels](unsigned char* texels, int begin, int end) {
            for (int r = begin; r < end; ++r) {
                for (int c = 0; c < rowTexels; ++c) {
                    const uint32_t v = TexelOf(r, c);
                    std::memcpy(texels + (int64_t(r) * rowTexels + c) * 4, &v, 4);
                }
                m_Fills[size_t(r)].fetch_add(1);
                if (r == m_EndAfterRow)
                    WorkClock::RequestEnd();
            }
        };
    }
    void ClearFills()
    {
        for (auto& n : m_Fills)
            n = 0;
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
    std::vector<std::atomic<int>> m_Fills = std::vector<std::atomic<int>>(512);
    int m_EndAfterRow = -1;
};

// A fill of 300 rows takes 128 rows a step, whatever the threads, and its texels are those
// of one pass.
TEST_F(SlicedFillTest, ACutFillGoesOnWhereItStoppedAndEqualsOnePass)
{
    const int rows = 300;
    struct {
        const char* name;
        int threads;
        bool serial;
    } cases[] = {{"one thread", 1, false}, {"every core", 0, false}, {"serial", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFills();
        SetRowJobThreadLimit(c.threads);
        CSlicedFill fill;
        fill.Want();
        ASSERT_TRUE(fill.Start(rows, kWidth, 4, 1, c.serial, kCost));
        EXPECT_FALSE(fill.IsWanted());
        std::vector<int> done;
        for (int step = 0; step < 10 && !fill.GetTexels(); ++step) {
            WorkClock::StartPass();
            const bool whole = fill.Continue(Job(kWidth));
            EXPECT_EQ(whole, fill.GetTexels() != nullptr);
            done.push_back(fill.GetRowsDone());
        }
        EXPECT_EQ(done, (std::vector<int>{kRowsPerStep, 2 * kRowsPerStep, rows}));
        Expect(fill, rows, kWidth);
    }
}

// The fills of one step share its count in the order they run; past it each still gets
// its minimum share, and the next step has the whole count again.
TEST_F(SlicedFillTest, TheFillsOfAStepShareItsCount)
{
    SetRowJobThreadLimit(0);
    CSlicedFill first, second;
    ASSERT_TRUE(first.Start(200, kWidth, 0, 1, false, kCost));
    ASSERT_TRUE(second.Start(200, kWidth, 0, 1, false, kCost));
    const auto none = [](unsigned char*, int, int) {};
    WorkClock::StartPass();
    EXPECT_EQ(CSlicedFill::StepUnitsLeft(), CSlicedFill::kStepUnits);
    first.Continue(none);
    EXPECT_EQ(first.GetRowsDone(), kRowsPerStep);
    EXPECT_EQ(CSlicedFill::StepUnitsLeft(), 0);
    second.Continue(none);
    EXPECT_EQ(second.GetRowsDone(), 1) << "the minimum share";
    first.Continue(none);
    EXPECT_EQ(first.GetRowsDone(), kRowsPerStep + 1) << "a step's second call: its share";

    WorkClock::StartPass();
    EXPECT_EQ(CSlicedFill::StepUnitsLeft(), CSlicedFill::kStepUnits);
    EXPECT_TRUE(first.Continue(none));
    second.Continue(none);
    EXPECT_EQ(second.GetRowsDone(), 1 + kRowsPerStep - (200 - kRowsPerStep - 1));
}

// Where the count is spent, a 256x256 texture of a 2D noise sample a texel is still whole
// in the step it was asked for: the minimum share.
TEST_F(SlicedFillTest, ASmallFillIsWholeInTheStepWhateverWasSpentBeforeIt)
{
    CSlicedFill big;
    ASSERT_TRUE(big.Start(400, kWidth, 0, 1, false, kCost));
    WorkClock::StartPass();
    big.Continue([](unsigned char*, int, int) {});
    ASSERT_EQ(CSlicedFill::StepUnitsLeft(), 0);
    const int kinds[4] = {1, 1, 1, 1};
    CSlicedFill small;
    ASSERT_TRUE(small.Start(256, 256, 4, 1, false, CNoiseTextureNode::TexelCost(kinds, false)));
    EXPECT_TRUE(small.Continue(Job(256)));
    Expect(small, 256, 256);
}

TEST_F(SlicedFillTest, AnEndRequestStopsBetweenBlocks)
{
    SetRowJobThreadLimit(1);
    const int rows = 40;
    CSlicedFill fill;
    ASSERT_TRUE(fill.Start(rows, kWidth, 4, 1, false, kCost / 8));
    // Blocks are one row; the minimum share is 8 of them.
    m_EndAfterRow = 2;
    WorkClock::StartPass();
    EXPECT_FALSE(fill.Continue(Job(kWidth)));
    EXPECT_EQ(fill.GetRowsDone(), 3) << "inside the minimum share";
    // While the request stands, nothing more is filled.
    WorkClock::StartPass();
    EXPECT_FALSE(fill.Continue(Job(kWidth)));
    EXPECT_EQ(fill.GetRowsDone(), 3);
    WorkClock::ClearEndRequest();
    m_EndAfterRow = 20;
    WorkClock::StartPass();
    EXPECT_FALSE(fill.Continue(Job(kWidth)));
    EXPECT_EQ(fill.GetRowsDone(), 21) << "inside the step's count";
    WorkClock::ClearEndRequest();
    WorkClock::StartPass();
    EXPECT_TRUE(fill.Continue(Job(kWidth)));
    Expect(fill, rows, kWidth);
}

// The fills that the scenes change on every step (an offset or angle that follows the
// time) at the sizes ordinary scenes use are whole in the step, alone or together as
// listed; a noise volume at the size budget takes the same 48 steps everywhere.
TEST_F(SlicedFillTest, TheFillsOfOrdinaryScenesAreWholeInTheirStep)
{
    struct SFill {
        int rows;
        int width;
        int64_t cost;
    };
    const int sum6[4] = {12, 12, 12, 12};
    const int defaults[4] = {2, 3, 4, 5};
    const int turbulence6[4] = {17, 17, 17, 17};
    const SFill noise512 = {512, 512, CNoiseTextureNode::TexelCost(sum6, false)};
    const SFill noise1024 = {1024, 1024, CNoiseTextureNode::TexelCost(sum6, false)};
    const SFill noiseDefault = {256, 256, CNoiseTextureNode::TexelCost(defaults, false)};
    struct {
        const char* name;
        std::vector<SFill> fills;
        int steps;
    } cases[] = {
        {"noise 512x512, fractal sum 6 in RGBA", {noise512}, 1},
        {"noise 1024x1024, fractal sum 6 in RGBA", {noise1024}, 1},
        {"linear gradient 4096x4096", {{4096, 4096, CGradientNode::TexelCost(0)}}, 1},
        {"radial gradient 4096x4096", {{4096, 4096, CGradientNode::TexelCost(1)}}, 1},
        {"conical gradient 4096x4096", {{4096, 4096, CGradientNode::TexelCost(2)}}, 1},
        {"square gradient 4096x4096", {{4096, 4096, CGradientNode::TexelCost(3)}}, 1},
        {"eight default noises", std::vector<SFill>(8, noiseDefault), 1},
        {"a Turing step of 1024x1024, sums and combination",
         {{1024, 1024, CTuringPatternNode::kSumsCost},
          {1024, 1024, CTuringPatternNode::kCombinationCost}},
         1},
        {"noise volume 256^3, turbulence 6 in RGBA",
         {{256 * 256, 256, CNoiseTextureNode::TexelCost(turbulence6, true)}},
         48},
    };
    const auto none = [](unsigned char*, int, int) {};
    SetRowJobThreadLimit(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CSlicedFill> fills(c.fills.size());
        for (size_t i = 0; i < fills.size(); ++i)
            ASSERT_TRUE(
                fills[i].Start(c.fills[i].rows, c.fills[i].width, 0, 1, false, c.fills[i].cost));
        int steps = 0;
        for (bool whole = false; !whole && steps < 1000; ++steps) {
            WorkClock::StartPass();
            whole = true;
            for (CSlicedFill& fill : fills)
                whole = fill.Continue(none) && whole;
        }
        EXPECT_EQ(steps, c.steps);
    }
}

TEST_F(SlicedFillTest, CopyToUploadsTheWholeFillOnceIntoATextureThatHoldsIt)
{
    CSlicedFill fill;
    CMemTexture small(4, 2, 0, TF_A8R8G8B8, TT_Normal);
    EXPECT_FALSE(fill.CopyTo(&small)) << "nothing whole yet";
    ASSERT_TRUE(fill.Start(3, 4, 4));
    WorkClock::StartPass();
    ASSERT_TRUE(fill.Continue(Job(4)));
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
