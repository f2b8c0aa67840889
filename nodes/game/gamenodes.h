#pragma once
// The self-playing game node types (group 8): PingPong, Asteroids, Maze, Roller.
#include <vector>

class CNodeInfo;

// Appends the records of PingPong, Asteroids, Maze and Roller. The records are built
// on the first call and live for the whole process.
void RegisterGameNodes(std::vector<CNodeInfo*>& records);
