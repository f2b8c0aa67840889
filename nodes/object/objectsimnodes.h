#pragma once
// Registration of the simulating and computed object node types (particles, shatter,
// metaballs, Voronoi, text writer, clock).
#include <vector>

class CNodeInfo;

void RegisterObjectSimNodes(std::vector<CNodeInfo*>& records);
