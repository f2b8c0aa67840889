// One real draw per family of object nodes under the test display, read back: a mesh
// object placed by a Transform, an instanced mesh, CloneExpression's own squares, a line
// batch (Bars), volume-line ribbons and a quad batch (Brightfold).
#include "tests/renderogl/glfixture.h"

#include "nodes/nodefactory.h"
#include "nodes/object/brightfoldnode.h"
#include "nodes/object/cloneexpressionnode.h"
#include "render/renderqueue.h"
#include "render/renderstates.h"
#include "renderogl/renderstatemanagerogl.h"
#include "tests/nodes/object/objecttestsupport.h"

using namespace objtest;

namespace {

// An effect node whose effect is a GLSL program: world matrix and colour from the queue,
// vertex colour times item colour, instances moved right by one clip unit each.
class CProgramEffectNode : public CNode, public CPDEffect {
public:
    // Points the Effect out port's data at this object. The port exists only because
    // ProgramEffectInfo adds it before the factory lambda creates this node.
    bool Init() override
    {
        static_cast<CPortEffect*>(FindOutPort("Effect"))->m_pData = this;
        return true;
    }
    ~CProgramEffectNode() override
    {
        // A program of 0 means Build never ran, so there is nothing to delete.
        if (m_Program)
            glDeleteProgram(m_Program);
    }
    void Build()
    {
        // World is applied to the position, then x moves by gl_InstanceID clip units and z and w
        // are fixed, so no projection is used. An instance placed at x = -0.5 has its second copy
        // at 0.5.
        const char* vs = "#version 140\n"
                         "in vec3 pos; in vec4 col;\n"
                         "uniform mat4 world; uniform vec4 tint;\n"
                         "out vec4 vCol;\n"
                         "void main() { vec4 p = world * vec4(pos, 1.0);\n"
                         "  gl_Position = vec4(p.x + float(gl_InstanceID), p.y, 0.5, 1.0);\n"
                         "  vCol = col * tint; }\n";
        const char* fs = "#version 140\n in vec4 vCol; out vec4 o;\n void main() { o = vCol; }\n";
        m_Program = glCreateProgram();
        // Each shader is deleted right after being attached. GL only marks an attached shader for
        // deletion, so the program keeps it through the link.
        for (auto [kind, src] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs},
                                 std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            GLint ok = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
            EXPECT_TRUE(ok);
            glAttachShader(m_Program, s);
            glDeleteShader(s);
        }
        // Attribute slots take effect only at the next link, so pos (slot 0) and col (slot 3) must
        // be bound before glLinkProgram.
        glBindAttribLocation(m_Program, 0, "pos");
        glBindAttribLocation(m_Program, 3, "col");
        glLinkProgram(m_Program);
        GLint ok = 0;
        glGetProgramiv(m_Program, GL_LINK_STATUS, &ok);
        EXPECT_TRUE(ok);
    }
    // Binds the program until End unbinds it. Commit's glUniform calls go to the current program,
    // so Commit must follow Begin.
    uintptr_t Begin() override
    {
        glUseProgram(m_Program);
        return 1;
    }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override { glUseProgram(0); }
    void SetColor(const float* rgba) override { std::memcpy(m_Color, rgba, sizeof(m_Color)); }
    // Only kind 0 is kept as the world matrix; other kinds are ignored, so the shader never sees
    // them.
    void SetTransform(int kind, const float* matrix) override
    {
        if (kind == 0)
            std::memcpy(m_World, matrix, sizeof(m_World));
    }
    // Uniform locations are looked up by name on each commit rather than cached.
    void Commit(CRender*) override
    {
        // Row-major rows read as GL columns: the shader's world * p is our p x M.
        glUniformMatrix4fv(glGetUniformLocation(m_Program, "world"), 1, GL_FALSE, m_World);
        glUniform4fv(glGetUniformLocation(m_Program, "tint"), 1, m_Color);
    }
    // World starts as identity and the colour as opaque white, so a draw before any SetTransform
    // or SetColor uses these.
    GLuint m_Program = 0;
    float m_World[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m_Color[4] = {1, 1, 1, 1};
};

// The static local builds the node info once, on first call, and returns the same object every
// time after that.
CNodeInfo* ProgramEffectInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(11, "TestProgramEffect",
                                []() -> CNode* { return new CProgramEffectNode; });
        i->AddOutPort(new CPortEffect("Effect", "Effect"));
        return i;
    }();
    return info;
}

class ObjectDrawGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // Without a context nothing below may run, since Build and every draw issue GL calls.
        if (IsSkipped() || HasFatalFailure())
            return;
        Open(RM_Windowed);
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        // Culling off and depth test cleared, so quads of either winding and any depth show up.
        states->SetCull(CULL_None);
        states->ClearFlags(RS_DepthTest);
        // The factory must be initialised before New calls CreateNode.
        m_pFactory = CNodeFactory::GetInstance();
        m_pFactory->Init();
        m_Effect = Make<CProgramEffectNode>(ProgramEffectInfo());
        m_Effect->Build();
        m_Stepper = std::make_unique<CStepper>();
        m_Stepper->frame.m_pRender = m_Render.get();
    }
    // Stepped nodes release their device resources first, while the context is still current. The
    // nodes are destroyed only after that, and the factory is released last.
    void TearDown() override
    {
        if (m_Stepper) {
            for (CNode* node : m_Stepper->stepped)
                node->InvalidateDevice(m_Render.get());
            m_Stepper->stepped.clear();
        }
        m_Stepper.reset();
        m_Nodes.clear();
        m_Effect.reset();
        if (m_pFactory)
            m_pFactory->Release();
        GLTest::TearDown();
    }
    // The node is owned by m_Nodes, so the returned pointer stays valid until TearDown.
    CNode* New(const char* type)
    {
        m_Nodes.emplace_back(m_pFactory->CreateNode(type));
        return m_Nodes.back().get();
    }
    // Runs `steps` updates, fills a queue from its root with `node` and draws it.
    void DrawNode(CNode* node, int steps, CQuadMeshNode* mesh = nullptr)
    {
        for (int s = 0; s < steps; ++s) {
            m_Stepper->Step(node);
            // The flag is cleared before the rebuild so the same change is not rebuilt on the next
            // step. The mesh is rebuilt between Step and EndStep.
            if (mesh && mesh->m_Rebuild) {
                mesh->m_Rebuild = false;
                mesh->RebuildMesh();
                mesh->MeshResetDevice(m_Render.get());
            }
            m_Stepper->EndStep(node);
        }
        // The screen is cleared to black, so any pixel a draw misses reads kBlack.
        ClearTo(0, 0, 0);
        CRenderQueue queue;
        queue.Reset();
        // The root item's colour is set to all ones before the node adds its items.
        for (float& c : queue.GetRootItem()->m_Color)
            c = 1.0f;
        node->AddToRenderQueue(&queue, queue.GetRootList(), &m_Stepper->camera);
        queue.Draw(m_Render.get());
    }
    // The pixel at clip coordinates (x, y).
    std::vector<int> At(float x, float y)
    {
        // Clip coordinates in [-1, 1] map to pixels. On a width of 640, x = 0.5 gives int(1.5 *
        // 0.5 * 640) = 480.
        return Pixel(int((x + 1.0f) * 0.5f * float(m_Render->GetWidth())),
                     int((y + 1.0f) * 0.5f * float(m_Render->GetHeight())));
    }

    CNodeFactory* m_pFactory = nullptr;
    std::unique_ptr<CProgramEffectNode> m_Effect;
    std::vector<std::unique_ptr<CNode>> m_Nodes;
    std::unique_ptr<CStepper> m_Stepper;
};

// RGB triplets in the form Pixel returns, compared whole.
const std::vector<int> kBlack{0, 0, 0};
const std::vector<int> kRed{255, 0, 0};
const std::vector<int> kGreen{0, 255, 0};

} // namespace

TEST_F(ObjectDrawGLTest, TransformPlacesAMeshObject)
{
    auto mesh = Make<CQuadMeshNode>(MeshInfo());
    CNode* object = New("MeshObject");
    CNode* transform = New("Transform");
    ASSERT_TRUE(object->Connect("Effect", m_Effect.get(), "Effect"));
    ASSERT_TRUE(object->Connect("Mesh", mesh.get(), "Mesh"));
    ASSERT_TRUE(transform->Connect("Object2", object, "Object"));
    auto* pos = In<CPortVector>(transform, "Pos");
    pos->m_Value[0] = 0.5f;
    In<CPortVector>(transform, "Scale")->m_Value[0] = 0.5f;
    auto* color = In<CPortColor>(transform, "Color");
    // With green and blue of the tint at 0, lit pixels can only read pure red.
    color->m_Value[1] = color->m_Value[2] = 0.0f;
    DrawNode(transform, 1, mesh.get());
    EXPECT_EQ(At(0.5f, 0.0f), kRed);
    EXPECT_EQ(At(0.7f, 0.4f), kRed);
    EXPECT_EQ(At(0.0f, 0.0f), kBlack);
    EXPECT_EQ(At(-0.5f, 0.0f), kBlack);
    // The mesh was made outside m_Nodes, so its GL resources are released here while the context
    // is current.
    mesh->MeshInvalidateDevice(m_Render.get());
}

TEST_F(ObjectDrawGLTest, MeshInstancerDrawsEveryInstance)
{
    auto mesh = Make<CQuadMeshNode>(MeshInfo());
    CNode* instancer = New("MeshInstancer");
    CNode* transform = New("Transform");
    ASSERT_TRUE(instancer->Connect("Effect", m_Effect.get(), "Effect"));
    ASSERT_TRUE(instancer->Connect("Mesh", mesh.get(), "Mesh"));
    ASSERT_TRUE(transform->Connect("Object1", instancer, "Object"));
    In<CPortVector>(transform, "Pos")->m_Value[0] = -0.5f;
    In<CPortVector>(transform, "Scale")->m_Value[0] = 0.5f;
    // With the shader's per-instance shift, the first instance sits at x = -0.5 and the second one
    // unit right at 0.5. The gap at 0 stays black.
    In<CPortInt>(instancer, "NumInstances")->m_Value = 2;
    DrawNode(transform, 1, mesh.get());
    EXPECT_EQ(At(-0.5f, 0.0f), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(At(0.5f, 0.0f), (std::vector<int>{255, 255, 255})) << "second instance";
    EXPECT_EQ(At(0.0f, 0.0f), kBlack);
    mesh->MeshInvalidateDevice(m_Render.get());
}

TEST_F(ObjectDrawGLTest, CloneExpressionDrawsItsSquares)
{
    CNode* clones = New("CloneExpression");
    ASSERT_TRUE(clones->Connect("Effect", m_Effect.get(), "Effect"));
    // One object on each axis makes a single square. With Center and AdjustForAspect off, the
    // expression's pos.x = 0.5 places it and scale.y halves its height.
    for (const char* axis : {"NumObjectsX", "NumObjectsY", "NumObjectsZ"})
        In<CPortInt>(clones, axis)->m_Value = 1;
    In<CPortBool>(clones, "Center")->m_Value = false;
    In<CPortBool>(clones, "AdjustForAspect")->m_Value = false;
    In<CPortString>(clones, "Expression")->m_Value =
        "pos.x = 0.5; pos.y = 0; pos.z = 0; scale.y = 0.5; col.g = 0; col.b = 0;";
    DrawNode(clones, 1);
    EXPECT_EQ(At(0.5f, 0.0f), kRed);
    EXPECT_EQ(At(0.9f, 0.2f), kRed);
    EXPECT_EQ(At(0.5f, 0.4f), kBlack); // the square is half as high
    EXPECT_EQ(At(-0.5f, 0.0f), kBlack);
}

TEST_F(ObjectDrawGLTest, BarsDrawTheirLines)
{
    CNode* bars = New("Bars");
    // Bars take their effect on OutlineEffect, not Effect.
    ASSERT_TRUE(bars->Connect("OutlineEffect", m_Effect.get(), "Effect"));
    In<CPortInt>(bars, "NumBars")->m_Value = 2;
    auto* color = In<CPortColor>(bars, "Color");
    // Red and blue zeroed leave the bars pure green.
    color->m_Value[0] = color->m_Value[2] = 0.0f;
    DrawNode(bars, 1);
    // A bar is one pixel wide: look for it around x = -0.5, from y = 0 up.
    const int w = m_Render->GetWidth(), h = m_Render->GetHeight();
    // A bar is one pixel wide, so litNear scans five pixels across, two on each side of x.
    auto litNear = [&](int x, int y) {
        for (int dx = -2; dx <= 2; ++dx)
            if (Pixel(x + dx, y) == kGreen)
                return true;
        return false;
    };
    // Through At's mapping, w / 4 is clip x = -0.5, w * 3 / 4 is x = 0.5, and h * 3 / 4 is y =
    // (0.75 / 0.5) - 1 = 0.5.
    EXPECT_TRUE(litNear(w / 4, h * 3 / 4));
    EXPECT_TRUE(litNear(w * 3 / 4, h * 3 / 4));
    // h / 4 is clip y = -0.5, below where the bars start.
    EXPECT_FALSE(litNear(w / 4, h / 4)) << "below y = 0";
    EXPECT_EQ(At(0.0f, 0.5f), kBlack);
}

TEST_F(ObjectDrawGLTest, RibbonsDrawABand)
{
    CNode* ribbons = New("Ribbons");
    ASSERT_TRUE(ribbons->Connect("Effect", m_Effect.get(), "Effect"));
    In<CPortInt>(ribbons, "NumRibbons")->m_Value = 1;
    // The ribbon's x follows scenetime, so its shape depends on the twenty steps DrawNode runs.
    In<CPortString>(ribbons, "Expression")->m_Value =
        "pos.x = scenetime - 1; pos.y = 0; pos.z = 0.5; width = 0.2; col.g = 0; col.b = 0;";
    DrawNode(ribbons, 20); // the band runs from x = -0.97 to -1/3
    EXPECT_EQ(At(-0.6f, 0.0f), kRed);
    EXPECT_EQ(At(-0.6f, 0.05f), kRed);
    EXPECT_EQ(At(-0.6f, 0.2f), kBlack);
    EXPECT_EQ(At(0.2f, 0.0f), kBlack);
}

TEST_F(ObjectDrawGLTest, BrightfoldDrawsItsQuads)
{
    CNode* fold = New("Brightfold");
    ASSERT_TRUE(fold->Connect("Effect", m_Effect.get(), "Effect"));
    auto* color = In<CPortColor>(fold, "ObjectCol");
    // ObjectCol with red and blue zeroed makes the quad pure green.
    color->m_Value[0] = color->m_Value[2] = 0.0f;
    DrawNode(fold, 2);
    // One unit quad centred at y = -0.5.
    EXPECT_EQ(At(0.0f, -0.5f), kGreen);
    EXPECT_EQ(At(0.4f, -0.9f), kGreen);
    EXPECT_EQ(At(0.0f, 0.5f), kBlack);
    EXPECT_EQ(At(0.7f, -0.5f), kBlack);
}
