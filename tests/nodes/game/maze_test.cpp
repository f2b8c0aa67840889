// Maze: a perfect maze for a seed, its walls, and the walk of its camera.
#include "nodes/game/mazenode.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "util/maths.h"
#include "util/random.h"

#include <cmath>
#include <vector>

using namespace simtest;
using testnodes::In;

namespace {

CMazeNode* Maze(std::unique_ptr<CNode>& node, int columns, int rows, int seed)
{
    // Size and seed are set before the first update, so the maze is built from these values.
    node = Make("Maze");
    In<CPortInt>(node.get(), "NumCellsX")->m_Value = columns;
    In<CPortInt>(node.get(), "NumCellsY")->m_Value = rows;
    In<CPortInt>(node.get(), "Seed")->m_Value = seed;
    return static_cast<CMazeNode*>(node.get());
}

std::vector<uint8_t> Grid(const CMazeNode* node)
{
    // The grid's Count cells are copied into a vector so that two mazes compare by value.
    return std::vector<uint8_t>(node->m_Grid.m_pItems,
                                node->m_Grid.m_pItems + node->m_Grid.m_Count);
}

// Cells reached from cell 0 through open sides.
int Reachable(const CMazeNode* node)
{
    // An iterative depth-first fill from cell 0; a cell is marked when pushed, so each cell is
    // counted once.
    const int W = node->m_Columns, H = node->m_Rows;
    std::vector<bool> seen(W * H, false);
    std::vector<int> todo = {0};
    seen[0] = true;
    int count = 0;
    while (!todo.empty()) {
        const int cell = todo.back();
        todo.pop_back();
        ++count;
        const int c = cell % W, r = cell / W;
        const uint8_t open = node->m_Grid[cell];
        // Each entry holds a side bit and the neighbour it opens to: 1 to row + 1, 2 to row - 1, 4
        // to column + 1, 8 to column - 1. Indices are not range-checked: the closed border checked
        // below keeps them in the grid.
        const int next[4][3] = {{1, c, r + 1}, {2, c, r - 1}, {4, c + 1, r}, {8, c - 1, r}};
        for (const auto& n : next) {
            if (!(open & n[0]))
                continue;
            const int k = n[1] + n[2] * W;
            if (!seen[k]) {
                seen[k] = true;
                todo.push_back(k);
            }
        }
    }
    return count;
}

} // namespace

TEST(Maze, ASeedGivesOnePerfectMazeWhateverTheGlobalGeneratorDid)
{
    struct Case {
        int columns, rows, seed;
    } cases[] = {{5, 5, 1}, {20, 20, 1}, {7, 13, 4242}, {40, 9, 99999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " seed " << c.seed);
        std::unique_ptr<CNode> a, b;
        // The global generator is seeded differently and advanced once more before the second
        // maze; equal grids show that the layout depends only on the Seed port.
        SeedRandom(1);
        CMazeNode* first = Maze(a, c.columns, c.rows, c.seed);
        CStepper stepper;
        stepper.Step(first);
        SeedRandom(777);
        RandomFloat();
        CMazeNode* second = Maze(b, c.columns, c.rows, c.seed);
        stepper.Step(second);
        EXPECT_EQ(Grid(first), Grid(second));

        // Every cell open somewhere; exactly cells - 1 connections; all reachable.
        int bits = 0, zeros = 0;
        for (uint8_t cell : Grid(first)) {
            EXPECT_NE(cell, 0);
            for (int bit : {1, 2, 4, 8})
                (cell & bit) ? ++bits : ++zeros;
        }
        // A perfect maze is a spanning tree: cells - 1 passages, each opening one bit on both of
        // its cells. For 5 x 5 that is 2 x 24 = 48 set bits and 100 - 48 = 52 closed sides.
        EXPECT_EQ(bits, 2 * (c.columns * c.rows - 1));
        EXPECT_EQ(Reachable(first), c.columns * c.rows);
        // m_WallCount matches the closed sides counted cell by cell, border sides included.
        EXPECT_EQ(first->m_WallCount, zeros);
        // The border is closed.
        for (int col = 0; col < c.columns; ++col) {
            // Row 0 must not open towards row - 1 (bit 2), and the last row must not open towards
            // row + 1 (bit 1).
            EXPECT_FALSE(first->m_Grid[col] & 2);
            EXPECT_FALSE(first->m_Grid[col + (c.rows - 1) * c.columns] & 1);
        }
        for (int row = 0; row < c.rows; ++row) {
            // Column 0 must not open towards column - 1 (bit 8), and the last column must not open
            // towards column + 1 (bit 4).
            EXPECT_FALSE(first->m_Grid[row * c.columns] & 8);
            EXPECT_FALSE(first->m_Grid[c.columns - 1 + row * c.columns] & 4);
        }
    }
}

TEST(Maze, SeedOneFiveByFiveGolden)
{
    std::unique_ptr<CNode> holder;
    CMazeNode* node = Maze(holder, 5, 5, 1);
    CStepper stepper;
    stepper.Step(node);
    // The layout of this seed, as carved by the node's own generator (row by row).
    const std::vector<uint8_t> golden = {1, 5, 8, 4, 9, 3, 6, 9, 5,  11, 7,  12, 10,
                                         3, 2, 3, 5, 9, 6, 9, 6, 10, 6,  12, 10};
    EXPECT_EQ(Grid(node), golden);
    // 52 walls, the closed-side count worked out for 5 x 5 above.
    EXPECT_EQ(node->m_WallCount, 52);
    // Border walls stand at -2.45 and 22.45; cell centres run 0..20.
    float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    // Four vertices per wall. A vertex with a nonzero x normal belongs to a wall facing along x
    // and gives the x extent; every other vertex gives the z extent.
    for (int v = 0; v < 4 * node->m_WallCount; ++v) {
        const SVertexPNTBTC& p = node->m_Walls.m_Vertices[v];
        if (p.nx != 0.0f) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
        } else {
            minZ = std::min(minZ, p.z);
            maxZ = std::max(maxZ, p.z);
        }
        // Every wall runs from the floor at 0 up to 5.
        EXPECT_TRUE(p.y == 0.0f || p.y == 5.0f);
    }
    EXPECT_FLOAT_EQ(minX, -2.45f);
    EXPECT_FLOAT_EQ(maxX, 22.45f);
    EXPECT_FLOAT_EQ(minZ, -2.45f);
    EXPECT_FLOAT_EQ(maxZ, 22.45f);
}

TEST(Maze, SeedAloneDoesNotRebuildButTheSizeDoes)
{
    std::unique_ptr<CNode> holder;
    CMazeNode* node = Maze(holder, 8, 8, 3);
    CStepper stepper;
    stepper.Step(node);
    const std::vector<uint8_t> before = Grid(node);
    In<CPortInt>(node, "Seed")->m_Value = 4;
    In<CPortInt>(node, "Seed")->m_Changed = true;
    stepper.Step(node);
    // A new seed alone leaves the grid as it was.
    EXPECT_EQ(Grid(node), before);
    // Flagging a size port as changed, even with its old value, rebuilds the maze with the new
    // seed 4, so the layout differs.
    In<CPortInt>(node, "NumCellsX")->m_Changed = true;
    stepper.Step(node);
    EXPECT_NE(Grid(node), before);
}

TEST(Maze, TheWalkMovesTwoSecondsACellAndTurnsAtCorners)
{
    std::unique_ptr<CNode> holder;
    CMazeNode* node = Maze(holder, 10, 10, 5);
    CStepper stepper(0.1f);
    stepper.Step(node);
    // The test treats state 1 as moving between cells and state 2 as turning.
    ASSERT_EQ(node->m_WalkState, 1);
    int turns = 0, moves = 0;
    CMazeNode::SCellPos cameFrom = {-1, -1}; // the cell before the current one
    for (int s = 0; s < 2000; ++s) {
        const int state = node->m_WalkState;
        const CMazeNode::SCellPos cur = node->m_Current;
        stepper.Step(node);
        const CVector3 eye = node->m_Camera.m_Eye;
        // The eye stays at height 2.5, half the wall height.
        EXPECT_FLOAT_EQ(eye.y, 2.5f);
        // The eye stays inside the maze, on the line between two cell centres.
        EXPECT_GE(eye.x, -0.01f);
        // Ten cells 5 apart put the centres at 0..45, with 0.01 of slack at each end.
        EXPECT_LE(eye.x, 45.01f);
        // A turn is counted each time the walk goes from moving (1) to turning (2).
        if (node->m_WalkState == 2 && state == 1)
            ++turns;
        if (node->m_Current.col != cur.col || node->m_Current.row != cur.row) {
            ++moves;
            EXPECT_EQ(std::abs(node->m_Current.col - cur.col) +
                          std::abs(node->m_Current.row - cur.row),
                      1);
            // Only through an open side.
            const uint8_t open = node->m_Grid[cur.col + 10 * cur.row];
            const int dc = node->m_Current.col - cur.col, dr = node->m_Current.row - cur.row;
            // The step is mapped to the side bit of the cell it left; for example, dr == -1 means
            // bit 2.
            const int bit = dr == 1 ? 1 : dr == -1 ? 2 : dc == 1 ? 4 : 8;
            EXPECT_TRUE(open & bit);
            // Back where it came from only out of a dead end.
            const int sides = (open & 1) + (open >> 1 & 1) + (open >> 2 & 1) + (open >> 3 & 1);
            if (sides > 1) {
                EXPECT_FALSE(node->m_Current.col == cameFrom.col &&
                             node->m_Current.row == cameFrom.row)
                    << s;
            }
            cameFrom = cur;
        }
    }
    // 2000 x 0.1 s: each move takes 2 s (20 steps), each turn another 2 s.
    EXPECT_GT(moves, 20);
    EXPECT_LE(moves, 100);
    EXPECT_GT(turns, 0);
}

TEST(Maze, ADeadEndTurnsHalfARoundInPlace)
{
    std::unique_ptr<CNode> holder;
    CMazeNode* node = Maze(holder, 5, 5, 1);
    CStepper stepper(0.1f);
    stepper.Step(node);
    // Put the walker in a dead end, arriving from its only open side.
    int dead = -1;
    // The first cell with exactly one side open is a dead end.
    for (int k = 0; k < 25 && dead < 0; ++k) {
        const uint8_t g = node->m_Grid[k];
        if (g == 1 || g == 2 || g == 4 || g == 8)
            dead = k;
    }
    ASSERT_GE(dead, 0);
    const int c = dead % 5, r = dead / 5;
    const uint8_t g = node->m_Grid[dead];
    // The neighbour through the dead end's only open side.
    const int nc = c + (g == 4 ? 1 : g == 8 ? -1 : 0), nr = r + (g == 1 ? 1 : g == 2 ? -1 : 0);
    node->m_Current = {nc, nr};
    node->m_Next = {c, r};
    // At 2 s a cell, each 0.1 s step adds 0.05 to the progress, so starting at 0.95 the walker
    // arrives in the next step.
    node->m_Progress = 0.95f;
    node->m_WalkState = 1;
    stepper.Step(node); // arrives at the dead end
    ASSERT_EQ(node->m_WalkState, 2);
    // After it arrives, the next target is the cell it came from.
    EXPECT_EQ(node->m_Next.col, nc);
    EXPECT_EQ(node->m_Next.row, nr);
    const CVector3 before = node->m_Camera.m_Forward;
    // 10 steps = 1 s, half of the 2 s turn, so the view has turned 90 degrees and the dot product
    // is about 0.
    stepper.Step(node, 10); // half the turn: 90 degrees
    EXPECT_NEAR(Vector3Dot(before, node->m_Camera.m_Forward), 0.0f, 0.05f);
    // 21 steps in all leave room for rounding; the walk then moves again, facing the opposite way.
    stepper.Step(node, 11);
    EXPECT_EQ(node->m_WalkState, 1);
    EXPECT_NEAR(Vector3Dot(before, node->m_Camera.m_Forward), -1.0f, 0.01f);
}

TEST(Maze, MazesBeyondTheBudgetAreRefusedAndTheLastStays)
{
    std::unique_ptr<CNode> holder;
    CMazeNode* node = Maze(holder, 6, 6, 2);
    CStepper stepper;
    stepper.Step(node);
    In<CPortInt>(node, "NumCellsX")->m_Value = 1000;
    In<CPortInt>(node, "NumCellsY")->m_Value = 1000;
    In<CPortInt>(node, "NumCellsX")->m_Changed = true;
    stepper.Step(node);
    EXPECT_EQ(node->m_Columns, 6);
    EXPECT_EQ(node->m_Rows, 6);
    // 4 vertices x at most 4 walls x 36 cells = 576: the old 6 x 6 walls stay and nothing was made
    // for the refused 1000 x 1000 maze.
    EXPECT_LT(node->m_Walls.m_Vertices.m_Capacity, 4 * 6 * 6 * 4 + 1);
}
