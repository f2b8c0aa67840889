#include "nodes/game/gamenodes.h"

void RegisterGameNodes(std::vector<CNodeInfo*>&) {}
