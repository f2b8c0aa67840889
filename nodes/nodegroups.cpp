#include "nodes/nodegroups.h"

#include "nodes/render/rendernodes.h"
#include "nodes/sound/soundnodes.h"
#include "nodes/value/valuenodes.h"

// One line per node group, as the groups are written (nodes/<group>/):
// render, value, sound, mesh, object, texture, simulation, game, composition.
const std::vector<NodeGroupRegistrar>& GetNodeGroupRegistrars()
{
    static const std::vector<NodeGroupRegistrar> registrars = {
        RegisterRenderNodes,
        RegisterValueNodes,
        RegisterSoundNodes,
    };
    return registrars;
}
