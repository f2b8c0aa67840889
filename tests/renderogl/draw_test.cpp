// Drawing for real: clears, vertex colours, textures, render targets and the full-screen
// quad, read back from the window and from framebuffers.
#include "glfixture.h"

#include "platform/window/glcontext.h"
#include "render/indexbuffer.h"
#include "render/rendercontext.h"
#include "render/renderstates.h"
#include "render/texturemanager.h"
#include "render/vertexbuffer.h"
#include "renderogl/renderstatemanagerogl.h"
#include "renderogl/textureogl.h"

#include <cstring>

namespace {

struct SVertexPC {
    float x, y, z;
    unsigned char r, g, b, a;
};

class DrawTest : public WindowedGLTest {
protected:
    void SetUp() override
    {
        WindowedGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Geometry of these tests is drawn as given: no culling, no depth test.
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        states->SetCull(CULL_None);
        states->ClearFlags(RS_DepthTest);
    }

    // A VBF_PC quad (two triangles) over x0..x1, y0..y1 in clip units.
    CVertexBuffer* Quad(float x0, float y0, float x1, float y1, unsigned char r, unsigned char g,
                        unsigned char b)
    {
        CVertexBuffer* vb = m_Render->CreateVertexBuffer(6, 0, VBF_PC);
        EXPECT_NE(vb, nullptr);
        FillQuad(vb, x0, y0, x1, y1, r, g, b);
        return vb;
    }

    // Locks `vb` (six VBF_PC vertices) and writes the quad into it.
    void FillQuad(CVertexBuffer* vb, float x0, float y0, float x1, float y1, unsigned char r,
                  unsigned char g, unsigned char b)
    {
        auto* v = static_cast<SVertexPC*>(vb->Lock());
        ASSERT_NE(v, nullptr);
        const float corners[6][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
        for (int i = 0; i < 6; ++i)
            v[i] = {corners[i][0], corners[i][1], 0.0f, r, g, b, 255};
        vb->Unlock();
    }

    // A 2D texture whose row 0 (v = 0) is red and row 1 (v = 1) is blue.
    CTexturePtr RedRow0BlueRow1()
    {
        CTexturePtr tex =
            m_Render->GetTextureManager()->GetTexture(2, 2, 0, TF_A8R8G8B8, TT_Normal);
        unsigned char* p = tex->Lock();
        const unsigned char texels[16] = {255, 0, 0,   255, 255, 0, 0,   255,
                                          0,   0, 255, 255, 0,   0, 255, 255};
        std::memcpy(p, texels, sizeof(texels));
        tex->Unlock();
        glBindTexture(GL_TEXTURE_2D, static_cast<CTextureOGL*>(tex.data())->m_Texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return tex;
    }
};

TEST_F(DrawTest, ClearedColourReadsBackThroughReadPixels)
{
    EXPECT_EQ(m_Render->GetWidth(), 1280);
    EXPECT_EQ(m_Render->GetHeight(), 720);
    m_App.m_OnRender = [this](CRender*) { ClearTo(1.0f, 0.5f, 0.0f); };
    ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    ASSERT_TRUE(m_Render->RenderFrameForPicture()); // kept to be read
    int stride = 0;
    std::vector<unsigned char> bgr = ReadFrame(&stride);
    EXPECT_EQ(stride, 1280 * 3);
    size_t last = static_cast<size_t>(stride) * 719 + 1279 * 3;
    for (size_t at : {size_t(0), last}) {
        EXPECT_EQ(bgr[at + 0], 0);
        EXPECT_NEAR(bgr[at + 1], 127, 1);
        EXPECT_EQ(bgr[at + 2], 255);
    }
}

TEST_F(DrawTest, QuadTakesItsVertexColour)
{
    ClearTo(0, 0, 0);
    UseProgram(false);
    CVertexBuffer* vb = Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0, 255, 0);
    m_Render->SetVertexBuffer(vb);
    EXPECT_TRUE(m_Render->DrawPrimitive(PT_TriangleList, 0, 2));
    EXPECT_EQ(Pixel(640, 360), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(Pixel(10, 10), (std::vector<int>{0, 0, 0})) << "outside the quad";
    vb->Release();
}

// Batched primitives refill one dynamic buffer many times a frame: every draw keeps the
// vertices it was given, although the rasteriser may run after the buffer was refilled.
TEST_F(DrawTest, RefilledDynamicBufferKeepsEveryEarlierDrawOfTheFrame)
{
    CRenderTargetPtr rt =
        m_Render->GetTextureManager()->GetRenderTarget(64, 16, TF_A8R8G8B8, 0, "Refill");
    ASSERT_FALSE(rt.isNull());
    rt->Begin(m_Render.get());
    ClearTo(0, 0, 0);
    UseProgram(false);
    CVertexBuffer* vb = m_Render->CreateVertexBuffer(6, VBF_DYNAMIC, VBF_PC);
    ASSERT_NE(vb, nullptr);
    const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (int i = 0; i < 4; ++i) { // quarter i of the target, x from -1 + i/2 to -1 + (i+1)/2
        FillQuad(vb, -1.0f + 0.5f * i, -1.0f, -0.5f + 0.5f * i, 1.0f, colours[i][0], colours[i][1],
                 colours[i][2]);
        m_Render->SetVertexBuffer(vb);
        EXPECT_TRUE(m_Render->DrawPrimitive(PT_TriangleList, 0, 2));
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Pixel(8 + 16 * i, 8),
                  (std::vector<int>{colours[i][0], colours[i][1], colours[i][2]}))
            << "quarter " << i;
    rt->End();
    vb->Release();
}

TEST_F(DrawTest, IndexedDrawsPickIndexWidthAndInstances)
{
    struct {
        int indexCount; // buffer size decides 16 or 32 bits
        int instances;
        bool secondCopy; // the instance moved right by one clip unit is drawn
    } cases[] = {{6, 0, false}, {6, 1, false}, {6, 2, true}, {65535, 2, true}};
    UseProgram(false);
    CVertexBuffer* vb = Quad(-1.0f, -0.5f, -0.5f, 0.5f, 255, 255, 255);
    m_Render->SetVertexBuffer(vb);
    for (const auto& c : cases) {
        ClearTo(0, 0, 0);
        CIndexBuffer* ib = m_Render->CreateIndexBuffer(c.indexCount, 0);
        ASSERT_NE(ib, nullptr);
        EXPECT_EQ(ib->Is32Bit(), c.indexCount >= 0xFFFF);
        void* p = ib->Lock();
        for (int i = 0; i < c.indexCount; ++i) {
            unsigned int index = static_cast<unsigned int>(i % 6);
            if (ib->Is32Bit())
                static_cast<uint32_t*>(p)[i] = index;
            else
                static_cast<uint16_t*>(p)[i] = static_cast<uint16_t>(index);
        }
        ib->Unlock();
        m_Render->SetIndexBuffer(ib);
        EXPECT_TRUE(m_Render->DrawIndexedPrimitive(PT_TriangleList, 6, 2, c.instances));
        // x = -0.75 is column 160; the copy sits at x = 0.25, column 800.
        EXPECT_EQ(Pixel(160, 360), (std::vector<int>{255, 255, 255})) << c.indexCount;
        EXPECT_EQ(Pixel(800, 360)[0], c.secondCopy ? 255 : 0)
            << c.indexCount << " x" << c.instances;
        ib->Release();
    }
    vb->Release();
}

TEST_F(DrawTest, TextureIsSampled)
{
    ClearTo(0, 0, 0);
    UseProgram(true);
    CTexturePtr tex = m_Render->GetTextureManager()->GetTexture(4, 4, 0, TF_A8R8G8B8, TT_Normal);
    ASSERT_FALSE(tex.isNull());
    unsigned char* p = tex->Lock();
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) {
        p[i * 4 + 0] = 10; // R, G, B, A bytes of the copy
        p[i * 4 + 1] = 200;
        p[i * 4 + 2] = 90;
        p[i * 4 + 3] = 255;
    }
    tex->Unlock();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<CTextureOGL*>(tex.data())->m_Texture);
    EXPECT_TRUE(m_Render->DrawFullscreenQuad());
    std::vector<int> px = Pixel(640, 360);
    EXPECT_NEAR(px[0], 10, 1);
    EXPECT_NEAR(px[1], 200, 1);
    EXPECT_NEAR(px[2], 90, 1);
}

TEST_F(DrawTest, RenderTargetDrawnThenCopiedToTheWindow)
{
    CRenderTargetPtr rt =
        m_Render->GetTextureManager()->GetRenderTarget(64, 32, TF_A8R8G8B8, TF_D24S8, "Copy");
    ASSERT_FALSE(rt.isNull());
    RECT before = m_Render->m_CurrentSection;
    rt->Begin(m_Render.get());
    EXPECT_EQ(m_Render->GetWidth(), 64);
    EXPECT_EQ(m_Render->GetHeight(), 32);
    EXPECT_TRUE(m_Render->IsFramebufferBound());
    ClearTo(1.0f, 0.0f, 1.0f);
    EXPECT_EQ(Pixel(63, 31), (std::vector<int>{255, 0, 255}));
    rt->End();
    EXPECT_FALSE(m_Render->IsFramebufferBound());
    EXPECT_EQ(m_Render->m_CurrentSection.right, before.right);

    ClearTo(0, 0, 0);
    UseProgram(true);
    CTexturePtr color = rt->GetColorTexture();
    glBindTexture(GL_TEXTURE_2D, static_cast<CTextureOGL*>(color.data())->m_Texture);
    EXPECT_TRUE(m_Render->DrawFullscreenQuad());
    EXPECT_EQ(Pixel(640, 360), (std::vector<int>{255, 0, 255}));
    EXPECT_EQ(Log().find("CheckFramebufferStatus"), std::string::npos) << "complete";
}

TEST_F(DrawTest, FullscreenQuadFlipsWhileAFramebufferIsBound)
{
    UseProgram(true);
    CTexturePtr tex = RedRow0BlueRow1();

    // Into the window: v = 1 at the bottom, so the blue row is at the bottom.
    ClearTo(0, 0, 0);
    EXPECT_TRUE(m_Render->DrawFullscreenQuad());
    EXPECT_EQ(Pixel(640, 5), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(Pixel(640, 714), (std::vector<int>{255, 0, 0}));

    // Into a render target: v = 0 at the bottom.
    CRenderTargetPtr rt =
        m_Render->GetTextureManager()->GetRenderTarget(16, 16, TF_A8R8G8B8, 0, "Flip");
    rt->Begin(m_Render.get());
    glBindTexture(GL_TEXTURE_2D, static_cast<CTextureOGL*>(tex.data())->m_Texture);
    ClearTo(0, 0, 0);
    EXPECT_TRUE(m_Render->DrawFullscreenQuad());
    EXPECT_EQ(Pixel(8, 1), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Pixel(8, 14), (std::vector<int>{0, 0, 255}));
    rt->End();
}

TEST_F(DrawTest, DepthOnlyClearKeepsColourAndTurnsDepthWritesOn)
{
    ClearTo(0.0f, 1.0f, 0.0f);
    CRenderStateManager* states = m_Render->GetRenderStateManager();
    states->ClearFlags(RS_DepthWrite);
    const float red[4] = {1, 0, 0, 1};
    EXPECT_TRUE(m_Render->Clear(red, 1.0f, CF_Depth));
    EXPECT_EQ(Pixel(5, 5), (std::vector<int>{0, 255, 0}));
    EXPECT_TRUE(states->GetStates().m_Flags & RS_DepthWrite);
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
}

TEST_F(DrawTest, ActivateAppliesBlendAndTheCullTable)
{
    struct {
        int cull;
        bool framebuffer;
        GLint frontFace;
    } cases[] = {{CULL_CCW, false, GL_CW},
                 {CULL_CCW, true, GL_CCW},
                 {CULL_CW, false, GL_CCW},
                 {CULL_CW, true, GL_CW}};
    CRenderStateManager* states = m_Render->GetRenderStateManager();
    CRenderContext* context = m_Render->GetRenderContext();
    for (const auto& c : cases) {
        states->SetBlend(BLEND_SrcAlpha, BLEND_InvSrcAlpha);
        states->SetCull(c.cull);
        context->m_BoundFramebuffer = c.framebuffer ? 1 : 0; // only the record is read
        states->Activate();
        context->m_BoundFramebuffer = 0;
        GLint front = 0, src = 0, dst = 0;
        glGetIntegerv(GL_FRONT_FACE, &front);
        glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(front, c.frontFace) << c.cull << " " << c.framebuffer;
        EXPECT_EQ(src, GL_SRC_ALPHA);
        EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    }
    states->SetDefaultStates();
    states->SetFlags(RS_AlphaTest);
    states->SetCull(CULL_None);
    states->Activate();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
}

TEST_F(DrawTest, UnknownVertexFormatIsRefused)
{
    EXPECT_EQ(m_Render->CreateVertexBuffer(6, 0, 0), nullptr);
    EXPECT_EQ(m_Render->CreateVertexBuffer(6, 0, 5), nullptr);
    EXPECT_NE(Log().find("unknown vertex format 5"), std::string::npos);
}

// A frame whose picture is wanted is drawn into the window's copy, which has the window's
// formats, so that the picture is the frame the window shows. Each third of the frame
// shows what one format decides: the left one destination alpha (the window keeps none,
// so blending reads one), the middle one the stencil buffer (a quad drawn only where an
// earlier one wrote the stencil), the right one the depth buffer's 24 bits (a quad nearer
// by a third of a 16-bit step passes the depth test).
TEST_F(DrawTest, AFrameDrawsTheSameIntoItsCopyAsIntoTheWindow)
{
    const platform::SPixelFormat& window = m_Render->GetRenderContext()->m_PixelFormat;
    ASSERT_EQ(window.alphaBits, 0) << "the cases below need a window without alpha";
    ASSERT_EQ(window.depthBits, 24);
    ASSERT_EQ(window.stencilBits, 8);
    UseProgram(false);
    CRenderStateManager* states = m_Render->GetRenderStateManager();
    CVertexBuffer* vb = m_Render->CreateVertexBuffer(6, VBF_DYNAMIC, VBF_PC);
    ASSERT_NE(vb, nullptr);
    auto quad = [&](float x0, float y0, float x1, float y1, float z, unsigned char r,
                    unsigned char g, unsigned char b, unsigned char a) {
        auto* v = static_cast<SVertexPC*>(vb->Lock());
        ASSERT_NE(v, nullptr);
        const float corners[6][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
        for (int i = 0; i < 6; ++i)
            v[i] = {corners[i][0], corners[i][1], z, r, g, b, a};
        vb->Unlock();
        m_Render->SetVertexBuffer(vb);
        EXPECT_TRUE(m_Render->DrawPrimitive(PT_TriangleList, 0, 2));
    };
    const float third = 1.0f / 3.0f;
    std::vector<unsigned char> drawn;
    m_App.m_OnRender = [&](CRender*) {
        ClearTo(0.0f, 0.0f, 0.0f);
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        quad(-1.0f, -1.0f, -third, 1.0f, 0.0f, 200, 100, 50, 64);
        states->SetBlend(BLEND_DstAlpha, BLEND_Zero);
        quad(-1.0f, -1.0f, -third, 1.0f, 0.0f, 255, 255, 255, 255);
        states->SetBlend(BLEND_One, BLEND_Zero);

        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        quad(-third, 0.0f, third, 1.0f, 0.0f, 0, 0, 0, 255);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilFunc(GL_EQUAL, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        quad(-third, -1.0f, third, 1.0f, 0.0f, 0, 255, 0, 255);
        glDisable(GL_STENCIL_TEST);

        // Window depths 0.4 and 0.4 - 5e-6: the same 16-bit value, 84 24-bit steps apart.
        states->SetFlags(RS_DepthTest | RS_DepthWrite);
        quad(third, -1.0f, 1.0f, 1.0f, -0.2f, 255, 0, 0, 255);
        quad(third, -1.0f, 1.0f, 1.0f, -0.2f - 1.0e-5f, 0, 0, 255, 255);
        states->ClearFlags(RS_DepthTest | RS_DepthWrite);
        int stride = 0;
        drawn = ReadAll(&stride);
    };
    ASSERT_TRUE(m_Render->Render3DEnvironment(false));
    const std::vector<unsigned char> straight = drawn;
    ASSERT_TRUE(m_Render->RenderFrameForPicture());
    const std::vector<unsigned char> copied = drawn;
    std::vector<unsigned char> read(copied.size());
    ASSERT_TRUE(m_Render->ReadPixels(read.data(), 1280, 720));
    vb->Release();

    // R, G, B at (x, y from the bottom) of a frame.
    auto at = [](const std::vector<unsigned char>& bgr, int x, int y) {
        const size_t i = size_t(y) * 1280 * 3 + size_t(x) * 3;
        return std::vector<int>{bgr[i + 2], bgr[i + 1], bgr[i]};
    };
    struct {
        const char* what;
        int x, y;
        std::vector<int> rgb;
    } spots[] = {
        {"blended by the window's alpha of one", 200, 360, {255, 255, 255}},
        {"where the stencil was written", 640, 600, {0, 255, 0}},
        {"where it was not", 640, 100, {0, 0, 0}},
        {"nearer by less than a 16-bit step", 1100, 360, {0, 0, 255}},
    };
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.what);
        EXPECT_EQ(at(straight, spot.x, spot.y), spot.rgb) << "in the window";
        EXPECT_EQ(at(copied, spot.x, spot.y), spot.rgb) << "in the copy";
    }
    EXPECT_TRUE(straight == copied) << "the copy's frame is the window's, pixel for pixel";
    EXPECT_TRUE(read == copied) << "the picture read is the frame drawn into the copy";
}

} // namespace
