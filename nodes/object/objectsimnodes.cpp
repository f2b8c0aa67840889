#include "nodes/object/objectsimnodes.h"

#include "nodes/object/particlesnode.h"

// In the node factory's order.
void RegisterObjectSimNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CParticlesNode::GetNodeInfo());
}
