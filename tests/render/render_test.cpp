// The renderer's pure parts: counts, strides, index width, viewports, state tables,
// texture names, size classes, transforms and the full-screen quad's resource checks.
#include "app/log.h"
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/renderstates.h"
#include "render/texturemanager.h"
#include "render/vertexbuffer.h"
#include "renderogl/gl.h"
#include "renderogl/renderogl.h"
#include "renderogl/renderstatemanagerogl.h"
#include "renderogl/texturemanagerogl.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(RenderTables, VerticesPerPrimitiveCount)
{
    // Each case maps a primitive count to the vertex count that GetPrimitiveVertexCount returns
    // for that primitive type.
    struct {
        int type, primitives, vertices;
    } cases[] = {
        {PT_PointList, 5, 5},
        {PT_LineList, 3, 6},
        {PT_LineStrip, 1, 2},
        {PT_TriangleList, 2, 6},
        {PT_TriangleStrip, 2, 4},
        {PT_PointSprite, 7, 7},
        {PT_TriangleStrip, 0, 2},
        {0, 4, -1},
        {7, 4, -1},
    };
    // Line lists take 2n vertices, line strips n + 1, triangle lists 3n and triangle strips n + 2,
    // so a strip of 0 primitives still reports 2. The types 0 and 7 are unknown and give -1.
    for (const auto& c : cases)
        EXPECT_EQ(GetPrimitiveVertexCount(c.type, c.primitives), c.vertices) << c.type;
}

TEST(RenderTables, VertexStrides)
{
    // Strides are indexed by vertex format: formats 0 and 5 have stride 0, as does the
    // out-of-range format -1.
    const int strides[] = {0, 36, 16, 64, 20, 0};
    for (int format = 0; format < 6; ++format)
        EXPECT_EQ(GetVertexStride(format), strides[format]) << format;
    EXPECT_EQ(GetVertexStride(-1), 0);
}

TEST(RenderTables, IndexWidthSwitchesAt65535)
{
    // 65534 is the largest count that still uses 16-bit indices; at 65535 the width switches to
    // 32-bit.
    EXPECT_FALSE(CIndexBuffer::Is32Bit(6));
    EXPECT_FALSE(CIndexBuffer::Is32Bit(65534));
    EXPECT_TRUE(CIndexBuffer::Is32Bit(65535));
    EXPECT_TRUE(CIndexBuffer::Is32Bit(1000000));
}

TEST(RenderTables, ViewportFromSectionFractions)
{
    struct {
        int w, h;
        float x, y, width, height;
        int expected[4];
    } cases[] = {
        {800, 600, 0.5f, 0.5f, 0.75f, 0.75f, {400, 300, 400, 300}}, // clipped to the section
        {800, 600, 0.0f, 0.0f, 1.0f, 1.0f, {0, 0, 800, 600}},
        {1280, 720, 0.25f, 0.0f, 0.5f, 0.5f, {320, 0, 640, 360}},
        {101, 99, 0.5f, 0.5f, 0.5f, 0.5f, {50, 49, 50, 49}}, // products truncate
    };
    // The viewport starts at size * fraction and is clipped to the screen: 800 * 0.5 = 400, and
    // the width 800 * 0.75 = 600 shrinks to the 400 left.
    for (const auto& c : cases) {
        int v[4];
        // Writes x, y, width and height into v. In the 101 x 99 case, 50.5 and 49.5 truncate to 50
        // and 49.
        CRenderOGL::ComputeViewport(c.w, c.h, c.x, c.y, c.width, c.height, v);
        EXPECT_EQ(std::vector<int>(v, v + 4), std::vector<int>(c.expected, c.expected + 4))
            << c.w << "x" << c.h << " " << c.x << "," << c.y;
    }
}

TEST(RenderTables, FrontFaceSwapsInsideRenderTargets)
{
    struct {
        int cull;
        bool framebuffer;
        unsigned int front;
    } cases[] = {
        {CULL_CCW, false, GL_CW}, {CULL_CCW, true, GL_CCW}, {CULL_CW, false, GL_CCW},
        {CULL_CW, true, GL_CW},   {CULL_None, false, 0},    {CULL_None, true, 0},
    };
    // Culling CCW gives GL_CW as the front face outside a render target and GL_CCW inside one.
    // CULL_None gives 0 either way.
    for (const auto& c : cases)
        EXPECT_EQ(CRenderStateManagerOGL::FrontFace(c.cull, c.framebuffer), c.front)
            << c.cull << " " << c.framebuffer;
}

TEST(RenderTables, BlendFactors)
{
    const unsigned int factors[] = {GL_ZERO,
                                    GL_ONE,
                                    GL_SRC_COLOR,
                                    GL_DST_COLOR,
                                    GL_ONE_MINUS_SRC_COLOR,
                                    GL_ONE_MINUS_DST_COLOR,
                                    GL_SRC_ALPHA,
                                    GL_DST_ALPHA,
                                    GL_ONE_MINUS_SRC_ALPHA,
                                    GL_ONE_MINUS_DST_ALPHA,
                                    GL_SRC_ALPHA_SATURATE};
    // BlendFactor follows the BLEND enum order given by the table, and an unset factor falls back
    // to GL_ONE.
    for (int i = 0; i < BLEND_Count; ++i)
        EXPECT_EQ(CRenderStateManagerOGL::BlendFactor(i), factors[i]) << i;
    EXPECT_EQ(CRenderStateManagerOGL::BlendFactor(CRenderStates::kNotSet), GL_ONE);
}

TEST(RenderStates, FreshRecordAndManagerDefaults)
{
    CRenderStates states;
    EXPECT_EQ(states.m_Flags, 0);
    EXPECT_EQ(states.m_SrcBlend, 0x7FFF);
    EXPECT_EQ(states.m_DstBlend, 0x7FFF);
    EXPECT_EQ(states.m_CullMode, 0x7FFF);
    // A new manager starts with depth test and depth write on, blending One/Zero and CW culling,
    // while a bare record starts with no flags.
    CRenderStateManager manager(nullptr);
    EXPECT_EQ(manager.m_States.m_Flags, RS_DepthTest | RS_DepthWrite);
    EXPECT_EQ(manager.m_States.m_SrcBlend, BLEND_One);
    EXPECT_EQ(manager.m_States.m_DstBlend, BLEND_Zero);
    EXPECT_EQ(manager.m_States.m_CullMode, CULL_CW);
    // ClearFlags and SetFlags change only the given bits and leave RS_DepthWrite as it was.
    manager.ClearFlags(RS_DepthTest);
    manager.SetFlags(RS_AlphaTest);
    EXPECT_EQ(manager.m_States.m_Flags, RS_DepthWrite | RS_AlphaTest);
}

TEST(Textures, FormatNames)
{
    struct {
        int format;
        const char* name;
    } cases[] = {{0, "Unknown"},       {1, "A8R8G8B8"},      {2, "R8G8"},       {3, "R8"},
                 {4, "A32R32G32B32F"}, {5, "A16R16G16B16F"}, {6, "R11G11B10F"}, {7, "D24"},
                 {4096, "D24S8"},      {8, "Unknown"},       {-1, "Unknown"}};
    // Values 0 through 7 and 4096 have names. Anything else, such as 8 or -1, reads as "Unknown".
    for (const auto& c : cases)
        EXPECT_STREQ(GetTextureFormatName(c.format), c.name) << c.format;
}

TEST(Textures, RenderTargetSizeClasses)
{
    struct {
        int widthClass, heightClass, explicitW, explicitH, w, h;
        int expectW, expectH;
    } cases[] = {
        {4, 4, 0, 0, 1920, 1080, 120, 67},
        {5, 5, 0, 0, 20, 20, 1, 2},
        {-1, -1, 300, 200, 1920, 1080, 300, 200},
        {0, 0, 0, 0, 1920, 1080, 1920, 1080},
        {1, 2, 0, 0, 801, 801, 400, 200},
        {9, -2, 0, 0, 64, 64, 64, 64},
        {-1, -1, 0, 0, 64, 64, 1, 2},
    };
    // A class k divides the size by 2 to the power k and truncates: 1920 / 16 = 120 and 1080 / 16
    // = 67. Class -1 with an explicit size uses that size, and out-of-range classes such as 9 and
    // -2 leave the size unchanged.
    for (const auto& c : cases) {
        int w = c.w, h = c.h;
        // w and h are both input and output: they hold the screen size on entry and the target
        // size on return.
        ApplyRenderTargetSizeClass(c.widthClass, c.heightClass, c.explicitW, c.explicitH, w, h);
        EXPECT_EQ(w, c.expectW) << c.widthClass;
        EXPECT_EQ(h, c.expectH) << c.heightClass;
    }
}

TEST(Textures, FramebufferStatusTexts)
{
    struct {
        unsigned int status;
        const char* text;
    } cases[] = {
        {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT"},
        {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT,
         "Framebuffer incomplete, missing attachment"},
        {GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT,
         "Framebuffer incomplete, attached images must have same dimensions"},
        {GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT,
         "Framebuffer incomplete, attached images must have same format"},
        {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER, "Framebuffer incomplete, missing draw buffer"},
        {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER, "Framebuffer incomplete, missing read buffer"},
        {GL_FRAMEBUFFER_UNSUPPORTED, "Unsupported framebuffer format"},
        {GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE, "Unknown framebuffer status"},
        {0x1234, "Unknown framebuffer status"},
    };
    // Statuses without their own message, including incomplete multisample and any unknown value,
    // share "Unknown framebuffer status".
    for (const auto& c : cases)
        EXPECT_STREQ(CTextureManagerOGL::FramebufferStatusText(c.status), c.text) << c.status;
}

TEST(RenderTransforms, ProjectionKindIsIgnoredAndAspectDefaults)
{
    CRenderOGL render(0, nullptr);
    EXPECT_EQ(render.m_DeviceKind, 2);
    // With no virtual screen yet, the aspect ratio defaults to 16:9.
    EXPECT_FLOAT_EQ(render.GetAspectRatio(), 16.0f / 9.0f);
    float world[16], view[16], other[16];
    for (int i = 0; i < 16; ++i) {
        world[i] = static_cast<float>(i);
        view[i] = static_cast<float>(100 + i);
        other[i] = -1.0f;
    }
    render.SetTransform(TS_World, world);
    render.SetTransform(TS_View, view);
    // Setting the projection transform and the unknown kind 7 change nothing: the world matrix
    // keeps 5 at index 5, and the projection getter returns the world matrix.
    render.SetTransform(TS_Projection, other);
    render.SetTransform(7, other);
    EXPECT_EQ(render.GetTransform(TS_World)[5], 5.0f);
    EXPECT_EQ(render.GetTransform(TS_View)[5], 105.0f);
    EXPECT_EQ(render.GetTransform(TS_Projection), render.GetTransform(TS_World));
    // A virtual screen with zero height also falls back to 16:9 instead of dividing by zero.
    render.m_VirtualScreen = RECT{0, 0, 1920, 0};
    EXPECT_FLOAT_EQ(render.GetAspectRatio(), 16.0f / 9.0f);
    render.m_VirtualScreen = RECT{0, 0, 640, 480};
    EXPECT_FLOAT_EQ(render.GetAspectRatio(), 640.0f / 480.0f);
}

// A renderer whose buffer creation fails after a given number of buffers.
class CFailingRender : public CRenderOGL {
public:
    class CFakeBuffer : public CVertexBuffer {
    public:
        // Each buffer keeps six vertices of up to 64 bytes in m_Data, and Release deletes the
        // buffer.
        CFakeBuffer() : CVertexBuffer(6, 0, VBF_PNTBTC, nullptr) {}
        void* Lock() override { return m_Data; }
        void Unlock() override {}
        void Release() override { delete this; }
        unsigned char m_Data[6 * 64];
    };
    explicit CFailingRender(int succeed) : CRenderOGL(0, nullptr), m_Succeed(succeed) {}
    CVertexBuffer* CreateVertexBuffer(int, int, int) override
    {
        // Post-decrement: the first m_Succeed calls get a buffer and every later call gets null.
        return m_Succeed-- > 0 ? new CFakeBuffer : nullptr;
    }
    // Drawing always succeeds here, so the result of DrawFullscreenQuad depends only on buffer
    // creation.
    bool DrawPrimitive(int, int, int) override { return true; }
    int m_Succeed;
};

TEST(RenderQuad, FailedBufferCreationWritesTheResourceCheckLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string path = dir.filePath("log.txt").toStdString();
    // Closing the log and clearing the line count and first error gives this test a fresh log file
    // to read.
    CLog::Close();
    CLog::m_LineCount = 0;
    CLog::m_FirstError[0] = 0;
    CLog::SetFile(QString::fromStdString(path));
    {
        // 0 makes the first (normal) buffer fail, 1 makes only the upside-down buffer fail, and 2
        // lets both succeed.
        CFailingRender first(0);
        EXPECT_FALSE(first.DrawFullscreenQuad());
        CFailingRender second(1);
        EXPECT_FALSE(second.DrawFullscreenQuad());
        CFailingRender both(2);
        EXPECT_TRUE(both.DrawFullscreenQuad());
        // Cleanup releases the created buffers, and Release deletes each fake.
        both.Cleanup3DEnvironment();
    }
    CLog::Close();
    // Clearing the file name stops later logging from writing into the temporary directory, which
    // is removed.
    CLog::m_FileName[0] = 0;
    std::ifstream in(path);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("FAILED : \"!(dObjs->m_VertexBuffer = CreateVertexBuffer(6, 0, "
                       "VBF_PNTBTC))\" in \"render\\render\"(44)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("FAILED : \"!(dObjs->m_VertexBufferUpsideDown = CreateVertexBuffer(6, 0, "
                       "VBF_PNTBTC))\" in \"render\\render\"(69)"),
              std::string::npos);
    EXPECT_STREQ(CLog::GetFirstError(), "") << "the check line is not an error line";
}

TEST(RenderQuad, QuadVerticesAndTheirUpsideDownTwin)
{
    CFailingRender render(2);
    ASSERT_TRUE(render.DrawFullscreenQuad());
    auto* normal =
        static_cast<CFailingRender::CFakeBuffer*>(render.m_DeviceObjects[0].m_VertexBuffer);
    auto* flipped = static_cast<CFailingRender::CFakeBuffer*>(
        render.m_DeviceObjects[0].m_VertexBufferUpsideDown);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(flipped, nullptr);
    auto* a = reinterpret_cast<SVertexPNTBTC*>(normal->m_Data);
    auto* b = reinterpret_cast<SVertexPNTBTC*>(flipped->m_Data);
    // Two triangles that cover the whole of clip space from -1 to 1.
    const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(a[i].x, corners[i][0]);
        EXPECT_EQ(a[i].y, corners[i][1]);
        // In the normal buffer, u is 0 on the left and 1 on the right, and v is 1 at the bottom
        // and 0 at the top. The twin only inverts v.
        EXPECT_EQ(a[i].u, a[i].x < 0 ? 0.0f : 1.0f);
        EXPECT_EQ(a[i].v, a[i].y < 0 ? 1.0f : 0.0f);
        EXPECT_EQ(b[i].v, 1.0f - a[i].v);
        EXPECT_EQ(a[i].r + a[i].g + a[i].b + a[i].a, 4 * 255);
        EXPECT_EQ(a[i].nz, -1.0f);
        EXPECT_EQ(a[i].tx, 1.0f);
        // Unlike the font's glyphs, the full-screen quad's binormal points along +y.
        EXPECT_EQ(a[i].by, 1.0f);
    }
    render.Cleanup3DEnvironment();
}

} // namespace
