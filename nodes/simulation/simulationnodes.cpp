/*
 * Collects the type records of five simulation node types into the caller's list, in the order
 * Starfield, Grass, Galaxy, Lightning, Fluid2d.
 */
#include "nodes/simulation/simulationnodes.h"

#include "nodes/simulation/fluid2dnode.h"
#include "nodes/simulation/galaxynode.h"
#include "nodes/simulation/grassnode.h"
#include "nodes/simulation/lightningnode.h"
#include "nodes/simulation/starfieldnode.h"

void RegisterSimulationNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CStarfieldNode::GetNodeInfo());
    records.push_back(CGrassNode::GetNodeInfo());
    records.push_back(CGalaxyNode::GetNodeInfo());
    records.push_back(CLightningNode::GetNodeInfo());
    records.push_back(CFluid2dNode::GetNodeInfo());
}
