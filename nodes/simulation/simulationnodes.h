#pragma once
// The simulation node types (group 11): Grass, Galaxy, Lightning, Fluid2d, Starfield.
#include <vector>

class CNodeInfo;

// Appends the records of Starfield, Grass, Galaxy, Lightning and Fluid2d. The records
// are built on the first call and live for the whole process.
void RegisterSimulationNodes(std::vector<CNodeInfo*>& records);
