// Pull evaluation: order, once-per-step updates, cycles and the device pass.
#include "nodes/node.h"
#include "scene/frameinfo.h"
#include "tests/support/qtprint.h"
#include "tests/support/testnodes.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace testnodes;

namespace {

// Each test gets a new type record, an empty update log and nodes that it owns.
class NodeUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Info = MakeValueInfo();
        UpdateLog().clear();
    }
    CValueNode* Make(const QString& name)
    {
        // The node is owned by the fixture and a raw pointer is handed out. The pointer stays
        // valid until the fixture is torn down.
        m_Nodes.emplace_back(MakeValueNode(m_Info.get(), name));
        return static_cast<CValueNode*>(m_Nodes.back().get());
    }
    void NewPass()
    {
        for (auto& node : m_Nodes)
            static_cast<CValueNode*>(node.get())->NewPass();
    }
    static void Connect(CNode* to, const char* input, CNode* from, const char* output = "Out")
    {
        // An ASSERT in a helper only returns from the helper. A failed connection is still
        // reported, but the test goes on.
        ASSERT_TRUE(to->Connect(input, from, output));
    }

    std::unique_ptr<CNodeInfo> m_Info;
    std::vector<std::unique_ptr<CNode>> m_Nodes; // deleted before the type record
    CFrameInfo m_Frame;
};

} // namespace

// Inputs are pulled depth-first in list order: root pulls a, a pulls c, and only then does root
// pull b. Each node is logged before its inputs.
TEST_F(NodeUpdate, PullsInputsInListOrderBeforeComputing)
{
    CValueNode* root = Make("root");
    CValueNode* a = Make("a");
    CValueNode* b = Make("b");
    CValueNode* c = Make("c");
    Connect(root, "A", a);
    Connect(root, "B", b);
    Connect(a, "A", c);
    a->m_Add = 10;
    b->m_Add = 100;
    c->m_Add = 1000;
    CNode::UpdateOnce(root, 0.5f, &m_Frame);
    EXPECT_EQ(UpdateLog(), (QStringList{"root", "a", "c", "b"}));
    EXPECT_EQ(root->m_pOut->m_Value, 1.0f + (10 + 1000) + 100);
    // The frame record is passed on two links down, to c.
    EXPECT_EQ(c->m_pFrame, &m_Frame); // every pulled node gets the frame record
}

// The same source is wired to two inputs. Within one pass it is computed once, and a second
// UpdateOnce of the root does nothing.
TEST_F(NodeUpdate, OncePerStepSourceUpdatesOncePerPass)
{
    CValueNode* root = Make("root");
    CValueNode* shared = Make("shared");
    Connect(root, "A", shared);
    Connect(root, "B", shared);
    CNode::UpdateOnce(root, 0, &m_Frame);
    CNode::UpdateOnce(root, 0, &m_Frame);
    EXPECT_EQ(shared->m_UpdateCount, 1);
    EXPECT_EQ(root->m_UpdateCount, 1);
    EXPECT_EQ(root->m_pOut->m_Value, 3.0f);

    // Only after a new pass does either node compute again.
    NewPass();
    CNode::UpdateOnce(root, 0, &m_Frame);
    EXPECT_EQ(shared->m_UpdateCount, 2);
    EXPECT_EQ(root->m_UpdateCount, 2);
}

// An every-pull source computes on each read: twice from root's A and B and once through middle,
// making 3. Middle is once-per-step and computes once.
TEST_F(NodeUpdate, EveryPullSourceUpdatesOnEachPull)
{
    CValueNode* root = Make("root");
    CValueNode* middle = Make("middle");
    CValueNode* wave = Make("wave");
    wave->m_OncePerStep = false;
    Connect(root, "A", wave);
    Connect(root, "B", wave);
    Connect(middle, "A", wave);
    Connect(root, "I", middle);
    CNode::UpdateOnce(root, 0, &m_Frame);
    EXPECT_EQ(wave->m_UpdateCount, 3);
    EXPECT_EQ(middle->m_UpdateCount, 1);
}

// In a cycle, b reads a's output as it stood before a finished. So in each pass the values lag by
// one.
TEST_F(NodeUpdate, CycleThroughOncePerStepNodeReadsPreviousOutputs)
{
    CValueNode* a = Make("a");
    CValueNode* b = Make("b");
    Connect(a, "A", b);
    Connect(b, "A", a);
    CNode::UpdateOnce(a, 0, &m_Frame);
    EXPECT_EQ(UpdateLog(), (QStringList{"a", "b"}));
    EXPECT_EQ(b->m_pOut->m_Value, 1.0f); // a's output as it stood: 0
    EXPECT_EQ(a->m_pOut->m_Value, 2.0f);
    NewPass();
    CNode::UpdateOnce(a, 0, &m_Frame);
    EXPECT_EQ(b->m_pOut->m_Value, 3.0f); // a's output of the previous pass
    EXPECT_EQ(a->m_pOut->m_Value, 4.0f);
}

// Three every-pull nodes in a ring plus a self-loop. The pull stops once the ring comes back to a
// node already in progress, so each node is logged once.
TEST_F(NodeUpdate, CycleOfEveryPullNodesEnds)
{
    CValueNode* a = Make("a");
    CValueNode* b = Make("b");
    CValueNode* c = Make("c");
    for (CValueNode* node : {a, b, c})
        node->m_OncePerStep = false;
    Connect(a, "A", b);
    Connect(b, "A", c);
    Connect(c, "A", a);
    Connect(a, "B", a); // and a loop onto itself
    CNode::UpdateOnce(a, 0, &m_Frame);
    EXPECT_EQ(UpdateLog(), (QStringList{"a", "b", "c"}));
    // A node updated on every pull is updated again on a later pull of the pass.
    CNode::UpdateOnce(a, 0, &m_Frame);
    EXPECT_EQ(a->m_UpdateCount, 2);
}

TEST_F(NodeUpdate, InputsReportChanges)
{
    CValueNode* root = Make("root");
    CValueNode* source = Make("source");
    Connect(root, "A", source);
    CNode::UpdateOnce(root, 0, &m_Frame);
    // The first pass reports every input as changed.
    EXPECT_TRUE(root->m_InputsChanged); // the first pass sees every input as changed

    NewPass();
    CNode::UpdateOnce(root, 0, &m_Frame);
    EXPECT_FALSE(root->m_InputsChanged); // same output, flags cleared

    NewPass();
    source->m_Add = 2;
    CNode::UpdateOnce(root, 0, &m_Frame);
    EXPECT_TRUE(root->m_InputsChanged);
    EXPECT_TRUE(root->m_pA->m_Changed);
    EXPECT_FALSE(root->m_pB->m_Changed); // unconnected and untouched
}

namespace {
// Counts device calls; can ask for a rebuild during its update.
class CDeviceNode : public CNode {
public:
    // Marks every device dirty from inside its own update, if asked to. The rebuild that follows
    // is the one the test checks.
    void Update(float, CFrameInfo*) override
    {
        if (m_DirtyInUpdate)
            SetAllDevicesDirty();
        m_Calls.push_back("Update");
    }
    bool RestoreDevice(CRender*) override
    {
        m_Calls.push_back("Restore");
        // Reports failure, which lets the test show that the result does not reach ResetDevice.
        return false;
    }
    void InvalidateDevice(CRender*) override { m_Calls.push_back("Invalidate"); }
    std::vector<std::string> m_Calls;
    bool m_DirtyInUpdate = false;
};
} // namespace

TEST(NodeDevice, RebuildFollowsTheUpdateThatMarkedIt)
{
    CFrameInfo frame;
    CDeviceNode node;
    // A new node starts dirty for every device.
    EXPECT_TRUE(node.IsDeviceDirty(0));
    CNode::UpdateOnce(&node, 0, &frame); // new nodes start dirty
    // Device 0 is rebuilt right after the update, invalidated before it is restored. Only device
    // 0's bit is cleared, and device 1 stays dirty.
    EXPECT_EQ(node.m_Calls, (std::vector<std::string>{"Update", "Invalidate", "Restore"}));
    EXPECT_FALSE(node.IsDeviceDirty(0));
    EXPECT_TRUE(node.IsDeviceDirty(1));

    node.m_Calls.clear();
    node.m_Updated = false;
    CNode::UpdateOnce(&node, 0, &frame);
    // With device 0 clean, an update makes no device calls.
    EXPECT_EQ(node.m_Calls, std::vector<std::string>{"Update"});

    node.m_Calls.clear();
    node.m_Updated = false;
    node.m_DirtyInUpdate = true;
    CNode::UpdateOnce(&node, 0, &frame);
    EXPECT_EQ(node.m_Calls, (std::vector<std::string>{"Update", "Invalidate", "Restore"}));
    EXPECT_TRUE(node.ResetDevice(nullptr)); // whatever RestoreDevice returned
}

// Device numbers wrap modulo 32: device 33 clears the same bit as device 1, and device 32 the same
// bit as device 0.
TEST(NodeDevice, DirtyBitsWrapAt32)
{
    CNode node;
    node.ClearDeviceDirty(33);
    EXPECT_FALSE(node.IsDeviceDirty(1));
    EXPECT_TRUE(node.IsDeviceDirty(0));
    node.ClearDeviceDirty(0);
    EXPECT_FALSE(node.IsDeviceDirty(32));
    node.SetAllDevicesDirty();
    EXPECT_EQ(node.m_DeviceDirty, 0xFFFFFFFFu);
}
