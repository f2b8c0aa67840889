// The quad batch and the bitmap font drawn for real: batches through the rotating
// vertex buffers and the index strip, and a glyph sampled from its page texture.
#include "glfixture.h"

#include "render/font.h"
#include "render/renderquads.h"
#include "render/renderstates.h"
#include "renderogl/renderstatemanagerogl.h"
#include "renderogl/textureogl.h"

namespace {

class QuadDrawTest : public WindowedGLTest {
protected:
    void SetUp() override
    {
        WindowedGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CRenderStateManager* states = m_Render->GetRenderStateManager();
        states->SetCull(CULL_None);
        states->ClearFlags(RS_DepthTest);
    }
};

TEST_F(QuadDrawTest, BatchesAcrossTheBufferCapacityAllReachTheScreen)
{
    ClearTo(0, 0, 0);
    UseProgram(false);
    CRenderQuads quads;
    ASSERT_TRUE(quads.RestoreDevice(m_Render.get()));
    // 1200 quads: all tiny and off to the corner but the first, the 500th (the last of the
    // first batch, whose strip end is clamped) and the 1001st (third buffer).
    quads.Reserve(1200);
    SVertexPNTBTC* v = quads.m_Vertices.GetData();
    for (int q = 0; q < 1200; ++q)
        AddLineQuads(v + 4 * q, {-0.99f, -0.99f, 0}, {-0.99f, -0.989f, 0}, 0.001f, 0, 1, 1, 1, 1);
    AddLineQuads(v, {-0.75f, -0.5f, 0}, {-0.75f, 0.5f, 0}, 0.2f, 0xFF0000FFu, 1, 1, 1, 1);
    AddLineQuads(v + 4 * 499, {0, -0.5f, 0}, {0, 0.5f, 0}, 0.2f, 0xFF00FF00u, 1, 1, 1, 1);
    AddLineQuads(v + 4 * 1000, {0.75f, -0.5f, 0}, {0.75f, 0.5f, 0}, 0.2f, 0xFFFF0000u, 1, 1, 1, 1);
    quads.Draw(m_Render.get(), 0);
    EXPECT_EQ(Pixel(160, 360), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Pixel(640, 360), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(Pixel(1120, 360), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(Pixel(400, 360), (std::vector<int>{0, 0, 0})) << "between the quads";
    EXPECT_EQ(quads.m_CurrentBuffer, 0);
    quads.InvalidateDevice(m_Render.get());
}

TEST_F(QuadDrawTest, GlyphIsDrawnWhiteFromItsPage)
{
    ClearTo(0, 0, 0);
    UseProgram(true);
    CFont font;
    const std::string path = std::string(GLIMRA_TEST_DATA_DIR) + "/render/testfont.fnt";
    ASSERT_EQ(font.Load(path.c_str(), 4), 0);
    ASSERT_TRUE(font.RestoreDevice(m_Render.get()));
    CTexturePtr page = font.GetTexture(m_Render.get());
    ASSERT_FALSE(page.isNull());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<CTextureOGL*>(page.data())->m_Texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // 'A' at scale 0.1: 0.8 x 1.2 clip units from (-0.4, 0.4) down to (0.4, -0.8).
    font.m_Scale = 0.1f;
    font.AddText(-0.5f, -1.0f, 0.0f, "A", 1, 0.0f);
    static_cast<CPDObject&>(font).Draw(m_Render.get());
    EXPECT_EQ(Pixel(640, 360), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(Pixel(640, 660), (std::vector<int>{0, 0, 0})) << "above the glyph";
    EXPECT_EQ(Pixel(100, 360), (std::vector<int>{0, 0, 0})) << "left of the glyph";
    page.clear();
    font.InvalidateDevice(m_Render.get());
}

} // namespace
