#pragma once
// The texture node types filled on the CPU or held from other nodes (group 4):
// FileTexture, NoiseTexture, RandomTexture, ExpressionTexture, Gradient,
// TuringPattern, SoundTexture and PersistentTexture.
#include <vector>

class CNodeInfo;

// Appends their records. The records are built on the first call and live for the
// whole process.
void RegisterTextureNodes(std::vector<CNodeInfo*>& records);
