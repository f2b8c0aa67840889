// One real draw of each simulation node type on the test display, read back.
#include "tests/nodes/simulation/gldraw.h"

#include "nodes/simulation/fluid2dnode.h"
#include "nodes/simulation/galaxynode.h"
#include "nodes/simulation/grassnode.h"
#include "nodes/simulation/lightningnode.h"
#include "nodes/simulation/starfieldnode.h"
#include "render/camera.h"
#include "render/renderqueue.h"
#include "render/renderstates.h"
#include "renderogl/renderstatemanagerogl.h"
#include "tests/nodes/simulation/meshsource.h"
#include "tests/nodes/simulation/simtestsupport.h"

using namespace simtest;
using testnodes::In;

namespace {

// A node's queue drawn into the window; the effect shades with the vertex colours.
class SimulationDrawTest : public GLTest {
protected:
    // Returns early when the base setup skipped the test or failed fatally, so no window is opened
    // without a usable display. Culling and depth testing are turned off, so primitives draw
    // whatever their winding and order. The frame is given a step of 1/30 s, the window's renderer
    // and the fixture's camera, which the tests may move before drawing.
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Open(RM_Windowed);
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        // With culling off, quads and triangles wound either way reach the window.
        states->SetCull(CULL_None);
        states->ClearFlags(RS_DepthTest);
        m_Frame.m_Dt = 1.0f / 30.0f;
        m_Frame.m_pRender = m_Render.get();
        m_Frame.m_pCamera = &m_Camera;
    }
    void TearDown() override
    {
        // The mesh source node goes before the base fixture's tear-down runs; GrassStraws resets
        // its grass node first, so the connection ends before the source does.
        m_Source.reset();
        GLTest::TearDown();
    }

    // Updates the node `steps` times (buffers made by the node's own device step), then
    // queues it under the root with the camera and draws the queue.
    SLitPixels Draw(CNode* node, int steps, CGLVertexColourEffect* effect)
    {
        // Each step moves the frame time on by dt before the pass, so every pass sees a new time;
        // the mesh source's m_Updated flag is lowered before each pass.
        for (int s = 0; s < steps; ++s) {
            m_Frame.m_Time += m_Frame.m_Dt;
            if (m_Source)
                m_Source->m_Updated = false;
            testnodes::RunPass(node, m_Frame.m_Time, &m_Frame);
            testnodes::EndPass(node);
        }
        // The effect node is the test's: its data goes straight into the port.
        for (CPort* port : node->m_InPorts)
            if (port->m_Type == EPT_Effect)
                static_cast<CPortEffect*>(port)->m_pData = effect;
        // Cleared to black so that CountLit counts only pixels the node drew.
        ClearTo(0, 0, 0);
        CRenderQueue queue;
        queue.Reset();
        // The root item's colour is white in all four channels; the tests' sample checks compare
        // against the nodes' own colours, e.g. 0.9 gives 229.
        std::fill(queue.GetRootItem()->m_Color, queue.GetRootItem()->m_Color + 4, 1.0f);
        node->AddToRenderQueue(&queue, queue.GetRootList(), &m_Camera);
        queue.Draw(m_Render.get());
        return CountLit(m_Render->GetWidth(), m_Render->GetHeight());
    }

    CFrameInfo m_Frame;
    CCamera m_Camera;
    std::unique_ptr<CNodeInfo> m_SourceInfo;
    std::unique_ptr<CMeshSourceNode> m_Source;
};

} // namespace

TEST_F(SimulationDrawTest, StarfieldPoints)
{
    std::unique_ptr<CNode> node = Make("Starfield");
    In<CPortInt>(node.get(), "PrimType")->m_Value = 0;
    In<CPortInt>(node.get(), "NumStars")->m_Value = 3000;
    float* space = In<CPortVector>(node.get(), "SpaceSize")->m_Value;
    space[0] = space[1] = 0.9f;
    space[2] = 0.5f;
    CGLVertexColourEffect effect(false);
    const SLitPixels lit = Draw(node.get(), 2, &effect);
    EXPECT_EQ(effect.m_Begun, 1);
    EXPECT_GT(lit.count, 500); // stars near the centre are bright
    EXPECT_GT(lit.sample[0], 200);
}

TEST_F(SimulationDrawTest, GalaxyQuadsInTheirColour)
{
    std::unique_ptr<CNode> node = Make("Galaxy");
    In<CPortInt>(node.get(), "NumStars")->m_Value = 500;
    In<CPortFloat>(node.get(), "Size")->m_Value = 0.02f;
    CGLVertexColourEffect effect(false);
    const SLitPixels lit = Draw(node.get(), 1, &effect);
    EXPECT_GT(lit.count, 200);
    // The expected channels are the galaxy's default colour (0.5, 0.6, 0.9) times 255, truncated:
    // 127.5 gives 127 and 229.5 gives 229.
    EXPECT_NEAR(lit.sample[0], 127, 2);
    EXPECT_NEAR(lit.sample[1], 153, 2);
    EXPECT_NEAR(lit.sample[2], 229, 2);
}

TEST_F(SimulationDrawTest, Fluid2dParticles)
{
    std::unique_ptr<CNode> node = Make("Fluid2d");
    In<CPortInt>(node.get(), "NumParticles")->m_Value = 400;
    In<CPortFloat>(node.get(), "ParticleSize")->m_Value = 0.02f;
    CGLVertexColourEffect effect(false);
    const SLitPixels lit = Draw(node.get(), 3, &effect);
    EXPECT_GT(lit.count, 200);
    EXPECT_NEAR(lit.sample[0], 127, 2);
    // Red 0.5 gives 127 and blue 1.0 gives 255.
    EXPECT_NEAR(lit.sample[2], 255, 2);
}

TEST_F(SimulationDrawTest, LightningBolt)
{
    std::unique_ptr<CNode> node = Make("Lightning");
    In<CPortFloat>(node.get(), "Width")->m_Value = 0.05f;
    // The camera sits at z = -2 and looks at the origin with y up.
    m_Camera.LookAt({0.0f, 0.0f, -2.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    CGLVertexColourEffect effect(false);
    const SLitPixels lit = Draw(node.get(), 1, &effect);
    EXPECT_GT(lit.count, 500);
    EXPECT_EQ(lit.sample, (std::array<int, 3>{255, 255, 255}));
    // The bolt runs from the top to the bottom of the window near its middle column.
    int rowsLit = 0;
    const int w = m_Render->GetWidth(), h = m_Render->GetHeight();
    std::vector<unsigned char> row(size_t(w) * 4);
    // Every tenth row is read back as RGBA bytes; a row counts as lit once any pixel's red byte,
    // at 4 * x, is above zero.
    for (int y = 0; y < h; y += 10) {
        glReadPixels(0, y, w, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        for (int x = 0; x < w; ++x)
            if (row[4 * x] > 0) {
                ++rowsLit;
                break;
            }
    }
    // For a window 480 high, rows 0 to 470 give 48 samples, and more than 45 must be lit, so at
    // most two sampled rows may stay dark.
    EXPECT_GT(rowsLit, h / 10 - 3);
}

TEST_F(SimulationDrawTest, GrassStraws)
{
    // The node info is a fixture member declared before m_Source, so it outlives the node made
    // from it.
    m_SourceInfo = CMeshSourceNode::MakeInfo();
    m_Source.reset(
        static_cast<CMeshSourceNode*>(testnodes::MakeNodeOf(m_SourceInfo.get()).release()));
    m_Source->m_VertexCount = 20;
    m_Source->m_Offset = -0.8f;
    m_Source->m_Spacing = 0.08f;
    std::unique_ptr<CNode> node = Make("Grass");
    ASSERT_TRUE(node->Connect("Mesh", m_Source.get(), "Mesh"));
    In<CPortFloat>(node.get(), "Height")->m_Value = 0.2f;
    // With no height variation, every straw has the same height of 0.2.
    In<CPortFloat>(node.get(), "HeightVar")->m_Value = 0.0f;
    In<CPortFloat>(node.get(), "Width")->m_Value = 0.02f;
    CGLVertexColourEffect effect(false);
    const SLitPixels lit = Draw(node.get(), 2, &effect);
    EXPECT_GT(lit.count, 1000);
    // 0.9 times 255 is 229.5 and 0.4 times 255 is 102; both are truncated.
    EXPECT_EQ(lit.sample[1], 229); // green 0.9
    EXPECT_EQ(lit.sample[0], 102); // red 0.4
    // Reset here so the grass node and its Mesh connection go before the fixture's source node.
    node.reset();
}
