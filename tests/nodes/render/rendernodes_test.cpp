// The render node types through a recording renderer: their type records, the render
// chain in the scene's queue, the Screen's camera, RenderRect's grid and RenderObject's
// own queue.
#include "nodes/render/clearnode.h"
#include "nodes/render/renderobjectnode.h"
#include "nodes/render/renderrectnode.h"
#include "nodes/render/screennode.h"
#include "ports/types/portint.h"
#include "ports/types/portrect.h"
#include "ports/types/portvector.h"
#include "render/camera.h"
#include "render/renderqueue.h"
#include "scene/scene.h"
#include "tests/render/recordingrender.h"
#include "tests/scene/scenetestnodes.h"
#include "util/matrix.h"

#include <climits>
#include <cmath>

using namespace scenetest;
using rendertest::Events;

namespace {

// Records viewports and clears besides what the recording renderer records.
class CChainRender : public rendertest::CRecordingRender {
public:
    // The events list is owned by the test and outlives the renderer; the base class records into
    // it through m_pEvents, and the overrides below append to the same list so viewport and clear
    // calls land in order between the base class's own records.
    explicit CChainRender(Events* events) : CRecordingRender(events) {}
    // Records the viewport as "viewport x y w h", so the Screen's Viewport port "0 0 0.5 1" shows
    // up as "viewport 0 0 0.5 1".
    void SetViewport(float x, float y, float w, float h) override
    {
        m_pEvents->push_back("viewport " + Fmt(x) + " " + Fmt(y) + " " + Fmt(w) + " " + Fmt(h));
    }
    // Records the clear colour's four channels, the depth and the flags, and returns true so the
    // caller goes on as if the clear succeeded; Clear1 at "1 0 0 1" yields "clear 1 0 0 1 depth 1
    // flags 3".
    bool Clear(const float* c, float depth, int flags) override
    {
        m_pEvents->push_back("clear " + Fmt(c[0]) + " " + Fmt(c[1]) + " " + Fmt(c[2]) + " " +
                             Fmt(c[3]) + " depth " + Fmt(depth) + " flags " +
                             std::to_string(flags));
        return true;
    }
    // Formats with %g, which drops trailing zeros, so 0.5 prints as "0.5", 1.0 as "1" and 1000 as
    // "1000"; std::to_string would give "0.500000" and break the string comparisons.
    static std::string Fmt(float v)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", v);
        return text;
    }
};

// Adds no members; each test below uses SceneTest's setup and helpers such as Create, CountLines
// and LogLines.
class RenderNodesTest : public SceneTest {};

} // namespace

TEST_F(RenderNodesTest, TypeRecordsAndPortTables)
{
    CNodeFactory* factory = CNodeFactory::GetExisting();
    ASSERT_NE(factory, nullptr);
    // Registered in the factory's order: Screen and Clear after Sin, RenderObject after
    // MinMax, RenderRect after RenderToTexture.
    QStringList order;
    // Keeps only the types in group 1, in the order the factory lists them.
    for (CNodeInfo* info : factory->GetNodeInfos()) {
        if (info->m_Group == 1)
            order << info->m_Type;
    }
    // QStringList equality checks both membership and order, so a new group 1 type or a change in
    // registration order fails here.
    EXPECT_EQ(order, (QStringList{"Screen", "Clear", "RenderObject", "RenderRect"}));

    // One row per port: owning type, input or output, name, port type, default value as text, and
    // description.
    struct {
        const char* type;
        bool input;
        const char* name;
        int portType;
        const char* value;
        const char* desc;
    } ports[] = {
        {"Screen", true, "Render", EPT_Render, "<Missing>", "Render"},
        {"Screen", true, "Viewport", EPT_Rect, "0 0 1 1", "Viewport"},
        {"Screen", true, "CamPos", EPT_Vector, "0 0 -2", "Camera position"},
        {"Screen", true, "CamRot", EPT_Vector, "0 0 0", "Camera rotation"},
        {"Screen", true, "CamFov", EPT_Float, "45", "Camera FOV"},
        {"Screen", true, "CamNear", EPT_Float, "0.1", "Camera near plane"},
        {"Screen", true, "CamFar", EPT_Float, "1000", "Camera far plane"},
        {"Screen", true, "ScaleByAspect", EPT_Bool, "Off",
         "Adjust the size of any rendered objects depending on the aspect of the screen."},
        {"Screen", false, "Render", EPT_Render, "<Missing>", "Render"},
        {"RenderRect", true, "Render", EPT_Render, "<Missing>", "Render"},
        {"RenderRect", true, "TesselateW", EPT_Int, "1", "Width tessellation"},
        {"RenderRect", true, "TesselateH", EPT_Int, "1", "Height tessellation"},
        {"RenderRect", true, "Effect", EPT_Effect, "<Missing>",
         "Effect to apply. If used SrcBlend, DstBlend, Color and Texture is ignored on this "
         "node"},
        {"RenderRect", false, "Render", EPT_Render, "<Missing>", "Render"},
        {"Clear", false, "Render", EPT_Render, "<Missing>", "Render"},
        {"Clear", true, "Color", EPT_Color, "0 0 0 0", "Color"},
        {"RenderObject", true, "Render", EPT_Render, "<Missing>", "Render"},
        {"RenderObject", true, "Object", EPT_Object, "<Missing>", "The object to render"},
        {"RenderObject", true, "Col", EPT_Color, "1 1 1 1", "Object color"},
        {"RenderObject", true, "Pos", EPT_Vector, "0 0 0", "Object position"},
        {"RenderObject", true, "Rot", EPT_Vector, "0 0 0", "Object rotation"},
        {"RenderObject", true, "Scale", EPT_Vector, "1 1 1", "Object scale"},
        {"RenderObject", false, "Render", EPT_Render, "<Missing>", "Render"},
    };
    for (const auto& p : ports) {
        CNodeInfo* info = factory->FindNodeInfo(p.type);
        ASSERT_NE(info, nullptr) << p.type;
        // Inputs and outputs are separate lists, which is why Screen, RenderRect and RenderObject
        // each have both an input and an output named "Render".
        const CPortList& list = p.input ? info->m_InPorts : info->m_OutPorts;
        CPort* port = CNode::FindPort(list, p.name);
        ASSERT_NE(port, nullptr) << p.type << "." << p.name;
        EXPECT_EQ(port->m_Type, p.portType) << p.name;
        // Render, Effect and Object ports with nothing connected read back as "<Missing>" rather
        // than an empty string.
        EXPECT_EQ(port->GetValueString(), p.value) << p.type << "." << p.name;
        EXPECT_EQ(port->m_Desc, p.desc) << p.name;
        EXPECT_EQ(port->m_Input, p.input);
    }
    auto count = [&](const char* type, bool input) {
        CNodeInfo* info = factory->FindNodeInfo(type);
        return int((input ? info->m_InPorts : info->m_OutPorts).size());
    };
    // These input counts equal the number of input rows in the table above (Screen 8, RenderRect
    // 4, Clear 1, RenderObject 6), so the table lists every input and an added input port fails
    // here.
    EXPECT_EQ(count("Screen", true), 8);
    EXPECT_EQ(count("RenderRect", true), 4);
    EXPECT_EQ(count("Clear", true), 1);
    EXPECT_EQ(count("RenderObject", true), 6);
    EXPECT_EQ(factory->FindNodeInfo("Screen")->m_Desc,
              "A part of the screen that we should render everything to");
    EXPECT_EQ(factory->FindNodeInfo("RenderRect")->m_Desc,
              "Renders a rectangle that covers the whole screen");
    EXPECT_EQ(factory->FindNodeInfo("Clear")->m_Desc, "Fills the viewport with a single color.");
    EXPECT_EQ(factory->FindNodeInfo("RenderObject")->m_Desc,
              "Renders a single object at a location");

    // Values from text are clamped to the limits.
    CScene scene;
    // Nodes are named after their type plus a counter starting at 1, which is what the "Screen1"
    // and "RenderRect1" paths below rely on.
    scene.CreateNode("Screen");
    scene.CreateNode("RenderRect");
    struct {
        const char* path;
        const char* text;
        const char* value;
    } clamps[] = {
        {"Screen1.CamFov", "500", "179"},
        {"Screen1.CamFov", "0", "0.1"},
        {"Screen1.CamNear", "0", "0.01"},
        {"Screen1.CamFar", "1e9", "100000"},
        {"Screen1.CamPos", "1e9 0 -1e9", "10000 0 -10000"},
        {"Screen1.Viewport", "-1 2 3 3", "0 1 1 1"},
        {"RenderRect1.TesselateW", "0", "1"},
        {"RenderRect1.TesselateH", "200000", "100000"},
    };
    // Each text is set and read back, so the read value shows the clamp. CamFov 500 reads 179 and
    // 0 reads 0.1. Each Viewport component is held to 0..1, so "-1 2 3 3" reads "0 1 1 1".
    // TesselateW 0 reads 1, and TesselateH 200000 reads 100000.
    for (const auto& c : clamps) {
        CPort* port = scene.FindInPort(c.path);
        port->SetValueString(c.text);
        EXPECT_EQ(port->GetValueString(), c.value) << c.path << " = " << c.text;
    }
}

TEST_F(RenderNodesTest, ChainDrawsFromItsFarEnd)
{
    Events events;
    CChainRender render(&events);
    CScene scene;
    scene.CreateNode("Screen");
    scene.CreateNode("Clear");
    scene.CreateNode("RenderRect");
    scene.CreateNode("TestEffect");
    // The counting effect is installed through ObjectEffect() so that its counters show whether
    // RenderRect began it and which matrix and colour it received.
    CCountingEffect effect;
    ObjectEffect() = &effect;
    // Render outputs feed downstream Render inputs: Clear feeds RenderRect, which feeds Screen.
    // Clear is the far end of the chain, and the expected events show it draws before RenderRect.
    ASSERT_TRUE(scene.Connect("Clear1.Render", "RenderRect1.Render"));
    ASSERT_TRUE(scene.Connect("RenderRect1.Render", "Screen1.Render"));
    ASSERT_TRUE(scene.Connect("TestEffect1.Effect", "RenderRect1.Effect"));
    scene.FindInPort("Clear1.Color")->SetValueString("1 0 0 1");
    scene.FindInPort("Screen1.Viewport")->SetValueString("0 0 0.5 1");

    // Update builds the render queue; the events it records are cleared so that only Draw's events
    // are checked.
    scene.Update(1.0f / 30.0f, &render);
    events.clear();
    scene.Draw(&render);
    // The effect is a local, so the installed pointer is reset before the test can end and no
    // later test sees it dangling.
    ObjectEffect() = nullptr;
    ASSERT_GE(events.size(), 4u);
    // Expected order: the Screen's viewport, the camera with its default FOV of 45, then Clear1's
    // clear, then RenderRect's indexed draw of the 1 x 1 grid (4 vertices, 2 triangles).
    EXPECT_EQ(events[0], "viewport 0 0 0.5 1");
    EXPECT_EQ(events[1], "camera 45");
    EXPECT_EQ(events[2], "clear 1 0 0 1 depth 1 flags 3");
    EXPECT_EQ(events[3], "indexed 4 0 2 0 vb? ib");
    EXPECT_EQ(effect.m_Begun, 1);
    std::vector<float> identity(16);
    MatrixIdentity(identity.data());
    // With no RenderObject above it, the rectangle is drawn with an identity matrix and white
    // colour.
    EXPECT_EQ(effect.m_LastMatrix, identity);
    EXPECT_EQ(effect.m_LastColor, (std::vector<float>{1, 1, 1, 1}));

    // The queue: root -> Screen -> RenderRect -> Clear, each a render delegate.
    CRenderItem* item = scene.GetRenderQueue().GetRootItem();
    // Walks down from the root, expecting exactly one child per level, in the order Screen,
    // RenderRect, Clear.
    const char* chain[] = {"Screen1", "RenderRect1", "Clear1"};
    for (const char* name : chain) {
        ASSERT_EQ(item->m_Children.Count(), 1) << name;
        item = item->m_Children.First();
        // The queue stores CPDRender pointers, so the node is cast to that base before comparing.
        EXPECT_EQ(item->m_pRender, dynamic_cast<CPDRender*>(scene.FindNode(name))) << name;
    }
    EXPECT_TRUE(item->m_Children.IsEmpty());
}

TEST_F(RenderNodesTest, UnconnectedScreenQueuesAndDrawsNothing)
{
    Events events;
    CChainRender render(&events);
    CScene scene;
    scene.CreateNode("Screen");
    scene.CreateNode("Clear");
    // With the Screen's Render input unconnected, Update leaves the root with no children.
    scene.Update(0.1f, &render);
    EXPECT_TRUE(scene.GetRenderQueue().GetRootItem()->m_Children.IsEmpty());
    events.clear();
    scene.Draw(&render);
    // Only the queue's own camera restore: no viewport, no clear, no draw.
    for (const std::string& e : events)
        EXPECT_EQ(e.rfind("camera", 0), 0u) << e;
}

// A render node queued below more instances than the queue has room for: a delegate
// record below each instance while there is room, none after, and one log line.
TEST_F(RenderNodesTest, RenderDelegatesStopAtTheQueueBudget)
{
    CScene scene;
    CNode* clear = scene.CreateNode("Clear");
    CRenderQueue queue;
    // Reset starts the allocation count afresh before the test fills the queue by hand.
    queue.Reset();
    CRenderItemList instances;
    // Eight instance items that the Clear node will be queued under.
    for (int i = 0; i < 8; ++i)
        instances.Append(queue.AllocItem());
    // Fills the queue until exactly three slots remain, fewer than the eight instances need.
    while (queue.GetAllocCount() < CRenderQueue::kMaxItems - 3)
        queue.AllocItem();
    // Queues Clear below each of the eight instances. Only three delegate records fit, so the
    // allocation count reaches kMaxItems exactly, the other five instances get none, and the five
    // refusals produce a single log line.
    CNode::AddToRenderQueueGuarded(clear, &queue, &instances, nullptr);
    EXPECT_EQ(queue.GetAllocCount(), CRenderQueue::kMaxItems);
    int delegates = 0;
    for (CRenderItem* instance : instances)
        delegates += instance->m_Children.Count();
    EXPECT_EQ(delegates, 3);
    EXPECT_EQ(CountLines("Render queue full"), 1);
}

TEST_F(RenderNodesTest, RenderRectWithoutEffectDrawsOnlyItsUpstream)
{
    Events events;
    CChainRender render(&events);
    CScene scene;
    scene.CreateNode("Screen");
    scene.CreateNode("Clear");
    scene.CreateNode("RenderRect");
    ASSERT_TRUE(scene.Connect("Clear1.Render", "RenderRect1.Render"));
    ASSERT_TRUE(scene.Connect("RenderRect1.Render", "Screen1.Render"));
    scene.Update(0.1f, &render);
    events.clear();
    scene.Draw(&render);
    ASSERT_GE(events.size(), 3u);
    // events[0] and events[1] are the viewport and camera, so events[2] being the clear shows the
    // upstream Clear is still drawn.
    EXPECT_EQ(events[2].rfind("clear", 0), 0u);
    // No event may start with "indexed": without an effect, RenderRect queues its upstream but
    // draws no grid of its own.
    for (const std::string& e : events)
        EXPECT_EQ(e.rfind("indexed", 0), std::string::npos) << e;
}

TEST_F(RenderNodesTest, ScreenCamera)
{
    Events events;
    CChainRender render(&events);
    // A 1600 x 900 virtual screen gives the aspect of 1600 / 900, about 1.778, used in the
    // ScaleByAspect check below.
    render.m_VirtualScreen = {0, 0, 1600, 900};
    CScene scene;
    auto* screen = Create<CScreenNode>(scene, "Screen");
    scene.CreateNode("TestValue"); // Out = A + B + 1
    scene.CreateNode("TestValue");
    // Near and far from connected sources, both 5: far moves 0.01 further.
    scene.FindInPort("TestValue1.A")->SetValueString("4");
    // With A at 4, both sources give 5, going by the formula beside them and the expected near
    // plane of 5.
    scene.FindInPort("TestValue2.A")->SetValueString("4");
    // Near and far come from connected sources rather than text, so the values reach the node
    // without passing through SetValueString.
    ASSERT_TRUE(scene.Connect("TestValue1.Out", "Screen1.CamNear"));
    ASSERT_TRUE(scene.Connect("TestValue2.Out", "Screen1.CamFar"));
    scene.Update(0.1f, &render);
    EXPECT_FLOAT_EQ(screen->GetCamera().m_Near, 5.0f);
    EXPECT_FLOAT_EQ(screen->GetCamera().m_Far, 5.01f);
    // The renderer holds its own camera, and after Update its far plane equals the node's,
    // including the 0.01 adjustment.
    EXPECT_EQ(render.m_Camera.m_Far, screen->GetCamera().m_Far) << "the renderer's camera";

    // Default camera: at (0, 0, -2) looking down +z.
    CCamera plain;
    plain.LookAt({0, 0, -2}, {0, 0, -1}, {0, 1, 0});
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(screen->GetCamera().m_View[i], plain.m_View[i], 1e-6) << i;

    // ScaleByAspect: the first row of the view times the aspect ratio, from the pass
    // after the value changed (the port is pulled after its value is used).
    scene.FindInPort("Screen1.ScaleByAspect")->SetValueString("1");
    scene.Update(0.1f, &render);
    const float aspect = 1600.0f / 900.0f;
    for (int i = 0; i < 16; ++i) {
        // Only indices 0 to 2, the first row of the view matrix, are scaled by the aspect; every
        // other element matches the plain LookAt view.
        const float expected = i < 3 ? plain.m_View[i] * aspect : plain.m_View[i];
        EXPECT_NEAR(screen->GetCamera().m_View[i], expected, 1e-5) << i;
    }
    // The renderer's copy of the view keeps the unscaled first row, so the aspect scaling shows
    // only in the node's own camera.
    EXPECT_NEAR(render.m_Camera.m_View[0], plain.m_View[0], 1e-6) << "the renderer's copy stays";

    // Rotation 90 degrees about y: forward turns to -x... (row vector times Ry).
    scene.FindInPort("Screen1.ScaleByAspect")->SetValueString("0");
    scene.FindInPort("Screen1.CamRot")->SetValueString("0 90 0");
    scene.FindInPort("Screen1.CamPos")->SetValueString("1 2 3");
    scene.Update(0.1f, &render);
    float r[16];
    // 0.017453292 is pi / 180, turning 90 degrees into radians for the same Euler rotation the
    // node applies.
    MatrixRotationEuler(r, 0, 90 * 0.017453292f, 0);
    const CCamera& cam = screen->GetCamera();
    // Elements 8 and 10 are the x and z of the rotation matrix's third row, the rotated +z axis
    // that the camera's forward must match.
    EXPECT_NEAR(cam.m_Forward.x, r[8], 1e-5);
    EXPECT_NEAR(cam.m_Forward.z, r[10], 1e-5);
    // The eye is CamPos unchanged, (1, 2, 3), with no offset from the rotation.
    EXPECT_FLOAT_EQ(cam.m_Eye.x, 1.0f);
    EXPECT_FLOAT_EQ(cam.m_Eye.y, 2.0f);
    EXPECT_FLOAT_EQ(cam.m_Eye.z, 3.0f);
}

TEST_F(RenderNodesTest, RenderRectGrid)
{
    testnodes::CFakeRender render;
    CScene scene;
    auto* rect = Create<CRenderRectNode>(scene, "RenderRect");
    CPort* w = scene.FindInPort("RenderRect1.TesselateW");
    CPort* h = scene.FindInPort("RenderRect1.TesselateH");

    // With no device objects yet, RestoreDevice builds the default 1 x 1 grid: 4 vertices, 6
    // indices, 2 triangles.
    ASSERT_TRUE(rect->RestoreDevice(&render));
    EXPECT_EQ(rect->GetTriangleCount(), 2);
    auto* vb = static_cast<testnodes::CFakeVertexBuffer*>(rect->GetVertexBuffer());
    auto* ib = static_cast<testnodes::CFakeIndexBuffer*>(rect->GetIndexBuffer());
    ASSERT_TRUE(vb && ib);
    EXPECT_EQ(vb->GetCount(), 4);
    EXPECT_EQ(vb->GetFormat(), VBF_PNTBTC);
    EXPECT_EQ(ib->GetCount(), 6);
    // Vertices run row by row from the top left: y = 1 is the top row, u runs 0 to 1 left to
    // right, and v is 1 at the top.
    const float positions[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    const float uvs[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        const SVertexPNTBTC& v = vb->Vertices()[i];
        EXPECT_EQ(v.x, positions[i][0]);
        EXPECT_EQ(v.y, positions[i][1]);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.u, uvs[i][0]);
        EXPECT_EQ(v.v, uvs[i][1]);
        // Every vertex faces -z, with tangent along +x and bitangent along +y.
        EXPECT_EQ(v.nz, -1.0f);
        EXPECT_EQ(v.tx, 1.0f);
        EXPECT_EQ(v.by, 1.0f);
        // Packs the four colour bytes into one value, so 0xFFFFFFFF means every channel is 255
        // (opaque white).
        EXPECT_EQ((unsigned(v.r) << 24 | v.g << 16 | v.b << 8 | v.a), 0xFFFFFFFFu);
    }
    // Two triangles over the one cell, (0, 3, 2) and (3, 0, 1), both using the diagonal from top
    // left to bottom right.
    const unsigned indices[6] = {0, 3, 2, 3, 0, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ib->Index(i), indices[i]) << i;

    // 200 x 100: 20301 vertices, 120000 32-bit indices, 40000 triangles.
    w->SetValueString("200");
    h->SetValueString("100");
    ASSERT_TRUE(rect->RestoreDevice(&render));
    vb = static_cast<testnodes::CFakeVertexBuffer*>(rect->GetVertexBuffer());
    ib = static_cast<testnodes::CFakeIndexBuffer*>(rect->GetIndexBuffer());
    EXPECT_EQ(vb->GetCount(), 20301);
    EXPECT_EQ(ib->GetCount(), 120000);
    EXPECT_TRUE(ib->Is32Bit());
    EXPECT_EQ(rect->GetTriangleCount(), 40000);
    // The last cell's last index is a + 1 with a = 99 x 201 + 199.
    EXPECT_EQ(ib->Index(119999), 20099u);
    // Vertex 20300, the last one, lies at the bottom-right corner (1, -1).
    EXPECT_NEAR(vb->Vertices()[20300].x, 1.0f, 1e-4);
    EXPECT_NEAR(vb->Vertices()[20300].y, -1.0f, 1e-4);

    // Releases the 200 x 100 buffers so that the first step below has to create new ones.
    rect->InvalidateDevice(&render);

    // 4 -> 2 keeps the larger buffers and rebuilds their contents; 2 -> 4 replaces them.
    struct {
        const char* w;
        bool newBuffers;
        int triangles;
    } steps[] = {{"4", true, 8}, {"2", false, 4}, {"4", false, 8}, {"8", true, 16}};
    h->SetValueString("1");
    for (const auto& step : steps) {
        w->SetValueString(step.w);
        // The vertex and index buffer creation counters are sampled before each restore, so each
        // step sees only its own creations.
        const int made = render.m_Log.m_VertexBuffersMade;
        const int madeIb = render.m_Log.m_IndexBuffersMade;
        ASSERT_TRUE(rect->RestoreDevice(&render));
        EXPECT_EQ(render.m_Log.m_VertexBuffersMade - made, step.newBuffers ? 1 : 0) << step.w;
        EXPECT_EQ(render.m_Log.m_IndexBuffersMade - madeIb, step.newBuffers ? 1 : 0) << step.w;
        EXPECT_EQ(rect->GetTriangleCount(), step.triangles);
    }
    vb = static_cast<testnodes::CFakeVertexBuffer*>(rect->GetVertexBuffer());
    // With 8 x 1 cells the first row holds vertices 0 to 8, so vertex 8 is the right edge at x =
    // 1.
    EXPECT_EQ(vb->Vertices()[8].x, 1.0f) << "the last vertex of the first row";

    rect->InvalidateDevice(&render);
    // After InvalidateDevice the node holds no buffers.
    EXPECT_EQ(rect->GetVertexBuffer(), nullptr);
    EXPECT_EQ(rect->GetIndexBuffer(), nullptr);
}

TEST_F(RenderNodesTest, RenderRectRefusesGridsBeyondTheSizeBudget)
{
    testnodes::CFakeRender render;
    CScene scene;
    auto* rect = Create<CRenderRectNode>(scene, "RenderRect");
    // 3 x 1 cells: 6 triangles and (3 + 1) x 2 = 8 vertices, the grid that each refusal below must
    // leave in place.
    scene.FindInPort("RenderRect1.TesselateW")->SetValueString("3");
    ASSERT_TRUE(rect->RestoreDevice(&render));
    EXPECT_EQ(rect->GetTriangleCount(), 6);
    struct {
        const char* w;
        const char* h;
    } sizes[] = {{"100000", "100000"}, {"100000", "100"}, {"2048", "2048"}};
    for (const auto& s : sizes) {
        scene.FindInPort("RenderRect1.TesselateW")->SetValueString(s.w);
        scene.FindInPort("RenderRect1.TesselateH")->SetValueString(s.h);
        // A refusal is not a failure: RestoreDevice returns true and keeps the previous buffers
        // and triangle count.
        EXPECT_TRUE(rect->RestoreDevice(&render)) << s.w << "x" << s.h;
        EXPECT_EQ(rect->GetTriangleCount(), 6) << "the previous grid stays";
        EXPECT_EQ(rect->GetVertexBuffer()->GetCount(), 4 * 2);
    }
    // Connected sources reach the node unclamped: products of two port maxima refuse
    // without wrapping around.
    struct {
        int w;
        int h;
    } connected[] = {{INT_MAX, INT_MAX}, {962722576, 1970208836}, {INT_MAX, -INT_MAX},
                     {-INT_MAX, -INT_MAX}, {INT_MIN + 1, 2}};
    for (const auto& c : connected) {
        // Writing m_Value directly skips the text clamp, the way a connected source would; the
        // pairs include extreme and negative products that must be refused rather than wrap into a
        // small size.
        static_cast<CPortInt*>(scene.FindInPort("RenderRect1.TesselateW"))->m_Value = c.w;
        static_cast<CPortInt*>(scene.FindInPort("RenderRect1.TesselateH"))->m_Value = c.h;
        EXPECT_TRUE(rect->RestoreDevice(&render)) << c.w << "x" << c.h;
        EXPECT_EQ(rect->GetTriangleCount(), 6) << c.w << "x" << c.h;
    }
    // Eight refusals in all, yet one "refused" line.
    EXPECT_EQ(CountLines("refused"), 1) << "one log line, the first time";
    // Inside the budget a large grid is built as usual: 1000 x 1000.
    scene.FindInPort("RenderRect1.TesselateW")->SetValueString("1000");
    scene.FindInPort("RenderRect1.TesselateH")->SetValueString("1000");
    // 1000 x 1000 cells is inside the budget: 1000 x 1000 x 2 = 2,000,000 triangles.
    ASSERT_TRUE(rect->RestoreDevice(&render));
    EXPECT_EQ(rect->GetTriangleCount(), 2000000);
    // Releases the large buffers the fake renderer is holding.
    rect->InvalidateDevice(&render);
}

TEST_F(RenderNodesTest, RenderRectResourceCheckLines)
{
    // A renderer whose vertex buffer creation fails while m_FailVertex is set, and whose index
    // buffer creation always fails.
    struct CFailingRender : testnodes::CFakeRender {
        bool m_FailVertex = true;
        CVertexBuffer* CreateVertexBuffer(int count, int flags, int format) override
        {
            return m_FailVertex ? nullptr : CFakeRender::CreateVertexBuffer(count, flags, format);
        }
        CIndexBuffer* CreateIndexBuffer(int, int) override { return nullptr; }
    } render;
    CScene scene;
    auto* rect = Create<CRenderRectNode>(scene, "RenderRect");
    // The first restore fails at the vertex buffer; after the flag is cleared, the second fails at
    // the index buffer.
    EXPECT_FALSE(rect->RestoreDevice(&render));
    render.m_FailVertex = false;
    EXPECT_FALSE(rect->RestoreDevice(&render));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u) << lines[0] << "\n" << lines[1] << "\n" << lines[2];
    // Each failed creation logs the failing expression and its source location, one line per
    // failure.
    EXPECT_EQ(lines[0], "FAILED : \"!(dObjs->m_VertexBuffer = render->CreateVertexBuffer("
                        "vertexCount, 0, VBF_PNTBTC))\" in \"nodes\\render\\renderrect\"(83)");
    EXPECT_EQ(lines[1], "FAILED : \"!(dObjs->m_IndexBuffer = render->CreateIndexBuffer("
                        "indexCount, 0))\" in \"nodes\\render\\renderrect\"(88)");
    // Without its index buffer the grid is not drawn.
    CCountingEffect effect;
    // Sets the effect straight on the port's data so that Render has an effect without a connected
    // node.
    static_cast<CPortEffect*>(scene.FindInPort("RenderRect1.Effect"))->m_pData = &effect;
    // A vertex buffer but no index buffer: nothing is drawn and the effect is never begun.
    rect->Render(&render);
    EXPECT_TRUE(render.m_Log.m_Draws.empty());
    EXPECT_EQ(effect.m_Begun, 0);
    // Releases the vertex buffer made by the second restore.
    rect->InvalidateDevice(&render);
}

TEST_F(RenderNodesTest, TessellationChangeRebuildsTheGrid)
{
    testnodes::CFakeRender render;
    CScene scene;
    scene.CreateNode("Screen");
    auto* rect = Create<CRenderRectNode>(scene, "RenderRect");
    ASSERT_TRUE(scene.Connect("RenderRect1.Render", "Screen1.Render"));
    scene.Update(0.1f, &render); // first update builds the grid (dirty from creation)
    EXPECT_EQ(rect->GetTriangleCount(), 2);
    // A second update with no changed ports creates no buffers; the baseline is taken after it.
    scene.Update(0.1f, &render);
    const int made = render.m_Log.m_VertexBuffersMade;
    scene.FindInPort("RenderRect1.TesselateW")->SetValueString("3");
    // Sets the value and the changed flag together, so the next update sees a tessellation change
    // and rebuilds.
    scene.FindInPort("RenderRect1.TesselateW")->m_Changed = true;
    scene.Update(0.1f, &render);
    // 3 x 1 cells give 6 triangles, from exactly one new vertex buffer.
    EXPECT_EQ(rect->GetTriangleCount(), 6);
    EXPECT_EQ(render.m_Log.m_VertexBuffersMade, made + 1);
    // The height alone too: 3 x 2 cells.
    scene.FindInPort("RenderRect1.TesselateH")->SetValueString("2");
    scene.FindInPort("RenderRect1.TesselateH")->m_Changed = true;
    scene.Update(0.1f, &render);
    // 3 x 2 cells give 3 x 2 x 2 = 12 triangles, again from one new vertex buffer.
    EXPECT_EQ(rect->GetTriangleCount(), 12);
    EXPECT_EQ(render.m_Log.m_VertexBuffersMade, made + 2);
    // Releases the device objects of every node in the scene.
    scene.InvalidateDevice(&render);
}

TEST_F(RenderNodesTest, RenderObjectPlacesItsObject)
{
    Events events;
    CChainRender render(&events);
    CScene scene;
    scene.CreateNode("Screen");
    scene.CreateNode("Clear");
    auto* node = Create<CRenderObjectNode>(scene, "RenderObject");
    auto* object = Create<CObjectNode>(scene, "TestObject");
    CCountingEffect effect;
    ObjectEffect() = &effect;
    ASSERT_TRUE(scene.Connect("Clear1.Render", "RenderObject1.Render"));
    ASSERT_TRUE(scene.Connect("RenderObject1.Render", "Screen1.Render"));
    ASSERT_TRUE(scene.Connect("TestObject1.Object", "RenderObject1.Object"));
    // Scale 2, a 90-degree turn about y, position x = 1 and a colour whose first three channels
    // differ, so each transform step and colour channel is visible in the result.
    scene.FindInPort("RenderObject1.Scale")->SetValueString("2 2 2");
    scene.FindInPort("RenderObject1.Rot")->SetValueString("0 90 0");
    scene.FindInPort("RenderObject1.Pos")->SetValueString("1 0 0");
    scene.FindInPort("RenderObject1.Col")->SetValueString("0.5 0.25 1 1");
    scene.Update(0.1f, &render);

    float expected[16];
    MatrixIdentity(expected);
    // In the identity matrix the first 12 elements hold only the diagonal, so this scales elements
    // 0, 5 and 10 by 2.
    for (int i = 0; i < 12; ++i)
        expected[i] *= 2.0f;
    float rotation[16];
    MatrixRotationEuler(rotation, 0, 90 * 0.017453292f, 0);
    MatrixMultiplyInPlace(expected, rotation);
    // Scale times rotation leaves the last row at (0, 0, 0, 1), so setting element 12 to x = 1
    // applies the translation last, giving scale, then rotation, then translation.
    expected[12] = 1.0f;
    // RenderObject keeps a queue of its own, whose root item carries the object's matrix and
    // colour and has the object as its single child.
    CRenderItem* root = node->GetOwnQueue().GetRootItem();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(root->m_Matrix[i], expected[i], 1e-6) << i;
    EXPECT_EQ(root->m_Color[0], 0.5f);
    EXPECT_EQ(root->m_Color[1], 0.25f);
    ASSERT_EQ(root->m_Children.Count(), 1);
    // The queued child stores a CPDObject pointer, so the node is cast to that base before
    // comparing.
    EXPECT_EQ(root->m_Children.First()->m_pObject, static_cast<CPDObject*>(object));

    // The object is drawn once with the counting effect, which receives the Col port's colour
    // unchanged.
    scene.Draw(&render);
    EXPECT_EQ(object->m_Drawn, 1);
    EXPECT_EQ(effect.m_Begun, 1);
    EXPECT_EQ(effect.m_LastColor, (std::vector<float>{0.5f, 0.25f, 1, 1}));

    // Disconnected: the records of the last queueing are kept and drawn.
    ASSERT_TRUE(scene.Disconnect("TestObject1.Object", "RenderObject1.Object"));
    // After the disconnect, the update keeps the node's own queue records from the last queueing,
    // so the next draw draws the object a second time.
    scene.Update(0.1f, &render);
    scene.Draw(&render);
    EXPECT_EQ(object->m_Drawn, 2);

    // ... but not once the object's node is gone.
    ASSERT_TRUE(scene.Connect("TestObject1.Object", "RenderObject1.Object"));
    scene.Update(0.1f, &render);
    // Removes the object's node while records pointing at it are still queued.
    ASSERT_TRUE(scene.RemoveNode("TestObject1"));
    scene.Draw(&render); // the scene's queue was emptied by the removal
    scene.Update(0.1f, &render);
    scene.Draw(&render);
    // The update after the removal leaves the node's own queue with no children.
    EXPECT_TRUE(node->GetOwnQueue().GetRootItem()->m_Children.IsEmpty());
    // Resets the installed effect before the local effect goes out of scope.
    ObjectEffect() = nullptr;
}

TEST_F(RenderNodesTest, RenderObjectIsUpdatedOnEveryPull)
{
    CScene scene;
    auto* node = Create<CRenderObjectNode>(scene, "RenderObject");
    // RenderObject has m_OncePerStep off, which the test's name ties to updating on every pull;
    // Screen has it on.
    EXPECT_FALSE(node->m_OncePerStep);
    auto* screen = Create<CScreenNode>(scene, "Screen");
    EXPECT_TRUE(screen->m_OncePerStep);
}
