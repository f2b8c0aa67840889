#include "nodes/nodegroups.h"

// One line per node group, as the groups are written (nodes/<group>/):
// render, value, sound, mesh, object, texture, simulation, game, composition.
const std::vector<NodeGroupRegistrar>& GetNodeGroupRegistrars()
{
    static const std::vector<NodeGroupRegistrar> registrars = {};
    return registrars;
}
