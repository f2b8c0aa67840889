#pragma once
// The object node types (group 2): the nodes that place and draw objects.
#include <vector>

class CNodeInfo;

// Appends the group's type records (CNodeFactory::Init orders them).
void RegisterObjectNodes(std::vector<CNodeInfo*>& records);
