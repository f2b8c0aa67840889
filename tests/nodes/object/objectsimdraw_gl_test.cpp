// One real draw per node type of the group on the test display, read back: the
// geometry nodes through a pass-through program, the text nodes through the effects
// they compose from their default shaders.
#include "nodes/object/clocknode.h"
#include "nodes/object/metaballsnode.h"
#include "nodes/object/particlesnode.h"
#include "nodes/object/shatternode.h"
#include "nodes/object/textwriternode.h"
#include "nodes/object/voronoinode.h"

#include "nodes/pdeffect.h"
#include "ports/portdata.h"
#include "render/camera.h"
#include "render/renderqueue.h"
#include "render/renderstates.h"
#include "renderogl/gl.h"
#include "renderogl/renderstatemanagerogl.h"
#include "tests/nodes/nodemaker.h"
#include "tests/renderogl/glfixture.h"

#include <QDir>

namespace {

// The fixture's program stands in for an effect; an Effect output to connect to.
class CPassThroughEffectNode : public CNode, public CPDEffect {
public:
    CPassThroughEffectNode()
    {
        auto* out = new CPortEffect("Effect", "Effect");
        out->m_pOwner = this;
        out->m_pData = this;
        m_OutPorts.push_back(out);
    }
    uintptr_t Begin() override { return 1; }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override {}
    void SetColor(const float*) override {}
    void SetTransform(int, const float*) override {}
    void Commit(CRender*) override {}
};

class ObjectSimDrawGLTest : public WindowedGLTest {
protected:
    void SetUp() override
    {
        m_Previous = QDir::currentPath();
        QDir::setCurrent(GLIMRA_SOURCE_DIR); // the application folder: nodedata/ is here
        WindowedGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        states->SetCull(CULL_None);
        states->ClearFlags(RS_DepthTest);
        m_Frame.m_pRender = m_Render.get();
        m_Frame.m_pCamera = &m_Camera;
        m_Frame.m_Dt = 1.0f / 30;
    }
    void TearDown() override
    {
        if (m_Node && m_Render)
            m_Node->InvalidateDevice(m_Render.get());
        m_Node.reset();
        WindowedGLTest::TearDown();
        if (!m_Previous.isEmpty())
            QDir::setCurrent(m_Previous);
    }
    template <class TNode> TNode* Make()
    {
        m_Node = testnodes::MakeNodeOf(TNode::GetNodeInfo());
        return static_cast<TNode*>(m_Node.get());
    }
    void Step()
    {
        m_Frame.m_Time += m_Frame.m_Dt;
        testnodes::RunPass(m_Node.get(), m_Frame.m_Time, &m_Frame);
        testnodes::EndPass(m_Node.get());
        m_Node->FrameFinished();
    }
    // The pixel at clip coordinates (x, y).
    std::vector<int> At(float x, float y)
    {
        return Pixel(int((x + 1) * 0.5f * m_Render->GetWidth()),
                     int((y + 1) * 0.5f * m_Render->GetHeight()));
    }
    // Pixels in a rectangle of clip space that are not black.
    int Lit(float x0, float y0, float x1, float y1)
    {
        int stride = 0;
        std::vector<unsigned char> all = ReadAll(&stride);
        const int w = m_Render->GetWidth(), h = m_Render->GetHeight();
        int lit = 0;
        for (int py = int((y0 + 1) * 0.5f * h); py < int((y1 + 1) * 0.5f * h); ++py)
            for (int px = int((x0 + 1) * 0.5f * w); px < int((x1 + 1) * 0.5f * w); ++px) {
                const unsigned char* p = &all[size_t(py) * stride + size_t(px) * 3];
                lit += (p[0] | p[1] | p[2]) > 40;
            }
        return lit;
    }
    void DrawQueue()
    {
        CRenderQueue queue;
        queue.Reset();
        CRenderItem* root = queue.GetRootItem();
        for (float& c : root->m_Color)
            c = 1.0f;
        // No camera of its own: the renderer keeps its identity view and projection, so
        // object coordinates are clip coordinates.
        m_Node->AddToRenderQueue(&queue, queue.GetRootList(), nullptr);
        queue.Draw(m_Render.get());
    }

    std::unique_ptr<CNode> m_Node;
    CFrameInfo m_Frame;
    CCamera m_Camera;
    CPassThroughEffectNode m_Effect;
    QString m_Previous;
};

TEST_F(ObjectSimDrawGLTest, ShatterSquareCoversTheView)
{
    ClearTo(0, 0, 0);
    UseProgram(false);
    auto* node = Make<CShatterNode>();
    testnodes::In<CPortInt>(node, "NumPoints")->m_Value = 40;
    Step(); // builds the pattern; the pieces rest
    node->Draw(m_Render.get());
    EXPECT_EQ(At(0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(At(-0.9f, 0.9f), (std::vector<int>{255, 255, 255}));
}

TEST_F(ObjectSimDrawGLTest, MetaballIsDrawnWhereTheBallIs)
{
    ClearTo(0, 0, 0);
    UseProgram(false);
    auto* node = Make<CMetaballsNode>();
    testnodes::In<CPortInt>(node, "NumBalls")->m_Value = 1;
    testnodes::In<CPortInt>(node, "GridSize")->m_Value = 40;
    testnodes::In<CPortFloat>(node, "Threshold")->m_Value = 20;
    Step();
    CMetaball& ball = node->GetBalls()[0];
    for (int k = 0; k < 3; ++k)
        ball.pos[k] = ball.vel[k] = 0.0f;
    node->Draw(m_Render.get());
    EXPECT_EQ(At(0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(At(0.5f, 0.5f), (std::vector<int>{0, 0, 0}));
}

TEST_F(ObjectSimDrawGLTest, VoronoiCellsTakeTheCellColour)
{
    ClearTo(0, 0, 0);
    UseProgram(false);
    auto* node = Make<CVoronoiNode>();
    testnodes::In<CPortInt>(node, "NumPoints")->m_Value = 4;
    auto* expression = testnodes::In<CPortString>(node, "Expression");
    expression->SetValue("pos.x = floor(pointnr / 2) - 0.5; pos.y = mod(pointnr, 2) - 0.5;");
    Step(); // sites made, buffers stale
    Step(); // buffers made
    node->Draw(m_Render.get());
    // Inside the lower-left cell's fan: CellColor (0.6, 0.7, 0.8).
    EXPECT_EQ(At(-0.2f, -0.4f), (std::vector<int>{153, 178, 204}));
}

TEST_F(ObjectSimDrawGLTest, ParticlesAreDrawnAsQuads)
{
    ClearTo(0, 0, 0);
    UseProgram(false);
    auto* node = Make<CParticlesNode>();
    ASSERT_TRUE(node->Connect("Effect", &m_Effect, "Effect"));
    testnodes::In<CPortInt>(node, "ParticlesPerSec")->m_Value = 30;
    testnodes::In<CPortInt>(node, "EmitterType")->m_Value = 3;
    testnodes::In<CPortFloat>(node, "Speed")->m_Value = 0;
    testnodes::In<CPortFloat>(node, "Size")->m_Value = 0.3f;
    testnodes::In<CPortFloat>(node, "SizeVar")->m_Value = 0;
    float* gravity = testnodes::In<CPortVector>(node, "Gravity")->m_Value;
    gravity[1] = 0;
    float* color = testnodes::In<CPortColor>(node, "Color")->m_Value;
    color[0] = color[1] = color[2] = color[3] = 1;
    Step();
    Step(); // the point buffers exist after the first step's device reset
    ASSERT_GE(node->GetAliveCount(), 1);
    DrawQueue();
    EXPECT_EQ(At(0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(At(0.8f, 0.8f), (std::vector<int>{0, 0, 0}));
}

TEST_F(ObjectSimDrawGLTest, ClockDrawsItsTextWithItsOwnEffect)
{
    ClearTo(0, 0, 0);
    auto* node = Make<CClockNode>();
    node->m_TimeOverride = QTime(8, 8, 8);
    // Factor 11 is allowed by the port: the render-state layer takes a safe factor.
    testnodes::In<CPortInt>(node, "SrcBlend")->m_Value = 11;
    testnodes::In<CPortInt>(node, "DstBlend")->m_Value = 0;
    EXPECT_EQ(CRenderStateManagerOGL::BlendFactor(11), unsigned(GL_ONE));
    EXPECT_EQ(CRenderStateManagerOGL::BlendFactor(-1), unsigned(GL_ONE));
    Step(); // loads the font, makes the effect
    ASSERT_TRUE(node->GetEffect().HasTechnique()) << Log();
    EXPECT_EQ(node->GetText().toStdString(), "08:08");
    DrawQueue();
    // "08:08" at 0.7 units high, centred: glyph strokes around the origin, nothing far off.
    EXPECT_GT(Lit(-0.9f, -0.2f, 0.9f, 0.8f), 200) << Log();
    EXPECT_EQ(Lit(-1.0f, -1.0f, 1.0f, -0.5f), 0);
}

TEST_F(ObjectSimDrawGLTest, TextWriterDrawsTypedText)
{
    ClearTo(0, 0, 0);
    auto* node = Make<CTextWriterNode>();
    testnodes::In<CPortBool>(node, "UseCharsPerSec")->m_Value = false;
    testnodes::In<CPortString>(node, "Expression")->SetValue("col.a = 1;");
    testnodes::In<CPortString>(node, "TextLines")->SetValue("HI");
    float* pos = testnodes::In<CPortVector>(node, "Pos")->m_Value;
    pos[1] = 0.5f;
    Step();
    Step();
    ASSERT_TRUE(node->GetEffect().HasTechnique()) << Log();
    DrawQueue();
    EXPECT_GT(Lit(-0.5f, -0.5f, 0.5f, 0.6f), 200) << Log();
    EXPECT_EQ(Lit(-1.0f, -1.0f, 1.0f, -0.7f), 0);
}

TEST_F(ObjectSimDrawGLTest, EmptyShaderDrawsNothingAndFailsNothing)
{
    ClearTo(0, 0, 0);
    auto* node = Make<CClockNode>();
    testnodes::In<CPortString>(node, "Shader")->SetValue("");
    Step();
    EXPECT_FALSE(node->GetEffect().HasTechnique());
    DrawQueue();
    EXPECT_EQ(Lit(-1, -1, 1, 1), 0);
}

} // namespace

namespace {

// The GL buffer objects alive in the context: the names the driver hands out are
// small numbers, and glIsBuffer is false again once a buffer is deleted.
int LiveGLBuffers()
{
    int live = 0;
    for (GLuint name = 1; name < 4096; ++name)
        live += glIsBuffer(name) ? 1 : 0;
    return live;
}

} // namespace

// A node restored twice, then deleted with its scene without a device invalidation
// first, takes all its buffers with it: the driver's buffer objects, and the objects
// holding them (which the leak checker reports).
TEST_F(ObjectSimDrawGLTest, DeletedNodesReleaseTheirDeviceBuffers)
{
    const int before = LiveGLBuffers();
    for (CNodeInfo* info : {CShatterNode::GetNodeInfo(), CVoronoiNode::GetNodeInfo(),
                            CMetaballsNode::GetNodeInfo()}) {
        SCOPED_TRACE(info->m_Type.toStdString());
        m_Node = testnodes::MakeNodeOf(info);
        Step();
        Step();
        m_Node->RestoreDevice(m_Render.get()); // a second restore, as a device reset may
        EXPECT_GT(LiveGLBuffers(), before);
        m_Node.reset();
        EXPECT_EQ(LiveGLBuffers(), before);
    }
}
