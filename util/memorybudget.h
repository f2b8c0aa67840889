#pragma once
// The memory budget across a scene's nodes. Each texture, mesh and node pool passes the
// size budget of one request (sizebudget.h), but a scene of many nodes can still take
// gigabytes together: sixteen 4096x4096 gradients, each drawn through a shader, took
// 2.7 GB, and ten particle systems at their pool cap 2.9 GB. Three kinds of memory count
// against one budget:
// - the textures and render targets of the texture manager (the scenes on screen hold
//   them; a scene that leaves the screen gives them back);
// - the blocks of the mesh containers (of every scene loaded: a scene off the screen
//   keeps its meshes, a few MiB at most for the shipped ones);
// - the blocks of the engine's growable arrays (CPodArray): the nodes' pools of
//   particles, trails, clone records, line, ribbon and text vertices and delayed
//   transforms, and the smaller work arrays beside them. A block counts from its
//   allocation to its release, so a node that goes gives its pools back;
// - with them, the grids and cell arrays nodes hold outside those arrays (metaball grids,
//   matrix-trail cells, asteroid records), through a CMemoryCharge (util/memorycharge.h).
// A new texture, target or mesh, or the growth of a node's pool, that would cross the
// budget is refused like a request above the size budget: the node gets an empty output
// or keeps what it had, and the first refusal (per mesh builder or pool; per node asking
// the texture manager, of each stretch of refusals that the node's grant ends) logs one
// line. The frame's own
// render targets are the exception: they are made whatever the nodes hold
// (CTextureManager::GetFrameTarget), so a scene past its memory still draws every step.
//
// The budget is far above what scenes use: each shipped scene holds 17 to 64 MiB of it
// in the 1920x1080 record window (mostly the render targets of its passes), a transition
// 36 MiB.
#include <cstdint>

constexpr int64_t kMemoryBudgetBytes = int64_t(1) << 30;

namespace MemoryBudget {

// Bytes held by the texture managers, by the mesh containers and by the growable arrays.
// Any thread may change or read them.
void AddTextureBytes(int64_t bytes);
void AddMeshBytes(int64_t bytes);
void AddPoolBytes(int64_t bytes);
int64_t TextureBytes();
int64_t MeshBytes();
int64_t PoolBytes();
// All three together.
int64_t HeldBytes();

// True when `bytes` more (at least 0) fit beside what is held, less `reusedBytes` that the
// request gives back or reuses (the storage a rebuilt mesh or a grown pool already holds).
bool Admits(int64_t bytes, int64_t reusedBytes = 0);

} // namespace MemoryBudget
