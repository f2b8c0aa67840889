#pragma once
// Small node types for the tests: a value node with numeric inputs and outputs
// that counts its updates and records their order.
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace testnodes {

// A test with the node factory initialised (every node type registered) for its duration.
class CFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pFactory = CNodeFactory::GetInstance();
        m_pFactory->Init();
    }
    void TearDown() override { m_pFactory->Release(); }
    CNodeFactory* m_pFactory = nullptr;
};

// The names of a port list in order, separated by blanks.
inline QString PortNames(const CPortList& ports)
{
    QStringList names;
    for (const CPort* port : ports)
        names << port->m_Name;
    return names.join(' ');
}

// Names of the nodes in the order their updates started.
inline QStringList& UpdateLog()
{
    static QStringList log;
    return log;
}

// Inputs: Float "A", Float "B", Int "I", Bool "On". Outputs: Float "Out" = A + B +
// m_Add, Int "IntOut", Bool "BoolOut", Float "Count" (updates so far).
class CValueNode : public CNode {
public:
    bool Init() override
    {
        m_pA = static_cast<CPortFloat*>(FindInPort("A"));
        m_pB = static_cast<CPortFloat*>(FindInPort("B"));
        m_pOut = static_cast<CPortFloat*>(FindOutPort("Out"));
        m_pIntOut = static_cast<CPortInt*>(FindOutPort("IntOut"));
        m_pBoolOut = static_cast<CPortBool*>(FindOutPort("BoolOut"));
        return true;
    }
    void Update(float time, CFrameInfo*) override
    {
        ++m_UpdateCount;
        UpdateLog().append(m_Name);
        m_InputsChanged = UpdateInputs(time);
        const float value = m_pA->m_Value + m_pB->m_Value + m_Add;
        if (value != m_pOut->m_Value)
            m_pOut->m_Changed = true;
        m_pOut->m_Value = value;
    }
    // Clears the pass state as a scene does at the start of every pass.
    void NewPass()
    {
        m_Updated = false;
        for (CPort* port : m_InPorts)
            port->m_Changed = false;
        for (CPort* port : m_OutPorts)
            port->m_Changed = false;
    }

    CPortFloat* m_pA = nullptr;
    CPortFloat* m_pB = nullptr;
    CPortFloat* m_pOut = nullptr;
    CPortInt* m_pIntOut = nullptr;
    CPortBool* m_pBoolOut = nullptr;
    float m_Add = 1.0f;
    int m_UpdateCount = 0;
    bool m_InputsChanged = false;
};

inline std::unique_ptr<CNodeInfo> MakeValueInfo(const QString& type = "TestValue")
{
    auto info = std::make_unique<CNodeInfo>(7, type, []() -> CNode* { return new CValueNode; });
    info->m_Desc = "Adds its inputs";
    info->AddInPort(new CPortFloat("A", "First term", 0.0f, 0.1f, -1000.0f, 1000.0f));
    info->AddInPort(new CPortFloat("B", "Second term", 0.0f, 0.1f, -1000.0f, 1000.0f));
    info->AddInPort(new CPortInt("I", "An integer", 0, 0, 10));
    info->AddInPort(new CPortBool("On", "A switch", false));
    info->AddInPort(new CPortMesh("Mesh", "A mesh"));
    info->AddOutPort(new CPortFloat("Out", "Sum", 0.0f, 0.1f, -1000.0f, 1000.0f));
    info->AddOutPort(new CPortInt("IntOut", "Integer out", 0, -100, 100));
    info->AddOutPort(new CPortBool("BoolOut", "Bool out", false));
    info->AddOutPort(new CPortMesh("MeshOut", "Mesh out"));
    info->m_BuiltIn = false;
    return info;
}

inline CValueNode* MakeValueNode(CNodeInfo* info, const QString& name)
{
    CValueNode* node = static_cast<CValueNode*>(info->m_Factory());
    node->CreatePorts(info);
    node->Init();
    node->SetName(name);
    return node;
}

} // namespace testnodes
