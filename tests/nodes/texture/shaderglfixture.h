#pragma once
// A real OpenGL renderer for the shader and filter node types: an application object
// whose folder is the test program's (where the build puts nodedata/), a window with
// the one GL context, the log captured, float textures filled and read back exactly, and
// a node that hands out a texture of the test's choosing.
#include "app/apptypewin.h"
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "platform/window/window.h"
#include "ports/portdata.h"
#include "render/fxmanager.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
#include "render/texturemanager.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"
#include "renderogl/textureogl.h"
#include "scene/frameinfo.h"
#include "tests/app/appenvironment.h"
#include "tests/nodes/nodemaker.h"

#include <QFile>
#include <QFileInfo>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Hands out a texture the test made; dimension count and flags as the test sets them.
class CFixedTextureNode : public CNode, public CPDTexture {
public:
    CFixedTextureNode()
    {
        m_pOut = new CPortTexture("Texture", "Texture");
        m_pOut->m_pOwner = this;
        m_OutPorts.push_back(m_pOut);
    }
    void Update(float, CFrameInfo*) override { m_pOut->Publish(this); }
    CTexturePtr GetTexture(CRender*) override
    {
        ++m_Requests;
        return m_Texture;
    }
    CTexturePtr m_Texture;
    CPortTexture* m_pOut;
    int m_Requests = 0;
};

class ShaderGLTest : public AppEnvironment {
protected:
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        return platform::DefWindowProc(hwnd, msg, wParam, lParam);
    }

    void SetUp() override
    {
        if (!platform::HasDisplay())
            GTEST_SKIP() << "no X display";
        AppEnvironment::SetUp();
        platform::RegisterWindowClass("ZQClass", Proc);
        g_CgErrorHandlerState = SCgErrorHandlerState();
        m_App = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        m_App->m_AppPath = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
        CaptureLog();
        m_Render = std::make_unique<CRenderOGL>(0, &m_UserApp);
        ASSERT_TRUE(m_Render->Init());
        ASSERT_TRUE(m_Render->CreateScreen(RM_Windowed, 0, false));
        ASSERT_TRUE(m_Render->Initialize3DEnvironment(RM_Windowed));
        m_Frame.m_pRender = m_Render.get();
        m_Frame.m_Width = 64;
        m_Frame.m_Height = 32;
        m_Frame.m_Dt = 1.0f / 30.0f;
    }

    void TearDown() override
    {
        m_Nodes.clear();
        if (m_Render) {
            m_Render->DestroyScreen();
            m_Render.reset();
        }
        m_App.reset();
        g_CgErrorHandlerState = SCgErrorHandlerState();
        AppEnvironment::TearDown();
    }

    CTextureManager* Textures() { return m_Render->GetTextureManager(); }
    CFxManager* Effects() { return m_Render->GetRenderContext()->m_pFxManager; }

    // A node of the type (kept until the test ends).
    template <class T> T* Make()
    {
        m_Nodes.push_back(testnodes::MakeNodeOf(T::GetNodeInfo()));
        return static_cast<T*>(m_Nodes.back().get());
    }
    CFixedTextureNode* MakeSource(const CTexturePtr& texture)
    {
        auto* node = new CFixedTextureNode;
        node->m_Texture = texture;
        m_Nodes.emplace_back(node);
        return node;
    }

    // A w x h texture of the format filled with RGBA floats (row 0 first, x fastest).
    CTexturePtr MakeTexture(int w, int h, const std::vector<float>& rgba,
                            int format = TF_A32R32G32B32F)
    {
        CRenderTargetPtr target = Textures()->GetRenderTarget(w, h, format, 0, "TestSource");
        if (!target)
            return CTexturePtr();
        CTexturePtr texture = target->GetColorTexture();
        glBindTexture(GL_TEXTURE_2D, static_cast<CTextureOGL*>(texture.data())->m_Texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }

    // A texture of one value per texel in the red channel (green, blue 0, alpha 1).
    CTexturePtr MakeRedTexture(int w, int h, const std::vector<float>& red)
    {
        std::vector<float> rgba(size_t(w) * h * 4, 0.0f);
        for (size_t i = 0; i < red.size(); ++i) {
            rgba[i * 4] = red[i];
            rgba[i * 4 + 3] = 1.0f;
        }
        return MakeTexture(w, h, rgba);
    }

    // RGBA floats of the whole texture (row 0 first).
    static std::vector<float> Read(const CTexturePtr& texture)
    {
        std::vector<float> out(size_t(texture->m_Width) * texture->m_Height * 4);
        glBindTexture(GL_TEXTURE_2D, static_cast<CTextureOGL*>(texture.data())->m_Texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }
    static std::vector<float> Channel(const std::vector<float>& rgba, int c)
    {
        std::vector<float> out(rgba.size() / 4);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = rgba[i * 4 + c];
        return out;
    }

    // One update pass of the node as the scene runs it.
    void Step(CNode* node, float time = 0.0f)
    {
        m_Frame.m_Time = time;
        testnodes::RunPass(node, time, &m_Frame);
        for (auto& n : m_Nodes)
            n->m_Updated = false;
    }
    void EndPass()
    {
        for (auto& n : m_Nodes)
            testnodes::EndPass(n.get());
    }

    // The whole log file as written (multi-line entries such as listings included).
    std::string LogText()
    {
        CLog::Close();
        std::ifstream in(CLog::m_FileName);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool LogHas(const std::string& part) { return LogText().find(part) != std::string::npos; }

    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_App;
    std::unique_ptr<CRenderOGL> m_Render;
    CFrameInfo m_Frame;
    std::vector<std::unique_ptr<CNode>> m_Nodes;
};
