#pragma once
// The mesh node types (group 3): generators and modifiers.
#include <vector>

class CNodeInfo;

// Appends the type records of the mesh node types.
void RegisterMeshNodes(std::vector<CNodeInfo*>& records);
