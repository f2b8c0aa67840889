#pragma once
// A chain of float nodes: each adds 1 to its input "In" and publishes "Out".
#include "nodes/node.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"

#include <memory>
#include <vector>

namespace testnodes {

class CIncrementNode : public CNode {
public:
    bool Init() override
    {
        m_pIn = static_cast<CPortFloat*>(FindInPort("In"));
        m_pOut = static_cast<CPortFloat*>(FindOutPort("Out"));
        return true;
    }
    void Update(float time, CFrameInfo*) override
    {
        UpdateInputs(time);
        m_pOut->m_Value = m_pIn->m_Value + 1.0f;
        m_pOut->m_Changed = true;
    }
    CPortFloat* m_pIn = nullptr;
    CPortFloat* m_pOut = nullptr;
};

inline std::unique_ptr<CNodeInfo> MakeIncrementInfo()
{
    auto info =
        std::make_unique<CNodeInfo>(7, "Increment", []() -> CNode* { return new CIncrementNode; });
    info->AddInPort(new CPortFloat("In", "", 0, 1, -1e9f, 1e9f));
    info->AddOutPort(new CPortFloat("Out", "", 0, 1, -1e9f, 1e9f));
    return info;
}

// count nodes, each fed by the one before; the last is the root to update.
struct CChain {
    explicit CChain(int count) : m_pInfo(MakeIncrementInfo())
    {
        for (int i = 0; i < count; ++i) {
            auto* node = static_cast<CIncrementNode*>(m_pInfo->m_Factory());
            node->CreatePorts(m_pInfo.get());
            node->Init();
            if (!m_Nodes.empty())
                node->m_pIn->ConnectTo(m_Nodes.back()->m_pOut);
            m_Nodes.emplace_back(node);
        }
    }
    // One evaluation pass as a scene runs it.
    void Step(float time, CFrameInfo* frame)
    {
        for (auto& node : m_Nodes)
            node->m_Updated = false;
        CNode::UpdateOnce(m_Nodes.back().get(), time, frame);
    }
    float Result() const { return m_Nodes.back()->m_pOut->m_Value; }

    std::unique_ptr<CNodeInfo> m_pInfo;
    std::vector<std::unique_ptr<CIncrementNode>> m_Nodes;
};

} // namespace testnodes
