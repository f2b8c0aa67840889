#pragma once
// Shared by the simulation and game node tests: nodes made through the factory's
// records, one step of a given length, a stand-in effect and a mesh source.
#include "nodes/nodefactory.h"
#include "nodes/pdeffect.h"
#include "nodes/pdmesh.h"
#include "nodes/pdobject.h"
#include "nodes/pdrender.h"
#include "ports/portdata.h"
#include "render/renderqueue.h"
#include "scene/frameinfo.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/fakerender.h"

#include <memory>

namespace simtest {

// A node of a registered type, made as the factory makes it.
inline std::unique_ptr<CNode> Make(const char* type)
{
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    std::unique_ptr<CNode> node(factory->CreateNode(type));
    factory->Release();
    return node;
}

// Steps of dt seconds: time advances, one pass each, changed flags cleared after.
struct CStepper {
    explicit CStepper(float dt = 1.0f / 30.0f, float aspect = 1.0f)
    {
        m_Frame.m_Dt = dt;
        m_Frame.m_AspectRatio = aspect;
        m_Frame.m_PrevAspectRatio = aspect;
        m_Frame.m_pRender = &Render();
    }
    // One renderer for the whole test process, so buffers that nodes release when they
    // go never outlive it.
    static testnodes::CFakeRender& Render()
    {
        static testnodes::CFakeRender* s_Render = new testnodes::CFakeRender;
        return *s_Render;
    }
    void Step(CNode* node, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            m_Frame.m_Time += m_Frame.m_Dt;
            testnodes::RunPass(node, m_Frame.m_Time, &m_Frame);
            testnodes::EndPass(node);
            m_Frame.m_PrevAspectRatio = m_Frame.m_AspectRatio;
        }
    }
    CFrameInfo m_Frame;
};

// Draws nothing; counts Begin calls.
class CNullEffect : public CPDEffect {
public:
    uintptr_t Begin() override
    {
        ++m_Begun;
        return 0;
    }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override {}
    void SetColor(const float*) override {}
    void SetTransform(int, const float*) override {}
    void Commit(CRender*) override {}
    int m_Begun = 0;
};

// An effect node for the tests: its Effect output carries the effect given (a
// CNullEffect of its own by default). Connect it to a node's Effect input; it must
// outlive the connection.
class CEffectSource {
public:
    explicit CEffectSource(CPDEffect* effect = nullptr)
    {
        m_Info = std::make_unique<CNodeInfo>(4, "TestEffectSource",
                                             []() -> CNode* { return new CSourceNode; });
        m_Info->AddOutPort(new CPortEffect("Effect", "Effect"));
        m_Info->m_BuiltIn = false;
        m_Node = testnodes::MakeNodeOf(m_Info.get());
        static_cast<CPortEffect*>(m_Node->FindOutPort("Effect"))->m_pData =
            effect ? effect : &m_Effect;
    }
    void ConnectTo(CNode* node, const char* port = "Effect")
    {
        ASSERT_TRUE(node->Connect(port, m_Node.get(), "Effect"));
    }
    CNullEffect m_Effect;

private:
    class CSourceNode : public CNode {
    public:
        void Update(float, CFrameInfo*) override {}
    };
    std::unique_ptr<CNodeInfo> m_Info;
    std::unique_ptr<CNode> m_Node;
};

// The records the node queues below the root for one fill.
inline int QueuedRecords(CNode* node, CRenderQueue& queue, CCamera* camera = nullptr)
{
    queue.Reset();
    node->AddToRenderQueue(&queue, queue.GetRootList(), camera);
    return queue.GetRootItem()->m_Children.Count();
}

} // namespace simtest
