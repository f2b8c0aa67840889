/*
 * Gathers the texture group's user-shader and GPU-filter node types by appending the type record
 * of each of seven node classes to the caller's list, in the fixed order below, Blur first and
 * Streak last.
 */
#include "nodes/texture/shadernodes.h"

#include "nodes/texture/bloomnode.h"
#include "nodes/texture/blurnode.h"
#include "nodes/texture/copytexturenode.h"
#include "nodes/texture/poissonsolvernode.h"
#include "nodes/texture/rendertotexturenode.h"
#include "nodes/texture/shadernode.h"
#include "nodes/texture/streaknode.h"

// Appends without clearing, so records already in the list stay ahead of these seven.
void RegisterShaderNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CNTBlur::GetNodeInfo());
    records.push_back(CRenderToTextureNode::GetNodeInfo());
    records.push_back(CCopyTextureNode::GetNodeInfo());
    records.push_back(CShaderNode::GetNodeInfo());
    records.push_back(CPoissonSolverNode::GetNodeInfo());
    records.push_back(CBloomNode::GetNodeInfo());
    records.push_back(CStreakNode::GetNodeInfo());
}
