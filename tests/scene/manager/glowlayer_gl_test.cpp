// The shipped post-processing layer Glow over a layer below, drawn for real and read
// back: its picture is the one it gave when its combine pass summed 16 samples of the
// layer below at every pixel, within one 8-bit step, over a dark layer (where its rings
// show) and over a lit one (where they do not). The default playlist's layers
// (TextureGarden under Glow) draw the same picture every time, and the background adds
// its rings to the picture of its former file.
#include "tests/scene/manager/appglfixture.h"

#include "app/apptypewin.h"
#include "ports/port.h"
#include "render/camera.h"
#include "render/texturemanager.h"
#include "renderogl/textureogl.h"
#include "scene/glimra.h"
#include "scene/scene.h"
#include "scene/scenelayered.h"
#include "util/workclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace {

// The combine pass as it was: the darkness of the layer below worked out at every pixel.
const char* const kOnePassCombine =
    "struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
    "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
    "  pi.hpos = float4(vi.pos.xy, 0.0, 1.0); pi.tex = vi.tex; return pi; }\n"
    "float4 PS_Program(PSInput pi) : COLOR {\n"
    "  float4 below = tex2D(tex1, pi.tex);\n"
    "  float lit = 0.0;\n"
    "  for (int i = 0; i < 4; i++) for (int j = 0; j < 4; j++)\n"
    "    lit += dot(tex2D(tex1, float2(i*0.25+0.125, j*0.25+0.125)).rgb, float3(1.0, 1.0, "
    "1.0));\n"
    "  float alone = 1.0 - saturate(lit*2.0);\n"
    "  float2 p = pi.tex - 0.5; p.x *= 1.78; float d = length(p);\n"
    "  float3 rings = float3(0.45, 0.3, 0.9)*(0.5 + 0.5*sin(d*30.0 - "
    "time*2.0))*exp(-d*2.0)*(0.6 + in1.x*1.2);\n"
    "  return below + tex2D(tex2, pi.tex)*0.6 + tex2D(tex3, pi.tex)*0.4*in1.x + "
    "float4(rings*alone, 0.0);\n"
    "}\n";

// Bright squares on a dim blue ground: the layer below is lit.
const char* const kSquares = "  float2 c = frac(pi.tex*float2(5.0, 3.0));\n"
                             "  return (c.x < 0.15 && c.y < 0.2) ? float4(1.0, 0.9, 0.7, 1.0)\n"
                             "                                   : float4(0.1, 0.12, 0.2, 1.0);\n";
// Grey of one 8-bit step in the middle of each cell of a 4x4 grid, black elsewhere: a
// darkness between 0 and 1 (16 samples of 3/255 give 1 - 2 * 48/255) where the combine
// samples the middles of the cells, none where it samples anywhere else.
const char* const kDimCells =
    "  float2 c = abs(frac(pi.tex*4.0) - 0.5);\n"
    "  return (c.x < 0.1 && c.y < 0.1) ? float4(1.0, 1.0, 1.0, 1.0)/255.0\n"
    "                                  : float4(0.0, 0.0, 0.0, 1.0);\n";

class GlowLayerGLTest : public AppGLTest {
protected:
    void SetUp() override
    {
        AppGLTest::SetUp();
        if (m_pApp)
            m_pGlimra = std::make_unique<CGlimra>(); // registers the node types
    }
    void TearDown() override
    {
        m_pGlimra.reset();
        AppGLTest::TearDown();
    }

    // A layer below: a clear of `ground` with, when given, a full-screen pass of
    // `pattern` (the body of a pixel shader of the layer's coordinates pi.tex) over it.
    static CScene* Below(const char* ground, const char* pattern)
    {
        CScene* scene = new CScene();
        scene->m_Id = QStringLiteral("below");
        scene->CreateNode("Screen");
        scene->CreateNode("Clear");
        scene->FindInPort("Clear1.Color")->SetValueString(QString::fromLatin1(ground));
        if (!pattern) {
            scene->Connect("Clear1.Render", "Screen1.Render");
            return scene;
        }
        scene->CreateNode("RenderRect");
        scene->CreateNode("Shader");
        scene->Connect("Clear1.Render", "RenderRect1.Render");
        scene->Connect("RenderRect1.Render", "Screen1.Render");
        scene->Connect("Shader1.Effect", "RenderRect1.Effect");
        scene->FindInPort("Shader1.Shader")
            ->SetValueString(
                "struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
                "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                "  pi.hpos = float4(vi.pos.xy, 0.0, 1.0); pi.tex = vi.pos.xy*0.5+0.5;\n"
                "  return pi; }\n"
                "float4 PS_Program(PSInput pi) : COLOR {\n" +
                QString::fromLatin1(pattern) + "}\n");
        return scene;
    }

    static QString ProgramFolder()
    {
        return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
    }

    // The frame (RGBA) after two update steps of the layer below under Glow;
    // with `onePass` Glow's combine pass is the one it had before (with a depth test).
    std::vector<unsigned char> Picture(const char* ground, const char* pattern, bool onePass)
    {
        std::unique_ptr<CScene> below(Below(ground, pattern));
        std::unique_ptr<CScene> glow(
            CGlimra::LoadSceneFile(ProgramFolder() + "/scenes/Layers/Glow.zqc"));
        EXPECT_NE(glow->FindNode("Alone1"), nullptr) << "not the shipped Glow";
        if (onePass) {
            glow->FindInPort("Combine1.Shader")->SetValueString(kOnePassCombine);
            glow->FindInPort("Combine1.DepthTest")->SetValueString(QStringLiteral("true"));
            EXPECT_TRUE(glow->Disconnect("Alone1.Texture", "Combine1.Texture3"));
            EXPECT_TRUE(glow->Connect("Streak1.Texture", "Combine1.Texture3"));
        }
        return Picture(below.get(), glow.get());
    }

    // The frame (RGBA) after two update steps of `below` under `post`.
    std::vector<unsigned char> Picture(CScene* below, CScene* post)
    {
        CSceneLayered layered;
        layered.m_pBackground = below;
        layered.m_pPostprocessing = post;
        layered.Init();
        m_Render->SwitchToRenderWindow(0);
        // The first step builds the effects; the second is the frame that is drawn. Each
        // is a pass of the work clock, as the engine's steps are (an earlier test's pass
        // would have run out long ago).
        for (int step = 0; step < 2; ++step) {
            WorkClock::StartPass();
            layered.Update(1.0f / 30.0f, m_Render.get());
        }
        // Drawn as the scene manager draws a frame: into a target of the window's size,
        // under the camera it sets.
        CCamera camera;
        camera.SetProjection(60.0f, 0.0f, 100.0f, CAMERA_Orthographic);
        m_Render->SetCamera(camera);
        CRenderTargetPtr target = m_Render->GetTextureManager()->GetRenderTarget(
            1280, 720, TF_A8R8G8B8, TF_D24S8, QStringLiteral("GlimraDraw"));
        EXPECT_FALSE(target.isNull());
        std::vector<unsigned char> pixels(size_t(1280) * 720 * 4);
        if (!target.isNull()) {
            target->Begin(m_Render.get());
            layered.Draw(m_Render.get());
            target->End();
            const auto* texture = static_cast<CTextureOGL*>(target->GetColorTexture().data());
            glBindTexture(GL_TEXTURE_2D, texture->m_Texture);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        layered.InvalidateDevice(m_Render.get());
        layered.m_pBackground = nullptr;
        layered.m_pPostprocessing = nullptr;
        return pixels;
    }

    std::unique_ptr<CGlimra> m_pGlimra;
};

// The largest difference of two pictures of the same size, in 8-bit steps.
int LargestDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

TEST_F(GlowLayerGLTest, GlowDrawsThePictureOfItsOnePassCombineWithinOneStep)
{
    struct {
        const char* what;
        const char* ground;
        const char* pattern;
    } cases[] = {
        {"dark layer below: rings", "0 0 0 1", nullptr},
        {"lit layer below: squares that glow and streak", "0 0 0 1", kSquares},
        {"dim layer below: fainter rings", "0 0 0 1", kDimCells},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> before = Picture(c.ground, c.pattern, true);
        const std::vector<unsigned char> now = Picture(c.ground, c.pattern, false);
        ASSERT_EQ(before.size(), now.size());
        int largest = 0;
        size_t changed = 0;
        for (size_t i = 0; i < now.size(); ++i) {
            largest = std::max(largest, std::abs(int(now[i]) - int(before[i])));
            changed += now[i] != before[i];
        }
        EXPECT_LE(largest, 1) << changed << " bytes differ";
        // The picture is not empty: the case shows what it is meant to.
        EXPECT_GT(*std::max_element(now.begin(), now.end()), 60);
    }
    EXPECT_EQ(Log().find("CG Error"), std::string::npos) << Log();
}

// The background's mix pass used to cover only the middle of its target, so the rest of
// the picture came from whatever the pooled target held before and changed from one
// drawing to the next: the default layers drawn twice give the same picture.
TEST_F(GlowLayerGLTest, TheDefaultLayersDrawTheSamePictureEveryTime)
{
    const QString shipped = ProgramFolder() + "/scenes/Layers/";
    std::vector<unsigned char> pictures[2];
    for (auto& picture : pictures) {
        std::unique_ptr<CScene> garden(CGlimra::LoadSceneFile(shipped + "TextureGarden.zqc"));
        std::unique_ptr<CScene> glow(CGlimra::LoadSceneFile(shipped + "Glow.zqc"));
        ASSERT_TRUE(garden && glow);
        picture = Picture(garden.get(), glow.get());
    }
    EXPECT_LE(LargestDifference(pictures[0], pictures[1]), 1);
    // The garden is there: no pixel of the picture is black.
    size_t black = 0;
    for (size_t i = 0; i + 3 < pictures[0].size(); i += 4)
        black += pictures[0][i] == 0 && pictures[0][i + 1] == 0 && pictures[0][i + 2] == 0;
    EXPECT_EQ(black, 0u);
    EXPECT_EQ(Log().find("CG Error"), std::string::npos) << Log();
}

// The background's garden pass no longer tests or writes depth, and its ring pass, which
// never showed (it lay at the garden's depth, and its texture's expression wrote to no
// output), now adds its rings in the middle of the layer only: outside that square the
// layer is the picture of its former file (given the shipped mix pass, mended as above
// and a little darker, so that Glow over it does not wash out), inside it is brighter
// where the rings are.
TEST_F(GlowLayerGLTest, TheBackgroundLayerAddsItsRingsInTheMiddleOfItsFormerPicture)
{
    std::unique_ptr<CScene> shipped(
        CGlimra::LoadSceneFile(ProgramFolder() + "/scenes/Layers/TextureGarden.zqc"));
    std::unique_ptr<CScene> former(CGlimra::LoadSceneFile(
        QStringLiteral(GLIMRA_TEST_DATA_DIR "/scenes-before/Layers/TextureGarden.zqc")));
    ASSERT_TRUE(shipped && former);
    former->FindInPort("Mix1.Shader")
        ->SetValueString(shipped->FindInPort("Mix1.Shader")->GetValueString());
    const std::vector<unsigned char> pictures[2] = {Picture(former.get(), nullptr),
                                                    Picture(shipped.get(), nullptr)};
    // The rings' quad spans x in +-0.225 and y in +-0.4 of the layer around its middle;
    // a pixel at its edge may be partly covered.
    const auto inSquare = [](int x, int y, int margin) {
        return std::abs(x - 640) <= 144 + margin && std::abs(y - 360) <= 144 + margin;
    };
    int outside = 0, darker = 0, brightest = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * 1280 + x) * 4 + c;
                const int added = int(pictures[1][i]) - int(pictures[0][i]);
                if (!inSquare(x, y, 1))
                    outside = std::max(outside, std::abs(added));
                else
                    brightest = std::max(brightest, added);
                darker = std::max(darker, -added);
            }
        }
    }
    EXPECT_LE(outside, 1);
    EXPECT_LE(darker, 1);
    EXPECT_GE(brightest, 8);
    EXPECT_EQ(Log().find("CG Error"), std::string::npos) << Log();
}

} // namespace
