/*
 * Collects the type records of the value nodes into a caller's list. RegisterValueNodes appends
 * nine records in a fixed order and never clears what the list already holds. Each GetNodeInfo
 * returns its one shared record, so a second call appends the same pointers again.
 */
#include "nodes/value/valuenodes.h"

#include "nodes/value/expressionnode.h"
#include "nodes/value/hslatocolor.h"
#include "nodes/value/hsvatocolor.h"
#include "nodes/value/minmaxnode.h"
#include "nodes/value/rgbatocolor.h"
#include "nodes/value/rotatornode.h"
#include "nodes/value/signalgeneratornode.h"
#include "nodes/value/sinnode.h"
#include "nodes/value/vectornode.h"

void RegisterValueNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CSignalGeneratorNode::GetNodeInfo());
    records.push_back(CSinNode::GetNodeInfo());
    records.push_back(CRGBAToColor::GetNodeInfo());
    records.push_back(CVectorNode::GetNodeInfo());
    records.push_back(CMinMaxNode::GetNodeInfo());
    records.push_back(CHSVAToColor::GetNodeInfo());
    records.push_back(CHSLAToColor::GetNodeInfo());
    records.push_back(CExpressionNode::GetNodeInfo());
    records.push_back(CRotatorNode::GetNodeInfo());
}
