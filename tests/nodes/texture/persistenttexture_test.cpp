// PersistentTexture: which texture the output gives in which frame, and what is held
// between frames.
#include "memtextures.h"

#include "nodes/texture/persistenttexturenode.h"
#include "ports/portdata.h"
#include "tests/nodes/nodemaker.h"

#include <gtest/gtest.h>

using namespace testnodes;
using namespace testtextures;

namespace {

// A texture source that gives whatever texture the test hands it.
class CSourceNode : public CNode, public CPDTexture {
public:
    CSourceNode()
    {
        // The one output port points back at this node, so whatever reads the port reaches
        // GetTexture here.
        m_pOut = new CPortTexture("Texture", "Texture");
        m_pOut->m_pOwner = this;
        m_OutPorts.push_back(m_pOut);
    }
    // Each update only publishes this node as the port's data; the texture is read later, through
    // GetTexture.
    void Update(float, CFrameInfo*) override { m_pOut->Publish(this); }
    CTexturePtr GetTexture(CRender*) override
    {
        // m_Asked counts every read of the texture.
        ++m_Asked;
        // Gives whatever the test stored last, an empty handle until one is set.
        return m_Current;
    }
    CPortTexture* m_pOut;
    CTexturePtr m_Current;
    int m_Asked = 0;
};

class PersistentTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Node = MakeNodeOf(CPersistentTextureNode::GetNodeInfo());
        m_Frame.m_pRender = &m_Render;
        // The node's "Texture" input is wired to the source; if Connect fails, the test stops
        // here.
        ASSERT_TRUE(m_Node->Connect("Texture", &m_Source, "Texture"));
    }
    CTexturePtr NewTexture()
    {
        // Each alive handle holds its own texture.
        m_Kept.push_back(m_Render.m_pManager->GetTexture(4, 4, 0, TF_A8R8G8B8, TT_Normal));
        return m_Kept.back();
    }
    void Update()
    {
        m_Source.m_Updated = false;
        RunPass(m_Node.get(), 0.0f, &m_Frame);
    }
    CTexturePtr Output()
    {
        CPDTexture* data = Out<CPortTexture>(m_Node.get(), "Texture")->m_pData;
        // A port without data yields an empty handle rather than a null dereference.
        return data ? data->GetTexture(&m_Render) : CTexturePtr();
    }

    CMemRender m_Render;
    CFrameInfo m_Frame;
    CSourceNode m_Source;
    std::vector<CTexturePtr> m_Kept;
    // Declared last, so it is destroyed first, before the source it connects to and the renderer.
    std::unique_ptr<CNode> m_Node;
};

TEST_F(PersistentTextureTest, EachFrameHandsOutThatFramesTextureAndDropsItAtTheEnd)
{
    auto* node = static_cast<CPersistentTextureNode*>(m_Node.get());
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        CTexturePtr mine = NewTexture();
        m_Source.m_Current = mine;
        Update();
        EXPECT_EQ(Output(), mine);
        // Frame 0 expects toggle 0, so slot 1 is filled; frame 1 expects toggle 1, so slot 0 is
        // filled: the toggle flips once per frame.
        const int filled = 1 - node->GetToggle();
        EXPECT_EQ(filled, frame % 2 == 0 ? 1 : 0) << "slot 1 first, then they alternate";
        node->FrameFinished();
        EXPECT_TRUE(node->GetSlot(0).m_Held.isNull());
        EXPECT_TRUE(node->GetSlot(1).m_Held.isNull()) << "nothing held between frames";
    }
}

TEST_F(PersistentTextureTest, TheLastUpdateOfAFrameWins)
{
    CTexturePtr first = NewTexture(), second = NewTexture();
    m_Source.m_Current = first;
    Update();
    // A second update in the same frame: the output follows it, not the first.
    m_Source.m_Current = second;
    Update();
    EXPECT_EQ(Output(), second);
}

TEST_F(PersistentTextureTest, FlagsComeFromTheSourceAndTheCountIsAlwaysTwo)
{
    m_Source.m_Flags = 32;
    // The source's flags of 32 pass through unchanged, but its -1 dimensions become 2 on the
    // output port.
    m_Source.m_Dimensions = -1;
    m_Source.m_Current = NewTexture();
    Update();
    CPortTexture* out = Out<CPortTexture>(m_Node.get(), "Texture");
    EXPECT_EQ(out->m_Flags, 32);
    EXPECT_EQ(out->m_Dimensions, 2);
}

TEST_F(PersistentTextureTest, WithoutASourceTheOutputIsEmpty)
{
    m_Source.m_Current = NewTexture();
    Update();
    m_Node->FrameFinished();
    m_Node->DisconnectAll();
    Update();
    EXPECT_TRUE(Output().isNull());
    // With no source, the port keeps its data, yet that data gives an empty texture, in this frame
    // and in the next.
    EXPECT_NE(Out<CPortTexture>(m_Node.get(), "Texture")->m_pData, nullptr);
    m_Node->FrameFinished();
    Update();
    EXPECT_TRUE(Output().isNull());
}

} // namespace
