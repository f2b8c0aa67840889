/*
 * Adds the four render node records to the caller's list in the order Screen, Clear, RenderObject,
 * RenderRect.
 */
#include "nodes/render/rendernodes.h"

#include "nodes/render/clearnode.h"
#include "nodes/render/renderobjectnode.h"
#include "nodes/render/renderrectnode.h"
#include "nodes/render/screennode.h"

void RegisterRenderNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CScreenNode::GetNodeInfo());
    records.push_back(CClearNode::GetNodeInfo());
    records.push_back(CRenderObjectNode::GetNodeInfo());
    records.push_back(CRenderRectNode::GetNodeInfo());
}
