// Hand-built scenes drawn by the OpenGL renderer: Clear -> RenderRect -> Screen and
// Clear -> RenderObject -> Screen evaluate, queue and draw, and saving a scene renders
// its pictures into the archive; a hostile scene of eight rectangles with an endless
// pixel loop makes its frame.
#include "tests/renderogl/glfixture.h"

#include "app/apptypewin.h"
#include "nodes/pdeffect.h"
#include "render/fxmanager.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
#include "renderogl/renderstatemanagerogl.h"
#include "scene/scene.h"
#include "tests/scene/scenetestnodes.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace scenetest;

namespace {

// The fixture's program stands in for a compiled effect: one pass, nothing uploaded.
class CProgramEffect : public CPDEffect {
public:
    explicit CProgramEffect(GLuint program) : m_Program(program) {}
    uintptr_t Begin() override
    {
        glUseProgram(m_Program);
        ++m_Begun;
        return 1;
    }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override {}
    void SetColor(const float*) override {}
    void SetTransform(int, const float*) override {}
    void Commit(CRender*) override {}
    GLuint m_Program;
    int m_Begun = 0;
};

class SceneDrawGLTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Open(RM_Windowed);
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        states->SetCull(CULL_None);
        states->ClearFlags(RS_DepthTest);
        UseProgram(false);
        EnsureTestTypes();
        m_Effect = std::make_unique<CProgramEffect>(m_Program);
        ObjectEffect() = m_Effect.get();
    }
    void TearDown() override
    {
        ObjectEffect() = nullptr;
        GLTest::TearDown();
    }

    // The pixel at fractions (fx, fy) of the section, from its lower-left.
    std::vector<int> At(float fx, float fy)
    {
        return Pixel(int(fx * m_Render->GetWidth()), int(fy * m_Render->GetHeight()));
    }

    // Clear (red) -> RenderRect (white grid through the program) -> Screen, whose
    // viewport is the given rectangle.
    static void BuildRectScene(CScene& scene, const char* viewport)
    {
        scene.CreateNode("Screen");
        scene.CreateNode("Clear");
        scene.CreateNode("RenderRect");
        scene.CreateNode("TestEffect");
        ASSERT_TRUE(scene.Connect("Clear1.Render", "RenderRect1.Render"));
        ASSERT_TRUE(scene.Connect("RenderRect1.Render", "Screen1.Render"));
        ASSERT_TRUE(scene.Connect("TestEffect1.Effect", "RenderRect1.Effect"));
        scene.FindInPort("Clear1.Color")->SetValueString("1 0 0 1");
        scene.FindInPort("RenderRect1.TesselateW")->SetValueString("3");
        scene.FindInPort("RenderRect1.TesselateH")->SetValueString("2");
        scene.FindInPort("Screen1.Viewport")->SetValueString(viewport);
    }

    std::unique_ptr<CProgramEffect> m_Effect;
};

const std::vector<int> kRed{255, 0, 0};
const std::vector<int> kGreen{0, 255, 0};
const std::vector<int> kWhite{255, 255, 255};

} // namespace

TEST_F(SceneDrawGLTest, ClearRenderRectScreen)
{
    CScene scene;
    BuildRectScene(scene, "0 0 0.5 1");
    scene.Update(1.0f / 30.0f, m_Render.get());
    ClearTo(0, 0, 1);
    scene.Draw(m_Render.get());
    EXPECT_EQ(m_Effect->m_Begun, 1);
    // The clear ignores the viewport; the grid covers the viewport only.
    EXPECT_EQ(At(0.25f, 0.5f), kWhite);
    EXPECT_EQ(At(0.05f, 0.1f), kWhite);
    EXPECT_EQ(At(0.75f, 0.5f), kRed);
    EXPECT_EQ(At(0.95f, 0.9f), kRed);

    // Drawing again without an update draws the same picture.
    ClearTo(0, 0, 1);
    scene.Draw(m_Render.get());
    EXPECT_EQ(At(0.25f, 0.5f), kWhite);
    EXPECT_EQ(At(0.75f, 0.5f), kRed);
    scene.InvalidateDevice(m_Render.get());
}

TEST_F(SceneDrawGLTest, ClearRenderObjectScreen)
{
    CScene scene;
    scene.CreateNode("Screen");
    scene.CreateNode("Clear");
    scene.CreateNode("RenderObject");
    auto* object = Create<CObjectNode>(scene, "TestObject");
    object->m_OnDraw = [](CRender* render) { render->DrawFullscreenQuad(); };
    ASSERT_TRUE(scene.Connect("Clear1.Render", "RenderObject1.Render"));
    ASSERT_TRUE(scene.Connect("RenderObject1.Render", "Screen1.Render"));
    ASSERT_TRUE(scene.Connect("TestObject1.Object", "RenderObject1.Object"));
    scene.FindInPort("Clear1.Color")->SetValueString("0 1 0 1");
    scene.FindInPort("Screen1.Viewport")->SetValueString("0.5 0 0.5 1");
    scene.Update(1.0f / 30.0f, m_Render.get());
    ClearTo(0, 0, 1);
    scene.Draw(m_Render.get());
    EXPECT_EQ(object->m_Drawn, 1);
    EXPECT_EQ(At(0.25f, 0.5f), kGreen);
    EXPECT_EQ(At(0.75f, 0.5f), kWhite);

    // Without its Render input the Screen queues nothing: the picture stays as it was.
    ASSERT_TRUE(scene.Disconnect("RenderObject1.Render", "Screen1.Render"));
    scene.Update(1.0f / 30.0f, m_Render.get());
    ClearTo(0, 0, 1);
    scene.Draw(m_Render.get());
    EXPECT_EQ(At(0.25f, 0.5f), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(object->m_Drawn, 1);
}

// Eight full-screen rectangles drawn with a program whose loops would run a billion
// times: the program does not compile, its error naming the costliest loop, so the frame
// comes at once with nothing of it drawn, instead of after minutes inside the draws.
TEST_F(SceneDrawGLTest, EightRectanglesOfAnEndlessLoopMakeAFrameWithoutThem)
{
    // The composed text includes the noise header from the application's nodedata/,
    // which the build puts beside the test program.
    CAppTypeWin app(0, &m_App);
    app.m_AppPath = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
    app.m_pRender = m_Render.get();
    m_Render->GetRenderContext()->m_pFxManager->Init();
    CScene scene;
    ASSERT_TRUE(
        scene.Load(QStringLiteral(GLIMRA_TEST_DATA_DIR "/hostile/pixel_shader_loops_eight.zqs")));
    scene.Update(1.0f / 30.0f, m_Render.get());
    ClearTo(0, 0, 1);
    scene.Draw(m_Render.get());
    const std::string log = Log();
    size_t errors = 0;
    for (size_t at = log.find("CG Error: "); at != std::string::npos;
         at = log.find("CG Error: ", at + 1))
        ++errors;
    EXPECT_EQ(errors, 1u) << log;
    EXPECT_NE(log.find("'loop' : runs 100000 times: the program would do"), std::string::npos)
        << log;
    EXPECT_EQ(At(0.5f, 0.5f), (std::vector<int>{0, 0, 255}));
    scene.InvalidateDevice(m_Render.get());
}

TEST_F(SceneDrawGLTest, SaveRendersBothPictures)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("GLIMRA_REGISTRY_DIR", (home.path() + "/registry").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    const QString cwd = QDir::currentPath();
    {
        CAppTypeWin app(0, &m_App);
        app.m_pRender = m_Render.get();
        CScene scene;
        // The grid covers the upper-left quarter of the picture, where the player's
        // window shows it (the viewport's origin is its top-left corner).
        BuildRectScene(scene, "0 0 0.5 0.5");
        scene.Update(1.0f / 30.0f, m_Render.get());
        m_App.m_OnRender = [&scene](CRender* render) { scene.Draw(render); };
        const QString path = home.path() + "/pictures.zqs";
        ASSERT_TRUE(scene.Save(path, true));
        m_App.m_OnRender = nullptr;
        scene.InvalidateDevice(m_Render.get());
        app.m_pRender = nullptr;

        QuaZip zip(home.path() + "/pictures.zqc");
        ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
        EXPECT_EQ(zip.getFileNameList(), (QStringList{"scene.xml", "scene.jpg", "preview.jpg"}));
        auto entry = [&zip](const char* name) {
            EXPECT_TRUE(zip.setCurrentFile(name));
            QuaZipFile file(&zip);
            file.open(QIODevice::ReadOnly);
            return QImage::fromData(file.readAll(), "JPG");
        };
        const QImage picture = entry("scene.jpg");
        const QImage preview = entry("preview.jpg");
        ASSERT_EQ(picture.size(), QSize(640, 360));
        ASSERT_EQ(preview.size(), QSize(160, 90));
        // Rows top-down: the upper-left quarter is white, the rest red.
        struct {
            float fx, fy; // from the top-left
            bool white;
        } probes[] = {{0.25f, 0.25f, true},
                      {0.25f, 0.75f, false},
                      {0.75f, 0.75f, false},
                      {0.75f, 0.25f, false}};
        for (const QImage* image : {&picture, &preview}) {
            for (const auto& p : probes) {
                const QColor c =
                    image->pixelColor(int(p.fx * image->width()), int(p.fy * image->height()));
                EXPECT_GT(c.red(), 230) << p.fx << "," << p.fy;
                if (p.white) {
                    EXPECT_GT(c.green(), 230) << p.fx << "," << p.fy;
                    EXPECT_GT(c.blue(), 230) << p.fx << "," << p.fy;
                } else {
                    EXPECT_LT(c.green(), 30) << p.fx << "," << p.fy;
                    EXPECT_LT(c.blue(), 30) << p.fx << "," << p.fy;
                }
            }
        }
    }
    QDir::setCurrent(cwd);
}
