#include "nodes/texture/shadernodes.h"

#include "nodes/texture/shadernode.h"

void RegisterShaderNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CShaderNode::GetNodeInfo());
}
