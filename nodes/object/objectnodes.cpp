/*
 * Gathers the type records of the object-drawing node group into one caller-owned list, taking
 * each record from its node class's static GetNodeInfo and appending them in a fixed sequence.
 */
#include "nodes/object/objectnodes.h"

#include "nodes/object/barsnode.h"
#include "nodes/object/brightfoldnode.h"
#include "nodes/object/cloneexpressionnode.h"
#include "nodes/object/clonenode.h"
#include "nodes/object/delayedtransformnode.h"
#include "nodes/object/linebouncenode.h"
#include "nodes/object/linesnode.h"
#include "nodes/object/matrixtrailsnode.h"
#include "nodes/object/meshinstancernode.h"
#include "nodes/object/meshobjectnode.h"
#include "nodes/object/oscilloscopenode.h"
#include "nodes/object/ribbonsnode.h"
#include "nodes/object/transformnode.h"

// Pushes thirteen records and only appends: nothing in the vector is cleared or checked for
// duplicates, so a second call would list every type twice, and the push order here is the order
// they hold in the vector.
void RegisterObjectNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CBrightfoldNode::GetNodeInfo());
    records.push_back(CMeshObjectNode::GetNodeInfo());
    records.push_back(CMatrixTrailsNode::GetNodeInfo());
    records.push_back(CLineBounceNode::GetNodeInfo());
    records.push_back(CDelayedTransformNode::GetNodeInfo());
    records.push_back(CCloneNode::GetNodeInfo());
    records.push_back(CTransformNode::GetNodeInfo());
    records.push_back(COscilloscopeNode::GetNodeInfo());
    records.push_back(CBarsNode::GetNodeInfo());
    records.push_back(CLinesNode::GetNodeInfo());
    records.push_back(CCloneExpressionNode::GetNodeInfo());
    records.push_back(CRibbonsNode::GetNodeInfo());
    records.push_back(CMeshInstancerNode::GetNodeInfo());
}
