#pragma once
// A node of one of the object types with a frame and an in-memory renderer: steps as
// the scene runs them, and the device objects released before the node goes.
#include "render/camera.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/fakerender.h"
#include "util/random.h"

#include <gtest/gtest.h>

#include <memory>

template <class TNode> class ObjectSimNodeTest : public ::testing::Test {
protected:
    void SetUp() override { Remake(); }
    void TearDown() override { ReleaseNode(); }
    void ReleaseNode()
    {
        if (m_Node)
            m_Node->InvalidateDevice(&m_Render);
    }
    void Remake()
    {
        ReleaseNode();
        SeedRandom(4321);
        m_Node = testnodes::MakeNodeOf(TNode::GetNodeInfo());
        m_N = static_cast<TNode*>(m_Node.get());
        m_Frame = CFrameInfo();
        m_Frame.m_pRender = &m_Render;
        m_Frame.m_pCamera = &m_Camera;
    }
    // One update step of length dt (the device objects are made at its end when stale).
    void Step(float dt)
    {
        m_Frame.m_Dt = dt;
        m_Frame.m_Time += dt;
        testnodes::RunPass(m_Node.get(), m_Frame.m_Time, &m_Frame);
        testnodes::EndPass(m_Node.get());
        m_Node->FrameFinished();
    }
    template <class TPort> TPort* In(const char* name)
    {
        return testnodes::In<TPort>(m_Node.get(), name);
    }
    // Triangles the renderer was asked to draw since the log was last cleared.
    int DrawnTriangles() const
    {
        int sum = 0;
        for (const std::string& d : m_Render.m_Log.m_Draws)
            sum += std::stoi(d.substr(d.find(' ', d.find(' ') + 1) + 1));
        return sum;
    }

    std::unique_ptr<CNode> m_Node;
    TNode* m_N = nullptr;
    CFrameInfo m_Frame;
    testnodes::CFakeRender m_Render;
    CCamera m_Camera;
};
