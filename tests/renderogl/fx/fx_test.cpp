// Effects through the OpenGL renderer: the manager the renderer makes, its cache and
// error lines, the matrix semantics as uploaded for each drawn item, and the
// anti-aliasing copy drawn through CFx.
#include "app/apptypewin.h"
#include "nodes/pdeffect.h"
#include "platform/fx/shader_compiler.h"
#include "platform/window/window.h"
#include "render/camera.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/fxtechnique.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
#include "render/texturemanager.h"
#include "renderogl/fxmanagerogl.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"
#include "tests/app/appenvironment.h"
#include "tests/support/filenamebytes.h"
#include "tests/util/alloccounter.h"
#include "util/matrix.h"
#include "util/workclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hwnd, msg, wParam, lParam);
}

long long g_FakeNow = 0;
long long FakeClock()
{
    return g_FakeNow;
}

// An application object whose folder is the test program's (where the build puts
// nodedata/), a window of the OpenGL renderer with its context, and the log captured.
class FxTest : public AppEnvironment {
protected:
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
        m_Manager = m_Render->GetRenderContext()->m_pFxManager;
        ASSERT_NE(m_Manager, nullptr);
        // What the scene manager's copy pass sets: drawn as given, no depth, no blending.
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        states->ClearFlags(RS_DepthTest | RS_DepthWrite | RS_AlphaTest);
        states->SetCull(CULL_None);
    }

    void TearDown() override
    {
        if (m_Render) {
            m_Render->DestroyScreen();
            m_Render.reset();
        }
        m_App.reset();
        g_CgErrorHandlerState = SCgErrorHandlerState();
        AppEnvironment::TearDown();
    }

    // Error lines read "!ERROR! : <text>".
    int CountLines(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& line : LogLines())
            n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    static std::string Error(const std::string& text) { return "!ERROR! : " + text; }

    std::vector<int> Pixel(int x, int y)
    {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_App;
    std::unique_ptr<CRenderOGL> m_Render;
    CFxManager* m_Manager = nullptr;
};

const char kFxaa[] = "nodedata/scenefxaa.cgfx";

TEST_F(FxTest, RendererMakesAnOpenGLManagerWithoutErrors)
{
    EXPECT_NE(dynamic_cast<CFxManagerOGL*>(m_Manager), nullptr);
    EXPECT_TRUE(cgIsContext(m_Manager->m_Context));
    EXPECT_EQ(cgGetContextBehavior(m_Manager->m_Context), 3000);
    EXPECT_TRUE(cgGLGetManageTextureParameters(m_Manager->m_Context));
    CGerrorHandlerFunc handler = cgGetErrorHandler(nullptr);
    EXPECT_EQ(handler, &CgErrorHandler);

    // The shared header comes from the application folder, whatever the current one.
    QDir::setCurrent(m_Root);
    std::unique_ptr<CFx> fx(m_Manager->ParseEffect(
        "#include \"shader.cgh\"\n"
        "float4 PS() : COLOR { return float4(_bump(0.5), 0, 0, 1); }\n"
        "technique T { pass P { FragmentProgram = compile glslf PS(); } }\n"));
    EXPECT_NE(fx, nullptr);
    EXPECT_STREQ(CLog::GetFirstError(), "");
}

TEST_F(FxTest, LoadEffectWithTheCacheFlagCompilesOncePerPath)
{
    const std::string path = m_App->m_AppPath.toStdString() + "/" + kFxaa;
    CFx* first = m_Manager->LoadEffect(kFxaa, true);
    ASSERT_NE(first, nullptr) << CLog::GetFirstError();
    EXPECT_EQ(m_Manager->LoadEffect(kFxaa, true), first);
    EXPECT_EQ(m_Manager->LoadEffect("nodedata\\scenefxaa.cgfx", true), first)
        << "the same path written with backslashes";
    EXPECT_EQ(CountLines("Loading effect: " + path), 1);
    EXPECT_EQ(m_Manager->m_Cache.size(), 1);

    // Without the flag every call compiles an effect of the caller's own.
    std::unique_ptr<CFx> a(m_Manager->LoadEffect(kFxaa, false));
    std::unique_ptr<CFx> b(m_Manager->LoadEffect(kFxaa, false));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a.get(), first);
    EXPECT_EQ(CountLines("Loading effect: " + path), 3);
    EXPECT_EQ(m_Manager->m_Cache.size(), 1);
}

TEST_F(FxTest, EffectNamesStayInsideNodeData)
{
    // An application folder of its own: nodedata/ with a good effect, the same effect
    // beside nodedata/ and in a folder elsewhere, and a link from inside to outside.
    QTemporaryDir app;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(app.isValid() && elsewhere.isValid());
    const QString source = m_App->m_AppPath + "/" + kFxaa;
    ASSERT_TRUE(QDir(app.path()).mkpath("nodedata"));
    ASSERT_TRUE(QFile::copy(source, app.path() + "/nodedata/good.cgfx"));
    ASSERT_TRUE(QFile::copy(source, app.path() + "/outside.cgfx"));
    ASSERT_TRUE(QFile::copy(source, elsewhere.path() + "/far.cgfx"));
    ASSERT_TRUE(QFile::link(elsewhere.path() + "/far.cgfx", app.path() + "/nodedata/link.cgfx"));
    m_App->m_AppPath = app.path();

    std::unique_ptr<CFx> good(m_Manager->LoadEffect("nodedata/good.cgfx", false));
    EXPECT_NE(good, nullptr) << CLog::GetFirstError();
    const QString refused[] = {
        "outside.cgfx",
        "nodedata/../outside.cgfx",
        "nodedata\\..\\outside.cgfx",
        elsewhere.path() + "/far.cgfx",
        "nodedata/link.cgfx",
        "../nodedata/good.cgfx",
        "",
    };
    for (const QString& name : refused) {
        CLog::m_FirstError[0] = 0;
        EXPECT_EQ(m_Manager->LoadEffect(name, true), nullptr) << name.toStdString();
        EXPECT_EQ(std::string(CLog::GetFirstError()),
                  "Effect outside the nodedata folder refused: " + CPath(name).toStdString());
    }
    EXPECT_EQ(m_Manager->m_Cache.size(), 0);
}

TEST_F(FxTest, EffectsThatFailGiveNullAndTheHandlersLines)
{
    // A missing file is not cached, and while it is still missing the next call fails
    // at once, without lines.
    const std::string missing = m_App->m_AppPath.toStdString() + "/nodedata/missing.cgfx";
    EXPECT_EQ(m_Manager->LoadEffect("nodedata/missing.cgfx", true), nullptr);
    EXPECT_EQ(m_Manager->LoadEffect("nodedata/missing.cgfx", true), nullptr);
    EXPECT_EQ(CountLines("Loading effect: " + missing), 1);
    EXPECT_EQ(CountLines(Error("CGError: Unable to read the file. (11)")), 1);
    EXPECT_EQ(CountLines(Error("CG Error: Unable to read the file.")), 1);
    EXPECT_TRUE(m_Manager->m_Cache.isEmpty());

    // Text that does not compile: the handler's line with the compiler's listing, then
    // the manager's own line.
    const char* broken = "float4 PS() : COLOR { return undefinedThing; }\n"
                         "technique T { pass P { FragmentProgram = compile glslf PS(); } }\n";
    EXPECT_EQ(m_Manager->ParseEffect(broken), nullptr);
    // In this order: the handler's line, the listing naming the fault, its end marker,
    // the manager's line.
    CLog::Close();
    std::ifstream in(CLog::m_FileName);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t handler = log.find("!ERROR! : CGError: The compile returned an error. (1)\n");
    ASSERT_NE(handler, std::string::npos) << log;
    const size_t listing = log.find("!ERROR! : LastListing:\n", handler);
    const size_t fault = log.find("'undefinedThing' : unknown variable", listing);
    const size_t marker = log.find("\n-------\n", fault);
    const size_t manager = log.find("!ERROR! : CG Error: The compile returned an error.\n", marker);
    EXPECT_NE(listing, std::string::npos) << log;
    EXPECT_NE(fault, std::string::npos) << log;
    EXPECT_NE(marker, std::string::npos) << log;
    EXPECT_NE(manager, std::string::npos) << log;
}

// A broken effect file in the install: the listing the log shows names the file, by the
// path the loading line gives, so the file can be found from its error line alone.
TEST_F(FxTest, ABrokenEffectFilesErrorLineNamesTheFile)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(QDir(app.path()).mkpath("nodedata"));
    const QString file = app.path() + "/nodedata/broken.cgfx";
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write("garbage"), 7);
    }
    m_App->m_AppPath = app.path();
    EXPECT_EQ(m_Manager->LoadEffect("nodedata/broken.cgfx", true), nullptr);
    const std::string path = QFile::encodeName(file).toStdString();
    EXPECT_EQ(CountLines("Loading effect: " + path), 1);
    CLog::Close();
    std::ifstream in(CLog::m_FileName);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("!ERROR! : LastListing:\nERROR: " + path +
                       ":1: name expected after 'garbage'\n\n-------\n"),
              std::string::npos)
        << log;
}

// The loading line names the effect's file by its bytes: an install folder whose name is
// no UTF-8 is the folder the line names.
TEST_F(FxTest, TheLoadingLineNamesTheFileByItsBytes)
{
    testsupport::CFileNameBytes bytes;
    const QByteArray install = QFile::encodeName(m_Root) + "/Gl\xe9mra\xff";
    // Removed while the codec that names it is still set.
    struct SRemover {
        QString folder;
        ~SRemover() { QDir(folder).removeRecursively(); }
    } remover{QFile::decodeName(install)};
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(install + "/nodedata")));
    const QString appPath = m_App->m_AppPath;
    m_App->m_AppPath = QFile::decodeName(install);
    EXPECT_EQ(m_Manager->LoadEffect("nodedata/missing.cgfx", true), nullptr);
    m_App->m_AppPath = appPath;
    EXPECT_EQ(CountLines("Loading effect: " + (install + "/nodedata/missing.cgfx").toStdString()),
              1);
}

// An effect file asked for at every frame whose load fails is loaded again only once the
// load may pass: the file changed (it appears, or a new text) or a compile failed for a
// reason a later ask may not meet (here a step's compile budget, set to none, put it off
// until a frame was shown).
// Each stretch of failures logs its lines once, and ten minutes of frames keep the log's
// room.
TEST_F(FxTest, AnEffectFileThatFailedIsLoadedAgainOnlyOnceThatMayPass)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(QDir(app.path()).mkpath("nodedata"));
    const QString good = m_App->m_AppPath + "/" + kFxaa;
    m_App->m_AppPath = app.path();
    const QString file = app.path() + "/nodedata/fx.cgfx";
    const std::string loading = "Loading effect: " + file.toStdString();
    const auto write = [&file](const QByteArray& text) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(text), text.size());
    };
    const int kTenMinutes = 18000; // frames at 30 a second
    const auto askAtEveryFrame = [this](int frames) {
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(m_Manager->LoadEffect("nodedata/fx.cgfx", i % 2 == 0), nullptr) << i;
    };
    const std::string compileError = Error("CG Error: The compile returned an error.");

    askAtEveryFrame(kTenMinutes);
    EXPECT_EQ(CountLines(loading), 1);
    EXPECT_EQ(CountLines(Error("CG Error: Unable to read the file.")), 1);

    write("float4 PS() : COLOR { return undefinedThing; }\n"
          "technique T { pass P { FragmentProgram = compile glslf PS(); } }\n");
    askAtEveryFrame(kTenMinutes);
    EXPECT_EQ(CountLines(loading), 2) << "the file appeared";
    EXPECT_EQ(CountLines(compileError), 1);

    write("float4 PS() : COLOR { return otherThing; }\n"
          "technique T { pass P { FragmentProgram = compile glslf PS(); } }\n");
    askAtEveryFrame(100);
    EXPECT_EQ(CountLines(loading), 3) << "a new text";
    EXPECT_EQ(CountLines(compileError), 2);
    EXPECT_LT(CLog::m_LineCount, 40) << "the log keeps most of its room";

    // None of the step's programs may run the compiler: the compile is put off until a
    // frame was shown, and the asks before it fail at once; the first ask after it
    // compiles again.
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(good, file));
    const platform::fx::CompileLimits limits = platform::fx::DefaultCompileLimits();
    WorkClock::StartPass();
    platform::fx::SetCompileLimitsForTesting({limits.program, 0, limits.start});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_Manager->LoadEffect("nodedata/fx.cgfx", true), nullptr);
    WorkClock::StartPass();
    EXPECT_EQ(m_Manager->LoadEffect("nodedata/fx.cgfx", true), nullptr);
    EXPECT_EQ(CountLines(loading), 4);
    CFxManager::FrameShown();
    WorkClock::StartPass();
    EXPECT_EQ(m_Manager->LoadEffect("nodedata/fx.cgfx", true), nullptr);
    EXPECT_EQ(CountLines(loading), 5) << "after a frame";
    platform::fx::SetCompileLimitsForTesting(limits);
    CFxManager::FrameShown();
    WorkClock::StartPass();
    EXPECT_NE(m_Manager->LoadEffect("nodedata/fx.cgfx", true), nullptr) << CLog::GetFirstError();
    EXPECT_EQ(CountLines(loading), 6);
}

TEST_F(FxTest, ErrorFloodLogs101ThenStaysQuietFor30Seconds)
{
    g_CgErrorHandlerState.m_pClock = FakeClock;
    g_FakeNow = 1000000;
    // A parameter the effect lacks: every set reaches the layer and fails.
    CFxParam missing;
    for (int i = 0; i < 150; ++i)
        missing.SetFloat(1.0f);
    const std::string line = Error("CGError: Invalid parameter handle. (21)");
    EXPECT_EQ(CountLines(line), 101);

    struct Step {
        long long seconds; // since the quiet period began
        int logged;        // lines in total afterwards
    };
    const Step steps[] = {{29, 101}, {-5, 101}, {30, 102}, {31, 103}};
    for (const Step& s : steps) {
        g_FakeNow = 1000000 + s.seconds;
        missing.SetFloat(1.0f);
        EXPECT_EQ(CountLines(line), s.logged) << "at " << s.seconds << " s";
    }
    // Counting started again at 30 s: 101 logged in the new round, then quiet again.
    for (int i = 0; i < 120; ++i)
        missing.SetFloat(1.0f);
    EXPECT_EQ(CountLines(line), 202);
}

// Every semantic of the table on a float4x4, plus parameters that look alike but are
// left alone; all of them read by the vertex program so that they exist.
std::string MatrixEffect()
{
    std::string text;
    std::string sum = "float4 s = p";
    for (int i = 0; i < CFx::kMatrixSemanticCount; ++i) {
        text += "float4x4 m" + std::to_string(i) + " : " + CFx::s_MatrixSemanticNames[i] + ";\n";
        sum += " + mul(m" + std::to_string(i) + ", p)";
    }
    text += "float4x4 lowerCase : world;\nfloat4 notMatrix : WORLD;\nfloat4x4 noSemantic;\n"
            "struct VSInput { float3 pos : ATTR0; };\n"
            "struct VSOutput { float4 hpos : POSITION; float4 c : COLOR0; };\n"
            "VSOutput VS(VSInput i) { VSOutput o; float4 p = float4(i.pos, 1.0);\n" +
            sum +
            " + mul(lowerCase, p) + mul(noSemantic, p) + notMatrix;\n"
            "  o.hpos = p; o.c = s * 0.0001; return o; }\n"
            "float4 PS(VSOutput i) : COLOR { return i.c; }\n"
            "technique T { pass P { VertexProgram = compile glslv VS();"
            " FragmentProgram = compile glslf PS(); } }\n";
    return text;
}

std::vector<float> Transposed(const float* m)
{
    std::vector<float> t(m, m + 16);
    MatrixTranspose(t.data());
    return t;
}

TEST_F(FxTest, MatrixSemanticsUploadTheirMatrixByRowsOrColumns)
{
    std::unique_ptr<CFx> fx(m_Manager->ParseEffect(QString::fromStdString(MatrixEffect())));
    ASSERT_NE(fx, nullptr) << CLog::GetFirstError();

    CCamera camera;
    camera.SetProjection(50, 0.5f, 80, CAMERA_Perspective);
    camera.LookAt(CVector3{1, 2, -5}, CVector3{0.5f, 0, 0}, CVector3{0, 1, 0});
    m_Render->SetCamera(camera);
    const float world[16] = {2, 0.5f, 0, 0, -0.25f, 1, 0.75f, 0, 0, 0.3f, 3, 0, 4, -2, 1.5f, 1};
    std::memcpy(fx->m_World, world, sizeof(world));

    const float* W = world;
    const float* V = m_Render->GetCamera()->m_View;
    const float* P = m_Render->m_Projection;
    float WV[16], VP[16], WVP[16], WI[16], VI[16], VPI[16];
    MatrixMultiply(WV, W, V);
    MatrixMultiply(VP, V, P);
    MatrixMultiply(WVP, WV, P);
    MatrixInverse(WI, W);
    MatrixTranspose(WI);
    MatrixInverse(VI, V);
    MatrixInverse(VPI, VP);
    struct Row {
        const char* semantic;
        const float* matrix;
        bool rows;
    };
    const Row table[] = {
        {"WORLDVIEWPROJECTION", WVP, false},
        {"WORLD", W, false},
        {"WORLDINVERSETRANSPOSE", WI, false},
        {"VIEWINVERSE", VI, false},
        {"VIEW", V, false},
        {"PROJECTION", P, false},
        {"WORLDVIEW", WV, false},
        {"VIEWPROJECTION", VP, false},
        {"WORLDTRANSPOSE", W, true},
        {"VIEWTRANSPOSE", V, true},
        {"PROJECTIONTRANSPOSE", P, true},
        {"WORLDVIEWPROJECTIONTRANSPOSE", WVP, true},
        {"WORLDVIEWTRANSPOSE", WV, true},
        {"VIEWPROJECTIONTRANSPOSE", VP, true},
        {"VIEWPROJECTIONINVERSE", VPI, false},
    };
    const float marker[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    fx->GetParameter("lowerCase").SetValue(marker, 16);
    fx->GetParameter("noSemantic").SetValue(marker, 16);
    fx->GetParameter("notMatrix").SetValue(marker, 4);

    // The whole walk of a drawn item, and each parameter on its own.
    for (bool single : {false, true}) {
        for (const Row& r : table)
            fx->GetParameter(("m" + std::to_string(&r - table)).c_str()).SetValue(marker, 16);
        if (single) {
            for (int i = 0; i < CFx::kMatrixSemanticCount; ++i)
                fx->SetMatrixBySemantic(fx->GetParameter(("m" + std::to_string(i)).c_str()),
                                        m_Render.get());
        } else {
            fx->SetMatrixParameters(m_Render.get());
        }
        for (const Row& r : table) {
            CFxParam p = fx->GetParameter(("m" + std::to_string(&r - table)).c_str());
            ASSERT_STREQ(p.GetSemantic(), r.semantic);
            float got[16] = {};
            ASSERT_EQ(cgGetParameterValuefr(p.m_Param, 16, got), 16);
            // Read back in the program's row order: by columns the program sees M^T.
            const std::vector<float> want =
                r.rows ? std::vector<float>(r.matrix, r.matrix + 16) : Transposed(r.matrix);
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(got[k], want[k], 1e-5f * (1 + std::fabs(want[k])))
                    << r.semantic << " element " << k << (single ? " (single)" : " (walk)");
        }
    }
    for (const char* name : {"lowerCase", "notMatrix", "noSemantic"}) {
        float got[16] = {};
        const int n = cgGetParameterValuefr(fx->GetParameter(name).m_Param, 16, got);
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(got[k], 7.0f) << name << " was touched";
    }
    EXPECT_STREQ(CLog::GetFirstError(), "");
}

// A CPDEffect over a CFx as the node types build it: technique passes as pass handles,
// the colour parameter and the matrices committed per item.
class CFxEffect : public CPDEffect {
public:
    CFxEffect(CFx* fx, CFxTechnique* technique)
        : m_pFx(fx), m_pTechnique(technique), m_Color(fx->GetParameter("gColor"))
    {
    }
    uintptr_t Begin() override { return reinterpret_cast<uintptr_t>(m_pTechnique->FirstPass()); }
    void BeginPass(uintptr_t pass) override { reinterpret_cast<CFxPass*>(pass)->SetState(); }
    uintptr_t NextPass(uintptr_t) override
    {
        return reinterpret_cast<uintptr_t>(m_pTechnique->NextPass());
    }
    void EndPass(uintptr_t pass) override { reinterpret_cast<CFxPass*>(pass)->ResetState(); }
    void End() override {}
    void SetColor(const float* rgba) override { std::memcpy(m_Rgba, rgba, sizeof(m_Rgba)); }
    void SetTransform(int kind, const float* matrix) override
    {
        if (kind == 0)
            std::memcpy(m_pFx->m_World, matrix, 16 * sizeof(float));
    }
    void Commit(CRender* render) override
    {
        m_Color.SetFloat4(m_Rgba);
        m_pFx->SetMatrixParameters(render);
    }

    CFx* m_pFx;
    CFxTechnique* m_pTechnique;
    CFxParam m_Color;
    float m_Rgba[4] = {};
};

std::string ItemEffect(bool rows)
{
    return std::string(rows ? "float4x4 gM : WORLDVIEWPROJECTIONTRANSPOSE;\n"
                            : "float4x4 gM : WORLDVIEWPROJECTION;\n") +
           "float4 gColor;\n"
           "struct VSInput { float3 pos : ATTR0; };\n"
           "struct VSOutput { float4 hpos : POSITION; };\n"
           "VSOutput VS(VSInput i) { VSOutput o; o.hpos = " +
           (rows ? "mul(float4(i.pos, 1.0), gM)" : "mul(gM, float4(i.pos, 1.0))") +
           "; return o; }\n"
           "float4 PS(VSOutput i) : COLOR { return gColor; }\n"
           "technique Dx { pass P { PixelShader = compile ps_4_0 PS(); } }\n"
           "technique Gl { pass P { DepthTestEnable = false; CullFaceEnable = false;\n"
           "  VertexProgram = compile glslv VS(); FragmentProgram = compile glslf PS(); } }\n";
}

TEST_F(FxTest, EachDrawnItemGetsItsOwnWorldMatrix)
{
    for (bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "rows" : "columns");
        std::unique_ptr<CFx> fx(m_Manager->ParseEffect(QString::fromStdString(ItemEffect(rows))));
        ASSERT_NE(fx, nullptr) << CLog::GetFirstError();
        // The first technique has no programs for GL: the best one is the second.
        std::unique_ptr<CFxTechnique> technique(fx->GetBestTechnique());
        ASSERT_NE(technique, nullptr);
        EXPECT_STREQ(cgGetTechniqueName(technique->m_Technique), "Gl");
        // View and projection are identity, so the quad lands where the world puts it.
        m_Render->GetCamera()->LookAt(CVector3{0, 0, 0}, CVector3{0, 0, 1}, CVector3{0, 1, 0});
        MatrixIdentity(m_Render->m_Projection);

        CFxEffect effect(fx.get(), technique.get());
        struct Item {
            float x;        // centre in clip units
            float color[4]; // r, g, b, a
        };
        const Item items[] = {{-0.5f, {1, 0, 0, 1}}, {0.5f, {0, 0, 1, 1}}};
        const float black[4] = {0, 0, 0, 1};
        m_Render->Clear(black, 1.0f, CF_Color | CF_Depth);
        effect.m_pRender = m_Render.get();
        int passes = 0;
        for (uintptr_t pass = effect.Begin(); pass; pass = effect.NextPass(pass)) {
            ++passes;
            effect.BeginPass(pass);
            for (const Item& item : items) {
                float world[16];
                MatrixIdentity(world);
                world[0] = world[5] = 0.25f;
                world[12] = item.x;
                effect.SetColor(item.color);
                effect.SetTransform(0, world);
                effect.Commit(m_Render.get());
                m_Render->DrawFullscreenQuad();
            }
            effect.EndPass(pass);
        }
        effect.End();
        EXPECT_EQ(passes, 1);
        const int w = m_Render->GetWidth();
        const int h = m_Render->GetHeight();
        EXPECT_EQ(Pixel(w / 4, h / 2), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(Pixel(3 * w / 4, h / 2), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(Pixel(w / 2, h / 2), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(Pixel(w / 4, h / 2 + h / 4), (std::vector<int>{0, 0, 0})) << "quad is 1/4 high";
    }
    EXPECT_STREQ(CLog::GetFirstError(), "");
}

TEST_F(FxTest, PerItemMatrixUploadAllocatesNothing)
{
    std::unique_ptr<CFx> fx(m_Manager->ParseEffect(QString::fromStdString(MatrixEffect())));
    ASSERT_NE(fx, nullptr) << CLog::GetFirstError();
    std::unique_ptr<CFxTechnique> technique(fx->GetBestTechnique());
    ASSERT_NE(technique, nullptr);
    CFxPass* pass = technique->FirstPass();
    ASSERT_NE(pass, nullptr);
    pass->SetState();
    fx->SetMatrixParameters(m_Render.get());
    testutil::CAllocationScope allocations;
    for (int item = 0; item < 100; ++item) {
        fx->m_World[12] = static_cast<float>(item);
        fx->SetMatrixParameters(m_Render.get());
    }
    EXPECT_EQ(allocations.Count(), 0);
    pass->ResetState();
}

TEST_F(FxTest, TechniquesAndPassesByName)
{
    std::unique_ptr<CFx> fx(m_Manager->LoadEffect(kFxaa, false));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetTechnique("NoSuchTechnique"), nullptr);
    std::unique_ptr<CFxTechnique> technique(fx->GetTechnique("Fxaa"));
    ASSERT_NE(technique, nullptr);
    EXPECT_TRUE(cgIsTechniqueValidated(technique->m_Technique));
    CFxPass none = technique->GetPass("NoSuchPass");
    EXPECT_EQ(none.m_Pass, nullptr);
    none.SetState(); // nothing without a pass
    none.ResetState();
    EXPECT_NE(technique->GetPass("MainPass").m_Pass, nullptr);
    EXPECT_EQ(technique->NextPass(), nullptr) << "no current pass yet";
    CFxPass* first = technique->FirstPass();
    ASSERT_EQ(first, &technique->m_Pass);
    EXPECT_STREQ(cgGetPassName(first->m_Pass), "MainPass");
    EXPECT_EQ(technique->NextPass(), nullptr);
    EXPECT_EQ(technique->m_Pass.m_Pass, first->m_Pass) << "the record stays on the last pass";
    EXPECT_FALSE(fx->GetParameter("noSuchParameter").IsValid());
    EXPECT_STREQ(CLog::GetFirstError(), "");
}

TEST_F(FxTest, AntiAliasingCopyDrawsThroughCFx)
{
    // The sequence of the scene manager's copy pass, from a texture of the renderer's
    // texture manager: left half (0.2, 0.4, 0.6), right half (1, 0.5, 0).
    std::unique_ptr<CFx> fx(m_Manager->LoadEffect(kFxaa, false));
    ASSERT_NE(fx, nullptr) << CLog::GetFirstError();
    std::unique_ptr<CFxTechnique> technique(fx->GetBestTechnique());
    ASSERT_NE(technique, nullptr);
    CFxPass pass = technique->GetPass("MainPass");
    CFxParam sampler = fx->GetParameter("gSrcSampler");
    CFxParam size = fx->GetParameter("tex1size");
    CFxParam transform = fx->GetParameter("tex1transform");

    CTexturePtr texture =
        m_Render->GetTextureManager()->GetTexture(16, 4, 0, TF_A8R8G8B8, TT_Normal);
    ASSERT_FALSE(texture.isNull());
    unsigned char* texel = texture->Lock();
    for (int i = 0; i < 16 * 4; ++i, texel += 4) {
        const bool right = i % 16 >= 8;
        texel[0] = right ? 255 : 51;
        texel[1] = right ? 128 : 102;
        texel[2] = right ? 0 : 153;
        texel[3] = 255;
    }
    texture->Unlock();
    const float sizeValue[4] = {16, 4, 1.0f / 16, 0.25f};
    size.SetFloat4(sizeValue);
    fx->SetSampler(sampler, texture);

    struct Case {
        float transform[4];
        std::vector<int> left, right; // the window's left and right pixels
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, {51, 102, 153}, {255, 128, 0}},
        {{0.5f, 0, 0.5f, 1}, {255, 128, 0}, {255, 128, 0}},
    };
    const int w = m_Render->GetWidth();
    const int h = m_Render->GetHeight();
    for (const Case& c : cases) {
        transform.SetFloat4(c.transform);
        pass.SetState();
        fx->SetMatrixParameters(m_Render.get());
        ASSERT_TRUE(m_Render->DrawFullscreenQuad());
        pass.ResetState();
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(Pixel(w / 8, h / 2)[ch], c.left[ch], 2) << "channel " << ch;
            EXPECT_NEAR(Pixel(7 * w / 8, h / 2)[ch], c.right[ch], 2) << "channel " << ch;
        }
    }

    // Without a texture the sampler reads none (black), and nothing fails.
    fx->SetSampler(sampler, CTexturePtr());
    transform.SetFloat4(cases[0].transform);
    pass.SetState();
    m_Render->DrawFullscreenQuad();
    pass.ResetState();
    EXPECT_EQ(Pixel(w / 2, h / 2), (std::vector<int>{0, 0, 0}));
    EXPECT_STREQ(CLog::GetFirstError(), "");
}

} // namespace
