#pragma once
// The render node types (group 1): Screen, Clear, RenderObject and RenderRect.
#include <vector>

class CNodeInfo;

// Appends the records of Screen, Clear, RenderObject and RenderRect. The records are
// built on the first call and live for the whole process.
void RegisterRenderNodes(std::vector<CNodeInfo*>& records);
