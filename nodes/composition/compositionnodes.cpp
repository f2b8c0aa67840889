/*
 * Adds the node-type records of the Transition node and then the PreviousLayer node to the
 * caller's list.
 */
#include "nodes/composition/compositionnodes.h"

#include "nodes/composition/previouslayernode.h"
#include "nodes/composition/transitionnode.h"

void RegisterCompositionNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CTransitionNode::GetNodeInfo());
    records.push_back(CPreviousLayerNode::GetNodeInfo());
}
