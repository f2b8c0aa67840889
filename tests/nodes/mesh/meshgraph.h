#pragma once
// Test support for mesh node chains: nodes made through the factory, connected by port
// names, evaluated by pulling from a root as a scene step does, and rebuilt as the scene's
// mesh pass rebuilds a flagged mesh.
#include "nodes/mesh/meshnode.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"
#include "scene/frameinfo.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace meshtest {

class CMeshGraph {
public:
    CMeshGraph()
    {
        m_pFactory = CNodeFactory::GetInstance();
        m_pFactory->Init();
    }
    ~CMeshGraph()
    {
        m_Nodes.clear();
        m_pFactory->Release();
    }

    CNode* Add(const char* type)
    {
        CNode* node = m_pFactory->CreateNode(type);
        EXPECT_NE(node, nullptr) << type;
        m_Nodes.emplace_back(node);
        return node;
    }
    // Feeds consumer's input from source's output "Mesh".
    static void Feed(CNode* consumer, CNode* source, const char* input = "Mesh")
    {
        EXPECT_TRUE(consumer->Connect(input, source, "Mesh"));
    }
    // One evaluation pass from root: every node may update once.
    void Step(CNode* root)
    {
        for (auto& node : m_Nodes)
            node->m_Updated = false;
        CNode::UpdateOnce(root, 0.0f, &m_Frame);
    }
    // The end of a step: every changed flag cleared.
    void EndStep()
    {
        for (auto& node : m_Nodes) {
            for (CPort* port : node->m_InPorts)
                port->m_Changed = false;
            for (CPort* port : node->m_OutPorts)
                port->m_Changed = false;
        }
    }
    // The scene's rebuild of the node's own mesh: cleared, created into itself.
    static CMesh& Rebuild(CNode* node)
    {
        CPDMesh* mesh = PD(node);
        mesh->m_Mesh.Clear();
        mesh->CreateMesh(mesh);
        mesh->SetAllDevicesDirty();
        return mesh->m_Mesh;
    }
    // A step from the node, then its rebuild.
    CMesh& Build(CNode* node)
    {
        Step(node);
        return Rebuild(node);
    }
    static CPDMesh* PD(CNode* node) { return dynamic_cast<CPDMesh*>(node); }
    static bool OutChanged(CNode* node) { return node->FindOutPort("Mesh")->m_Changed; }

    CFrameInfo m_Frame;
    CNodeFactory* m_pFactory = nullptr;
    std::vector<std::unique_ptr<CNode>> m_Nodes;
};

template <class TPort> TPort* In(CNode* node, const char* name)
{
    CPort* port = node->FindInPort(name);
    EXPECT_NE(port, nullptr) << name;
    return static_cast<TPort*>(port);
}

inline void SetInt(CNode* node, const char* name, int value)
{
    In<CPortInt>(node, name)->m_Value = value;
    In<CPortInt>(node, name)->m_Changed = true;
}
inline void SetFloat(CNode* node, const char* name, float value)
{
    In<CPortFloat>(node, name)->m_Value = value;
    In<CPortFloat>(node, name)->m_Changed = true;
}
inline void SetBool(CNode* node, const char* name, bool value)
{
    In<CPortBool>(node, name)->m_Value = value;
    In<CPortBool>(node, name)->m_Changed = true;
}
inline void SetVector(CNode* node, const char* name, float x, float y, float z)
{
    auto* port = In<CPortVector>(node, name);
    port->m_Value[0] = x;
    port->m_Value[1] = y;
    port->m_Value[2] = z;
    port->m_Changed = true;
}
inline void SetString(CNode* node, const char* name, const char* text)
{
    In<CPortString>(node, name)->m_Value = text;
    In<CPortString>(node, name)->m_Changed = true;
}

// Every corner inside the mesh; one cluster when there are faces.
inline void ExpectSound(const CMesh& mesh)
{
    if (mesh.m_Faces.m_Count > 0) {
        EXPECT_EQ(mesh.GetClusterCount(), 1);
    }
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f) {
        const CMeshFace& face = mesh.m_Faces[f];
        ASSERT_TRUE(face.m_Count == 3 || face.m_Count == 4);
        for (int k = 0; k < face.m_Count; ++k) {
            ASSERT_GE(face.m_Corners[k], 0);
            ASSERT_LT(face.m_Corners[k], mesh.m_Vertices.m_Count);
        }
    }
}

} // namespace meshtest
