#pragma once
// The node groups' registration functions, in one explicit list (static
// initialisers in a static library would be dropped by the linker).
#include <vector>

class CNodeInfo;

// Appends the group's type records to the list. The records are built once and
// live for the whole process (their built-in flag is set).
using NodeGroupRegistrar = void (*)(std::vector<CNodeInfo*>& records);

// Every group's registrar; CNodeFactory::Init calls them all, then registers the
// records in the order of the node-type list.
const std::vector<NodeGroupRegistrar>& GetNodeGroupRegistrars();
