// The scene graph runtime: nodes by name, ports by path, connections and their type
// rules, removal, the update step with warm-up and transition time, restarts, the
// device-dirty and mesh passes, names and compatibility.
#include "scene/scene.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "nodes/render/screennode.h"
#include "scene/stringtokenizer.h"
#include "tests/scene/scenetestnodes.h"
#include "tests/support/fakerender.h"
#include "util/random.h"

#include <cmath>
#include <limits>

using namespace scenetest;

namespace {

// An empty subclass of SceneTest, so these cases get its set-up and log helpers under a suite name
// of their own.
class SceneRuntimeTest : public SceneTest {};

// A scene whose Screen pulls a probe through its CamFov input every step.
struct SProbeScene {
    // Owned by value, so each case that builds an SProbeScene gets a fresh graph that is torn down
    // at the end of its scope.
    CScene scene;
    CProbeNode* probe = nullptr;
    CNode* screen = nullptr;
    SProbeScene()
    {
        // Created first, so this Screen is the scene's render root, as the names test checks.
        screen = scene.CreateNode("Screen");
        // Create returns the node typed as CProbeNode; being the first TestProbe it is named
        // TestProbe1.
        probe = Create<CProbeNode>(scene, "TestProbe");
        // This link is the only reason the probe updates: the Screen pulls CamFov each step, and a
        // node that nothing pulls records no steps.
        EXPECT_TRUE(scene.Connect("TestProbe1.Out", "Screen1.CamFov"));
    }
};

} // namespace

TEST(StringTokenizer, SkipsEmptyPiecesBetweenDelimiters)
{
    struct {
        const char* text;
        QStringList pieces;
    } cases[] = {
        {"Screen1.Viewport.x", {"Screen1", "Viewport", "x"}},
        {"Screen1..Viewport", {"Screen1", "Viewport"}},
        {".a.", {"a"}},
        {"", {}},
        {"...", {}},
        {"abc", {"abc"}},
    };
    // Runs of delimiters give no empty pieces, so empty text and text of dots alone give no pieces
    // at all.
    for (const auto& c : cases) {
        CStringTokenizer tokens(c.text, ".");
        QStringList got;
        QString piece;
        // NextToken returns false once the text is used up and clears piece on that call, which
        // the check below relies on.
        while (tokens.NextToken(piece))
            got << piece;
        EXPECT_EQ(got, c.pieces) << c.text;
        EXPECT_TRUE(piece.isEmpty()) << "the last call empties its output";
    }
}

TEST_F(SceneRuntimeTest, NodesGetUniqueNamesAndTheFirstScreenIsTheRoot)
{
    CScene scene;
    // Nothing is named Clear yet, so the first free number is 1; asking for a name creates no
    // node.
    EXPECT_EQ(scene.MakeUniqueName("Clear"), "Clear1");
    CNode* first = scene.CreateNode("Screen");
    CNode* second = scene.CreateNode("Screen");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetName(), "Screen1");
    EXPECT_EQ(second->GetName(), "Screen2");
    // The root stays the first Screen; the second one does not replace it.
    EXPECT_EQ(scene.GetRenderRoot(), first);

    // The first Clear is renamed to Clear2, so the next Clear takes the free Clear1, and with 1
    // and 2 both taken the next unique name is Clear3.
    scene.CreateNode("Clear")->SetName("Clear2");
    scene.CreateNode("Clear"); // Clear1
    EXPECT_EQ(scene.MakeUniqueName("Clear"), "Clear3");
    EXPECT_EQ(scene.FindNode("Clear1")->GetTypeName(), "Clear");
    EXPECT_EQ(scene.FindNode("clear1"), nullptr) << "names are case-sensitive";
    // Four nodes: two Screens and two Clears.
    EXPECT_EQ(scene.GetNodes().size(), 4);

    // Type names are case-sensitive too: an unknown type returns null, logs one error line and
    // adds no node.
    EXPECT_EQ(scene.CreateNode("screen"), nullptr);
    EXPECT_EQ(CountLines("!ERROR! : Unknown node: \"screen\""), 1);
    EXPECT_EQ(scene.GetNodes().size(), 4);
}

TEST_F(SceneRuntimeTest, AllNumberedNamesTakenGivesARandomNumberAbove)
{
    CScene scene;
    // Nodes renamed X1 to X999 use up every plain number, which forces MakeUniqueName down its
    // random branch.
    for (int i = 1; i <= 999; ++i)
        scene.CreateNode("TestValue")->SetName(QString("X%1").arg(i));
    const QString name = scene.MakeUniqueName("X");
    ASSERT_TRUE(name.startsWith("X"));
    bool isNumber = false;
    const qlonglong n = name.mid(1).toLongLong(&isNumber);
    EXPECT_TRUE(isNumber) << name.toStdString();
    EXPECT_TRUE(n >= 1000 || n < 0) << name.toStdString(); // signed draw + 1000
}

TEST_F(SceneRuntimeTest, PortPaths)
{
    CScene scene;
    CNode* screen = scene.CreateNode("Screen");
    struct {
        const char* path;
        bool input;
        const char* port; // null: not found
        const char* component;
    } cases[] = {
        {"Screen1.Viewport.x", true, "Viewport", "x"},
        {"Screen1..Viewport", true, "Viewport", ""},
        {"Screen1.CamPos.z.extra", true, "CamPos", "z"},
        {"Screen1.Render", false, "Render", ""},
        {"Screen1.Render.x", false, "Render", ""},
        {"Screen1.Viewport", false, nullptr, ""},
        {"Screen1.Nope", true, nullptr, ""},
        {"Nope.Render", true, nullptr, ""},
        {"Screen1", true, nullptr, ""},
        {"", false, nullptr, ""},
    };
    // The cases show how a path is read: empty segments are skipped, anything after the component
    // is ignored, outputs take no component, and a node name alone finds nothing.
    for (const auto& c : cases) {
        // Preset so the check below can see that FindInPort writes the component, even when it
        // writes an empty one as for "Screen1..Viewport".
        QString component = "unset";
        CPort* port = c.input ? scene.FindInPort(c.path, &component) : scene.FindOutPort(c.path);
        if (!c.port) {
            EXPECT_EQ(port, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(port, nullptr) << c.path;
        EXPECT_EQ(port->m_Name, c.port) << c.path;
        EXPECT_EQ(port->m_pOwner, screen);
        EXPECT_EQ(port->m_Input, c.input);
        if (c.input) {
            EXPECT_EQ(component, c.component) << c.path;
        }
    }
    // A component in the path still resolves to the whole Viewport port.
    EXPECT_EQ(scene.FindInPort("Screen1.Viewport.x"), scene.FindInPort("Screen1.Viewport"))
        << "the named port itself, never a sub-port";
}

TEST_F(SceneRuntimeTest, ConnectFollowsTheTypeRules)
{
    CScene scene;
    scene.CreateNode("TestValue");
    scene.CreateNode("TestProbe");
    scene.CreateNode("RGBAToColor");
    scene.CreateNode("Vector");
    scene.CreateNode("TestMesh");
    // Int and bool outputs may feed the probe's input; a missing node, a missing port, or an
    // output given where an input belongs fails without logging anything.
    struct {
        const char* out;
        const char* in;
        bool ok;
        const char* error; // error line expected, or null
    } cases[] = {
        {"TestValue1.IntOut", "TestProbe1.In", true, nullptr},
        {"TestValue1.BoolOut", "TestProbe1.In", true, nullptr},
        {"TestValue1.Out", "TestProbe1.In", true, nullptr},
        {"TestProbe1.Out", "TestValue1.I", true, nullptr},
        {"TestMesh1.Mesh", "TestValue1.Mesh", true, nullptr},
        {"RGBAToColor1.Color", "TestProbe1.In", false,
         "Unable to created a connection between nodes of different type 4 -> 3"},
        {"Vector1.Vector", "TestValue1.On", false,
         "Unable to created a connection between nodes of different type 8 -> 1"},
        {"TestValue1.MeshOut", "TestProbe1.In", false,
         "Unable to created a connection between nodes of different type 12 -> 3"},
        {"Missing1.Out", "TestProbe1.In", false, nullptr},
        {"TestValue1.Missing", "TestProbe1.In", false, nullptr},
        {"TestValue1.Out", "TestProbe1.Missing", false, nullptr},
        {"TestValue1.Out", "TestProbe1.Out", false, nullptr}, // an output is no input
    };
    for (const auto& c : cases) {
        // Captured again for each case, so LogLines returns only that case's lines.
        CaptureLog();
        EXPECT_EQ(scene.Connect(c.out, c.in), c.ok) << c.out << " -> " << c.in;
        // A type mismatch must log exactly one line, with the error text quoted as it stands.
        const std::vector<std::string> lines = LogLines();
        if (c.error) {
            ASSERT_EQ(lines.size(), 1u) << c.out;
            EXPECT_EQ(lines[0], std::string("!ERROR! : ") + c.error);
        } else {
            EXPECT_TRUE(lines.empty()) << c.out << ": " << (lines.empty() ? "" : lines[0]);
        }
        if (c.ok) {
            CPort* in = scene.FindInPort(c.in);
            ASSERT_TRUE(in->IsConnected());
            EXPECT_EQ(in->GetSource(), scene.FindOutPort(c.out));
        }
    }
    // A later connection replaces the input's source.
    CPort* in = scene.FindInPort("TestProbe1.In");
    EXPECT_EQ(in->GetConnections().size(), 1);
    // The replaced source IntOut has forgotten the input as well, so the link is dropped on both
    // ends.
    EXPECT_EQ(scene.FindOutPort("TestValue1.IntOut")->GetConnections().size(), 0);

    // Mesh inputs are marked changed by a new connection.
    CPort* mesh = scene.FindInPort("TestValue1.Mesh");
    // The flag is cleared by hand first, so the check proves that Connect sets it.
    mesh->m_Changed = false;
    EXPECT_TRUE(scene.Connect("TestMesh1.Mesh", "TestValue1.Mesh"));
    EXPECT_TRUE(mesh->m_Changed);
}

TEST_F(SceneRuntimeTest, DisconnectBreaksTheInputWhateverItsSource)
{
    CScene scene;
    scene.CreateNode("TestValue");
    scene.CreateNode("TestProbe");
    scene.CreateNode("TestMesh");
    ASSERT_TRUE(scene.Connect("TestValue1.Out", "TestProbe1.In"));
    CPort* in = scene.FindInPort("TestProbe1.In");
    // The named output is not the source: the input is emptied all the same.
    EXPECT_TRUE(scene.Disconnect("TestValue1.IntOut", "TestProbe1.In"));
    EXPECT_FALSE(in->IsConnected());
    EXPECT_TRUE(scene.FindOutPort("TestValue1.Out")->GetConnections().isEmpty());
    // Disconnecting an input that is already empty still returns true; only an unknown port on
    // either side returns false.
    EXPECT_TRUE(scene.Disconnect("TestValue1.Out", "TestProbe1.In")) << "nothing to break";
    EXPECT_FALSE(scene.Disconnect("TestValue1.Out", "TestProbe1.Nope"));
    EXPECT_FALSE(scene.Disconnect("Nope.Out", "TestProbe1.In"));

    ASSERT_TRUE(scene.Connect("TestMesh1.Mesh", "TestValue1.Mesh"));
    CPort* mesh = scene.FindInPort("TestValue1.Mesh");
    mesh->m_Changed = false;
    // Breaking a mesh link marks the mesh input changed, just as making one does.
    EXPECT_TRUE(scene.Disconnect("TestMesh1.Mesh", "TestValue1.Mesh"));
    EXPECT_TRUE(mesh->m_Changed);
}

TEST_F(SceneRuntimeTest, RemoveNodeBreaksBothDirectionsAndFreesTheNode)
{
    CScene scene;
    scene.CreateNode("TestValue");
    scene.CreateNode("TestProbe");
    scene.CreateNode("TestValue"); // TestValue2
    scene.CreateNode("TestMesh");
    // TestProbe1 sits in the middle of a chain, fed by TestValue1 and feeding TestValue2, so
    // removing it has to clear links in both directions.
    ASSERT_TRUE(scene.Connect("TestValue1.Out", "TestProbe1.In"));
    ASSERT_TRUE(scene.Connect("TestProbe1.Out", "TestValue2.A"));
    ASSERT_TRUE(scene.Connect("TestMesh1.Mesh", "TestValue2.Mesh"));

    // An unknown name returns false and leaves the scene unchanged.
    EXPECT_FALSE(scene.RemoveNode("TestProbe9"));
    EXPECT_TRUE(scene.RemoveNode("TestProbe1"));
    EXPECT_EQ(scene.FindNode("TestProbe1"), nullptr);
    EXPECT_EQ(scene.GetNodes().size(), 3);
    EXPECT_TRUE(scene.FindOutPort("TestValue1.Out")->GetConnections().isEmpty());
    EXPECT_FALSE(scene.FindInPort("TestValue2.A")->IsConnected());

    // A removed mesh source: the input it fed lets go of its data, so the device
    // passes do not reach the freed node.
    testnodes::CFakeRender render;
    CPort* meshIn = scene.FindInPort("TestValue2.Mesh");
    // The pull gives the mesh input data from TestMesh1; removing the source must clear that data
    // again.
    meshIn->Pull(0.0f);
    EXPECT_TRUE(scene.RemoveNode("TestMesh1"));
    EXPECT_EQ(static_cast<CPortMesh*>(meshIn)->m_pData, nullptr);
    // Restore and invalidate walk the remaining mesh inputs and must not touch the freed node's
    // data.
    EXPECT_TRUE(scene.RestoreDevice(&render));
    scene.InvalidateDevice(&render);
}

TEST_F(SceneRuntimeTest, WithoutItsRootTheSceneUpdatesAndDrawsNothing)
{
    SProbeScene s;
    // A null renderer is accepted; one step is recorded through the Screen's pull.
    s.scene.Update(1.0f / 30.0f, nullptr);
    ASSERT_EQ(s.probe->m_Steps.size(), 1u);
    // Removing the root stops the probe's updates and drops its link to the removed Screen's
    // CamFov.
    EXPECT_TRUE(s.scene.RemoveNode("Screen1"));
    EXPECT_EQ(s.scene.GetRenderRoot(), nullptr);
    s.scene.Update(1.0f / 30.0f, nullptr);
    EXPECT_EQ(s.probe->m_Steps.size(), 1u);
    EXPECT_FALSE(s.scene.FindOutPort("TestProbe1.Out")->GetConnections().size());
    EXPECT_EQ(s.scene.GetFrameInfo().m_pCamera, nullptr) << "the removed Screen's camera";
    // A new Screen becomes the root; the probe feeds nothing it pulls.
    CNode* screen = s.scene.CreateNode("Screen");
    EXPECT_EQ(s.scene.GetRenderRoot(), screen);
    s.scene.Update(1.0f / 30.0f, nullptr);
    EXPECT_EQ(s.probe->m_Steps.size(), 1u);
    EXPECT_NE(s.scene.GetFrameInfo().m_pCamera, nullptr);
}

TEST_F(SceneRuntimeTest, WarmupRunsFixedStepsUpToWarmupTime)
{
    const float dt = 1.0f / 30.0f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        float warmup;
        int steps;        // warm-up steps of the first update; -1: bounded only
        float runTimeEnd; // after the first update; < 0: not checked
    } cases[] = {
        {0.0f, 0, dt}, {2.0f, 60, 2.0333333f}, {0.1f, 2, 0.1f},
        {nan, 0, dt},  {1.0e9f, -1, -1},       {inf, -1, -1},
    };
    for (const auto& c : cases) {
        SProbeScene s;
        s.scene.m_WarmupTime = c.warmup;
        s.scene.Update(dt, nullptr);
        const int warm = s.probe->WarmupSteps();
        if (c.steps >= 0)
            EXPECT_EQ(warm, c.steps) << c.warmup;
        else
            EXPECT_LE(warm, CScene::kMaxWarmupSteps) << "bounded: " << c.warmup;
        // Every warm-up step plus exactly one normal step per update.
        ASSERT_EQ(int(s.probe->m_Steps.size()), warm + 1);
        EXPECT_FALSE(s.probe->m_Steps.back().warmup) << "one normal step last";
        if (c.runTimeEnd >= 0) {
            EXPECT_NEAR(s.scene.m_RunTime, c.runTimeEnd, 1e-4) << c.warmup;
        }
        // Each warm-up step uses the fixed step of 1/30.
        for (int i = 0; i < warm; ++i)
            EXPECT_FLOAT_EQ(s.probe->m_Steps[size_t(i)].dt, 1.0f / 30.0f);
        // The second update runs no warm-up.
        s.scene.Update(dt, nullptr);
        EXPECT_EQ(s.probe->WarmupSteps(), warm) << c.warmup;
        EXPECT_EQ(int(s.probe->m_Steps.size()), warm + 2);
    }
}

TEST_F(SceneRuntimeTest, FirstAndSecondStep)
{
    SProbeScene s;
    testnodes::CFakeRender render;
    // An 800×600 virtual screen gives the frame size and an aspect of 4/3.
    render.m_VirtualScreen = {0, 0, 800, 600};
    s.scene.Update(0.05f, &render);
    s.scene.Update(0.05f, &render);
    ASSERT_EQ(s.probe->m_Steps.size(), 2u);
    const SProbeStep& first = s.probe->m_Steps[0];
    const SProbeStep& second = s.probe->m_Steps[1];
    EXPECT_FLOAT_EQ(first.time, 0.05f);
    EXPECT_TRUE(first.firstStep);
    // The first step sees no previous aspect (0); the second sees the aspect of the first.
    EXPECT_EQ(first.prevAspect, 0.0f);
    EXPECT_FLOAT_EQ(second.time, 0.1f);
    EXPECT_FALSE(second.firstStep);
    EXPECT_FLOAT_EQ(second.prevAspect, 800.0f / 600.0f);
    const CFrameInfo& frame = s.scene.GetFrameInfo();
    EXPECT_EQ(frame.m_Width, 800.0f);
    EXPECT_EQ(frame.m_Height, 600.0f);
    EXPECT_EQ(frame.m_pRender, &render);
    EXPECT_EQ(frame.m_TimeScale, 1.0f);
    EXPECT_NE(frame.m_pCamera, nullptr) << "the Screen stores its camera";
}

TEST_F(SceneRuntimeTest, FrameCounterCountsShownFramesAndRestartsAtZero)
{
    SProbeScene s;
    s.scene.Update(0.1f, nullptr);
    // Update does not count frames; only FrameFinished does, and it also reaches the probe each
    // time.
    s.scene.FrameFinished();
    s.scene.FrameFinished();
    EXPECT_EQ(s.scene.GetFrameInfo().m_FrameCounter, 2);
    EXPECT_EQ(s.probe->m_FramesFinished, 2);
    s.scene.Update(0.1f, nullptr);
    // The step after two finished frames reads the count as 2.
    EXPECT_EQ(s.probe->m_Steps.back().frameCounter, 2);
    s.scene.Restart();
    s.scene.Update(0.1f, nullptr);
    // Restart sets the frame count back to 0 for the next step.
    EXPECT_EQ(s.probe->m_Steps.back().frameCounter, 0);
}

TEST_F(SceneRuntimeTest, RestartWithoutFeedbackKeepsTimeRunning)
{
    SProbeScene s;
    s.scene.Update(0.5f, nullptr);
    s.scene.Update(0.5f, nullptr);
    s.scene.Restart();
    s.scene.Update(0.5f, nullptr);
    // Without feedback a restart leaves the run time alone: three steps of 0.5 still sum to 1.5.
    EXPECT_FLOAT_EQ(s.probe->m_Steps.back().time, 1.5f);
    EXPECT_FLOAT_EQ(s.scene.m_RunTime, 1.5f);
}

TEST_F(SceneRuntimeTest, RestartWithFeedbackStartsAgainWithWarmup)
{
    SProbeScene s;
    s.scene.m_Feedback = true;
    s.scene.m_WarmupTime = 0.5f;
    const float dt = 1.0f / 30.0f;
    // 14 warm-up steps (the run time adds up in single precision), then one.
    s.scene.Update(dt, nullptr);
    // These 30 updates run no further warm-up; only the first update did.
    for (int i = 0; i < 30; ++i)
        s.scene.Update(dt, nullptr);
    const int warmBefore = s.probe->WarmupSteps();
    EXPECT_EQ(warmBefore, 14);

    s.scene.Restart();
    // After a restart the first update runs no warm-up steps and time starts again from one dt.
    s.scene.Update(dt, nullptr);
    // The run time was past WarmupTime: the normal step starts from time 0.
    EXPECT_EQ(s.probe->WarmupSteps(), warmBefore);
    EXPECT_FLOAT_EQ(s.probe->m_Steps.back().time, dt);
    EXPECT_FLOAT_EQ(s.scene.m_RunTime, dt);
    // The update after runs the warm-up again.
    s.scene.Update(dt, nullptr);
    // The run time already holds one dt, so 13 more warm-up steps bring the total back to the 14
    // of the first warm-up.
    EXPECT_EQ(s.probe->WarmupSteps(), warmBefore + 13);
}

TEST_F(SceneRuntimeTest, MeshRebuildsAndDeviceDirtyBits)
{
    CScene scene;
    scene.CreateNode("Screen");
    scene.CreateNode("TestValue");
    auto* mesh = Create<CMeshNode>(scene, "TestMesh");
    auto* probe = Create<CProbeNode>(scene, "TestProbe"); // pulled by nothing
    ASSERT_TRUE(scene.Connect("TestMesh1.Mesh", "TestValue1.Mesh"));
    ASSERT_TRUE(scene.Connect("TestValue1.Out", "Screen1.CamFov"));
    // With Rebuild at 1 the mesh is created again on every update: once after the first, twice
    // after the second.
    scene.FindInPort("TestMesh1.Rebuild")->SetValueString("1");
    testnodes::CFakeRender render;

    scene.Update(0.1f, &render);
    EXPECT_EQ(mesh->m_Created, 1);
    EXPECT_FALSE(mesh->m_Rebuild);
    EXPECT_TRUE(probe->m_Steps.empty()) << "a node nothing pulls is not updated";
    // Changed flags: cleared on the nodes that updated only.
    EXPECT_FALSE(scene.FindOutPort("TestValue1.Out")->m_Changed);
    EXPECT_TRUE(scene.FindOutPort("TestProbe1.Out")->m_Changed);

    // Every node updated once had its dirty bit handled in its update; the probe was
    // not updated, so the draw rebuilds it; the rebuilt mesh once.
    scene.Draw(&render);
    EXPECT_EQ(probe->m_Restored, 1);
    EXPECT_EQ(probe->m_Invalidated, 1);
    EXPECT_EQ(mesh->m_MeshResets, 1);
    // A second draw with nothing dirty restores nothing and resets no mesh.
    scene.Draw(&render);
    EXPECT_EQ(probe->m_Restored, 1);
    EXPECT_EQ(mesh->m_MeshResets, 1);

    scene.Update(0.1f, &render);
    scene.Draw(&render);
    EXPECT_EQ(mesh->m_Created, 2);
    EXPECT_EQ(mesh->m_MeshResets, 2);

    // InvalidateScene marks the nodes dirty again, so the next draw restores the probe a second
    // time.
    scene.InvalidateScene();
    scene.Draw(&render);
    EXPECT_EQ(probe->m_Restored, 2);

    EXPECT_TRUE(scene.RestoreDevice(&render));
    // A single mesh input (TestValue1.Mesh), so the mesh is restored once and invalidated once.
    EXPECT_EQ(mesh->m_MeshRestores, 1) << "once per mesh input";
    scene.InvalidateDevice(&render);
    EXPECT_EQ(mesh->m_MeshInvalidates, 1);
}

TEST_F(SceneRuntimeTest, RestoreDeviceStopsAtTheFirstFailure)
{
    CScene scene;
    auto* a = Create<CProbeNode>(scene, "TestProbe");
    auto* b = Create<CProbeNode>(scene, "TestProbe");
    // The first probe fails, so the second is never restored and RestoreDevice returns false.
    a->m_RestoreResult = false;
    testnodes::CFakeRender render;
    EXPECT_FALSE(scene.RestoreDevice(&render));
    EXPECT_EQ(a->m_Restored, 1);
    EXPECT_EQ(b->m_Restored, 0);
}

TEST_F(SceneRuntimeTest, UpdateQueuesTheScreenAsRenderDelegate)
{
    SProbeScene s;
    s.scene.CreateNode("Clear");
    s.scene.Update(0.1f, nullptr);
    CRenderItem* root = s.scene.GetRenderQueue().GetRootItem();
    // The Clear exists but is not on the Screen's Render chain, so the queue stays empty.
    EXPECT_TRUE(root->m_Children.IsEmpty()) << "an unconnected Screen queues nothing";

    ASSERT_TRUE(s.scene.Connect("Clear1.Render", "Screen1.Render"));
    s.scene.Update(0.1f, nullptr);
    root = s.scene.GetRenderQueue().GetRootItem();
    // The queue follows the Render links: the Screen directly under the root item, and the Clear
    // under the Screen.
    ASSERT_EQ(root->m_Children.Count(), 1);
    CRenderItem* screen = root->m_Children.First();
    EXPECT_EQ(screen->m_pRender, dynamic_cast<CPDRender*>(s.screen));
    ASSERT_EQ(screen->m_Children.Count(), 1);
    EXPECT_EQ(screen->m_Children.First()->m_pRender,
              dynamic_cast<CPDRender*>(s.scene.FindNode("Clear1")));
}

TEST_F(SceneRuntimeTest, NamesAndCompatibility)
{
    struct {
        const char* file;
        const char* name;
    } names[] = {
        {"C:\\scenes\\Foo.zqc", "Foo"}, {"abc", "abc"},   {"", ""},
        {"/a/b/Bar.zqs", "Bar"},        {"dir/abcd", ""}, {"x.y/Baz.zqc", "Baz"},
    };
    for (const auto& c : names) {
        CScene scene;
        scene.m_File = c.file;
        EXPECT_EQ(scene.GetName(), c.name) << c.file;
        EXPECT_EQ(scene.GetFile(), c.file);
    }

    CScene a, b;
    a.m_File = "scenes/Alpha.zqc";
    b.m_File = "scenes/Beta.zqc";
    // Neutral is 1, whether or not there is another scene.
    EXPECT_EQ(a.GetCompatibility(&b), 1);
    EXPECT_EQ(a.GetCompatibility(nullptr), 1);
    // The list match ignores case: "BETA" matches Beta.zqc and raises the score to 2 from either
    // side.
    a.m_GoodScenes << "BETA";
    EXPECT_EQ(a.GetCompatibility(&b), 2);
    EXPECT_EQ(b.GetCompatibility(&a), 2) << "either side's list counts";
    // A bad entry on either side gives 0, even when the other side lists the scene as good.
    b.m_BadScenes << "alpha";
    EXPECT_EQ(a.GetCompatibility(&b), 0) << "bad wins";
    EXPECT_EQ(b.GetCompatibility(&a), 0);
}

TEST_F(SceneRuntimeTest, GenerateIdGivesTenCharactersOfTheAlphabet)
{
    // Seeded so the drawn id is the same on every run.
    g_Random.Seed(1234);
    CScene scene;
    const QString id = scene.GenerateId();
    EXPECT_EQ(id.size(), 10);
    EXPECT_EQ(scene.GetId(), id);
    for (QChar c : id)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << id.toStdString();
    // A second call draws a new id.
    EXPECT_NE(scene.GenerateId(), id);
}

TEST(FrameInfo, ScaleByAspect)
{
    struct {
        float aspect;
        float x, y;
        float ex, ey;
    } cases[] = {
        {2.0f, 1.0f, 1.0f, 2.0f, 1.0f},
        {0.5f, 1.0f, 1.0f, 1.0f, 2.0f},
        {1.0f, 3.0f, 3.0f, 3.0f, 3.0f},
    };
    for (const auto& c : cases) {
        CFrameInfo frame;
        frame.m_AspectRatio = c.aspect;
        float x = c.x, y = c.y;
        frame.ScaleByAspect(x, y);
        EXPECT_FLOAT_EQ(x, c.ex);
        EXPECT_FLOAT_EQ(y, c.ey);
    }
    CFrameInfo frame;
    frame.m_AspectRatio = 1.5f;
    int x = 3, y = 3;
    frame.ScaleByAspect(x, y);
    EXPECT_EQ(x, 4) << "4.5 truncated";
    EXPECT_EQ(y, 3);
    // Aspect 0 falls in the below-1 branch, so it is y that gets scaled, and x, now 4, stays as it
    // is.
    frame.m_AspectRatio = 0.0f; // y times infinity clamps instead of overflowing
    frame.ScaleByAspect(x, y);
    EXPECT_EQ(y, std::numeric_limits<int>::max());
}

// ---- Transition time -------------------------------------------------------------------

namespace {

// Transition time and looping read the app's config and host kind, so an application object has to
// exist for these cases.
class TransitionTimeTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        m_App = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        m_App->m_pCfg->TransitionTime = 3.0f;
        m_App->m_AppKind = AK_Screensaver;
        m_App->m_RunMode = RM_FullScreen;
        // A playlist on the command line, which makes transitions stop at 1 rather than loop.
        m_App->m_pCfg->CommandLine = "Glimra -f playlist.zqp";
    }
    void TearDown() override
    {
        m_App.reset();
        SceneTest::TearDown();
    }
    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_App;
};

} // namespace

TEST_F(TransitionTimeTest, TimeRunsFromZeroToOneOverTheTransitionTime)
{
    SProbeScene s;
    s.scene.m_SceneType = CScene::kSceneTypeTransition;
    for (int i = 1; i <= 8; ++i) {
        s.scene.Update(0.5f, nullptr);
        // Time is run time over TransitionTime, held at 1: six steps of 0.5 over 3 s reach exactly
        // 1, and every step's dt is scaled to 0.5/3.
        const float expected = i >= 6 ? 1.0f : float(i) / 6.0f;
        EXPECT_NEAR(s.probe->m_Steps.back().time, expected, 1e-6) << "step " << i;
        EXPECT_FLOAT_EQ(s.probe->m_Steps.back().dt, 0.5f / 3.0f);
        EXPECT_FLOAT_EQ(s.scene.GetFrameInfo().m_TimeScale, 1.0f / 3.0f);
    }
    EXPECT_EQ(s.probe->m_Steps[5].time, 1.0f) << "the sixth step ends exactly at 1";
    EXPECT_EQ(s.probe->m_Steps.back().time, 1.0f);

    // A show time of its own is the length.
    SProbeScene t;
    t.scene.m_SceneType = CScene::kSceneTypeTransition;
    // A show time of 2 s takes over from the config's 3: one step of 0.5 gives time 0.25 and a
    // time scale of 0.5.
    t.scene.m_ShowTime = 2.0f;
    t.scene.Update(0.5f, nullptr);
    EXPECT_FLOAT_EQ(t.probe->m_Steps.back().time, 0.25f);
    EXPECT_FLOAT_EQ(t.scene.GetFrameInfo().m_TimeScale, 0.5f);
}

TEST_F(TransitionTimeTest, LoopingDependsOnTheHost)
{
    struct {
        EAppKind kind;
        ERunMode mode;
        const char* commandLine;
        bool loops;
    } cases[] = {
        {AK_Editor, RM_Windowed, "", true},
        {AK_Screensaver, RM_FullScreen, "Glimra -f scenes/a.zqc", true},
        {AK_Screensaver, RM_FullScreen, "Glimra -f scenes/A.ZQC", false},
        {AK_Screensaver, RM_FullScreen, "Glimra -f list.zqp", false},
        {AK_Screensaver, RM_Windowed, "Glimra -w scenes/a.zqc", false},
    };
    for (const auto& c : cases) {
        m_App->m_AppKind = c.kind;
        m_App->m_RunMode = c.mode;
        m_App->m_pCfg->CommandLine = c.commandLine;
        SProbeScene s;
        s.scene.m_SceneType = CScene::kSceneTypeTransition;
        s.scene.m_ShowTime = 1.0f;
        for (int i = 0; i < 5; ++i) {
            s.scene.Update(0.4f, nullptr);
            // FrameFinished is called after each step so the frame count can be seen going back to
            // zero at the wrap.
            s.scene.FrameFinished();
        }
        // Looping: 0.4, 0.8, 1.2, then wrapped: 0.4, 0.8; else 0.4, 0.8, 1, 1, 1.
        const float last = s.probe->m_Steps.back().time;
        if (c.loops) {
            EXPECT_NEAR(s.probe->m_Steps[2].time, 1.2f, 1e-6) << c.commandLine;
            EXPECT_NEAR(last, 0.8f, 1e-6) << c.commandLine;
            EXPECT_EQ(s.probe->m_Steps[3].frameCounter, 0) << "the wrap restarts the count";
        } else {
            EXPECT_EQ(last, 1.0f) << c.commandLine;
        }
    }
}
