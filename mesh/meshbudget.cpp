/*
 * Checks a proposed vertex and face count first against fixed element and byte limits, then
 * against the scene's memory budget. Each kind of refusal logs once, until ResetMeshBudgetLog
 * clears both flags. The byte estimate multiplies the counts by the record sizes of CMeshVertexA
 * and CMeshFace. The mesh being built into adds what its arrays hold by capacity.
 */
#include "mesh/meshbudget.h"

#include "app/log.h"
#include "mesh/mesh.h"
#include "util/memorybudget.h"

namespace {
bool s_Logged = false;
bool s_MemoryLogged = false;

// Uses capacity, not count, because reserved slots already take memory; a null mesh holds nothing.
int64_t HeldBytes(const CMesh* mesh)
{
    if (!mesh)
        return 0;
    return int64_t(mesh->m_Vertices.m_Capacity) * int64_t(sizeof(CMeshVertexA)) +
           int64_t(mesh->m_Faces.m_Capacity) * int64_t(sizeof(CMeshFace));
}
} // namespace

void ResetMeshBudgetLog()
{
    s_Logged = false;
    s_MemoryLogged = false;
}

bool MeshSizeAllowed(int64_t vertices, int64_t faces, const CMesh* into)
{
    bool allowed =
        vertices >= 0 && faces >= 0 && vertices <= kMeshMaxElements && faces <= kMeshMaxElements;
    // Bytes are only computed after both counts are known to lie in 0..2^24, so neither product
    // can overflow int64.
    const int64_t bytes =
        allowed ? vertices * int64_t(sizeof(CMeshVertexA)) + faces * int64_t(sizeof(CMeshFace)) : 0;
    allowed = allowed && bytes <= kMeshMaxBytes;
    if (!allowed) {
        if (!s_Logged)
            CLog::Log("Mesh of %lld vertices and %lld faces refused: above the size budget",
                      static_cast<long long>(vertices), static_cast<long long>(faces));
        s_Logged = true;
        return false;
    }
    // The new total and the bytes `into` already holds go to the memory budget as separate
    // figures.
    if (MemoryBudget::Admits(bytes, HeldBytes(into)))
        return true;
    if (!s_MemoryLogged)
        CLog::Log("Mesh of %lld vertices and %lld faces refused: above the memory budget of the "
                  "scene",
                  static_cast<long long>(vertices), static_cast<long long>(faces));
    s_MemoryLogged = true;
    return false;
}
