// Scene files whose connections form cycles through Render and Object ports: the
// scene keeps running, the repeated part draws nothing, one log line per walk.
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "nodes/render/renderobjectnode.h"
#include "render/renderqueue.h"
#include "scene/scene.h"
#include "tests/scene/scenetestnodes.h"
#include "tests/support/fakerender.h"

#include <QString>

namespace {

using scenetest::SceneTest;

QString Fixture(const char* name)
{
    return QStringLiteral(GLIMRA_TEST_DATA_DIR "/scene/") + QLatin1String(name);
}

// Counts the viewports set: one per Render of a Screen.
class CViewportRender : public testnodes::CFakeRender {
public:
    void SetViewport(float, float, float, float) override { ++m_Viewports; }
    int m_Viewports = 0;
};

class SceneCycleTest : public SceneTest {};

TEST_F(SceneCycleTest, TransformFeedingItselfQueuesItsRecordOnceAndLogsOnce)
{
    CScene scene;
    ASSERT_TRUE(scene.Load(Fixture("transform_object_cycle.zqs")));
    CViewportRender render;
    for (int step = 0; step < 3; ++step) {
        scene.Update(1.0f / 30.0f, &render);
        scene.Draw(&render);
    }
    auto* object = static_cast<CRenderObjectNode*>(scene.FindNode("RO"));
    ASSERT_NE(object, nullptr);
    // RenderObject's own queue: its root, T's composing record for its Object1 input,
    // and nothing below that (the repeat through Object1 is the cycle).
    CRenderItem* root = object->GetOwnQueue().GetRootItem();
    ASSERT_EQ(root->m_Children.Count(), 1);
    EXPECT_TRUE(root->m_Children.First()->m_Children.IsEmpty());
    EXPECT_EQ(CountLines("Node T is connected to itself through its inputs"), 1);
    EXPECT_EQ(render.m_Viewports, 3) << "the Screen still draws every frame";
}

TEST_F(SceneCycleTest, ScreenFeedingItselfDrawsOncePerFrame)
{
    CScene scene;
    ASSERT_TRUE(scene.Load(Fixture("screen_render_cycle.zqs")));
    CViewportRender render;
    for (int step = 0; step < 3; ++step) {
        scene.Update(1.0f / 30.0f, &render);
        scene.Draw(&render);
    }
    // The Screen's delegate record, with no second Screen below it.
    CRenderItem* root = scene.GetRenderQueue().GetRootItem();
    ASSERT_EQ(root->m_Children.Count(), 1);
    EXPECT_TRUE(root->m_Children.First()->m_Children.IsEmpty());
    EXPECT_EQ(render.m_Viewports, 3);
    EXPECT_EQ(CountLines("Node S is connected to itself through its inputs"), 1);
    EXPECT_EQ(CountLines("A render chain leads back to itself"), 1);
}

// The point renderers that draw an input object at every point (PrimType 4), fed by
// their own output: one composing record per point, and nothing below them (the repeat
// is the cycle), with one log line.
TEST_F(SceneCycleTest, PointNodesDrawingThemselvesAtTheirPointsQueueOneLevel)
{
    const struct {
        const char* type;
        const char* count; // the port that makes points
        const char* value;
    } kCases[] = {
        {"Particles", "ParticlesPerSec", "100"},
        {"Starfield", "NumStars", "20"},
        {"Fluid2d", "PrimType", "4"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type);
        const QString name = QString::fromLatin1(c.type);
        CScene scene;
        scene.CreateNode("Screen")->SetName("S");
        scene.CreateNode("RenderObject")->SetName("RO");
        scene.CreateNode(name)->SetName(name);
        ASSERT_TRUE(scene.Connect("RO.Render", "S.Render"));
        ASSERT_TRUE(scene.Connect(name + ".Object", "RO.Object"));
        ASSERT_TRUE(scene.Connect(name + ".Object", name + ".Object"));
        scene.FindInPort(name + ".PrimType")->SetValueString("4");
        scene.FindInPort(name + "." + c.count)->SetValueString(c.value);
        CViewportRender render;
        for (int step = 0; step < 3; ++step)
            scene.Update(0.1f, &render);
        auto* object = static_cast<CRenderObjectNode*>(scene.FindNode("RO"));
        CRenderItem* root = object->GetOwnQueue().GetRootItem();
        ASSERT_GE(root->m_Children.Count(), 2) << "a record for each point";
        for (CRenderItem* point : root->m_Children)
            EXPECT_TRUE(point->m_Children.IsEmpty());
        EXPECT_EQ(CountLines("Node " + std::string(c.type) + " is connected to itself"), 1);
    }
}

// Two paths to one node are not a cycle: the node is queued once per path.
TEST_F(SceneCycleTest, ANodeReachedTwiceWithoutACycleIsQueuedTwice)
{
    CScene scene;
    scene.CreateNode("Screen");
    scene.CreateNode("RenderObject");
    scene.CreateNode("Transform");
    scene.CreateNode("Transform");
    ASSERT_TRUE(scene.Connect("RenderObject1.Render", "Screen1.Render"));
    ASSERT_TRUE(scene.Connect("Transform1.Object", "RenderObject1.Object"));
    ASSERT_TRUE(scene.Connect("Transform2.Object", "Transform1.Object1"));
    ASSERT_TRUE(scene.Connect("Transform2.Object", "Transform1.Object2"));
    scene.CreateNode("TestObject");
    ASSERT_TRUE(scene.Connect("TestObject1.Object", "Transform2.Object1"));
    scene.Update(1.0f / 30.0f, nullptr);
    auto* object = static_cast<CRenderObjectNode*>(scene.FindNode("RenderObject1"));
    // Transform1: one composing record per connected input, Transform2's record below
    // each, and TestObject's drawing record below that.
    CRenderItem* root = object->GetOwnQueue().GetRootItem();
    ASSERT_EQ(root->m_Children.Count(), 2);
    for (CRenderItem* outer : root->m_Children) {
        ASSERT_EQ(outer->m_Children.Count(), 1);
        EXPECT_EQ(outer->m_Children.First()->m_Children.Count(), 1);
    }
    EXPECT_EQ(CountLines("is connected to itself"), 0);
}

// Twelve transforms, each feeding all five object inputs of the next, into `renderObjects`
// RenderObject nodes chained before the Screen: 5^11 copies of the object would be
// queued by each.
void BuildFanOut(CScene& scene, int renderObjects)
{
    scene.CreateNode("Screen");
    scene.CreateNode("TestObject");
    for (int i = 1; i <= 12; ++i)
        scene.CreateNode("Transform");
    for (int i = 1; i < 12; ++i) {
        for (int k = 1; k <= 5; ++k)
            ASSERT_TRUE(scene.Connect(QString("Transform%1.Object").arg(i + 1),
                                      QString("Transform%1.Object%2").arg(i).arg(k)));
    }
    ASSERT_TRUE(scene.Connect("TestObject1.Object", "Transform12.Object1"));
    QString next = "Screen1.Render";
    for (int i = 1; i <= renderObjects; ++i) {
        const QString name = QString("RenderObject%1").arg(i);
        ASSERT_EQ(scene.CreateNode("RenderObject")->GetName(), name);
        ASSERT_TRUE(scene.Connect(name + ".Render", next));
        ASSERT_TRUE(scene.Connect("Transform1.Object", name + ".Object"));
        next = name + ".Render";
    }
}

// The records the last step of the scene handed out: its own queue's and those of its
// RenderObject nodes.
int StepRecords(CScene& scene, int renderObjects)
{
    int records = scene.GetRenderQueue().GetAllocCount();
    for (int i = 1; i <= renderObjects; ++i) {
        auto* node =
            static_cast<CRenderObjectNode*>(scene.FindNode(QString("RenderObject%1").arg(i)));
        records += node->GetOwnQueue().GetAllocCount();
    }
    return records;
}

// The fill stops at the record budget with one log line.
TEST_F(SceneCycleTest, AFillThatMultipliesRecordsStopsAtTheQueueBudget)
{
    CScene scene;
    BuildFanOut(scene, 1);
    scene.Update(1.0f / 30.0f, nullptr);
    const int records = StepRecords(scene, 1);
    EXPECT_GE(records, CRenderQueue::kMaxItems);
    EXPECT_LE(records, CRenderQueue::kMaxItems + 16);
    EXPECT_EQ(CountLines("Render queue full"), 1);
}

// Several render nodes fed by the fan-out share the budget of the step: together they
// queue what one would, step after step.
TEST_F(SceneCycleTest, TheRenderNodesOfAStepShareTheRecordBudget)
{
    CScene scene;
    BuildFanOut(scene, 3);
    for (int step = 0; step < 2; ++step) {
        scene.Update(1.0f / 30.0f, nullptr);
        const int records = StepRecords(scene, 3);
        EXPECT_GE(records, CRenderQueue::kMaxItems);
        EXPECT_LE(records, CRenderQueue::kMaxItems + 16);
    }
}

// The reproducer of the player's hostile scenes, a cube fanned out that way: it loads,
// and its steps stop at the budget.
TEST_F(SceneCycleTest, TheFanOutSceneFileStopsAtTheBudget)
{
    CScene scene;
    ASSERT_TRUE(
        scene.Load(QStringLiteral(GLIMRA_TEST_DATA_DIR "/hostile/render_queue_fanout.zqs")));
    scene.Update(1.0f / 30.0f, nullptr);
    auto* object = static_cast<CRenderObjectNode*>(scene.FindNode("RenderObject1"));
    ASSERT_NE(object, nullptr);
    const int records =
        scene.GetRenderQueue().GetAllocCount() + object->GetOwnQueue().GetAllocCount();
    EXPECT_GE(records, CRenderQueue::kMaxItems);
    EXPECT_LE(records, CRenderQueue::kMaxItems + 16);
}

bool IsObjectPort(const CPort* port)
{
    switch (port->m_Type) {
    case EPT_Render:
    case EPT_Object:
    case EPT_Effect:
    case EPT_Texture:
    case EPT_Mesh:
        return true;
    default:
        return false;
    }
}

// Every node type with an input of the type of one of its outputs, fed by that output
// (a node connected to itself), drawn through the consumer that its output needs: the
// scene updates, queues and draws without end or crash.
TEST_F(SceneCycleTest, EveryNodeTypeFeedingItselfKeepsRunning)
{
    // Which consumer pulls each kind of output up to the Screen.
    const struct {
        EPortType type;
        const char* in; // the consumer input fed by the node's output
    } kHooks[] = {
        {EPT_Render, "S.Render"},  {EPT_Object, "RO.Object"},    {EPT_Mesh, "MO.Mesh"},
        {EPT_Effect, "RR.Effect"}, {EPT_Texture, "SH.Texture1"},
    };
    int fed = 0;
    for (const CNodeInfo* info : CNodeFactory::GetInstance()->GetNodeInfos()) {
        if (!info->m_BuiltIn)
            continue;
        CScene scene;
        scene.CreateNode("Screen")->SetName("S");
        scene.CreateNode("RenderObject")->SetName("RO");
        scene.CreateNode("RenderRect")->SetName("RR");
        scene.CreateNode("MeshObject")->SetName("MO");
        scene.CreateNode("Shader")->SetName("SH");
        ASSERT_TRUE(scene.Connect("MO.Object", "RO.Object"));
        ASSERT_TRUE(scene.Connect("SH.Effect", "RR.Effect"));
        ASSERT_TRUE(scene.Connect("RR.Render", "RO.Render"));
        ASSERT_TRUE(scene.Connect("RO.Render", "S.Render"));
        CNode* node = scene.CreateNode(info->m_Type);
        ASSERT_NE(node, nullptr) << info->m_Type.toStdString();
        node->SetName("X");
        bool self = false;
        for (const CPort* input : node->m_InPorts) {
            if (!IsObjectPort(input))
                continue;
            for (const CPort* output : node->m_OutPorts) {
                if (output->m_Type == input->m_Type &&
                    scene.Connect("X." + output->m_Name, "X." + input->m_Name))
                    self = true;
            }
        }
        if (!self)
            continue;
        ++fed;
        for (const CPort* output : node->m_OutPorts) {
            for (const auto& hook : kHooks) {
                if (hook.type == output->m_Type)
                    scene.Connect("X." + output->m_Name, hook.in);
            }
        }
        SCOPED_TRACE(info->m_Type.toStdString());
        CViewportRender render;
        scene.RestoreDevice(&render);
        for (int step = 0; step < 3; ++step) {
            scene.Update(1.0f / 30.0f, &render);
            scene.Draw(&render);
        }
        scene.InvalidateDevice(&render);
        EXPECT_GE(render.m_Viewports, 3);
    }
    EXPECT_GE(fed, 30) << "the node types with object inputs of their own outputs' types";
}

} // namespace
