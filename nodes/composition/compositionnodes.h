#pragma once
// The scene-composition node types (group 12): Transition and PreviousLayer.
#include <vector>

class CNodeInfo;

void RegisterCompositionNodes(std::vector<CNodeInfo*>& records);
