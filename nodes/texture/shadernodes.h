#pragma once
// The user-shader and GPU-filter node types of the texture group.
#include <vector>

class CNodeInfo;

// Appends the records of Shader, CopyTexture, RenderToTexture, Blur, Bloom, Streak and
// PoissonSolver (the factory orders them).
void RegisterShaderNodes(std::vector<CNodeInfo*>& records);
