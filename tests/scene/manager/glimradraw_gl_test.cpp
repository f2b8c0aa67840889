// The scene manager's drawing on the test display, read back pixel by pixel: the
// off-screen "GlimraDraw" target and its anti-aliasing copy to the window, the
// render-target sizes of the settings, layered scenes (foreground over background,
// the post-processing scene over both) and transitions with their scene textures.
#include "tests/scene/manager/glimradrawfixture.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "nodes/composition/previouslayernode.h"
#include "nodes/composition/transitionnode.h"
#include "nodes/pdtexture.h"
#include "platform/fx/child_worker.h"
#include "platform/fx/shader_compiler.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "render/camera.h"
#include "render/texturemanager.h"
#include "renderogl/textureogl.h"
#include "scene/glimra.h"
#include "scene/scene.h"
#include "scene/scenelayered.h"
#include "scene/scenetransition.h"
#include "scene/scriptengine.h"
#include "scene/scriptxml.h"
#include "tests/support/budgetfill.h"
#include "util/memorybudget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

// After GoogleTest: Xlib's macros would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

TEST_F(GlimraDrawGLTest, ActiveSceneReachesTheWindowThroughTheCopy)
{
    CScene* scene = ColorScene("red", "1 0 0 1");
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    Frame();
    EXPECT_EQ(Centre(), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(At(0.02f, 0.98f), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Count("Create FBO: 'GlimraDraw' 1280x720"), 1) << Log();
    Frame(); // the target goes back to the pool and is taken again
    EXPECT_EQ(Count("Create FBO: 'GlimraDraw'"), 1);
    EXPECT_NE(m_pGlimra->m_pFxaa, nullptr);
}

TEST_F(GlimraDrawGLTest, WithoutAnActiveSceneTheWindowIsCleared)
{
    ClearTo(0, 0, 1);
    Frame();
    EXPECT_EQ(Centre(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(m_pGlimra->m_pFxaa, nullptr); // the effect comes with the first scene
}

// The pictures a scene file keeps are drawn by the manager, as the editor and the
// scene generator draw them: the right way up, as the window shows the scene.
TEST_F(GlimraDrawGLTest, ScenePicturesDrawnThroughTheManagerAreUpright)
{
    // A rectangle over the screen, white in one half and red in the other: the window
    // shows white above.
    CScene* scene =
        ProgramScene("halves", "pi.clip.y < 0.0 ? float4(1, 1, 1, 1) : float4(1, 0, 0, 1)");
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    Frame();
    const std::vector<int> white{255, 255, 255};
    // Read back from the bottom row up.
    ASSERT_EQ(At(0.5f, 0.75f), white);
    ASSERT_EQ(At(0.5f, 0.25f), (std::vector<int>{255, 0, 0}));

    m_App.m_OnRender = [this](CRender* render) { m_pGlimra->Draw(render); };
    m_pApp->m_pUserApp = &m_App;
    const QString path = m_Dir.path() + "/halves.zqc";
    ASSERT_TRUE(scene->Save(path, true));
    m_App.m_OnRender = nullptr;
    m_pApp->m_pUserApp = nullptr;
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    ASSERT_TRUE(zip.setCurrentFile("scene.jpg"));
    QuaZipFile file(&zip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QImage picture = QImage::fromData(file.readAll(), "JPG");
    ASSERT_FALSE(picture.isNull());
    // Rows top-down: white above, red below, as in the window.
    const QColor above = picture.pixelColor(picture.width() / 2, picture.height() / 4);
    const QColor below = picture.pixelColor(picture.width() / 2, picture.height() * 3 / 4);
    EXPECT_GT(above.green(), 220);
    EXPECT_LT(below.green(), 40);
}

// Saving renders the pictures through the user application, whose update runs the
// manager's update step and so the command interface: the commands queued behind
// SceneSave must wait until it has walked the scene list.
TEST_F(GlimraDrawGLTest, CommandsQueuedBehindSceneSaveRunAfterIt)
{
    const QString path = m_Dir.path() + "/saved.zqc";
    const char* const followers[] = {"<ProjectCreate/>", "<SceneCreate/>"};
    for (const char* follower : followers) {
        CScene* scene = ColorScene("saved", "0 1 0 1");
        scene->m_File = path;
        m_pGlimra->m_Scenes.append(scene);
        m_pGlimra->SetActiveScene(scene);
        // A step clock that stands still: the commands behind the save run in its step.
        m_pGlimra->m_pScriptEngine->SetClock([] { return 0.0; });
        m_App.m_OnUpdate = [this](float dt) { m_pGlimra->Update(dt); };
        m_App.m_OnRender = [this](CRender* render) { m_pGlimra->Draw(render); };
        m_pApp->m_pUserApp = &m_App;
        // Enough new scenes to make the list grow past what it had reserved.
        QString commands = QStringLiteral("<zqs><SceneSave File=\"%1\"/>").arg(path);
        for (int i = 0; i < 40; ++i)
            commands += QLatin1String(follower);
        m_pGlimra->ExecuteCommands(commands + "</zqs>");
        m_Render->SwitchToRenderWindow(0);
        m_pGlimra->Update(0.0f);
        m_App.m_OnUpdate = nullptr;
        m_App.m_OnRender = nullptr;
        m_pApp->m_pUserApp = nullptr;
        const QString replies = m_pGlimra->m_pScriptEngine->TakeReplies();
        EXPECT_TRUE(replies.simplified().startsWith("<zqs> <SceneSaved"))
            << replies.left(200).toStdString();
        EXPECT_TRUE(QFileInfo(path).size() > 0);
        m_pGlimra->InvalidateDevice(m_Render.get());
        m_pGlimra->Free();
        QFile::remove(path);
    }
}

struct SSizeCase {
    bool percent;
    double width;
    double height;
    const char* target; // "" = none
};

class GlimraTargetSizeGLTest : public GlimraDrawGLTest,
                               public ::testing::WithParamInterface<SSizeCase> {};

TEST_P(GlimraTargetSizeGLTest, TheSettingsChooseTheTargetSize)
{
    const SSizeCase& c = GetParam();
    CCfg* cfg = m_pApp->m_pCfg;
    cfg->RenderTargetInPercent = c.percent;
    cfg->RenderTargetWidth = c.width;
    cfg->RenderTargetHeight = c.height;
    CScene* scene = ColorScene("green", "0 1 0 1");
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    ClearTo(0, 0, 1);
    Frame();
    if (*c.target) {
        EXPECT_EQ(Count(std::string("Create FBO: 'GlimraDraw' ") + c.target + " "), 1) << Log();
        // The copy stretches the target over the whole window.
        EXPECT_EQ(Centre(), (std::vector<int>{0, 255, 0}));
        EXPECT_EQ(At(0.98f, 0.98f), (std::vector<int>{0, 255, 0}));
    } else {
        // A size of 0 never reaches the pool; the window keeps what it showed.
        EXPECT_EQ(Count("GlimraDraw"), 0) << Log();
        EXPECT_EQ(Centre(), (std::vector<int>{0, 0, 255}));
    }
    // The virtual screen is the window's again after the frame.
    EXPECT_EQ(m_Render->m_VirtualScreen.right - m_Render->m_VirtualScreen.left, 1280);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GlimraTargetSizeGLTest,
                         ::testing::Values(SSizeCase{true, 1.0, 1.0, "1280x720"},
                                           SSizeCase{true, 0.5, 0.5, "640x360"},
                                           SSizeCase{false, 320, 200, "320x200"},
                                           SSizeCase{false, 0, 200, ""},
                                           SSizeCase{true, 0.0001, 1.0, ""}));

// A target of half the window's size goes through the copy for scaled targets, whose
// reads are filtered: across a steep edge the window's pixels are the ones those reads
// give. The pixel-for-pixel copy reads the centre and its neighbours unfiltered, which
// here puts a texel's whole value where the window pixel lies between two texels (112
// instead of 32 at x = 636, 121 instead of 150 at x = 639).
TEST_F(GlimraDrawGLTest, AScaledTargetIsCopiedWithFilteredReads)
{
    CCfg* cfg = m_pApp->m_pCfg;
    cfg->RenderTargetInPercent = true;
    cfg->RenderTargetWidth = 0.5;
    cfg->RenderTargetHeight = 0.5;
    // White right of a line that rises two texels across for each texel up through the
    // middle of the 640x360 target; no texel centre lies within a quarter texel of it.
    CScene* scene =
        ProgramScene("edge", "(pi.clip.x + 1.0) * 320.0 - 2.0 * (pi.clip.y + 1.0) * 180.0 "
                             "> -40.25 ? float4(1, 1, 1, 1) : float4(0, 0, 0, 1)");
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    Frame();
    ASSERT_EQ(Count("Create FBO: 'GlimraDraw' 640x360 "), 1) << Log();
    // The middle row of the window, x = 634 to 643 (red; the picture is grey).
    const int expected[] = {4, 7, 32, 103, 103, 150, 201, 236, 252, 255};
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(Pixel(634 + i, 360)[0], expected[i], 3) << "x = " << 634 + i;
}

TEST_F(GlimraDrawGLTest, DeviceLossDropsTheEffectAndItsHandles)
{
    CScene* scene = ColorScene("red", "1 0 0 1");
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    Frame();
    ASSERT_NE(m_pGlimra->m_pFxaa, nullptr);
    ASSERT_TRUE(m_pGlimra->m_SrcSampler.IsValid());
    // The shipped effect offers a second technique for targets scaled to the window.
    ASSERT_NE(m_pGlimra->m_FxaaScaledPass.m_Pass, nullptr);
    EXPECT_NE(m_pGlimra->m_pFxaaScaledTechnique->m_Technique,
              m_pGlimra->m_pFxaaTechnique->m_Technique);
    m_pGlimra->InvalidateDevice(m_Render.get());
    EXPECT_EQ(m_pGlimra->m_pFxaa, nullptr);
    EXPECT_EQ(m_pGlimra->m_pFxaaTechnique, nullptr);
    EXPECT_EQ(m_pGlimra->m_pFxaaScaledTechnique, nullptr);
    EXPECT_EQ(m_pGlimra->m_FxaaScaledPass.m_Pass, nullptr);
    EXPECT_FALSE(m_pGlimra->m_SrcSampler.IsValid());
    EXPECT_FALSE(m_pGlimra->m_Tex1Size.IsValid());
    EXPECT_EQ(m_pGlimra->m_FxaaPass.m_Pass, nullptr);
    ClearTo(0, 0, 0);
    Frame(); // made again on the next frame that has a scene
    EXPECT_EQ(Centre(), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Count("Loading effect: "), 2);
}

// The shader compiler of the rest of the case: a helper named without a folder is never
// started, so no effect program compiles, as in a run whose own folder is not known.
class CNoShaderCompiler {
public:
    CNoShaderCompiler() { platform::fx::SetShaderCompilerForTesting("glimra_fxc", {}); }
    ~CNoShaderCompiler() { Restore(); }
    static void Restore() { platform::fx::SetShaderCompilerForTesting("", {}); }
};

// An anti-aliasing effect that cannot be compiled is asked for at every frame: its failure
// is logged once for the stretch, ten minutes of frames long, and nothing is compiled
// again while nothing changed. Once the compiler is back the next frame compiles it.
TEST_F(GlimraDrawGLTest, AnAntiAliasingEffectThatCannotBeCompiledIsLoggedOnceForTheStretch)
{
    CNoShaderCompiler noCompiler;
    CScene* scene = ColorScene("red", "1 0 0 1");
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(m_pGlimra->m_pFxaa, nullptr);
    ASSERT_EQ(Count("Loading effect: "), 1) << Log();
    const int lines = CLog::m_LineCount;
    const int kTenMinutes = 18000; // frames at 30 a second
    for (int i = 0; i < kTenMinutes; ++i) {
        m_pGlimra->Draw(m_Render.get());
        m_pGlimra->FrameFinished();
    }
    EXPECT_EQ(CLog::m_LineCount, lines) << Log();
    EXPECT_LT(lines, 100) << "the log keeps most of its room";

    CNoShaderCompiler::Restore();
    ClearTo(0, 0, 0);
    Frame();
    ASSERT_NE(m_pGlimra->m_pFxaa, nullptr);
    EXPECT_EQ(Centre(), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Count("Loading effect: "), 2);
}

// A scene of six effects, twelve programs, that each take the compiler 45% of its limit
// (1.35 s of 3 s), more than a step's budget of two limits compiles: each effect draws
// white in its sixth of the window, left to right. The first frame is drawn after the
// first step's budget, with the effects made by then (at most two: five compiles start
// within the budget), and with the window's copy, which compiles whatever the step spent.
// The effects put off follow in the steps after the frames, each shown once made, until
// all six are.
TEST_F(GlimraDrawGLTest, EffectsPastAStepsCompileBudgetFollowInTheFramesAfterTheFirst)
{
    const CSlowShaderCompiler slow(std::chrono::milliseconds(1350),
                                   std::chrono::milliseconds(3000));
    CScene* scene = ColorScene("strips", "0 0 0 1");
    ASSERT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
    const int kEffects = 6;
    QString previous = QStringLiteral("Clear1.Render");
    for (int i = 1; i <= kEffects; ++i) {
        scene->CreateNode("RenderRect");
        scene->CreateNode("Shader");
        const QString rect = QStringLiteral("RenderRect%1").arg(i);
        ASSERT_TRUE(scene->Connect(previous, rect + ".Render"));
        ASSERT_TRUE(scene->Connect(QStringLiteral("Shader%1.Effect").arg(i), rect + ".Effect"));
        previous = rect + ".Render";
        const double left = -1.0 + 2.0 * (i - 1) / kEffects;
        scene->FindInPort(QStringLiteral("Shader%1.Shader").arg(i))
            ->SetValueString(
                QStringLiteral("struct PSInput { float4 hpos : POSITION; float2 clip : "
                               "TEXCOORD0; };\n"
                               "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                               "  pi.hpos = float4(%1 + (vi.pos.x + 1.0) * %2, vi.pos.y, 0.0, "
                               "1.0);\n"
                               "  pi.clip = vi.pos.xy; return pi; }\n"
                               "float4 PS_Program(PSInput pi) : COLOR {\n"
                               "  return float4(1.0, 1.0, 1.0, 1.0);\n}\n")
                    .arg(left, 0, 'f', 6)
                    .arg(1.0 / kEffects, 0, 'f', 6));
    }
    ASSERT_TRUE(scene->Connect(previous, "Screen1.Render"));
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    const auto shown = [this, kEffects] {
        int white = 0;
        for (int i = 0; i < kEffects; ++i)
            white += At((float(i) + 0.5f) / float(kEffects), 0.5f)[0] > 128 ? 1 : 0;
        return white;
    };

    Frame();
    ASSERT_NE(m_pGlimra->m_pFxaa, nullptr);
    std::vector<int> frames = {shown()};
    EXPECT_GE(frames[0], 1);
    EXPECT_LE(frames[0], 2);
    while (frames.back() < kEffects && frames.size() < 2u * kEffects) {
        Frame();
        frames.push_back(shown());
    }
    const std::string shownPerFrame = ::testing::PrintToString(frames);
    EXPECT_EQ(frames.back(), kEffects) << shownPerFrame;
    // At most five programs a step: the twelve take three steps at least.
    EXPECT_GE(frames.size(), 3u) << shownPerFrame;
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end())) << shownPerFrame;
}

TEST_F(GlimraDrawGLTest, LayeredSceneDrawsTheForegroundOverTheBackgroundColour)
{
    CSceneLayered layered;
    CScene* background = ColorScene("bg", "0 1 0 1");
    CScene* foreground = ColorScene("fg", "", false); // draws nothing, clears nothing
    layered.m_pBackground = background;
    layered.m_pForeground = foreground;
    layered.Init();
    m_Render->SwitchToRenderWindow(0);
    layered.Update(1.0f / 30.0f, m_Render.get());
    ClearTo(1, 0, 0);
    layered.Draw(m_Render.get());
    EXPECT_EQ(Centre(), (std::vector<int>{0, 255, 0}));
    layered.InvalidateDevice(m_Render.get());
    delete background;
    delete foreground;
}

TEST_F(GlimraDrawGLTest, PostprocessingSceneDrawsOnlyWithAPreviousLayerNode)
{
    CScene* background = ColorScene("bg", "0 1 0 1");
    CScene* post = ColorScene("pp", "0 0 1 1");
    CSceneLayered layered;
    layered.m_pBackground = background;
    layered.m_pPostprocessing = post;
    layered.Init();
    EXPECT_EQ(layered.m_pPreviousLayer, nullptr);
    m_Render->SwitchToRenderWindow(0);
    layered.Update(1.0f / 30.0f, m_Render.get());
    layered.Draw(m_Render.get());
    EXPECT_EQ(Centre(), (std::vector<int>{0, 255, 0})); // no node: no post-processing

    post->CreateNode("PreviousLayer");
    layered.Init();
    ASSERT_NE(layered.m_pPreviousLayer, nullptr);
    layered.Update(1.0f / 30.0f, m_Render.get());
    layered.Draw(m_Render.get());
    EXPECT_EQ(Centre(), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(Count("Create FBO: 'PreviousLayerNode' 1280x720"), 1) << Log();
    // The layers' picture went back to the pool after the post-processing scene drew.
    EXPECT_FALSE(layered.m_pPreviousLayer->IsLayerHeld());
    // A camera the layers set lasts only as long as they draw.
    const CCamera mine = OddCamera();
    m_Render->SetCamera(mine);
    ASSERT_TRUE(layered.m_pPreviousLayer->BeginLayer(m_Render.get()));
    m_Render->SetCamera(CCamera());
    layered.m_pPreviousLayer->EndLayer(m_Render.get());
    ExpectCamera(mine);
    layered.InvalidateDevice(m_Render.get());
    delete background;
    delete post;
}

// The texels of a texture made by the render targets (R, G, B of its centre).
std::vector<int> TextureCentre(const CTexturePtr& texture)
{
    const auto* gl = static_cast<CTextureOGL*>(texture.data());
    std::vector<unsigned char> texels(size_t(gl->m_Width) * size_t(gl->m_Height) * 4);
    glBindTexture(GL_TEXTURE_2D, gl->m_Texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    const size_t at =
        (size_t(gl->m_Height / 2) * size_t(gl->m_Width) + size_t(gl->m_Width / 2)) * 4;
    return {texels[at], texels[at + 1], texels[at + 2]};
}

TEST_F(GlimraDrawGLTest, TransitionTexturesDrawTheirScenesAtTheirScale)
{
    CSceneTransition transition;
    InitRedToBlueTransition(transition);
    CSceneBase* from = transition.m_pFrom;
    CSceneBase* to = transition.m_pTo;
    ASSERT_NE(transition.m_pTransitionNode, nullptr);
    EXPECT_EQ(transition.GetId(), "from#x#to#");
    m_Render->SwitchToRenderWindow(0);
    transition.Update(1.0f / 30.0f, m_Render.get());

    // Nothing in this transition scene reads the textures, so nothing pulls the node:
    // it is updated here as a consumer's pull would.
    CTransitionNode* node = transition.m_pTransitionNode;
    CFrameInfo& frame = transition.m_pTransitionScene->m_FrameInfo;
    node->Update(frame.m_Time, &frame);
    // The scene's own camera lasts only as long as it draws.
    const CCamera mine = OddCamera();
    m_Render->SetCamera(mine);
    CTexturePtr fromTexture = node->m_FromTexture.GetTexture(m_Render.get());
    ExpectCamera(mine);
    ASSERT_FALSE(fromTexture.isNull());
    EXPECT_EQ(fromTexture->m_Width, 1280);
    EXPECT_EQ(TextureCentre(fromTexture), (std::vector<int>{255, 0, 0}));
    CTexturePtr toTexture = node->m_ToTexture.GetTexture(m_Render.get());
    ASSERT_FALSE(toTexture.isNull());
    EXPECT_EQ(toTexture->m_Width, 640);
    EXPECT_EQ(toTexture->m_Height, 360);
    EXPECT_EQ(TextureCentre(toTexture), (std::vector<int>{0, 0, 255}));
    fromTexture.clear();
    toTexture.clear();

    // Without scenes the textures show their clear colours.
    transition.m_pFrom = nullptr;
    transition.m_pTo = nullptr;
    node->Update(frame.m_Time, &frame);
    toTexture = node->m_ToTexture.GetTexture(m_Render.get());
    EXPECT_EQ(TextureCentre(toTexture), (std::vector<int>{128, 128, 255}));
    toTexture.clear();
    node->FrameFinished(); // the targets go back to the pool
    EXPECT_TRUE(node->m_ToTexture.m_Target.isNull());

    // The transition draws its own scene.
    ClearTo(0, 0, 0);
    transition.Draw(m_Render.get());
    EXPECT_EQ(Centre(), (std::vector<int>{255, 255, 255}));
    transition.InvalidateDevice(m_Render.get());
    delete from;
    delete to;
}

// The texels of a texture that are not the colour (R, G, B) drawn into it.
int TexelsNotOfColour(const CTexturePtr& texture, const std::vector<int>& rgb)
{
    const auto* gl = static_cast<CTextureOGL*>(texture.data());
    std::vector<unsigned char> texels(size_t(gl->m_Width) * size_t(gl->m_Height) * 4);
    glBindTexture(GL_TEXTURE_2D, gl->m_Texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    int other = 0;
    for (size_t at = 0; at < texels.size(); at += 4)
        other += std::vector<int>{texels[at], texels[at + 1], texels[at + 2]} != rgb;
    return other;
}

// The scenes of a transition in windows one pixel high or wide: a scale that would leave
// a picture no pixel on an axis leaves it one, so the scene moved to is drawn, not
// missing (black) for the whole transition.
TEST_F(GlimraDrawGLTest, TransitionTexturesOfTheSmallestWindowsHoldTheirScenes)
{
    CSceneTransition transition;
    InitRedToBlueTransition(transition);
    CSceneBase* from = transition.m_pFrom;
    CSceneBase* to = transition.m_pTo;
    ASSERT_NE(transition.m_pTransitionNode, nullptr);
    CTransitionNode* node = transition.m_pTransitionNode;
    CFrameInfo& frame = transition.m_pTransitionScene->m_FrameInfo;

    struct {
        int width, height;
        QSize fromSize, toSize;
    } cases[] = {
        {1, 1, {1, 1}, {1, 1}}, {2, 1, {2, 1}, {1, 1}}, {7, 1, {7, 1}, {3, 1}},
        {1, 2, {1, 2}, {1, 1}}, {1, 7, {1, 7}, {1, 3}}, {3, 2, {3, 2}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ResizeWindow(c.width, c.height);
        if (HasFatalFailure())
            break;
        m_Render->SwitchToRenderWindow(0);
        transition.Update(1.0f / 30.0f, m_Render.get());
        // Nothing in this transition scene reads the textures, so nothing pulls the node:
        // it is updated here as a consumer's pull would.
        node->Update(frame.m_Time, &frame);
        CTexturePtr fromTexture = node->m_FromTexture.GetTexture(m_Render.get());
        CTexturePtr toTexture = node->m_ToTexture.GetTexture(m_Render.get());
        ASSERT_FALSE(fromTexture.isNull());
        ASSERT_FALSE(toTexture.isNull());
        EXPECT_EQ(QSize(fromTexture->m_Width, fromTexture->m_Height), c.fromSize);
        EXPECT_EQ(QSize(toTexture->m_Width, toTexture->m_Height), c.toSize);
        EXPECT_EQ(TexelsNotOfColour(fromTexture, {255, 0, 0}), 0);
        EXPECT_EQ(TexelsNotOfColour(toTexture, {0, 0, 255}), 0);
        fromTexture.clear();
        toTexture.clear();
        node->FrameFinished();
    }
    transition.InvalidateDevice(m_Render.get());
    delete from;
    delete to;
}

TEST_F(GlimraDrawGLTest, TransitionWithoutATransitionNodeDrawsNothing)
{
    CSceneTransition transition;
    transition.m_pTransitionScene = ColorScene("x", "1 1 1 1");
    transition.Init();
    EXPECT_EQ(transition.m_pTransitionNode, nullptr);
    m_Render->SwitchToRenderWindow(0);
    transition.Update(1.0f / 30.0f, m_Render.get());
    ClearTo(0, 1, 0);
    transition.Draw(m_Render.get());
    EXPECT_EQ(Centre(), (std::vector<int>{0, 255, 0}));
}

// A scene whose fills (noises, conical and square gradients, dense and sparse random
// textures, Turing patterns, a gradient's angle following the time) ask more than the
// budget has room for, under a Clear whose light colour follows the time: the frame's
// target is made whatever the nodes hold, so the scene draws every step, its colour
// changing at each; the fills that fit show, the others stay empty with one line each, and
// the frame's target is made once, not again in every frame.
TEST_F(GlimraDrawGLTest, AScenePastTheMemoryBudgetDrawsEveryStep)
{
    struct SFill {
        const char* type;
        const char* port; // one more input set, or null
        const char* value;
    };
    const SFill fills[] = {
        {"NoiseTexture", nullptr, nullptr},  {"NoiseTexture", nullptr, nullptr},
        {"Gradient", "GradientType", "2"},   {"Gradient", "GradientType", "3"},
        {"RandomTexture", "Count", "0"},     {"RandomTexture", "Count", "100"},
        {"TuringPattern", nullptr, nullptr}, {"TuringPattern", nullptr, nullptr}};
    CScene* scene = ColorScene("light", "0 0 0 1");
    scene->CreateNode("Expression");
    scene->CreateNode("RGBAToColor");
    scene->FindInPort("Expression1.Expression")
        ->SetValueString("out1 = time * 3; out2 = time * 90");
    ASSERT_TRUE(scene->Connect("Expression1.Out1", "RGBAToColor1.Red"));
    ASSERT_TRUE(scene->Connect("RGBAToColor1.Color", "Clear1.Color"));
    ASSERT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
    QString last = "Clear1.Render";
    QStringList names;
    for (const SFill& fill : fills) {
        const QString name = scene->CreateNode(fill.type)->GetName();
        const QString shader = scene->CreateNode("Shader")->GetName();
        const QString rect = scene->CreateNode("RenderRect")->GetName();
        names << name;
        scene->FindInPort(name + ".Width")->SetValueString("256");
        scene->FindInPort(name + ".Height")->SetValueString("256");
        if (fill.port)
            scene->FindInPort(name + "." + fill.port)->SetValueString(fill.value);
        scene->FindInPort(shader + ".SrcBlend")->SetValueString("1");
        scene->FindInPort(shader + ".DstBlend")->SetValueString("1");
        // Each rectangle adds nothing: the light colour shows through all of them.
        scene->FindInPort(shader + ".Shader")
            ->SetValueString(
                "struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
                "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                "  pi.hpos = float4(vi.pos.xy, 0.0, 1.0); pi.tex = vi.tex; return pi; }\n"
                "float4 PS_Program(PSInput pi) : COLOR {\n"
                "  return tex2D(tex1, pi.tex) * 0.0;\n}\n");
        ASSERT_TRUE(scene->Connect(name + ".Texture", shader + ".Texture1"));
        ASSERT_TRUE(scene->Connect(shader + ".Effect", rect + ".Effect"));
        ASSERT_TRUE(scene->Connect(last, rect + ".Render"));
        last = rect + ".Render";
    }
    ASSERT_TRUE(scene->Connect("Expression1.Out2", "Gradient1.Angle"));
    ASSERT_TRUE(scene->Connect(last, "Screen1.Render"));
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);

    // Room for a few of the fills (512 KiB each with their copies), far less than the
    // frame's 1280x720 target (7 MiB).
    testbudget::CBudgetFill room(int64_t(2) << 20);
    int red = -1;
    for (int step = 1; step <= 8; ++step) {
        Frame();
        const std::vector<int> centre = Centre();
        EXPECT_GT(centre[0], red) << "step " << step;
        EXPECT_EQ(centre[1], 255) << "step " << step;
        red = centre[0];
    }
    EXPECT_NEAR(red, 204, 2); // 8/30 s at three times the time
    EXPECT_EQ(Count("Create FBO: 'GlimraDraw' 1280x720"), 1) << Log();
    EXPECT_EQ(Count("Render target 'GlimraDraw'"), 0) << Log();
    int empty = 0;
    for (const QString& name : names) {
        auto* port = static_cast<CPortTexture*>(scene->FindOutPort(name + ".Texture"));
        ASSERT_NE(port, nullptr);
        auto* texture = dynamic_cast<CPDTexture*>(port->m_pData);
        empty += texture && texture->GetTexture(m_Render.get()) ? 0 : 1;
    }
    EXPECT_GE(empty, 1) << "the budget refused some";
    EXPECT_LT(empty, int(names.size())) << "those that fit show";
    EXPECT_EQ(Count("FAILED : "), empty) << "one line each\n" << Log();
}

// The layers' picture under a post-processing scene and a transition's pictures are the
// frame's too: made with the budget spent.
TEST_F(GlimraDrawGLTest, TheLayersAndTransitionPicturesComeWithTheBudgetSpent)
{
    testbudget::CBudgetFill room(0);
    std::unique_ptr<CScene> background(ColorScene("bg", "0 1 0 1"));
    std::unique_ptr<CScene> post(ColorScene("pp", "0 0 1 1"));
    post->CreateNode("PreviousLayer");
    CSceneLayered layered;
    layered.m_pBackground = background.get();
    layered.m_pPostprocessing = post.get();
    layered.Init();
    ASSERT_NE(layered.m_pPreviousLayer, nullptr);
    m_Render->SwitchToRenderWindow(0);
    layered.Update(1.0f / 30.0f, m_Render.get());
    layered.Draw(m_Render.get());
    EXPECT_EQ(Count("Create FBO: 'PreviousLayerNode' 1280x720"), 1) << Log();
    layered.InvalidateDevice(m_Render.get());

    std::unique_ptr<CScene> to(ColorScene("to", "0 0 1 1"));
    CSceneTransition transition;
    transition.m_pTransitionScene = ColorScene("x", "1 1 1 1");
    transition.m_pTransitionScene->m_SceneType = CScene::kSceneTypeTransition;
    transition.m_pTransitionScene->CreateNode("Transition");
    transition.m_pFrom = background.get();
    transition.m_pTo = to.get();
    transition.Init();
    ASSERT_NE(transition.m_pTransitionNode, nullptr);
    transition.Update(1.0f / 30.0f, m_Render.get());
    CTransitionNode* node = transition.m_pTransitionNode;
    CFrameInfo& frame = transition.m_pTransitionScene->m_FrameInfo;
    node->Update(frame.m_Time, &frame);
    CTexturePtr toTexture = node->m_ToTexture.GetTexture(m_Render.get());
    ASSERT_FALSE(toTexture.isNull());
    EXPECT_EQ(TextureCentre(toTexture), (std::vector<int>{0, 0, 255}));
    toTexture.clear();
    node->FrameFinished();
    EXPECT_EQ(Count("refused"), 0) << Log();
    transition.InvalidateDevice(m_Render.get());
}

// A Shader whose pixel program samples the textures of `sources` (at most three, as
// Texture1..3) and shows `colour` over a RenderRect put in the scene's render chain after
// `*last`. The Shader's name.
QString ShowTextures(CScene* scene, const QStringList& sources, const char* colour, QString* last)
{
    const QString shader = scene->CreateNode("Shader")->GetName();
    const QString rect = scene->CreateNode("RenderRect")->GetName();
    QString reads;
    for (int k = 0; k < sources.size(); ++k) {
        EXPECT_TRUE(scene->Connect(sources[k], shader + QString(".Texture%1").arg(k + 1)));
        // Too little to change a pixel, but read: a sampler the program does not read
        // asks for no texture.
        reads += QString(" + tex2D(tex%1, pi.tex) * 0.0005").arg(k + 1);
    }
    scene->FindInPort(shader + ".Shader")
        ->SetValueString("struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
                         "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                         "  pi.hpos = float4(vi.pos.xy, 0.0, 1.0); pi.tex = vi.tex; return pi; }\n"
                         "float4 PS_Program(PSInput pi) : COLOR {\n  return " +
                         QString::fromLatin1(colour) + reads + ";\n}\n");
    EXPECT_TRUE(scene->Connect(shader + ".Effect", rect + ".Effect"));
    EXPECT_TRUE(scene->Connect(*last, rect + ".Render"));
    *last = rect + ".Render";
    return shader;
}

// Two render-to-texture targets of 4096x1700 in float (133 MiB each with their depth,
// past the pool's 256 MiB of free objects together), cleared and shown at every frame: the
// nodes give them back at each frame's end and ask for them again in the next, so they
// and the frame's target are made once, not again at every frame.
TEST_F(GlimraDrawGLTest, TargetsTheNodesAskForAtEveryFrameAreMadeOnce)
{
    CScene* scene = ColorScene("targets", "0 0 0 1");
    ASSERT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
    QStringList colours;
    for (int i = 0; i < 2; ++i) {
        const QString rtt = scene->CreateNode("RenderToTexture")->GetName();
        scene->FindInPort(rtt + ".Format")->SetValueString("4");
        scene->FindInPort(rtt + ".Width")->SetValueString("-1");
        scene->FindInPort(rtt + ".Height")->SetValueString("-1");
        scene->FindInPort(rtt + ".WidthCustom")->SetValueString("4096");
        scene->FindInPort(rtt + ".HeightCustom")->SetValueString("1700");
        scene->FindInPort(rtt + ".CreateMipMaps")->SetValueString("0");
        colours << rtt + ".Color";
    }
    QString last = "Clear1.Render";
    ShowTextures(scene, colours, "float4(0, 1, 0, 1)", &last);
    ASSERT_TRUE(scene->Connect(last, "Screen1.Render"));
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(Centre(), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(Count("Create FBO: 'RenderToTextureNode1' 4096x1700 A32R32G32B32F"), 2) << Log();
    EXPECT_EQ(Count("Create FBO: 'GlimraDraw'"), 1) << Log();
}

// Transition nodes placed in a scene, each picture shown: they ask the memory budget like
// any node. With room for three pictures beside the frame's target, three are made (once,
// over all the frames), the others stay empty with one line each, and what the scene holds
// stays within the budget.
TEST_F(GlimraDrawGLTest, TransitionNodesInASceneAskTheMemoryBudget)
{
    CScene* scene = ColorScene("transitions", "0 0 0 1");
    ASSERT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
    std::vector<CTransitionNode*> nodes;
    QStringList pictures;
    for (int i = 0; i < 6; ++i) {
        CNode* node = scene->CreateNode("Transition");
        nodes.push_back(static_cast<CTransitionNode*>(node));
        pictures << node->GetName() + ".FromScene";
    }
    QString last = "Clear1.Render";
    ShowTextures(scene, pictures.mid(0, 3), "float4(0, 1, 0, 1)", &last);
    ShowTextures(scene, pictures.mid(3, 3), "float4(0, 1, 0, 1)", &last);
    ASSERT_TRUE(scene->Connect(last, "Screen1.Render"));
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);

    const int64_t picture = int64_t(1280) * 720 * 8; // colour and depth
    testbudget::CBudgetFill room(4 * picture + (int64_t(1) << 20));
    for (int i = 0; i < 5; ++i)
        Frame();
    // One more frame, looked at before its end gives the pictures back.
    m_Render->SwitchToRenderWindow(0);
    m_pGlimra->Update(1.0f / 30.0f);
    m_pGlimra->Draw(m_Render.get());
    int shown = 0;
    for (CTransitionNode* node : nodes)
        shown += node->m_FromTexture.m_Target.isNull() ? 0 : 1;
    EXPECT_LE(MemoryBudget::HeldBytes(), kMemoryBudgetBytes);
    m_pGlimra->FrameFinished();

    EXPECT_EQ(shown, 3);
    EXPECT_EQ(Count("Create FBO: 'TransitionNode' 1280x720"), shown) << Log();
    EXPECT_EQ(Count("TransitionNode: no render target of 1280x720"), int(nodes.size()) - shown)
        << Log();
    EXPECT_EQ(Count("Create FBO: 'GlimraDraw'"), 1) << Log();
    EXPECT_EQ(Centre(), (std::vector<int>{0, 255, 0}));
}

// Of a transition's scene, only the node the transition runs (the last Transition node)
// draws the frame's pictures: whatever the budget. Another Transition node beside it asks
// the budget, and is refused with one line.
TEST_F(GlimraDrawGLTest, OnlyTheNodeOfTheShownTransitionDrawsTheFramesPictures)
{
    std::unique_ptr<CScene> from(ColorScene("from", "1 0 0 1"));
    std::unique_ptr<CScene> to(ColorScene("to", "0 0 1 1"));
    CSceneTransition transition;
    transition.m_pTransitionScene = ColorScene("x", "1 1 1 1");
    transition.m_pTransitionScene->m_SceneType = CScene::kSceneTypeTransition;
    auto* other =
        static_cast<CTransitionNode*>(transition.m_pTransitionScene->CreateNode("Transition"));
    transition.m_pTransitionScene->CreateNode("Transition");
    transition.m_pFrom = from.get();
    transition.m_pTo = to.get();
    transition.Init();
    CTransitionNode* shown = transition.m_pTransitionNode;
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown, other);

    testbudget::CBudgetFill room(0);
    m_Render->SwitchToRenderWindow(0);
    transition.Update(1.0f / 30.0f, m_Render.get());
    CFrameInfo& frame = transition.m_pTransitionScene->m_FrameInfo;
    for (int i = 0; i < 3; ++i) {
        for (CTransitionNode* node : {shown, other})
            node->Update(frame.m_Time, &frame);
        CTexturePtr picture = shown->m_FromTexture.GetTexture(m_Render.get());
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(TextureCentre(picture), (std::vector<int>{255, 0, 0}));
        EXPECT_TRUE(other->m_FromTexture.GetTexture(m_Render.get()).isNull());
        EXPECT_TRUE(other->m_ToTexture.GetTexture(m_Render.get()).isNull());
        picture.clear();
        for (CTransitionNode* node : {shown, other})
            node->FrameFinished();
    }
    EXPECT_EQ(Count("TransitionNode: no render target of"), 1) << Log();
    transition.InvalidateDevice(m_Render.get());
}

// A Transition node placed in a scene (of no transition the playlist shows) draws both of
// its pictures, each into a target of its own. Opened without playlist scenes it shows the
// example scenes: the one left is warm, the one entered cool. The left half of the screen
// shows the FromScene picture, the right half the ToScene picture.
TEST_F(GlimraDrawGLTest, ATransitionNodeInASceneShowsBothOfItsPictures)
{
    CGlimra::SetAppManager(m_pGlimra);
    CScene* scene = ColorScene("pictures", "0 0 0 1");
    auto* node = static_cast<CTransitionNode*>(scene->CreateNode("Transition"));
    ASSERT_NE(node->m_pExampleFrom, nullptr);
    ASSERT_NE(node->m_pExampleTo, nullptr);
    const QString shader = scene->CreateNode("Shader")->GetName();
    const QString rect = scene->CreateNode("RenderRect")->GetName();
    ASSERT_TRUE(scene->Connect(node->GetName() + ".FromScene", shader + ".Texture1"));
    ASSERT_TRUE(scene->Connect(node->GetName() + ".ToScene", shader + ".Texture2"));
    scene->FindInPort(shader + ".Shader")
        ->SetValueString("struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0;\n"
                         "  float2 clip : TEXCOORD1; };\n"
                         "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                         "  pi.hpos = float4(vi.pos.xy, 0.0, 1.0); pi.tex = vi.tex;\n"
                         "  pi.clip = vi.pos.xy; return pi; }\n"
                         "float4 PS_Program(PSInput pi) : COLOR {\n"
                         "  return lerp(tex2D(tex1, pi.tex), tex2D(tex2, pi.tex),\n"
                         "              step(0.0, pi.clip.x));\n}\n");
    ASSERT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
    ASSERT_TRUE(scene->Connect("Clear1.Render", rect + ".Render"));
    ASSERT_TRUE(scene->Connect(shader + ".Effect", rect + ".Effect"));
    ASSERT_TRUE(scene->Connect(rect + ".Render", "Screen1.Render"));
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);

    for (int i = 0; i < 3; ++i)
        Frame();
    // Near the top edge, away from the examples' oscilloscope lines: their clear colours,
    // (0.4 .. 1, 0.2, 0.05) and (0.05, 0.25, 0.4 .. 1) as the beat pulses.
    const std::vector<int> from = At(0.25f, 0.05f);
    const std::vector<int> to = At(0.75f, 0.05f);
    EXPECT_GE(from[0], 100);
    EXPECT_NEAR(from[1], 51, 3);
    EXPECT_NEAR(from[2], 13, 3);
    EXPECT_NEAR(to[0], 13, 3);
    EXPECT_NEAR(to[1], 64, 3);
    EXPECT_GE(to[2], 100);
    EXPECT_EQ(Count("Create FBO: 'TransitionNode'"), 2) << Log();
    EXPECT_EQ(Count("TransitionNode: no render target"), 0) << Log();
}

// Outside a layered scene a PreviousLayer node's picture is no layer of the frame: with the
// budget spent it is empty, with one line however often it is asked, and it comes once
// memory is free.
TEST_F(GlimraDrawGLTest, APreviousLayerPictureOutsideALayeredSceneAsksTheMemoryBudget)
{
    std::unique_ptr<CScene> scene(ColorScene("pp", "0 0 1 1"));
    auto* node = static_cast<CPreviousLayerNode*>(scene->CreateNode("PreviousLayer"));
    m_Render->SwitchToRenderWindow(0);
    {
        testbudget::CBudgetFill room(0);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(node->GetTexture(m_Render.get()).isNull());
        EXPECT_EQ(Count("PreviousLayerGetTexture: no render target of 1280x720"), 1) << Log();
    }
    CTexturePtr picture = node->GetTexture(m_Render.get());
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(TextureCentre(picture), (std::vector<int>{0, 0, 0}));
}

// A PreviousLayer picture with mip maps, outside a layered scene, asks the memory budget
// for its levels too: with room for the picture but not its levels it is refused (the same
// room gives one without), and granted, the budget counts the levels.
TEST_F(GlimraDrawGLTest, APreviousLayerPictureWithMipMapsAsksTheBudgetForItsLevels)
{
    const int64_t picture = int64_t(1280) * 720 * 8; // colour and depth
    // 640x360, 320x180, ..., 2x1, 1x1 texels of 4 bytes.
    const int64_t levels = (230400 + 57600 + 14400 + 3600 + 880 + 220 + 50 + 10 + 2 + 1) * 4;
    std::unique_ptr<CScene> scene(ColorScene("pp", "0 0 1 1"));
    auto* mipmapped = static_cast<CPreviousLayerNode*>(scene->CreateNode("PreviousLayer"));
    auto* plain = static_cast<CPreviousLayerNode*>(scene->CreateNode("PreviousLayer"));
    scene->FindInPort(mipmapped->GetName() + ".CreateMipMaps")->SetValueString("1");
    CTextureManager* textures = m_Render->GetTextureManager();
    m_Render->SwitchToRenderWindow(0);
    const int64_t before = MemoryBudget::TextureBytes();
    const int64_t held = textures->HeldBytes();

    auto room = std::make_unique<testbudget::CBudgetFill>(picture + levels / 2);
    EXPECT_TRUE(mipmapped->GetTexture(m_Render.get()).isNull());
    EXPECT_EQ(Count("PreviousLayerGetTexture: no render target of 1280x720"), 1) << Log();
    const CTexturePtr shown = plain->GetTexture(m_Render.get());
    EXPECT_FALSE(shown.isNull());

    room.reset();
    const CTexturePtr levelled = mipmapped->GetTexture(m_Render.get());
    ASSERT_FALSE(levelled.isNull());
    EXPECT_EQ(textures->HeldBytes() - held, 2 * picture + levels);
    EXPECT_EQ(MemoryBudget::TextureBytes() - before, 2 * picture + levels);
}

// The frame's targets of the old size leave the pool when the window's size changes; the
// next frame makes its target at the new size.
TEST_F(GlimraDrawGLTest, TheFramesTargetsOfAnOldWindowSizeGoWhenTheWindowChanges)
{
    CScene* scene = ColorScene("red", "1 0 0 1");
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    Frame();
    CTextureManager* textures = m_Render->GetTextureManager();
    auto frameTargets = [textures] {
        int n = 0;
        for (const CRenderTarget* target : textures->m_FreeRenderTargets)
            n += target->m_ForFrame ? 1 : 0;
        return n;
    };
    ASSERT_EQ(frameTargets(), 1);
    const int64_t held = textures->HeldBytes();

    platform::SetWindowPos(m_Render->GetMainWindow(), 0, 0, 640, 400, false);
    platform::FlushDisplay();
    for (int i = 0; i < 200 && m_Render->m_CurrentSection.right != 640; ++i) {
        MSG msg;
        while (platform::PeekMessage(&msg, 0, true))
            platform::DispatchMessage(&msg);
        platform::FlushDisplay();
    }
    ASSERT_EQ(m_Render->m_CurrentSection.right, 640);
    EXPECT_EQ(frameTargets(), 0);
    EXPECT_EQ(textures->HeldBytes(), held - int64_t(1280) * 720 * 8);

    Frame();
    EXPECT_EQ(Count("Create FBO: 'GlimraDraw' 640x400"), 1) << Log();
    EXPECT_EQ(frameTargets(), 1);
    EXPECT_EQ(Centre(), (std::vector<int>{255, 0, 0}));
}

// Windows one pixel high or wide, and the next sizes up, each showing a scene of one
// colour: the frame drawn through the manager's target and its copy is that colour over
// the whole window, in what a read and a screenshot give and in what the window shows.
// Each size gets a colour of its own, so that an earlier frame's picture cannot pass.
TEST_F(GlimraDrawGLTest, TheSmallestWindowsShowAndCaptureTheScenesColour)
{
    struct SCase {
        int width, height;
        const char* colour; // the scene's Clear colour
        std::vector<int> rgb;
    };
    const SCase cases[] = {
        {1, 1, "1 0 0 1", {255, 0, 0}},   {2, 1, "0 1 0 1", {0, 255, 0}},
        {7, 1, "0 0 1 1", {0, 0, 255}},   {1, 2, "1 1 0 1", {255, 255, 0}},
        {1, 7, "0 1 1 1", {0, 255, 255}}, {3, 2, "1 0 1 1", {255, 0, 255}},
    };
    CScene* scene = ColorScene("flat", "0 0 0 1");
    m_pGlimra->m_Scenes.append(scene);
    m_pGlimra->SetActiveScene(scene);
    m_App.m_OnRender = [this](CRender* render) {
        m_pGlimra->Update(1.0f / 30.0f);
        m_pGlimra->Draw(render);
        m_pGlimra->FrameFinished();
    };
    const HWND window = m_Render->GetMainWindow();
    const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(nullptr),
                                                                 XCloseDisplay);
    Display* display = connection.get();
    ASSERT_NE(display, nullptr);
    // What the X server shows of the window: R, G, B of each pixel, rows from the top.
    auto shown = [&](const SCase& c) {
        std::vector<std::vector<int>> pixels;
        XImage* image = XGetImage(display, window, 0, 0, unsigned(c.width), unsigned(c.height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
            }
        XDestroyImage(image);
        return pixels;
    };
    const QString folder = m_Dir.filePath("shots");
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        scene->FindInPort("Clear1.Color")->SetValueString(QString::fromLatin1(c.colour));
        ResizeWindow(c.width, c.height);
        if (HasFatalFailure())
            return;

        m_Render->RequestScreenshot(folder, false);
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
        m_Render->FinishScreenshots();

        // The frame as read back, rows bottom-up, each padded to 4 bytes.
        const size_t pitch = size_t(c.width * 3 + 3) & ~size_t(3);
        std::vector<unsigned char> bits(pitch * size_t(c.height));
        ASSERT_TRUE(m_Render->ReadPixels(bits.data(), c.width, c.height));
        int other = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const unsigned char* p = bits.data() + pitch * size_t(y) + size_t(x) * 3;
                other += std::vector<int>{p[2], p[1], p[0]} != c.rgb;
            }
        EXPECT_EQ(other, 0) << "pixels read that are not the scene's colour";

        const QStringList written = QDir(folder).entryList({QStringLiteral("*.png")});
        ASSERT_EQ(written.size(), 1);
        const QString file = QDir(folder).filePath(written[0]);
        const QImage picture(file);
        ASSERT_EQ(picture.size(), QSize(c.width, c.height));
        other = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const QColor colour = picture.pixelColor(x, y);
                other += std::vector<int>{colour.red(), colour.green(), colour.blue()} != c.rgb;
            }
        EXPECT_EQ(other, 0) << "pixels of the screenshot that are not the scene's colour";
        ASSERT_TRUE(QFile::remove(file));

        // The X server shows the presented picture once the window is mapped and on top,
        // in its own time (other tests' windows may cover it for a moment): present again
        // until it shows, or give up after 10 s.
        const std::vector<std::vector<int>> whole(size_t(c.width * c.height), c.rgb);
        for (int attempt = 0; attempt < 200 && shown(c) != whole; ++attempt) {
            XRaiseWindow(display, window);
            XSync(display, False);
            ASSERT_TRUE(m_Render->Render3DEnvironment(false));
            platform::FlushDisplay();
            XSync(display, False);
            if (shown(c) != whole)
                usleep(50000);
        }
        EXPECT_EQ(shown(c), whole) << "what the window shows";
    }
}

LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

// The attributes of the first reply element, and its name under "name".
QMap<QString, QString> FirstReply(const QString& replies)
{
    QMap<QString, QString> attributes;
    QXmlStreamReader reader(replies);
    if (reader.readNextStartElement() && reader.readNextStartElement()) {
        attributes["name"] = reader.name().toString();
        for (const QXmlStreamAttribute& a : reader.attributes())
            attributes[a.name().toString()] = a.value().toString();
    }
    return attributes;
}

// An editor host: WinCreate opens the render window inside the host's window, and
// WinCapture writes a PNG of it to the user's pictures folder.
class GlimraHostGLTest : public GLTest {};

TEST_F(GlimraHostGLTest, WinCreateEmbedsTheRenderWindowAndWinCaptureWritesItsPicture)
{
    const QString root = m_Dir.path();
    qputenv("HOME", (root + "/home").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
    qputenv("GLIMRA_REGISTRY_DIR", (root + "/registry").toLocal8Bit());
    const QString oldCwd = QDir::currentPath();
    CAppTypeWin app(0, &m_App);
    CLog::Close();
    CLog::SetFile(QString::fromStdString(m_LogPath));
    ASSERT_TRUE(m_Render->Init());
    app.m_pRender = m_Render.get();

    ASSERT_TRUE(platform::RegisterWindowClass("EditorHost", HostProc));
    platform::SWindowDesc desc;
    desc.className = "EditorHost";
    desc.title = "Editor host";
    desc.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    desc.width = 320;
    desc.height = 200;
    const HWND host = platform::CreateWindowEx(desc);
    ASSERT_NE(host, 0u);

    {
        CGlimra glimra;
        CScriptEngine* engine = glimra.m_pScriptEngine;
        engine->TakeReplies();
        glimra.ExecuteCommands(
            QStringLiteral("<zqs><WinCreate AppType=\"5\" ParentHWND=\"%1\"/></zqs>")
                .arg(qulonglong(host)));
        glimra.Update(0.0f);
        const QMap<QString, QString> created = FirstReply(engine->TakeReplies());
        EXPECT_EQ(created.value("name"), "WinCreated") << created.value("Error").toStdString();
        EXPECT_EQ(created.value("Id"), "1");
        const HWND window = HWND(created.value("hwnd").toULongLong());
        ASSERT_NE(window, 0u);
        EXPECT_EQ(platform::GetParent(window), host);
        EXPECT_EQ(app.m_AppKind, AK_Editor);
        EXPECT_EQ(app.m_RunMode, RM_Child);

        // Before the window drew a frame there is no picture of it: the capture fails
        // and writes nothing.
        const QString shots = root + "/home/Pictures/Glimra Screenshots";
        m_Render->SwitchToRenderWindow(0);
        glimra.ExecuteCommands("<zqs><WinCapture/></zqs>");
        glimra.Update(0.0f);
        const QMap<QString, QString> refused = FirstReply(engine->TakeReplies());
        EXPECT_NE(refused.value("name"), "WinCaptured");
        EXPECT_EQ(refused.value("Error"), "Failed to save screen capture");
        EXPECT_TRUE(QDir(shots).entryList(QDir::Files).isEmpty());

        // A scene shown in it, then captured.
        CScene* scene = new CScene();
        scene->m_File = "/scenes/Shot.zqc";
        scene->CreateNode("Screen");
        scene->CreateNode("Clear");
        scene->Connect("Clear1.Render", "Screen1.Render");
        scene->FindInPort("Clear1.Color")->SetValueString("0 0 1 1");
        glimra.m_Scenes.append(scene);
        glimra.SetActiveScene(scene);
        glimra.Update(1.0f / 30.0f);
        m_App.m_OnRender = [&glimra](CRender* render) { glimra.Draw(render); };
        ASSERT_TRUE(m_Render->Render3DEnvironment(false));
        // Whatever the window's buffer holds by now, the capture is a frame drawn for
        // it, without finishing a frame (the scene does not move on).
        glViewport(0, 0, 320, 200);
        ClearTo(1.0f, 0.0f, 0.0f);
        const int finished = m_App.m_FramesFinished;
        glimra.ExecuteCommands("<zqs><WinCapture/></zqs>");
        glimra.Update(0.0f);
        EXPECT_EQ(m_App.m_FramesFinished, finished);
        const QMap<QString, QString> captured = FirstReply(engine->TakeReplies());
        EXPECT_EQ(captured.value("name"), "WinCaptured") << captured.value("Error").toStdString();
        const QString file = captured.value("FileName");
        // The screenshot writer names the file after the scene and the time.
        EXPECT_TRUE(file.contains("/Pictures/Glimra Screenshots/")) << file.toStdString();
        EXPECT_TRUE(file.contains("Shot") && file.endsWith(".png")) << file.toStdString();
        EXPECT_TRUE(file.startsWith(root + "/home/")) << file.toStdString();
        QImage picture(file);
        ASSERT_FALSE(picture.isNull()) << file.toStdString();
        EXPECT_EQ(picture.size(), QSize(m_Render->GetWidth(), m_Render->GetHeight()));
        for (const QPoint at : {QPoint(0, 0), QPoint(picture.width() / 2, picture.height() / 2),
                                QPoint(picture.width() - 1, picture.height() - 1)}) {
            const QColor colour = picture.pixelColor(at);
            EXPECT_EQ(colour.blue(), 255) << at.x() << "," << at.y();
            EXPECT_EQ(colour.red(), 0) << at.x() << "," << at.y();
        }
        EXPECT_EQ(QDir(shots).entryList(QDir::Files).size(), 1);

        // A picture that cannot be written (a file in the folder's place) is not answered
        // for as written, and leaves nothing behind.
        const QString folder = QFileInfo(file).path();
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        glimra.ExecuteCommands("<zqs><WinCapture/></zqs>");
        glimra.Update(0.0f);
        const QMap<QString, QString> unwritten = FirstReply(engine->TakeReplies());
        EXPECT_EQ(unwritten.value("Error"), "Failed to save screen capture");
        m_App.m_OnRender = nullptr;
        EXPECT_FALSE(unwritten.contains("FileName"));
        EXPECT_EQ(QDir(QFileInfo(folder).path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(folder).fileName()});
        glimra.InvalidateDevice(m_Render.get());
    }
    app.m_pRender = nullptr;
    m_Render.reset();
    Current() = nullptr;
    platform::DestroyWindow(host);
    platform::UnregisterWindowClass("EditorHost");
    QDir::setCurrent(oldCwd);
}

} // namespace
