/*
 * Appends the four game node type records in a fixed order (PingPong, Asteroids, Maze, Roller),
 * each built on first request.
 */
#include "nodes/game/gamenodes.h"

#include "nodes/game/asteroidsnode.h"
#include "nodes/game/mazenode.h"
#include "nodes/game/pingpongnode.h"
#include "nodes/game/rollernode.h"

void RegisterGameNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CPingPongNode::GetNodeInfo());
    records.push_back(CAsteroidsNode::GetNodeInfo());
    records.push_back(CMazeNode::GetNodeInfo());
    records.push_back(CRollerNode::GetNodeInfo());
}
