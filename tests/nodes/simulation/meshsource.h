#pragma once
// A mesh source for the tests: a node whose Mesh output generates `m_VertexCount`
// vertices on a row along x (m_Offset + m_Spacing * index), each with the normal m_Normal.
#include "nodes/node.h"
#include "nodes/nodeinfo.h"
#include "nodes/pdmesh.h"
#include "ports/portdata.h"

#include <memory>

namespace simtest {

class CMeshSourceNode : public CNode, public CPDMesh {
public:
    static std::unique_ptr<CNodeInfo> MakeInfo()
    {
        auto info = std::make_unique<CNodeInfo>(3, "TestMeshSource",
                                                []() -> CNode* { return new CMeshSourceNode; });
        info->AddOutPort(new CPortMesh("Mesh", "Mesh"));
        info->m_BuiltIn = false;
        return info;
    }
    void Update(float, CFrameInfo*) override
    {
        static_cast<CPortMesh*>(FindOutPort("Mesh"))->m_pData = this;
    }
    bool CreateMesh(CPDMesh* target) override
    {
        for (int v = 0; v < m_VertexCount; ++v) {
            CMeshVertexA vertex({m_Offset + m_Spacing * float(v), 0.0f, 0.0f}, 0.0f, 0.0f);
            vertex.m_Normal = m_Normal;
            target->m_Mesh.m_Vertices.Push(vertex);
        }
        return true;
    }
    int m_VertexCount = 10;
    float m_Offset = 0.0f;  // x of the first vertex
    float m_Spacing = 1.0f; // x from one vertex to the next
    CVector3 m_Normal = {0.0f, 1.0f, 0.0f};
};

} // namespace simtest
