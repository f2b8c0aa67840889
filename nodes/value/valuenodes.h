#pragma once
// The colour, vector and maths value node types (groups 6, 7 and 10).
#include <vector>

class CNodeInfo;

// Appends the records of RGBAToColor, HSVAToColor, HSLAToColor, Vector,
// SignalGenerator, Sin, Rotator, MinMax and Expression. The records are built on
// the first call and live for the whole process.
void RegisterValueNodes(std::vector<CNodeInfo*>& records);
