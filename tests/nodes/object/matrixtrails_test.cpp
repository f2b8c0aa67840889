// MatrixTrails: the column layout on wide and tall targets, the head's state machine
// (delays, stalls, fading, glyph draws) and the glyph quads it writes.
#include "nodes/object/matrixtrailsnode.h"
#include "tests/nodes/object/objecttestsupport.h"
#include "tests/render/logcapture.h"
#include "util/colour.h"
#include "util/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

using namespace objtest;

namespace {

// A column of `rows` cells on `node`, set up by hand (no warm-up).
void MakeColumn(CMatrixTrailsColumn& column, CMatrixTrailsNode* node, int rows, float delay,
                float fade)
{
    column.m_pNode = node;
    column.m_Rows = rows;
    column.m_pCells.reset(new SMatrixTrailsCell[size_t(rows)]);
    for (int r = 0; r < rows; ++r)
        column.m_pCells[size_t(r)] = {1.0f, 0};
    column.m_Delay = delay;
    column.m_Timer = delay;
    column.m_FadeSpeed = fade;
    column.m_Head = 0;
}

} // namespace

TEST(MatrixTrailsNode, DefaultsOnAWideTargetFillTheRectangle)
{
    SeedRandom(11);
    auto node = Make<CMatrixTrailsNode>(CMatrixTrailsNode::GetNodeInfo());
    CStepper stepper;
    const float aspect = 16.0f / 9.0f;
    stepper.frame.m_AspectRatio = stepper.frame.m_PrevAspectRatio = aspect;
    stepper.Run(node.get(), 1);
    EXPECT_EQ(node->m_Columns, 88);
    EXPECT_EQ(node->m_Rows, 40);
    EXPECT_EQ(node->m_Quads.m_QuadCount, 88 * 40);
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (int v = 0; v < 4 * 88 * 40; ++v) {
        const SVertexPNTBTC& p = node->m_Quads.m_Vertices[v];
        lo[0] = std::min(lo[0], p.x);
        hi[0] = std::max(hi[0], p.x);
        lo[1] = std::min(lo[1], p.y);
        hi[1] = std::max(hi[1], p.y);
        EXPECT_EQ(p.z, 0.0f);
    }
    EXPECT_NEAR(lo[0], -aspect / 2, 1e-5f);
    EXPECT_NEAR(hi[0], aspect / 2, 1e-4f);
    EXPECT_NEAR(lo[1], -0.5f, 1e-4f);
    EXPECT_NEAR(hi[1], 0.5f, 1e-5f);

    // A tall target adds rows instead; a changed aspect rebuilds the layout.
    stepper.frame.m_AspectRatio = 0.5f;
    stepper.Run(node.get(), 1);
    EXPECT_EQ(node->m_Columns, 50);
    EXPECT_EQ(node->m_Rows, 80);
    // Column counts below 1 (through a connection) are taken as 1.
    auto source = std::unique_ptr<CSourceNode>(NewSource());
    stepper.nodes = {source.get()};
    ASSERT_TRUE(node->Connect("NumColumns", source.get(), "I"));
    source->m_pI->m_Value = -3;
    source->m_pI->m_Changed = true;
    stepper.Run(node.get(), 1);
    EXPECT_EQ(node->m_Columns, 1);
    // Both counts at the connection's maximum: the grid is refused, not wrapped round.
    CLogCapture log;
    ASSERT_TRUE(node->Connect("NumRows", source.get(), "I"));
    source->m_pI->m_Value = INT_MAX;
    source->m_pI->m_Changed = true;
    stepper.Run(node.get(), 1);
    EXPECT_EQ(int64_t(node->m_Columns) * node->m_Rows, 0);
    EXPECT_TRUE(log.Contains("glyphs refused")) << log.Text();
}

TEST(MatrixTrailsNode, TheHeadMovesOneRowPerDelayAndWritesNewGlyphs)
{
    SeedRandom(2);
    auto node = Make<CMatrixTrailsNode>(CMatrixTrailsNode::GetNodeInfo());
    CMatrixTrailsColumn column;
    MakeColumn(column, node.get(), 10, 0.1f, 1.0f);
    column.Advance(0.05f); // timer 0.05: no move, cells fade by 0.05
    EXPECT_EQ(column.m_Head, 0);
    EXPECT_FLOAT_EQ(column.m_pCells[0].m_Brightness, 0.95f);
    column.Advance(0.06f); // timer -0.01: one move, timer 0.09
    EXPECT_EQ(column.m_Head, 1);
    EXPECT_NEAR(column.m_Timer, 0.09f, 1e-6f);
    EXPECT_EQ(column.m_pCells[1].m_Brightness, 1.0f);
    EXPECT_GE(column.m_pCells[1].m_Glyph, 0);
    EXPECT_LT(column.m_pCells[1].m_Glyph, 32);
    column.Advance(0.35f); // timer -0.26: three rows
    EXPECT_EQ(column.m_Head, 4);
    // Consecutive glyphs differ (NumChars 32 > 1).
    for (int r = 2; r <= 4; ++r)
        EXPECT_NE(column.m_pCells[size_t(r)].m_Glyph, column.m_pCells[size_t(r - 1)].m_Glyph);

    // A stall: the timer restarts within (-delay, 0] and the head moves at most rows times.
    column.Advance(5.0f);
    EXPECT_GT(column.m_Timer, 0.0f);
    EXPECT_LE(column.m_Timer, 0.1f);
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(column.m_pCells[size_t(r)].m_Brightness, r == column.m_Head ? 1.0f : 0.0f);

    // Delay 0 (also the value pulled again at the wrap): every step runs the head through
    // all rows, back to the same row.
    In<CPortFloat>(node.get(), "CharDelay")->m_Value = 0.0f;
    const int head = column.m_Head;
    column.m_Delay = 0.0f;
    column.m_Timer = 0.0f;
    column.Advance(0.01f);
    EXPECT_EQ(column.m_Head, head);

    // Fade 0: brightness stays.
    CMatrixTrailsColumn still;
    MakeColumn(still, node.get(), 4, 0.1f, 0.0f);
    still.Advance(3.0f);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(still.m_pCells[size_t(r)].m_Brightness, 1.0f);
}

TEST(MatrixTrailsNode, GlyphQuadsCarryTheirCellAndColour)
{
    auto node = Make<CMatrixTrailsNode>(CMatrixTrailsNode::GetNodeInfo());
    CMatrixTrailsColumn column;
    MakeColumn(column, node.get(), 3, 0.1f, 1.0f);
    column.m_pCells[0] = {1.0f, 17};
    column.m_pCells[1] = {0.5f, 3};
    column.m_pCells[2] = {1.0f, 0};
    column.m_Head = 0;
    SVertexPNTBTC v[12];
    const float cell[2] = {0.5f, 0.25f};
    const float glyph[2] = {0.125f, 0.1015625f};
    EXPECT_EQ(column.BuildQuads(-1.0f, 2.0f, v, cell, glyph), v + 12);
    // Glyph 17 in rows of 8: cell (1, 2), mirrored left to right.
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(v[0].v, 2 * 0.1015625f);
    EXPECT_FLOAT_EQ(v[1].u, 0.125f);
    EXPECT_FLOAT_EQ(v[3].v, 3 * 0.1015625f);
    EXPECT_FLOAT_EQ(v[1].x, -0.5f);
    EXPECT_FLOAT_EQ(v[2].y, 2.25f);
    EXPECT_FLOAT_EQ(v[4].y, 1.75f); // the next row lies below
    uint32_t head, half, empty;
    std::memcpy(&head, &v[0].r, 4);
    std::memcpy(&half, &v[4].r, 4);
    std::memcpy(&empty, &v[8].r, 4);
    EXPECT_EQ(head, ColorToPacked(0.8f, 1.0f, 0.9f, 1.0f));
    EXPECT_EQ(half, ColorToPacked(0.0f, 0.5f, 0.0f, 1.0f)); // CharCol x brightness, alpha 1
    EXPECT_EQ(empty, 0u);
    EXPECT_EQ(v[0].nz, -1.0f);
    EXPECT_EQ(v[0].tx, 1.0f);
    EXPECT_EQ(v[0].by, -1.0f);

    // Glyph widths with no whole glyph per texture row stay finite.
    for (float width : {0.0f, 2.0f, -1.0f}) {
        const float odd[2] = {width, 0.1f};
        column.BuildQuads(0.0f, 0.0f, v, cell, odd);
        for (const SVertexPNTBTC& p : v)
            EXPECT_TRUE(std::isfinite(p.u) && std::isfinite(p.v)) << width;
    }
}

TEST(MatrixTrailsNode, AColumnStartsARandomNumberOfRowsIntoItsRain)
{
    auto node = Make<CMatrixTrailsNode>(CMatrixTrailsNode::GetNodeInfo());
    node->m_Columns = 1;
    constexpr int kRows = 40;
    SeedRandom(5);
    CMatrixTrailsColumn column;
    column.Init(node.get(), 0, kRows);

    // The draws written out: the number of rows the head has already run, then per row
    // a glyph of the 32, drawn again while it equals the glyph of the row above.
    SeedRandom(5);
    const int rows = int(g_Random.GetFloat() * float(kRows));
    ASSERT_GE(rows, 3); // this seed runs a few rows
    ASSERT_EQ(column.m_Head, rows);
    int previous = 0;
    for (int r = 1; r <= rows; ++r) {
        int glyph = CRandom::ScaleToInt(g_Random.GetFloat(), 32);
        while (glyph == previous)
            glyph = CRandom::ScaleToInt(g_Random.GetFloat(), 32);
        EXPECT_EQ(column.m_pCells[size_t(r)].m_Glyph, glyph) << r;
        previous = glyph;
    }
    // Each row run fades every cell by CharDelay x FadeSpeed; the rows not reached yet
    // keep glyph 0.
    const float fade = 0.03f * 1.2f;
    for (int r = 0; r < kRows; ++r) {
        const int runs = r >= 1 && r <= rows ? rows - r : rows;
        EXPECT_NEAR(column.m_pCells[size_t(r)].m_Brightness, std::max(0.0f, 1.0f - runs * fade),
                    1e-5f)
            << r;
        if (r == 0 || r > rows) {
            EXPECT_EQ(column.m_pCells[size_t(r)].m_Glyph, 0) << r;
        }
    }
}

TEST(MatrixTrailsNode, TheSameSeedGivesTheSameRain)
{
    auto run = [](uint32_t seed) {
        SeedRandom(seed);
        auto node = Make<CMatrixTrailsNode>(CMatrixTrailsNode::GetNodeInfo());
        CStepper stepper;
        stepper.Run(node.get(), 20);
        std::vector<int> glyphs;
        for (int c = 0; c < node->m_Columns; ++c)
            for (int r = 0; r < node->m_Rows; ++r)
                glyphs.push_back(node->m_pColumns[size_t(c)].m_pCells[size_t(r)].m_Glyph);
        return glyphs;
    };
    EXPECT_EQ(run(9), run(9));
    EXPECT_NE(run(9), run(10));
}
