#include "nodes/nodegroups.h"

#include "nodes/mesh/meshnodes.h"
#include "nodes/sound/soundnodes.h"
#include "nodes/value/valuenodes.h"

// One line per node group, as the groups are written (nodes/<group>/):
// render, value, sound, mesh, object, texture, simulation, game, composition.
const std::vector<NodeGroupRegistrar>& GetNodeGroupRegistrars()
{
    static const std::vector<NodeGroupRegistrar> registrars = {
        RegisterValueNodes,
        RegisterSoundNodes,
        RegisterMeshNodes,
    };
    return registrars;
}
