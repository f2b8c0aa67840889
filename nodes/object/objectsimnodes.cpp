/*
 * Appends the type records of the six simulating and computed object node types to the caller's
 * list, each from its class's GetNodeInfo, only ever adding and never clearing.
 */
#include "nodes/object/objectsimnodes.h"

#include "nodes/object/clocknode.h"
#include "nodes/object/metaballsnode.h"
#include "nodes/object/particlesnode.h"
#include "nodes/object/shatternode.h"
#include "nodes/object/textwriternode.h"
#include "nodes/object/voronoinode.h"

// In the node factory's order.
void RegisterObjectSimNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CParticlesNode::GetNodeInfo());
    records.push_back(CMetaballsNode::GetNodeInfo());
    records.push_back(CVoronoiNode::GetNodeInfo());
    records.push_back(CClockNode::GetNodeInfo());
    records.push_back(CTextWriterNode::GetNodeInfo());
    records.push_back(CShatterNode::GetNodeInfo());
}
