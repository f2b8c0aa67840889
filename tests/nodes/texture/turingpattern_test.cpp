// TuringPattern: steps against a plain reference computation, pacing, sizes and the
// texture it fills.
#include "fillcount.h"
#include "memtextures.h"

#include "nodes/texture/rowjobs.h"
#include "nodes/texture/turingpatternnode.h"
#include "ports/portdata.h"
#include "tests/nodes/nodemaker.h"
#include "tests/render/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace testnodes;
using namespace testtextures;

namespace {

// The step written out plainly: offsets outside, cells inside, as described.
void ReferenceStep(std::vector<float>& g, int w, int h, float a0)
{
    // Works in two passes per scale and then combines the scales per cell. For each of four scales
    // it takes nine samples on a circle, and for each cell it builds a mean, a mean absolute
    // deviation and a vote. Each cell then adds the votes and half the variations of a run of
    // scales. Last, the whole grid is rescaled to the range 0 to 1.
    const int n = w * h;
    std::vector<float> mean(4 * size_t(n), 0.0f), vote(mean), var(mean);
    for (int k = 0; k < 4; ++k) {
        // The radius doubles with each scale: 2, 4, 8 and 16 for k from 0 to 3.
        const float r = float(2 << k);
        // The vote threshold rises by 0.05 per scale: 0.5, 0.55, 0.6 and 0.65.
        const float t = float(k) * 0.05f + 0.5f;
        int dx[9], dy[9];
        for (int s = 0; s < 9; ++s) {
            // Nine angles a ninth of a turn apart, all turned by a0, so each step's random angle
            // rotates the whole sampling pattern.
            const float angle = float(s) * 6.2831855f / 9.0f + a0;
            // int() truncates toward zero, so a product of -1.9 gives an offset of -1, not -2.
            dx[s] = int(std::cos(angle) * r);
            dy[s] = int(std::sin(angle) * r);
        }
        auto sample = [&](int x, int y, int s) {
            // Coordinates are masked with w-1 and h-1. For power-of-two sizes this wraps modulo
            // the size: with w = 32, x + dx = 33 reads column 1 and -1 reads column 31.
            return g[size_t(((y + dy[s]) & (h - 1)) * w + ((x + dx[s]) & (w - 1)))];
        };
        // All means are finished in a full pass before any variation is summed, because the
        // variation of each sample is measured against the finished mean of its cell.
        for (int s = 0; s < 9; ++s)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    mean[size_t(k * n + y * w + x)] += sample(x, y, s) * 0.11111111f;
        for (int s = 0; s < 9; ++s)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t c = size_t(k * n + y * w + x);
                    const float v = sample(x, y, s);
                    // Adding |v - mean| / 9 over the nine samples gives the mean absolute
                    // deviation of that scale at that cell.
                    var[c] += std::fabs(v - mean[c]) * 0.11111111f;
                    // Each of the nine samples adds or removes 0.005, so a vote lies between
                    // -0.045 and 0.045.
                    vote[c] += v > t ? 0.005f : -0.005f;
                }
    }
    for (int c = 0; c < n; ++c) {
        // Per cell, kmin ends on the scale with the least variation and kmax on the scale with the
        // most. Because of the <= and >= tests, ties go to the higher k.
        int kmin = 0, kmax = 0;
        for (int k = 1; k < 4; ++k) {
            if (var[size_t(k * n + c)] <= var[size_t(kmin * n + c)])
                kmin = k;
            if (var[size_t(k * n + c)] >= var[size_t(kmax * n + c)])
                kmax = k;
        }
        // The run of scales goes upward from kmin to kmax. When kmin is above kmax (least
        // variation at scale 3 and most at scale 0, say) the loop adds nothing and the cell keeps
        // its value.
        for (int k = kmin; k <= kmax; ++k)
            g[size_t(c)] += vote[size_t(k * n + c)] + 0.5f * var[size_t(k * n + c)];
    }
    // Starting from the float extremes lets the first cell set both bounds.
    float lo = 3.4028235e38f, hi = -3.4028235e38f;
    for (float v : g) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // The smallest cell maps to exactly 0 and the largest to exactly 1, which the test below
    // checks with exact equality.
    for (float& v : g)
        v = (v - lo) / (hi - lo);
}

// Each test gets a fresh node and a frame bound to an in-memory render. The frame's time step is
// one step's worth of time, as the pacing table below shows.
class TuringPatternTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Node = MakeNodeOf(CTuringPatternNode::GetNodeInfo());
        m_Frame.m_pRender = &m_Render;
        m_Frame.m_Dt = 1.0f / 30.0f;
    }
    void Size(int w, int h)
    {
        // The sizes go into the node's input ports, so they take effect at the next pass and not
        // at once.
        In<CPortInt>(m_Node.get(), "Width")->m_Value = w;
        In<CPortInt>(m_Node.get(), "Height")->m_Value = h;
    }
    void Step()
    {
        // Runs one pass with time 0 and then ends it. This is the unit that the step counts in
        // these tests count.
        RunPass(m_Node.get(), 0.0f, &m_Frame);
        EndPass(m_Node.get());
    }
    CTuringPatternNode* Node() { return static_cast<CTuringPatternNode*>(m_Node.get()); }

    CMemRender m_Render;
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

// Four sizes, two of them not powers of two. The results must be bit-identical (ASSERT_EQ on
// floats) to the plain reference for three steps in a row.
TEST_F(TuringPatternTest, StepsMatchTheReference)
{
    struct {
        int w, h;
    } sizes[] = {{32, 16}, {20, 12}, {64, 64}, {8, 4}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        // A new node per size, so each size starts at zero steps and from its own seeded grid.
        m_Node = MakeNodeOf(CTuringPatternNode::GetNodeInfo());
        Size(size.w, size.h);
        CRandom random(0);
        // The generator is set to fixed state words. The test then demands that the node's own
        // starting grid equals the values drawn here.
        random.x = 0x2B1F4D63u;
        random.y = 0xA6ED44BDu;
        random.z = 0x147914E7u;
        random.w = 0xFA12BC98u;
        std::vector<float> grid(size_t(size.w * size.h));
        for (float& v : grid)
            v = random.GetFloat();
        for (int step = 0; step < 3; ++step) {
            // The step's angle is drawn after all the cells and before the next step. The node has
            // to draw in the same order for the grids to agree.
            ReferenceStep(grid, size.w, size.h, random.GetFloat() * 6.2831855f);
            Step();
            ASSERT_EQ(Node()->GetSteps(), step + 1);
            const float* mine = Node()->GetGrid();
            // Starting lo at 1 and hi at 0 means that passing the final checks proves that some
            // cell is exactly 0 and some is exactly 1.
            float lo = 1, hi = 0;
            for (size_t c = 0; c < grid.size(); ++c) {
                ASSERT_EQ(mine[c], grid[c]) << "step " << step << " cell " << c;
                lo = std::min(lo, mine[c]);
                hi = std::max(hi, mine[c]);
            }
            EXPECT_EQ(lo, 0.0f);
            EXPECT_EQ(hi, 1.0f);
        }
    }
}

TEST_F(TuringPatternTest, OneThreadAndAllThreadsGiveTheSameGrid)
{
    std::vector<float> runs[2];
    // A limit of 1 runs on one thread and 0 means no limit. The result of the one-thread run is
    // stored in runs[0].
    for (int threads : {1, 0}) {
        WorkClock::StartPass();
        SetRowJobThreadLimit(threads);
        auto node = MakeNodeOf(CTuringPatternNode::GetNodeInfo());
        // Large enough to be split among threads.
        In<CPortInt>(node.get(), "Width")->m_Value = 1024;
        In<CPortInt>(node.get(), "Height")->m_Value = 128;
        for (int s = 0; s < 2; ++s) {
            // Clearing the updated flag lets UpdateOnce run the node again without a new pass.
            node->m_Updated = false;
            CNode::UpdateOnce(node.get(), 0.0f, &m_Frame);
        }
        auto* t = static_cast<CTuringPatternNode*>(node.get());
        EXPECT_EQ(t->GetSteps(), 2);
        runs[threads == 0].assign(t->GetGrid(), t->GetGrid() + 1024 * 128);
    }
    // The limit is put back to 0 so that the tests that follow are not held to one thread.
    SetRowJobThreadLimit(0);
    EXPECT_EQ(runs[0], runs[1]);
}

// A step that the update's count cuts (1024-wide rows; a count of 70 rows of sums, a
// row of the combination costing an eighth of one) runs over three updates: its sums in
// two, its combination in the second and third. Meanwhile the texture shows the last
// whole grid, never one combined in part; the grid it ends with is the one-pass step's.
TEST_F(TuringPatternTest, AStepCutByTheUpdatesCountShowsTheLastWholeGridUntilItIsDone)
{
    // The count allows 70 sum rows per update. A trace: update one does sum rows 0 to 69. Update
    // two does the remaining 58 sum rows, and its 12 spare rows buy 96 combination rows at an
    // eighth each. Update three does the last 32 combination rows.
    CFillCount count(70 * 1024 * CTuringPatternNode::kSumsCost, 1024);
    Size(1024, 128);
    const int n = 1024 * 128;
    CRandom random(0);
    random.x = 0x2B1F4D63u;
    random.y = 0xA6ED44BDu;
    random.z = 0x147914E7u;
    random.w = 0xFA12BC98u;
    std::vector<float> grid(static_cast<size_t>(n));
    for (float& v : grid)
        v = random.GetFloat();
    // A copy of the grid before the step: the texture must keep showing this while the step is
    // cut.
    const std::vector<float> start = grid;
    // Scratch space of four values per cell, one per scale, as in the reference.
    std::vector<float> mean(static_cast<size_t>(n) * 4), vote(mean.size()), variation(mean.size());
    // The node's own one-pass step, called with the next angle, gives the grid that the cut step
    // must end on.
    CTuringPatternNode::Step(grid.data(), 1024, 128, random.GetFloat() * 6.2831855f, mean.data(),
                             vote.data(), variation.data());
    const auto shows = [&](const std::vector<float>& cells) {
        CMemTexture* t = Mem(Node()->GetTexture(&m_Render));
        if (!t)
            return false;
        for (int c = 0; c < n; ++c) {
            const float v = cells[size_t(c)];
            // The texture conversion written out: clamp to 0..1, scale by 255 and truncate. A cell
            // of 0.5 becomes 127, so its texel is 0xFF7F7F7F (three equal bytes under an opaque
            // alpha).
            const uint32_t b = v >= 1 ? 255u : v <= 0 ? 0u : uint32_t(v * 255.0f);
            if (t->Texel(c) != (b | b << 8 | b << 16 | 0xFF000000u))
                return false;
        }
        return true;
    };
    // The first two updates each leave the step unfinished with no step counted.
    for (int update = 1; update <= 2; ++update) {
        SCOPED_TRACE(update);
        WorkClock::StartPass();
        Step();
        EXPECT_TRUE(Node()->IsStepping());
        EXPECT_EQ(Node()->GetSteps(), 0);
        EXPECT_TRUE(shows(start));
    }
    WorkClock::StartPass();
    Step();
    EXPECT_FALSE(Node()->IsStepping());
    EXPECT_EQ(Node()->GetSteps(), 1);
    EXPECT_TRUE(std::equal(grid.begin(), grid.end(), Node()->GetGrid()));
    EXPECT_TRUE(shows(grid));
}

// A trace of the accumulator. The first update steps at dt 0 and leaves -1/30. Adding 0.02 gives
// -0.01333, so no step. Adding 0.05 gives 0.03667, which steps and leaves 0.00333. Adding 1/30
// steps again and leaves 0.00333. Adding 2.0 steps once and resets to 0.
TEST_F(TuringPatternTest, PacingByTheAccumulator)
{
    Size(8, 8);
    struct {
        float dt;
        int steps; // total after the update
        float accumulator;
    } updates[] = {
        {0.0f, 1, -0.033333335f}, // the first update always steps
        {0.02f, 1, -0.013333335f},     {0.05f, 2, 0.0033333302f},
        {1 / 30.0f, 3, 0.0033333339f}, {2.0f, 4, 0.0f}, // the backlog is dropped
    };
    for (const auto& u : updates) {
        m_Frame.m_Dt = u.dt;
        Step();
        EXPECT_EQ(Node()->GetSteps(), u.steps) << u.dt;
        EXPECT_NEAR(Node()->GetAccumulator(), u.accumulator, 1e-7f) << u.dt;
    }
}

TEST_F(TuringPatternTest, TextureIsGreyOpaqueAndFollowsTheSize)
{
    Size(16, 8);
    Step();
    // The handle is kept so that the texture object stays the same one across the fetches below.
    CTexturePtr handle = Node()->GetTexture(&m_Render);
    CMemTexture* t = Mem(handle);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(m_Render.m_pManager->m_Requests.back().kind, TT_Dynamic);
    // 16 by 8 gives 128 texels, one per cell.
    ASSERT_EQ(t->TexelCount(), 128);
    for (int c = 0; c < 128; ++c) {
        const float v = Node()->GetGrid()[c];
        const uint32_t b = v >= 1 ? 255u : v <= 0 ? 0u : uint32_t(v * 255.0f);
        ASSERT_EQ(t->Texel(c), b | b << 8 | b << 16 | 0xFF000000u) << c;
    }
    // Two fetches in a row with no step between them still count one more upload each.
    const int uploads = t->m_Uploads;
    Node()->GetTexture(&m_Render);
    EXPECT_EQ(t->m_Uploads, uploads + 1) << "every fetch converts and uploads";

    // A larger size grows and re-randomises the grid and makes a new texture in the same
    // step; a size change without a step converts only what the texture holds.
    m_Frame.m_Dt = 0.0f;
    Size(32, 32);
    // The accumulator is still at -1/30 from the first step, and a dt of 0 leaves it there. So the
    // grid keeps its 16 by 8 capacity of 128 cells.
    Step(); // no step: the accumulator is below a step
    EXPECT_EQ(Node()->GetGridCapacity(), 128);
    Node()->GetTexture(&m_Render);
    m_Frame.m_Dt = 1.0f;
    // A dt of 1 forces a step. The new size's 32 by 32 = 1024 cells are allocated in that step.
    Step();
    EXPECT_EQ(Node()->GetGridCapacity(), 1024);
    CMemTexture* bigger = Mem(Node()->GetTexture(&m_Render));
    EXPECT_EQ(bigger->TexelCount(), 1024);
    EXPECT_EQ(Node()->m_Dimensions, 2);
    EXPECT_EQ(Node()->m_Flags, 0);
}

TEST_F(TuringPatternTest, GridsAboveTheBudgetAreRefused)
{
    CLogCapture log;
    // 4096 by 4096 is 16,777,216 cells.
    Size(4096, 4096);
    Step();
    // Two updates with the same refused size, so the log check shows that the message does not
    // repeat.
    Step();
    EXPECT_EQ(Node()->GetGridCapacity(), 0);
    EXPECT_TRUE(Node()->GetTexture(&m_Render).isNull());
    const std::string text = log.Text();
    const std::string line = "TuringPattern: grid of 4096x4096 cells refused";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The second search starts just past the first match, so any other copy of the line would be
    // found.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "logged once";
}

TEST_F(TuringPatternTest, GridsWhoseArraysWouldOverflowACountAreRefused)
{
    // Sizes from connections are not clamped to the ports' range.
    Size(INT32_MAX, INT32_MAX);
    Step();
    EXPECT_EQ(Node()->GetGridCapacity(), 0);
    EXPECT_TRUE(Node()->GetTexture(&m_Render).isNull());
}

} // namespace
