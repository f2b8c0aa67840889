// User shaders compiled and drawn for real: every default text through its variant, the
// Shader node drawn by RenderToTexture and sampling another RenderToTexture's picture,
// the values Begin hands the effect, compile errors that leave the scene running,
// includes confined to nodedata/, CopyTexture's scaled copy and RenderToTexture's
// targets. Also the render-state layer's answer to blend factor 11.
#include "nodes/pdrender.h"
#include "nodes/texture/copytexturenode.h"
#include "nodes/texture/rendertotexturenode.h"
#include "nodes/texture/shadernode.h"
#include "nodes/usershadersource.h"
#include "render/fx.h"
#include "render/fxtechnique.h"
#include "render/renderqueue.h"
#include "renderogl/renderstatemanagerogl.h"
#include "tests/nodes/texture/shaderglfixture.h"

using namespace testnodes;

namespace {

const char kTextWriterDefault[] =
    "struct PSInput\r\n{\r\n\tfloat4 hpos : POSITION;\r\n\tfloat4 diffuse : COLOR0;\r\n\tfloat2 "
    "tex : TEXCOORD0;\r\n};\r\n\r\nPSInput VS_Program(VSInput vi) \r\n{\r\n\tPSInput "
    "pi;\r\n\tpi.hpos\t\t= mul( gWVP, float4(vi.pos.xyz, 1.0));\r\n\tpi.tex\t\t= "
    "vi.tex;\r\n\tpi.diffuse = vi.col*color*color1;\r\n\treturn pi;\r\n}\r\n\r\nfloat4 "
    "PS_Program(PSInput pi) : COLOR\r\n{\r\n\tfloat4 c = tex2D( texfont, pi.tex );\r\n\tfloat "
    "dist = c.a;\r\n\tc.a = smoothstep(0.475,0.525,dist);\r\n\treturn c*pi.diffuse;\r\n}";

// A full-screen pixel program around `body`, which returns the colour.
std::string FullScreen(const std::string& body)
{
    return "struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
           "PSInput VS_Program(VSInput vi) { PSInput pi; pi.hpos = float4(vi.pos.xy, 0.0, 1.0);"
           " pi.tex = vi.tex; return pi; }\n"
           "float4 PS_Program(PSInput pi) : COLOR { " +
           body + "\n}";
}

class ShaderNodeGLTest : public ShaderGLTest {
protected:
    void SetText(CNode* node, const std::string& text)
    {
        auto* port = In<CPortString>(node, "Shader");
        port->m_Value = QString::fromStdString(text);
        port->m_Changed = true;
    }
    int CountLog(const std::string& part)
    {
        int n = 0;
        for (const std::string& line : LogLines())
            n += line.find(part) != std::string::npos;
        return n;
    }
    // A RenderToTexture node of float format without mipmaps drawing `effect`.
    CRenderToTextureNode* MakeRtt(CNode* effect)
    {
        auto* rtt = Make<CRenderToTextureNode>();
        In<CPortInt>(rtt, "Format")->m_Value = TF_A32R32G32B32F;
        In<CPortBool>(rtt, "CreateMipMaps")->m_Value = false;
        if (effect) {
            EXPECT_TRUE(rtt->Connect("Effect", effect, "Effect"));
        }
        return rtt;
    }
    CTexturePtr Color(CRenderToTextureNode* rtt)
    {
        CPDTexture* data = Out<CPortTexture>(rtt, "Color")->m_pData;
        return data ? data->GetTexture(m_Render.get()) : CTexturePtr();
    }
    static void ExpectEverywhere(const std::vector<float>& rgba, const float (&expected)[4])
    {
        for (size_t i = 0; i < rgba.size(); ++i)
            ASSERT_NEAR(rgba[i], expected[i % 4], 1e-5) << "texel " << i / 4;
    }
};

} // namespace

TEST_F(ShaderNodeGLTest, EveryDefaultTextCompilesThroughItsVariant)
{
    CFixedTextureNode* source = MakeSource(MakeRedTexture(8, 8, std::vector<float>(64, 1.0f)));
    source->Update(0, nullptr);
    CPortTexture input("Texture1", "");
    input.ConnectTo(source->m_pOut);
    const SUserShaderTexture connected[2] = {{"tex1", &input}, {"tex2", nullptr}};
    struct {
        const char* label;
        const SUserShaderVariant& variant;
        std::string text;
    } cases[] = {
        {"Shader", GetShaderNodeShaderVariant(), CShaderNode::s_DefaultShader},
        {"CopyTexture", GetCopyTextureShaderVariant(), CCopyTextureNode::s_DefaultShader},
        {"TextWriter", GetTextWriterShaderVariant(), kTextWriterDefault},
        {"Clock", GetClockShaderVariant(), kTextWriterDefault},
        {"Shader with fast noise", GetShaderNodeShaderVariant(),
         FullScreen("return float4(_fbmfast(float3(pi.tex, time), 3), _noise(pi.tex * 4.0), "
                    "_voronoi(pi.tex * 8.0).x, _cubicpulse(0.5, 0.2, pi.tex.x));")},
    };
    for (const auto& c : cases) {
        // The CopyTexture text samples tex1, declared only for a connected texture.
        const int from = c.text.find("tex2D(tex1") != std::string::npos ? 1 : 0;
        for (int withTexture = from; withTexture < 2; ++withTexture) {
            SCOPED_TRACE(testing::Message() << c.label << (withTexture ? " + texture" : ""));
            CFx* fx = nullptr;
            CFxTechnique* technique = nullptr;
            int dimensions[2] = {};
            EXPECT_EQ(BuildUserShaderSource(QString::fromStdString(c.text), m_Render.get(),
                                            c.variant, connected, withTexture ? 2 : 0, dimensions,
                                            &fx, &technique),
                      USR_Ok)
                << LogText();
            EXPECT_EQ(dimensions[0], withTexture ? 2 : 0);
            delete technique;
            delete fx;
        }
    }
    EXPECT_EQ(CLog::GetFirstError()[0], '\0') << CLog::GetFirstError();
}

TEST_F(ShaderNodeGLTest, ShaderDrawnByRenderToTextureAndSampledByAnother)
{
    CShaderNode* first = Make<CShaderNode>();
    SetText(first, FullScreen("return float4(in1.x, color1.g, time, 1.0) * color;"));
    In<CPortVector>(first, "In1")->m_Value[0] = 0.25f;
    In<CPortColor>(first, "Color1")->m_Value[1] = 0.5f;
    CRenderToTextureNode* rtt1 = MakeRtt(first);

    CShaderNode* second = Make<CShaderNode>();
    SetText(second, FullScreen("return float4(tex2D(tex1, pi.tex).rgb * 2.0, tex1size.x / 128.0 "
                               "+ tex1size.w * 16.0 + targetsize.z * 0.0);"));
    ASSERT_TRUE(second->Connect("Texture1", rtt1, "Color"));
    CRenderToTextureNode* rtt2 = MakeRtt(second);

    // The first step builds the effects; the render targets a node requested in its
    // first update go with the device reset that follows it, so the pictures of a chain
    // stand from the second step on.
    Step(rtt2, 0.75f);
    EndPass();
    Step(rtt2, 0.75f);
    ASSERT_NE(first->GetTechnique(), nullptr) << LogText();
    ASSERT_NE(second->GetTechnique(), nullptr) << LogText();
    // The second was composed with the first's picture connected: a 2D sampler.
    EXPECT_EQ(second->GetRecordedDimension(0), 2);

    CTexturePtr picture = Color(rtt1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->m_Width, 64);
    EXPECT_EQ(picture->m_Height, 32);
    ExpectEverywhere(Read(picture), {0.25f, 0.5f, 0.75f, 1.0f});
    // tex1size = (64, 32, 1/64, 1/32): alpha 0.5 + 0.5.
    ExpectEverywhere(Read(Color(rtt2)), {0.5f, 1.0f, 1.5f, 1.0f});
    EXPECT_EQ(CLog::GetFirstError()[0], '\0') << CLog::GetFirstError();
}

TEST_F(ShaderNodeGLTest, BeginSetsStatesParametersAndTextures)
{
    CFixedTextureNode* source = MakeSource(MakeRedTexture(8, 4, std::vector<float>(32, 1.0f)));
    CShaderNode* shader = Make<CShaderNode>();
    ASSERT_TRUE(shader->Connect("Texture1", source, "Texture"));
    SetText(shader, FullScreen("return tex2D(tex1, pi.tex) + float4(in1 + in2 + in3, time) + "
                               "color1 + color2 + tex1size + targetsize + float4(framenr, znear, "
                               "zfar, 0.0) + tex2size;"));
    In<CPortBool>(shader, "DepthTest")->m_Value = false;
    In<CPortInt>(shader, "SrcBlend")->m_Value = 6;
    In<CPortInt>(shader, "DstBlend")->m_Value = 8;
    In<CPortInt>(shader, "CullMode")->m_Value = 1;
    In<CPortVector>(shader, "In3")->m_Value[2] = -7.0f;
    In<CPortColor>(shader, "Color2")->m_Value[0] = 0.125f;
    m_Frame.m_FrameCounter = 9;
    Step(shader, 1.5f);
    ASSERT_NE(shader->GetTechnique(), nullptr) << LogText();
    // tex2size is declared but Texture2 is unconnected: no texture, no size.
    EXPECT_EQ(shader->GetRecordedDimension(1), 0);

    CRenderStateManager* states = m_Render->GetRenderStateManager();
    states->SetFlags(RS_DepthTest);
    states->ClearFlags(RS_DepthWrite);
    shader->m_pRender = m_Render.get();
    const uintptr_t pass = shader->Begin();
    ASSERT_NE(pass, 0u);
    EXPECT_EQ(source->m_Requests, 1);
    EXPECT_EQ(states->m_States.m_Flags & (RS_DepthTest | RS_DepthWrite), RS_DepthWrite);
    EXPECT_EQ(states->m_States.m_SrcBlend, 6);
    EXPECT_EQ(states->m_States.m_DstBlend, 8);
    EXPECT_EQ(states->m_States.m_CullMode, 1);

    auto value = [&](int param, int n) {
        std::vector<float> v(size_t(n), -1.0f);
        cgGetParameterValuefr(shader->GetParam(param).m_Param, n, v.data());
        return v;
    };
    EXPECT_EQ(value(CShaderNode::P_In3, 3), (std::vector<float>{0, 0, -7}));
    EXPECT_EQ(value(CShaderNode::P_Color2, 4), (std::vector<float>{0.125f, 1, 1, 1}));
    EXPECT_EQ(value(CShaderNode::P_Time, 1), (std::vector<float>{1.5f}));
    EXPECT_EQ(value(CShaderNode::P_FrameNr, 1), (std::vector<float>{9}));
    EXPECT_EQ(value(CShaderNode::P_Tex1Size, 4), (std::vector<float>{8, 4, 0.125f, 0.25f}));
    const float w = float(m_Render->GetWidth()), h = float(m_Render->GetHeight());
    EXPECT_EQ(value(CShaderNode::P_TargetSize, 4), (std::vector<float>{w, h, 1 / w, 1 / h}));
    EXPECT_EQ(value(CShaderNode::P_ZNear, 1)[0], m_Render->GetCamera()->m_Near);
    EXPECT_EQ(value(CShaderNode::P_ZFar, 1)[0], m_Render->GetCamera()->m_Far);
    EXPECT_EQ(value(CShaderNode::P_Tex2Size, 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(shader->NextPass(pass), 0u);
    shader->End();

    // Nothing lent without a technique.
    SetText(shader, "");
    Step(shader, 2.0f);
    EXPECT_EQ(shader->GetEffect(), nullptr);
    EXPECT_EQ(shader->Begin(), 0u);
    shader->End();
}

TEST_F(ShaderNodeGLTest, CompileErrorsAreLoggedAndTheSceneKeepsRunning)
{
    CShaderNode* shader = Make<CShaderNode>();
    CRenderToTextureNode* rtt = MakeRtt(shader);
    SetText(shader, FullScreen("return undeclared_thing;"));
    Step(rtt);
    EndPass();
    Step(rtt);
    EXPECT_EQ(shader->GetEffect(), nullptr);
    EXPECT_EQ(CountLog("!ERROR! : CG Error:"), 1) << LogText();
    EXPECT_TRUE(LogHas("undeclared_thing")) << "the listing reaches the log";
    // The next steps neither rebuild nor draw; the target is cleared to transparent.
    EndPass();
    Step(rtt);
    EndPass();
    EXPECT_EQ(CountLog("!ERROR! : CG Error:"), 1);
    ExpectEverywhere(Read(Color(rtt)), {0, 0, 0, 0});

    // A corrected text compiles in the step it arrives.
    SetText(shader, FullScreen("return float4(1.0, 0.5, 0.25, 1.0);"));
    Step(rtt);
    EndPass();
    Step(rtt);
    ASSERT_NE(shader->GetTechnique(), nullptr);
    ExpectEverywhere(Read(Color(rtt)), {1.0f, 0.5f, 0.25f, 1.0f});
}

// A loop whose work is over the bound of one pixel is a compile error like any other: the
// error line and the listing's line naming the loop; a loop without a constant trip count
// compiles, and the log says that it is cut at the bound.
TEST_F(ShaderNodeGLTest, LoopsOverTheBoundAreCompileErrorsAndUncountedLoopsAreLogged)
{
    CShaderNode* shader = Make<CShaderNode>();
    CRenderToTextureNode* rtt = MakeRtt(shader);
    SetText(shader, FullScreen("float v = pi.tex.x;\n"
                               "for (int i = 0; i < 1000000000; i++) v = sin(v + i);\n"
                               "return float4(frac(v), 0, 0, 1);"));
    Step(rtt);
    EndPass();
    Step(rtt);
    EXPECT_EQ(shader->GetEffect(), nullptr);
    EXPECT_EQ(CountLog("!ERROR! : CG Error:"), 1) << LogText();
    EXPECT_TRUE(LogHas("effect:7: 'loop' : runs 1000000000 times: the program would do"))
        << LogText();
    ExpectEverywhere(Read(Color(rtt)), {0, 0, 0, 0});

    EndPass();
    SetText(shader, "int gCount = 3;\n" + FullScreen("float v = 0;\n"
                                                     "for (int i = 0; i < gCount; i++) v += 0.25;\n"
                                                     "return float4(v, 0, 0, 1);"));
    Step(rtt);
    EndPass();
    Step(rtt);
    ASSERT_NE(shader->GetTechnique(), nullptr) << LogText();
    EXPECT_EQ(CountLog("'loop' : no constant trip count"), 1) << LogText();
    EXPECT_EQ(CountLog("!ERROR! : CG Error:"), 1) << LogText();
    ExpectEverywhere(Read(Color(rtt)), {0.75f, 0, 0, 1});
}

TEST_F(ShaderNodeGLTest, TechniqueRuleAndMissingSamplers)
{
    CShaderNode* shader = Make<CShaderNode>();
    // "technique" inside a comment: no default technique, none of its own either.
    SetText(shader, FullScreen("return float4(1,1,1,1); // technique"));
    Step(shader);
    EXPECT_NE(shader->GetEffect(), nullptr);
    EXPECT_EQ(shader->GetTechnique(), nullptr);
    EXPECT_FALSE(shader->RestoreDevice(m_Render.get()));

    // tex1 without a connected Texture1: no sampler declared, the text does not compile...
    EndPass();
    SetText(shader, FullScreen("return tex2D(tex1, pi.tex);"));
    Step(shader);
    EXPECT_EQ(shader->GetEffect(), nullptr);
    // ...until a texture is connected: the next update rebuilds with the sampler.
    EndPass();
    CFixedTextureNode* source = MakeSource(MakeRedTexture(4, 4, std::vector<float>(16, 1.0f)));
    ASSERT_TRUE(shader->Connect("Texture1", source, "Texture"));
    Step(shader);
    EXPECT_NE(shader->GetTechnique(), nullptr) << LogText();
    EXPECT_EQ(shader->GetRecordedDimension(0), 2);
    // A source that turns 3D rebuilds with a 3D sampler (which this text cannot use).
    EndPass();
    source->m_Dimensions = 3;
    Step(shader);
    EXPECT_EQ(shader->GetRecordedDimension(0), 3);
}

TEST_F(ShaderNodeGLTest, IncludesResolveOnlyInsideNodedata)
{
    CShaderNode* shader = Make<CShaderNode>();
    const std::string body = FullScreen("return float4(1,1,1,1);");
    for (const char* name :
         {"../nodedata/shader.cgh", "/etc/hostname", "../../CMakeCache.txt", "nosuchfile.cgh"}) {
        SCOPED_TRACE(name);
        SetText(shader, std::string("// the composed prefix ends this line\n#include \"") + name +
                            "\"\n" + body);
        Step(shader);
        EndPass();
        EXPECT_EQ(shader->GetEffect(), nullptr);
    }
    EXPECT_TRUE(LogHas("not found in the include folder")) << LogText();
    // Files of the folder itself are fine (the header once more is read only once).
    SetText(shader, "\n#include \"shader.cgh\"\n" + body);
    Step(shader);
    EXPECT_NE(shader->GetTechnique(), nullptr) << LogText();
}

TEST_F(ShaderNodeGLTest, CopyTextureScalesOncePerFrame)
{
    const int n = 16;
    std::vector<float> red(size_t(n) * n);
    for (int i = 0; i < n * n; ++i)
        red[size_t(i)] = float((i * 7) % 13) / 13.0f;
    CFixedTextureNode* source = MakeSource(MakeRedTexture(n, n, red));
    CCopyTextureNode* copy = Make<CCopyTextureNode>();
    ASSERT_TRUE(copy->Connect("Texture", source, "Texture"));
    In<CPortInt>(copy, "TextureSize")->m_Value = 1;
    Step(copy);
    ASSERT_NE(copy->GetTechnique(), nullptr) << LogText();

    // Half size: every pixel reads between four source texels, their average.
    CTexturePtr half = copy->GetTexture(m_Render.get());
    ASSERT_TRUE(half);
    EXPECT_EQ(half->m_Width, 8);
    EXPECT_EQ(half->m_Height, 8);
    EXPECT_EQ(half->m_Format, TF_A32R32G32B32F);
    const std::vector<float> got = Channel(Read(half), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            auto at = [&](int xx, int yy) { return red[size_t(yy * n + xx)]; };
            const float expected = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                    at(2 * x + 1, 2 * y + 1)) /
                                   4.0f;
            ASSERT_NEAR(got[size_t(y * 8 + x)], expected, 1e-5) << x << "," << y;
        }
    // The same frame: the same texture, no second draw; the next frame draws again.
    EXPECT_EQ(copy->GetTexture(m_Render.get()), half);
    EXPECT_EQ(copy->GetDrawCount(), 1);
    copy->FrameFinished();
    half.reset();
    struct {
        int sizeClass, w, h;
    } sizes[] = {{6, 16, 16}, {2, 4, 4}, {5, 1, 2}};
    for (const auto& s : sizes) {
        In<CPortInt>(copy, "TextureSize")->m_Value = s.sizeClass;
        CTexturePtr t = copy->GetTexture(m_Render.get());
        ASSERT_TRUE(t);
        EXPECT_EQ(t->m_Width, s.w) << s.sizeClass;
        EXPECT_EQ(t->m_Height, s.h) << s.sizeClass;
        copy->FrameFinished();
    }
    EXPECT_EQ(copy->GetDrawCount(), 4);
    // Size 6 is the source itself.
    In<CPortInt>(copy, "TextureSize")->m_Value = 6;
    EXPECT_EQ(Channel(Read(copy->GetTexture(m_Render.get())), 0), red);
}

TEST_F(ShaderNodeGLTest, RenderToTextureSizesAndClears)
{
    struct {
        int width, height, w, h;
    } cases[] = {{0, 0, 64, 32}, {2, 3, 16, 4}, {-1, 5, 300, 2}};
    for (const auto& c : cases) {
        CRenderToTextureNode* rtt = MakeRtt(nullptr);
        In<CPortInt>(rtt, "Width")->m_Value = c.width;
        In<CPortInt>(rtt, "Height")->m_Value = c.height;
        In<CPortInt>(rtt, "WidthCustom")->m_Value = 300;
        Step(rtt);
        EXPECT_FALSE(Color(rtt)) << "released by the device reset after the first update";
        EndPass();
        Step(rtt);
        CTexturePtr t = Color(rtt);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->m_Width, c.w);
        EXPECT_EQ(t->m_Height, c.h);
        // Nothing to draw: cleared to transparent black.
        ExpectEverywhere(Read(t), {0, 0, 0, 0});
        EXPECT_EQ(Out<CPortTexture>(rtt, "Color")->m_Flags, 32);
    }
}

TEST_F(ShaderNodeGLTest, ColorNextHoldsThePreviousFramesPicture)
{
    CShaderNode* shader = Make<CShaderNode>();
    SetText(shader, FullScreen("return float4(time, 0.0, 0.0, 1.0);"));
    CRenderToTextureNode* rtt = MakeRtt(shader);
    CFixedTextureNode* consumer = MakeSource(CTexturePtr());
    CPortTexture next("ColorNext", "");
    next.ConnectTo(Out<CPortTexture>(rtt, "ColorNext"));
    (void)consumer;

    float time = 0.25f;
    Step(rtt, time);
    EndPass();
    Step(rtt, time);
    EndPass();
    rtt->FrameFinished(); // swap-due at the start: swaps after the first frame
    EXPECT_EQ(rtt->GetCurrentIndex(), 1);
    for (int frame = 0; frame < 3; ++frame) {
        time += 0.25f;
        Step(rtt, time);
        EndPass();
        CPDTexture* nextData = Out<CPortTexture>(rtt, "ColorNext")->m_pData;
        ASSERT_NE(nextData, nullptr);
        EXPECT_NEAR(Read(nextData->GetTexture(m_Render.get()))[0], time - 0.25f, 1e-6);
        EXPECT_NEAR(Read(Color(rtt))[0], time, 1e-6);
        rtt->FrameFinished();
    }

    // A new format set on the port releases both targets; new ones come in it.
    In<CPortInt>(rtt, "Format")->m_Value = TF_A16R16G16B16F;
    In<CPortInt>(rtt, "Format")->m_Changed = true;
    Step(rtt, time);
    EXPECT_EQ(rtt->GetCurrentIndex(), 0);
    EXPECT_EQ(Color(rtt)->m_Format, TF_A16R16G16B16F);
}

TEST_F(ShaderNodeGLTest, RenderToTextureWithoutATargetPublishesNothing)
{
    CRenderToTextureNode* rtt = MakeRtt(nullptr);
    In<CPortInt>(rtt, "Format")->m_Value = 2; // accepted by the range, no target format
    In<CPortInt>(rtt, "Format")->m_Changed = true;
    Step(rtt);
    EXPECT_EQ(Out<CPortTexture>(rtt, "Color")->m_pData, nullptr);
    EXPECT_EQ(CountLog("RenderToTextureNode1: no render target"), 1);
    EndPass();
    Step(rtt);
    EXPECT_EQ(CountLog("RenderToTextureNode1: no render target"), 1) << "logged once";
}

TEST_F(ShaderNodeGLTest, BlendFactorElevenDrawsWithoutBlendingAndLogsOnce)
{
    auto* states = static_cast<CRenderStateManagerOGL*>(m_Render->GetRenderStateManager());
    for (int i = 0; i < 3; ++i) {
        states->SetBlend(11, 11);
        states->Activate();
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
    states->SetBlend(BLEND_SrcAlpha, 11);
    states->Activate();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint dst = -1;
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(dst, GL_ZERO);
    EXPECT_EQ(CountLog("Blend factor 11 is not supported"), 1);
    // Values of the table and "not set" are left as they are.
    EXPECT_EQ(states->SafeBlend(BLEND_SrcAlphaSaturate, BLEND_One), BLEND_SrcAlphaSaturate);
    EXPECT_EQ(states->SafeBlend(CRenderStates::kNotSet, BLEND_Zero), CRenderStates::kNotSet);
    EXPECT_EQ(states->SafeBlend(-1, BLEND_Zero), BLEND_Zero);
}

TEST_F(ShaderNodeGLTest, ARebuildOfTheSameComposedTextKeepsTheEffect)
{
    CFixedTextureNode* source = MakeSource(MakeRedTexture(4, 4, std::vector<float>(16, 1.0f)));
    CShaderNode* shader = Make<CShaderNode>();
    ASSERT_TRUE(shader->Connect("Texture1", source, "Texture"));
    SetText(shader, FullScreen("return tex2D(tex1, pi.tex);"));
    Step(shader);
    EndPass();
    ASSERT_NE(shader->GetTechnique(), nullptr);
    const int compiles = shader->GetCompileCount();
    EXPECT_GE(compiles, 1);

    // The input's changed flag asks for a rebuild; the text comes out the same. (Effects
    // are told apart by their compile count: a new effect may land at a freed address.)
    Out<CPortTexture>(source, "Texture")->m_Changed = true;
    Step(shader);
    EndPass();
    EXPECT_EQ(shader->GetCompileCount(), compiles);
    EXPECT_NE(shader->GetTechnique(), nullptr);
    // Other sampler states make another text: compiled anew.
    source->m_Flags = 8;
    Step(shader);
    EndPass();
    EXPECT_NE(shader->GetTechnique(), nullptr);
    EXPECT_EQ(shader->GetCompileCount(), compiles + 1);
    // After a device loss nothing is kept.
    shader->InvalidateDevice(m_Render.get());
    EXPECT_EQ(shader->GetEffect(), nullptr);
    EXPECT_TRUE(shader->ResetDevice(m_Render.get()));
    EXPECT_NE(shader->GetTechnique(), nullptr);
    EXPECT_EQ(shader->GetCompileCount(), compiles + 2);
}

namespace {

// A render pass that clears to its colour: queued as one root item carrying itself.
class CClearPassNode : public CNode, public CPDRender {
public:
    CClearPassNode()
    {
        m_pOut = new CPortRender("Render", "Render");
        m_pOut->m_pOwner = this;
        m_OutPorts.push_back(m_pOut);
    }
    void Update(float, CFrameInfo*) override { m_pOut->m_pData = this; }
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera*) override
    {
        ++m_Queued;
        for (CRenderItem* instance : *instances) {
            CRenderItem* item = queue->AllocItem();
            item->m_pRender = this;
            instance->m_Children.Append(item);
        }
    }
    void Render(CRender* render) override { render->Clear(m_Color, 1.0f, CF_Color | CF_Depth); }
    CPortRender* m_pOut;
    float m_Color[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    int m_Queued = 0;
};

} // namespace

TEST_F(ShaderNodeGLTest, RenderToTextureDrawsItsRenderChain)
{
    auto* pass = new CClearPassNode;
    m_Nodes.emplace_back(pass);
    CRenderToTextureNode* rtt = MakeRtt(nullptr);
    ASSERT_TRUE(rtt->Connect("Render", pass, "Render"));
    Step(rtt);
    EndPass();
    Step(rtt);
    EXPECT_EQ(pass->m_Queued, 2);
    ExpectEverywhere(Read(Color(rtt)), {0.5f, 0.25f, 0.125f, 1.0f});

    // With an effect connected the chain is not drawn.
    CShaderNode* shader = Make<CShaderNode>();
    SetText(shader, FullScreen("return float4(0.0, 1.0, 0.0, 1.0);"));
    ASSERT_TRUE(rtt->Connect("Effect", shader, "Effect"));
    EndPass();
    Step(rtt);
    EXPECT_EQ(pass->m_Queued, 2);
    ExpectEverywhere(Read(Color(rtt)), {0.0f, 1.0f, 0.0f, 1.0f});
}

TEST_F(ShaderNodeGLTest, ColorNextSwapsOnceItsTimeHasPassed)
{
    CShaderNode* shader = Make<CShaderNode>();
    SetText(shader, FullScreen("return float4(time, 0.0, 0.0, 1.0);"));
    CRenderToTextureNode* rtt = MakeRtt(shader);
    In<CPortFloat>(rtt, "ColorNextSwapTime")->m_Value = 0.5f;
    CPortTexture next("ColorNext", "");
    next.ConnectTo(Out<CPortTexture>(rtt, "ColorNext"));
    m_Frame.m_Dt = 0.2f;

    // Swap-due at the start: the first frame swaps, then every 0.5 s of steps.
    std::vector<int> indices;
    for (int frame = 0; frame < 8; ++frame) {
        Step(rtt, 0.1f * float(frame));
        EndPass();
        rtt->FrameFinished();
        indices.push_back(rtt->GetCurrentIndex());
    }
    // Timer after each step: 0.2 (due from the start), 0.4, 0.6 -> swap, 0.2, 0.4,
    // 0.6 -> swap, 0.2, 0.4.
    EXPECT_EQ(indices, (std::vector<int>{1, 1, 0, 0, 0, 1, 1, 1}));

    // Unconnected, the one target goes back to the pool at the end of every frame.
    next.Disconnect(nullptr);
    Step(rtt, 1.0f);
    rtt->FrameFinished();
    EXPECT_FALSE(rtt->GetRecord(0).m_Target);
}
