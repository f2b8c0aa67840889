// Every texture node type's texture uploaded through the GL texture manager and
// sampled by a shader, with the pixels read back.
#include "tests/platform/gl_test_context.h"

#include "nodes/texture/expressiontexturenode.h"
#include "nodes/texture/gradientnode.h"
#include "nodes/texture/noisetexturenode.h"
#include "nodes/texture/ntfile.h"
#include "nodes/texture/persistenttexturenode.h"
#include "nodes/texture/randomtexturenode.h"
#include "nodes/texture/soundtexturenode.h"
#include "nodes/texture/turingpatternnode.h"
#include "ports/portdata.h"
#include "render/rendercontext.h"
#include "renderogl/texturemanagerogl.h"
#include "renderogl/textureogl.h"
#include "sound/soundanalyzer.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/fakerender.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace testnodes;
using glimra::test::GlTestContext;

namespace {

// All generators are sized to the framebuffer side, and every test samples at this size.
constexpr int kSize = GlTestContext::kSize;

// A renderer whose context holds the real GL texture manager.
class CGLRender : public CFakeRender {
public:
    CGLRender()
    {
        m_Context.m_pTextureManager = new CTextureManagerOGL(&m_Context);
        m_pRenderContext = &m_Context;
    }
    // Members are destroyed before the base destructor runs, so clearing the pointer keeps
    // CFakeRender from holding the address of the already destroyed m_Context.
    ~CGLRender() override { m_pRenderContext = nullptr; }
    CRenderContext m_Context;
};

class TextureNodesGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp, and the test body is then skipped; m_Program stays 0 for
        // TearDown.
        if (!GlTestContext::Ensure())
            GTEST_SKIP() << GlTestContext::Error();
        m_Render = std::make_unique<CGLRender>();
        m_Frame.m_pRender = m_Render.get();
        m_Frame.m_Dt = 1.0f / 30.0f;
        const char* vs = "#version 130\n"
                         "in vec3 pos; in vec2 uv; out vec2 vUv;\n"
                         "void main() { gl_Position = vec4(pos, 1.0); vUv = uv; }\n";
        // Both sampler types are declared, so one program serves 1D and 2D textures; "one" picks
        // which one is read.
        const char* fs = "#version 130\n in vec2 vUv; out vec4 o;\n"
                         "uniform sampler2D tex2; uniform sampler1D tex1; uniform int one;\n"
                         "void main() { o = one != 0 ? texture(tex1, vUv.x)"
                         " : texture(tex2, vUv); }\n";
        m_Program = glCreateProgram();
        for (auto [kind, src] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs},
                                 std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            glAttachShader(m_Program, s);
            // Deleting after attaching only flags the shader; the program keeps it until the
            // program is deleted.
            glDeleteShader(s);
        }
        // Attribute locations take effect only if bound before glLinkProgram.
        glBindAttribLocation(m_Program, 0, "pos");
        glBindAttribLocation(m_Program, 8, "uv");
        glLinkProgram(m_Program);
        GLint ok = 0;
        glGetProgramiv(m_Program, GL_LINK_STATUS, &ok);
        // A shader that failed to compile shows up here as a failed link.
        ASSERT_TRUE(ok);
    }
    void TearDown() override
    {
        if (m_Program)
            glDeleteProgram(m_Program);
        m_Render.reset();
    }

    void Step(CNode* node)
    {
        RunPass(node, 0.0f, &m_Frame);
        EndPass(node);
    }

    // Draws the texture over the framebuffer and compares every pixel with the texel
    // the CPU copy holds under the pixel's centre (nearest texel, level 0).
    void SampleAndCompare(const CTexturePtr& texture)
    {
        ASSERT_FALSE(texture.isNull());
        auto* gl = static_cast<CTextureOGL*>(texture.data());
        const bool oneD = gl->GetShape() == TS_1D;
        const int w = gl->m_Width;
        // A 1D texture is treated as a single row, so every framebuffer row compares with it.
        const int h = oneD ? 1 : gl->m_Height;
        GlTestContext::BeginFrame();
        glUseProgram(m_Program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(oneD ? GL_TEXTURE_1D : GL_TEXTURE_2D, gl->m_Texture);
        // Level 0 only: the comparison is with the texels themselves.
        glTexParameteri(oneD ? GL_TEXTURE_1D : GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(oneD ? GL_TEXTURE_1D : GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glUniform1i(glGetUniformLocation(m_Program, oneD ? "tex1" : "tex2"), 0);
        // The unused sampler gets unit 1, because GL rejects a draw where samplers of different
        // types share a unit.
        glUniform1i(glGetUniformLocation(m_Program, oneD ? "tex2" : "tex1"), 1);
        glUniform1i(glGetUniformLocation(m_Program, "one"), oneD ? 1 : 0);
        GlTestContext::DrawQuad();
        glUseProgram(0);
        // Lock gives the CPU copy, 4 bytes per texel, rows of width w.
        const unsigned char* texels = gl->Lock();
        int differing = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const std::array<float, 4> p = GlTestContext::Pixel(x, y);
                // Texture row 0 is at v = 0, the bottom of the framebuffer.
                const int tx = int((x + 0.5) / kSize * w);
                const int ty = int((y + 0.5) / kSize * h);
                const unsigned char* t = texels + 4 * (ty * w + tx);
                for (int c = 0; c < 4; ++c)
                    differing += std::lround(p[size_t(c)] * 255.0f) != t[c];
            }
        }
        EXPECT_EQ(differing, 0);
        // Any GL error raised during the draw or readback also fails the test.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    std::unique_ptr<CGLRender> m_Render;
    CFrameInfo m_Frame;
    GLuint m_Program = 0;
};

TEST_F(TextureNodesGLTest, GeneratorsUploadWhatTheyFilled)
{
    struct {
        CNodeInfo* info;
        std::function<void(CNode*)> setup;
    } cases[] = {
        {CNoiseTextureNode::GetNodeInfo(),
         [](CNode* n) {
             In<CPortInt>(n, "Width")->m_Value = kSize;
             In<CPortInt>(n, "Height")->m_Value = kSize;
         }},
        {CGradientNode::GetNodeInfo(),
         [](CNode* n) {
             In<CPortInt>(n, "Width")->m_Value = kSize;
             // This gradient case sets only Width and leaves Height at its default.
             In<CPortInt>(n, "GradientType")->m_Value = 1;
         }},
        {CGradientNode::GetNodeInfo(),
         [](CNode* n) {
             In<CPortInt>(n, "Width")->m_Value = kSize;
             In<CPortInt>(n, "Height")->m_Value = kSize;
             In<CPortInt>(n, "GradientType")->m_Value = 2;
         }},
        {CRandomTextureNode::GetNodeInfo(),
         [](CNode* n) {
             In<CPortInt>(n, "Width")->m_Value = kSize;
             In<CPortInt>(n, "Height")->m_Value = kSize;
             // For this node, "CountRel" is set to 50.
             In<CPortFloat>(n, "CountRel")->m_Value = 50.0f;
         }},
        {CExpressionTextureNode::GetNodeInfo(),
         [](CNode* n) {
             In<CPortInt>(n, "Width")->m_Value = kSize;
             In<CPortInt>(n, "Height")->m_Value = kSize;
             // Each channel gets a distinct expression, so swapped channels or flipped axes would
             // show up as differing pixels.
             In<CPortString>(n, "Expression")->m_Value =
                 "col.r = x; col.g = y; col.b = x * y; col.a = 1 - x";
         }},
    };
    for (const auto& c : cases) {
        // A failure names the node type of the failing case.
        SCOPED_TRACE(c.info->m_Type.toStdString());
        std::unique_ptr<CNode> node = MakeNodeOf(c.info);
        c.setup(node.get());
        Step(node.get());
        auto* data = Out<CPortTexture>(node.get(), "Texture")->m_pData;
        ASSERT_NE(data, nullptr);
        // Uploading happens when the output's data is asked for its texture through the GL
        // renderer.
        SampleAndCompare(data->GetTexture(m_Render.get()));
    }
}

TEST_F(TextureNodesGLTest, AnimatedAndHeldTexturesUploadOnFetch)
{
    std::unique_ptr<CNode> turing = MakeNodeOf(CTuringPatternNode::GetNodeInfo());
    In<CPortInt>(turing.get(), "Width")->m_Value = kSize;
    In<CPortInt>(turing.get(), "Height")->m_Value = kSize;
    Step(turing.get());
    auto* tp = static_cast<CTuringPatternNode*>(turing.get());
    // The turing pattern is fetched straight from the node after one step.
    SampleAndCompare(tp->GetTexture(m_Render.get()));

    // The turing texture held for the frame by a PersistentTexture node.
    std::unique_ptr<CNode> held = MakeNodeOf(CPersistentTextureNode::GetNodeInfo());
    // The held node reads the turing node's output through the connection.
    ASSERT_TRUE(held->Connect("Texture", turing.get(), "Texture"));
    Step(held.get());
    // The held texture is fetched with a null renderer.
    SampleAndCompare(Out<CPortTexture>(held.get(), "Texture")->m_pData->GetTexture(nullptr));
    // This ends the frame for which the held node kept the texture.
    held->FrameFinished();

    CSoundAnalyzer analyzer;
    std::vector<float> block(2 * CSoundAnalyzer::kBlockFrames);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = float(0.5 * std::sin(double(i) * 0.3));
    std::unique_ptr<CNode> sound = MakeNodeOf(CSoundTextureNode::GetNodeInfo());
    auto* st = static_cast<CSoundTextureNode*>(sound.get());
    st->SetAnalyzer(&analyzer);
    In<CPortInt>(sound.get(), "History")->m_Value = 1; // 1D: 256 texels
    In<CPortInt>(sound.get(), "SoundType")->m_Value = 1;
    In<CPortFloat>(sound.get(), "SpectrumAmplification")->m_Value = 3.0f;
    analyzer.ProcessBlock(CSoundAnalyzer::kBlockFrames, block.data(), SBF_FloatStereo);
    analyzer.SetEnabled(true);
    analyzer.m_MusicPresent = true;
    Step(sound.get());
    CTexturePtr texture = st->GetTexture(m_Render.get());
    ASSERT_FALSE(texture.isNull());
    EXPECT_EQ(texture->GetShape(), TS_1D);
    EXPECT_EQ(texture->m_Width, 256);
    SampleAndCompare(texture);

    // Sixteen rows of spectrum history as a 2D texture.
    In<CPortInt>(sound.get(), "History")->m_Value = 16;
    In<CPortInt>(sound.get(), "SoundType")->m_Value = 0;
    for (int row = 0; row < 20; ++row) {
        // Raising the counter makes each step see a new block without feeding new audio. So 20
        // frames at 1/30 s write 20 rows and wrap the 16-row ring.
        ++analyzer.m_BlockCounter;
        Step(sound.get());
    }
    texture = st->GetTexture(m_Render.get());
    // Raising History to 16 changes the texture's shape to 2D.
    EXPECT_EQ(texture->GetShape(), TS_2D);
    SampleAndCompare(texture);
}

TEST_F(TextureNodesGLTest, FileTextureUploadsTheImage)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // The node gets the relative name "picture.png", so the temporary directory becomes the
    // working directory.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            image.setPixel(x, y, qRgba(16 * x, 16 * y, 255 - 8 * x, 255));
    ASSERT_TRUE(image.save(dir.path() + "/picture.png"));
    {
        std::unique_ptr<CNode> node = MakeNodeOf(CNTFile::GetNodeInfo());
        In<CPortString>(node.get(), "Filename")->m_Value = "picture.png";
        Step(node.get());
        SampleAndCompare(static_cast<CNTFile*>(node.get())->GetTexture(m_Render.get()));
    }
    QDir::setCurrent(old);
}

} // namespace
