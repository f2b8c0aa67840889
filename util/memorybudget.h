#pragma once
// The memory budget across a scene's nodes. Each texture and each mesh passes the size
// budget of one request (sizebudget.h), but a scene of many nodes can still take
// gigabytes together: sixteen 4096x4096 gradients, each drawn through a shader, took
// 2.7 GB. The textures and render targets of the texture manager (the scenes on screen
// hold them; a scene that leaves the screen gives them back) and the blocks of the mesh
// containers (of every scene loaded: a scene off the screen keeps its meshes, a few MiB
// at most for the shipped ones) count against one budget. A new texture, target or mesh
// that would cross it is refused like a request above the size budget: the node gets an
// empty output or keeps what it had, and the first refusal logs one line.
//
// The budget is far above what scenes use: each shipped scene holds 17 to 64 MiB of it
// in the 1920x1080 record window (mostly the render targets of its passes), a transition
// 36 MiB.
#include <cstdint>

constexpr int64_t kMemoryBudgetBytes = int64_t(1) << 30;

namespace MemoryBudget {

// Bytes held by the texture managers and by the mesh containers. Any thread may change
// or read them.
void AddTextureBytes(int64_t bytes);
void AddMeshBytes(int64_t bytes);
int64_t TextureBytes();
int64_t MeshBytes();

// True when `bytes` more (at least 0) fit beside what is held, less `reusedBytes` that the
// request gives back or reuses (the storage a rebuilt mesh already holds).
bool Admits(int64_t bytes, int64_t reusedBytes = 0);

} // namespace MemoryBudget
