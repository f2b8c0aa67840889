#pragma once
// The scene manager drawing on the test display, for the tests that read its frames
// back: a CGlimra beside the renderer, scenes of one colour or of one pixel program,
// frames driven by hand, and the shader compiler helper made slow or fragile.
#include "tests/scene/manager/appglfixture.h"

#include "app/cfg.h"
#include "platform/fx/child_worker.h"
#include "platform/fx/shader_compiler.h"
#include "platform/window/window.h"
#include "ports/portdata.h"
#include "render/camera.h"
#include "scene/glimra.h"
#include "scene/scene.h"
#include "scene/scenetransition.h"

#include <QString>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

class GlimraDrawGLTest : public AppGLTest {
protected:
    void SetUp() override
    {
        AppGLTest::SetUp();
        if (m_pApp)
            m_pGlimra = new CGlimra();
    }
    void TearDown() override
    {
        if (m_pGlimra && m_Render) {
            m_Render->SwitchToRenderWindow(0);
            m_pGlimra->InvalidateDevice(m_Render.get());
        }
        delete m_pGlimra;
        m_pGlimra = nullptr;
        AppGLTest::TearDown();
    }

    // Screen <- Clear of the colour; with withClear false a Screen alone.
    static CScene* ColorScene(const char* id, const char* color, bool withClear = true)
    {
        CScene* scene = new CScene();
        scene->m_Id = QString::fromLatin1(id);
        scene->m_File = QStringLiteral("/scenes/%1.zqc").arg(id);
        scene->CreateNode("Screen");
        if (withClear) {
            scene->CreateNode("Clear");
            scene->Connect("Clear1.Render", "Screen1.Render");
            scene->FindInPort("Clear1.Color")->SetValueString(QString::fromLatin1(color));
        }
        return scene;
    }

    // A black Clear under a RenderRect over the whole screen whose pixel program returns
    // `colour`, an expression of pi.clip (the position, -1..1 on both axes).
    static CScene* ProgramScene(const char* id, const char* colour)
    {
        CScene* scene = ColorScene(id, "0 0 0 1");
        scene->CreateNode("RenderRect");
        scene->CreateNode("Shader");
        EXPECT_TRUE(scene->Disconnect("Clear1.Render", "Screen1.Render"));
        EXPECT_TRUE(scene->Connect("Clear1.Render", "RenderRect1.Render"));
        EXPECT_TRUE(scene->Connect("RenderRect1.Render", "Screen1.Render"));
        EXPECT_TRUE(scene->Connect("Shader1.Effect", "RenderRect1.Effect"));
        scene->FindInPort("Shader1.Shader")
            ->SetValueString(
                "struct PSInput { float4 hpos : POSITION; float2 clip : TEXCOORD0; };\n"
                "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                "  pi.hpos = float4(vi.pos.xy, 0.0, 1.0); pi.clip = vi.pos.xy;\n"
                "  return pi; }\n"
                "float4 PS_Program(PSInput pi) : COLOR {\n  return " +
                QString::fromLatin1(colour) + ";\n}\n");
        return scene;
    }

    // A transition with a Transition node from a red scene at full size to a blue one at
    // half size; the caller deletes the two scenes.
    void InitRedToBlueTransition(CSceneTransition& transition)
    {
        m_pApp->m_pCfg->SceneFromScale = 1.0f;
        m_pApp->m_pCfg->SceneToScale = 0.5f;
        transition.m_pFrom = ColorScene("from", "1 0 0 1");
        transition.m_pTo = ColorScene("to", "0 0 1 1");
        transition.m_pTransitionScene = ColorScene("x", "1 1 1 1");
        transition.m_pTransitionScene->m_SceneType = CScene::kSceneTypeTransition;
        transition.m_pTransitionScene->CreateNode("Transition");
        transition.Init();
    }
    // One update step and one frame of the manager into the window.
    void Frame()
    {
        m_Render->SwitchToRenderWindow(0);
        m_pGlimra->Update(1.0f / 30.0f);
        m_pGlimra->Draw(m_Render.get());
        m_pGlimra->FrameFinished();
    }
    // The window resized to width x height, its size message taken.
    void ResizeWindow(int width, int height)
    {
        platform::SetWindowPos(m_Render->GetMainWindow(), 0, 0, width, height, false);
        platform::FlushDisplay();
        for (int wait = 0;
             wait < 200 && (m_Render->GetWidth() != width || m_Render->GetHeight() != height);
             ++wait) {
            MSG msg;
            while (platform::PeekMessage(&msg, 0, true))
                platform::DispatchMessage(&msg);
            platform::FlushDisplay();
        }
        ASSERT_EQ(m_Render->GetWidth(), width);
        ASSERT_EQ(m_Render->GetHeight(), height);
    }
    std::vector<int> Centre() { return At(0.5f, 0.5f); }
    std::vector<int> At(float fx, float fy)
    {
        return Pixel(int(fx * m_Render->GetWidth()), int(fy * m_Render->GetHeight()));
    }
    int Count(const std::string& text)
    {
        const std::string log = Log();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    // A camera no scene sets: eye off the origin, a narrow view.
    static CCamera OddCamera()
    {
        CCamera camera;
        camera.SetProjection(30.0f, 0.5f, 50.0f, CAMERA_Perspective);
        camera.LookAt({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        return camera;
    }
    // The renderer's camera is that one again.
    void ExpectCamera(const CCamera& camera)
    {
        const CCamera* now = m_Render->GetCamera();
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->m_Eye.x, camera.m_Eye.x);
        EXPECT_EQ(now->m_Eye.y, camera.m_Eye.y);
        EXPECT_EQ(now->m_Eye.z, camera.m_Eye.z);
        EXPECT_EQ(now->m_Fov, camera.m_Fov);
        EXPECT_EQ(std::memcmp(now->m_View, camera.m_View, sizeof camera.m_View), 0);
    }

    CGlimra* m_pGlimra = nullptr;
};

// The shader compiler made slow for the rest of the case: each compile waits `delay`
// first, under a program limit of `limit` (a budget is two limits). The other
// constructor runs the same helper with other arguments (tests/platform/fx/
// slow_fxc_main.cpp: "crash:<text>:<file>" ends it on the programs holding <text>).
class CSlowShaderCompiler {
public:
    CSlowShaderCompiler(std::chrono::milliseconds delay, std::chrono::milliseconds limit)
        : CSlowShaderCompiler({"delay:" + std::to_string(delay.count())}, limit)
    {
    }
    CSlowShaderCompiler(const std::vector<std::string>& arguments, std::chrono::milliseconds limit)
    {
        platform::fx::SetShaderCompilerForTesting(
            platform::fx::FileBesideThisModule("glimra_test_slow_fxc"), arguments);
        const platform::fx::CompileLimits limits = platform::fx::DefaultCompileLimits();
        platform::fx::SetCompileLimitsForTesting({limit, limits.stuckPerStep, limits.start});
    }
    ~CSlowShaderCompiler()
    {
        platform::fx::SetShaderCompilerForTesting("", {});
        platform::fx::SetCompileLimitsForTesting(platform::fx::DefaultCompileLimits());
        platform::fx::ForgetStuckProgramsForTesting();
    }
};
