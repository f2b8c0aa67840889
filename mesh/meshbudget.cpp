#include "mesh/meshbudget.h"

#include "app/log.h"
#include "mesh/mesh.h"

namespace {
bool s_Logged = false;
}

void ResetMeshBudgetLog()
{
    s_Logged = false;
}

bool MeshSizeAllowed(int64_t vertices, int64_t faces)
{
    bool allowed =
        vertices >= 0 && faces >= 0 && vertices <= kMeshMaxElements && faces <= kMeshMaxElements;
    if (allowed) {
        const int64_t bytes =
            vertices * int64_t(sizeof(CMeshVertexA)) + faces * int64_t(sizeof(CMeshFace));
        allowed = bytes <= kMeshMaxBytes;
    }
    if (!allowed) {
        if (!s_Logged)
            CLog::Log("Mesh of %lld vertices and %lld faces refused: above the size budget",
                      static_cast<long long>(vertices), static_cast<long long>(faces));
        s_Logged = true;
    }
    return allowed;
}
