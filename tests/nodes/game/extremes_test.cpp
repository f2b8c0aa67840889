// Every port of the game node types at its extremes and NaN through a connection:
// bounded storage, no crash, no leak.
#include "nodes/game/asteroidsnode.h"
#include "nodes/game/mazenode.h"
#include "nodes/game/pingpongnode.h"
#include "nodes/game/rollernode.h"
#include "tests/nodes/simulation/portextremes.h"

using namespace simtest;

TEST(GameExtremes, PingPong)
{
    DriveEveryPortToItsExtremes("PingPong", 3, nullptr, [](CNode* node) {
        // The PingPong quad batch must come out at a capacity of exactly 12 vertices, so no port
        // value, however extreme, grows its storage.
        EXPECT_EQ(static_cast<CPingPongNode*>(node)->m_Quads.m_Vertices.m_Capacity, 12);
    });
}

TEST(GameExtremes, Asteroids)
{
    DriveEveryPortToItsExtremes("Asteroids", 3, nullptr, [](CNode* node) {
        auto* n = static_cast<CAsteroidsNode*>(node);
        // The product is taken in double so that a huge record count cannot overflow the check
        // itself; the records' bytes must stay at or below 268435456.
        EXPECT_LE(double(n->m_RecordCount) * sizeof(CAsteroidsNode::SAsteroid), 268435456.0);
        // The lines queued must never exceed the lines the render buffer was sized for.
        EXPECT_LE(n->m_Lines.m_LineCount, n->m_Lines.m_RenderBufferLines);
    });
}

TEST(GameExtremes, Maze)
{
    DriveEveryPortToItsExtremes("Maze", 3, nullptr, [](CNode* node) {
        auto* n = static_cast<CMazeNode*>(node);
        // Wall vertex storage stays within 1 << 24 (16777216) entries, and the grid holds a cell
        // for every column and row in use.
        EXPECT_LE(n->m_Walls.m_Vertices.m_Capacity, 1 << 24);
        EXPECT_LE(n->m_Columns * n->m_Rows, n->m_Grid.m_Capacity);
    });
}

TEST(GameExtremes, Roller)
{
    DriveEveryPortToItsExtremes("Roller", 3, nullptr, [](CNode* node) {
        auto* n = static_cast<CRollerNode*>(node);
        // Whatever the ports were driven to, GetActiveCount must report at most 64.
        EXPECT_LE(n->GetActiveCount(), 64);
    });
}
