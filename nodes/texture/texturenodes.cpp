/*
 * Appends the eight CPU-filled texture node records to the caller's list, one push per type,
 * without clearing it or checking for duplicates, so a second call adds each record again.
 */
#include "nodes/texture/texturenodes.h"

#include "nodes/texture/expressiontexturenode.h"
#include "nodes/texture/gradientnode.h"
#include "nodes/texture/noisetexturenode.h"
#include "nodes/texture/ntfile.h"
#include "nodes/texture/persistenttexturenode.h"
#include "nodes/texture/randomtexturenode.h"
#include "nodes/texture/soundtexturenode.h"
#include "nodes/texture/turingpatternnode.h"

// In the factory's order.
void RegisterTextureNodes(std::vector<CNodeInfo*>& records)
{
    records.push_back(CNTFile::GetNodeInfo());
    records.push_back(CNoiseTextureNode::GetNodeInfo());
    records.push_back(CRandomTextureNode::GetNodeInfo());
    records.push_back(CExpressionTextureNode::GetNodeInfo());
    records.push_back(CGradientNode::GetNodeInfo());
    records.push_back(CTuringPatternNode::GetNodeInfo());
    records.push_back(CSoundTextureNode::GetNodeInfo());
    records.push_back(CPersistentTextureNode::GetNodeInfo());
}
