#pragma once
// The size budget of mesh building: counts come from port values (tessellations, clone
// counts, step counts) whose maxima multiply far past what memory or 32-bit counts hold.
// A mesh of more than 2^24 vertices or faces, or of more than 256 MiB of vertex and face
// records, is refused: one log line the first time, and the caller builds nothing.
#include "util/sizebudget.h"

#include <cstdint>

class CMesh;

constexpr int64_t kMeshMaxElements = int64_t(1) << 24;
constexpr int64_t kMeshMaxBytes = int64_t(256) << 20;

// True when a mesh of this many vertices and faces fits the budget (negative counts do
// not). Counts are 64-bit so that products of port values cannot wrap. It must also fit
// the memory budget across the scene's nodes (util/memorybudget.h) beside the textures
// and meshes held, where `into`, the mesh the result is built in, counts what it holds
// already once; past that budget the first refusal logs its own line.
bool MeshSizeAllowed(int64_t vertices, int64_t faces, const CMesh* into = nullptr);

// Lets the next refusal log its line again, for either budget (tests check the lines).
void ResetMeshBudgetLog();
