#pragma once
// A real renderer on the test display: ZQClass registered, the log captured in a
// temporary file, a tiny GLSL program standing in for the effects (attributes at the
// engine's fixed indices) and pixel read-back.
#include "app/log.h"
#include "app/userapp3d.h"
#include "platform/window/monitors.h"
#include "platform/window/window.h"
#include "render/camera.h"
#include "render/renderstates.h"
#include "renderogl/framecopyogl.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTestUserApp : public CUserApp3d {
public:
    bool Init() override { return true; }
    void Free() override {}
    void Configure() override {}
    bool Render(CRender* render) override
    {
        m_Sections.push_back(render->m_CurrentSection);
        if (m_OnRender)
            m_OnRender(render);
        return true;
    }
    bool Update(float dt) override
    {
        if (m_OnUpdate)
            m_OnUpdate(dt);
        return true;
    }
    bool RestoreDeviceObjects() override { return true; }
    bool InvalidateDeviceObjects() override
    {
        ++m_Invalidated;
        return true;
    }
    QString GetAppName() override { return "Glimra"; }
    bool FrameFinished() override
    {
        ++m_FramesFinished;
        return true;
    }
    std::vector<RECT> m_Sections; // current render section at each Render
    std::function<void(CRender*)> m_OnRender;
    std::function<void(float)> m_OnUpdate;
    int m_Invalidated = 0;
    int m_FramesFinished = 0;
};

class GLTest : public ::testing::Test {
protected:
    GLTest() : m_App(m_OwnApp) {}
    // A fixture whose renderer outlives the test object calls its app through `app`.
    explicit GLTest(CTestUserApp& app) : m_App(app) {}

    static CRenderOGL*& Current()
    {
        static CRenderOGL* s_Render = nullptr;
        return s_Render;
    }
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (Current())
            Current()->OnWindowMessage(hwnd, msg, wParam, lParam);
        return platform::DefWindowProc(hwnd, msg, wParam, lParam);
    }

    void SetUp() override
    {
        BeginCase();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_Render = std::make_unique<CRenderOGL>(0, &m_App);
        Current() = m_Render.get();
    }

    void TearDown() override
    {
        if (m_Render) {
            EndCase();
            Destroy(std::move(m_Render));
        }
        Current() = nullptr;
        platform::SetMonitorOverride(nullptr);
        CLog::Close();
        CLog::m_FileName[0] = 0;
    }

    // The log captured in the case's own file, the window class and a fresh app record.
    void BeginCase()
    {
        if (!platform::HasDisplay())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(m_Dir.isValid());
        CLog::Close();
        CLog::m_FirstError[0] = 0;
        CLog::m_LineCount = 0;
        m_LogPath = m_Dir.filePath("log.txt").toStdString();
        CLog::SetFile(QString::fromStdString(m_LogPath));
        platform::RegisterWindowClass("ZQClass", Proc);
        m_App.m_Sections.clear();
        m_App.m_OnRender = nullptr;
        m_App.m_OnUpdate = nullptr;
        m_App.m_Invalidated = 0;
        m_App.m_FramesFinished = 0;
    }

    // What every case leaves behind: no GL error logged (debug builds log every one
    // after a draw), and the test's program gone.
    void EndCase()
    {
        EXPECT_EQ(Log().find("GL error"), std::string::npos) << Log();
        if (m_Program)
            glDeleteProgram(m_Program);
        m_Program = 0;
    }

    // The renderer frees its GL objects while its windows still exist; the windows are
    // the shell's to destroy.
    static void Destroy(std::unique_ptr<CRenderOGL> render)
    {
        std::vector<HWND> windows;
        for (int i = 0; i < render->GetScreenCount(); ++i)
            windows.push_back(render->GetScreen(i)->m_hWnd);
        render.reset();
        Current() = nullptr;
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (platform::IsWindow(*it))
                platform::DestroyWindow(*it);
    }

    // One window of the run mode with the context made (Init, CreateScreen,
    // Initialize3DEnvironment).
    void Open(ERunMode mode = RM_Windowed, HWND parent = 0)
    {
        ASSERT_TRUE(m_Render->Init());
        ASSERT_TRUE(m_Render->CreateScreen(mode, parent, false));
        ASSERT_TRUE(m_Render->Initialize3DEnvironment(mode));
    }

    std::string Log()
    {
        CLog::Close();
        std::ifstream in(m_LogPath);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Pass-through program: position (0), colour (3), texture coordinate (8); with
    // `textured` the colour is the sampled texture times the vertex colour. Instances
    // move right by 1 (clip units) each.
    void UseProgram(bool textured)
    {
        const char* vs = "#version 140\n"
                         "in vec3 pos; in vec4 col; in vec2 uv;\n"
                         "out vec4 vCol; out vec2 vUv;\n"
                         "void main() { gl_Position = vec4(pos.x + float(gl_InstanceID), pos.y,"
                         " pos.z, 1.0); vCol = col; vUv = uv; }\n";
        const char* fsPlain = "#version 140\n in vec4 vCol; in vec2 vUv; out vec4 o;\n"
                              "void main() { o = vCol; }\n";
        const char* fsTex = "#version 140\n in vec4 vCol; in vec2 vUv; out vec4 o;\n"
                            "uniform sampler2D tex;\n"
                            "void main() { o = texture(tex, vUv) * vCol; }\n";
        if (m_Program)
            glDeleteProgram(m_Program);
        m_Program = glCreateProgram();
        auto add = [this](GLenum kind, const char* src) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            GLint ok = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
            char info[1024] = {};
            glGetShaderInfoLog(s, sizeof(info), nullptr, info);
            EXPECT_TRUE(ok) << info;
            glAttachShader(m_Program, s);
            glDeleteShader(s);
        };
        add(GL_VERTEX_SHADER, vs);
        add(GL_FRAGMENT_SHADER, textured ? fsTex : fsPlain);
        glBindAttribLocation(m_Program, 0, "pos");
        glBindAttribLocation(m_Program, 3, "col");
        glBindAttribLocation(m_Program, 8, "uv");
        glLinkProgram(m_Program);
        GLint ok = 0;
        glGetProgramiv(m_Program, GL_LINK_STATUS, &ok);
        ASSERT_TRUE(ok);
        glUseProgram(m_Program);
        if (textured)
            glUniform1i(glGetUniformLocation(m_Program, "tex"), 0);
    }

    // The pixel at (x, y) from the bottom-left of the framebuffer being drawn: R, G, B.
    std::vector<int> Pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    // The whole section as drawn so far into the framebuffer being drawn (BGR rows,
    // bottom-up, 4-byte aligned).
    std::vector<unsigned char> ReadAll(int* stride)
    {
        int w = m_Render->GetWidth();
        int h = m_Render->GetHeight();
        *stride = (w * 3 + 3) & ~3;
        std::vector<unsigned char> out(static_cast<size_t>(*stride) * h);
        ReadFramebufferPicture(out.data(), w, h, w, h);
        return out;
    }

    // The current window's last frame through ReadPixels, in the section's size (the
    // same layout as ReadAll).
    std::vector<unsigned char> ReadFrame(int* stride)
    {
        int w = m_Render->GetWidth();
        int h = m_Render->GetHeight();
        *stride = (w * 3 + 3) & ~3;
        std::vector<unsigned char> out(static_cast<size_t>(*stride) * h);
        EXPECT_TRUE(m_Render->ReadPixels(out.data(), w, h)) << "no frame to read";
        return out;
    }

    void ClearTo(float r, float g, float b)
    {
        const float c[4] = {r, g, b, 1.0f};
        m_Render->Clear(c, 1.0f, CF_Color | CF_Depth);
    }

    QTemporaryDir m_Dir;
    std::string m_LogPath;
    CTestUserApp m_OwnApp;
    CTestUserApp& m_App;
    std::unique_ptr<CRenderOGL> m_Render;
    GLuint m_Program = 0;
};

// One windowed renderer (RM_Windowed, its window and GL context) for all the cases of a
// suite that only draw: making the context, its shaders and the noise textures was most
// of each such case's time. Each case starts with the default render states, the camera
// and transforms of the renderer as opened and a log of its own, and must end every
// render target it began; after a failed case the next one makes the renderer anew.
class WindowedGLTest : public GLTest {
protected:
    WindowedGLTest() : GLTest(SuiteApp()) {}

    static void TearDownTestSuite()
    {
        if (Kept())
            Destroy(std::move(Kept()));
    }

    void SetUp() override
    {
        BeginCase();
        if (IsSkipped() || HasFatalFailure())
            return;
        SOpened& opened = Opened();
        if (Kept()) {
            m_Render = std::move(Kept());
            Current() = m_Render.get();
            *m_Render->GetCamera() = opened.camera;
            std::memcpy(m_Render->m_Projection, opened.projection, sizeof(opened.projection));
            m_Render->SetTransform(TS_View, opened.view);
            m_Render->SetTransform(TS_World, opened.world);
        } else {
            m_Render = std::make_unique<CRenderOGL>(0, &m_App);
            Current() = m_Render.get();
            Open(RM_Windowed);
            if (HasFatalFailure())
                return;
            opened.camera = *m_Render->GetCamera();
            std::memcpy(opened.projection, m_Render->m_Projection, sizeof(opened.projection));
            std::memcpy(opened.view, m_Render->GetTransform(TS_View), sizeof(opened.view));
            std::memcpy(opened.world, m_Render->GetTransform(TS_World), sizeof(opened.world));
        }
        m_Render->GetRenderStateManager()->SetDefaultStates();
    }

    void TearDown() override
    {
        if (m_Render) {
            EndCase();
            EXPECT_FALSE(m_Render->IsFramebufferBound()) << "a render target was left begun";
            glUseProgram(0);
            // A case that failed may have left anything behind: the next starts afresh.
            if (HasFailure())
                Destroy(std::move(m_Render));
            else
                Kept() = std::move(m_Render);
        }
        Current() = nullptr;
        platform::SetMonitorOverride(nullptr);
        CLog::Close();
        CLog::m_FileName[0] = 0;
    }

private:
    // The camera and transforms of the renderer as opened, which each case starts from.
    struct SOpened {
        CCamera camera;
        float projection[16];
        float view[16];
        float world[16];
    };
    static SOpened& Opened()
    {
        static SOpened s_Opened;
        return s_Opened;
    }
    static std::unique_ptr<CRenderOGL>& Kept()
    {
        static std::unique_ptr<CRenderOGL> s_Render;
        return s_Render;
    }
    static CTestUserApp& SuiteApp()
    {
        static CTestUserApp s_App;
        return s_App;
    }
};
