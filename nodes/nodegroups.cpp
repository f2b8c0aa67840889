#include "nodes/nodegroups.h"

#include "nodes/object/objectnodes.h"
#include "nodes/composition/compositionnodes.h"
#include "nodes/render/rendernodes.h"
#include "nodes/object/objectsimnodes.h"
#include "nodes/game/gamenodes.h"
#include "nodes/simulation/simulationnodes.h"
#include "nodes/mesh/meshnodes.h"
#include "nodes/sound/soundnodes.h"
#include "nodes/texture/shadernodes.h"
#include "nodes/texture/texturenodes.h"
#include "nodes/value/valuenodes.h"

// One line per node group, as the groups are written (nodes/<group>/):
// render, value, sound, mesh, object, texture, simulation, game, composition.
const std::vector<NodeGroupRegistrar>& GetNodeGroupRegistrars()
{
    static const std::vector<NodeGroupRegistrar> registrars = {
        RegisterRenderNodes,
        RegisterValueNodes,
        RegisterSoundNodes,
        RegisterObjectNodes,
        RegisterShaderNodes,
        RegisterTextureNodes,
        RegisterObjectSimNodes,
        RegisterCompositionNodes,
        RegisterSimulationNodes,
        RegisterGameNodes,
        RegisterMeshNodes,
    };
    return registrars;
}
