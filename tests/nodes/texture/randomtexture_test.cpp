// RandomTexture: seeded texels against the rules written out, the dense and sparse
// cases, regions and the 1D shape.
#include "fillcount.h"
#include "memtextures.h"

#include "nodes/texture/randomtexturenode.h"
#include "ports/portdata.h"
#include "ports/types/portrect.h"
#include "tests/nodes/nodemaker.h"
#include "util/colour.h"

#include <gtest/gtest.h>

using namespace testnodes;
using namespace testtextures;

namespace {

class RandomTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Node = MakeNodeOf(CRandomTextureNode::GetNodeInfo());
        m_Frame.m_pRender = &m_Render;
    }
    void SetInt(const char* port, int value)
    {
        In<CPortInt>(m_Node.get(), port)->m_Value = value;
        In<CPortInt>(m_Node.get(), port)->m_Changed = true;
    }
    void SetRect(float x, float y, float w, float h)
    {
        auto* r = In<CPortRect>(m_Node.get(), "Rect");
        r->m_X.m_Value = x;
        r->m_Y.m_Value = y;
        r->m_W.m_Value = w;
        r->m_H.m_Value = h;
        r->m_X.m_Changed = true;
    }
    void Step()
    {
        RunPass(m_Node.get(), 0.0f, &m_Frame);
        EndPass(m_Node.get());
    }
    CMemTexture* Texture()
    {
        return Mem(static_cast<CRandomTextureNode*>(m_Node.get())->GetTexture(&m_Render));
    }

    CMemRender m_Render;
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

TEST_F(RandomTextureTest, DefaultsSetCountRelPercentOfTexelsToGreys)
{
    Step();
    CMemTexture* t = Texture();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->TexelCount(), 65536);
    // 6553 draws of three fractions, each setting one texel of the whole texture.
    std::vector<uint32_t> expected(65536, 0xFF000000u);
    CRandom random(1);
    for (int k = 0; k < 6553; ++k) {
        const float u1 = random.GetFloat(), u2 = random.GetFloat(), u3 = random.GetFloat();
        const int x = std::min(int(u1 * 256.0f), 255), y = std::min(int(u2 * 256.0f), 255);
        expected[size_t(y * 256 + x)] = PackColorRGBA32(u3, u3, u3, 1.0f);
    }
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(t->Texel(i), expected[size_t(i)]) << i;
    // Same ports, same texels.
    const std::vector<unsigned char> before = t->m_Bytes;
    SetInt("Count", 0);
    Step();
    EXPECT_EQ(Texture()->m_Bytes, before);
    SetInt("Seed", 2);
    Step();
    EXPECT_NE(Texture()->m_Bytes, before);
}

TEST_F(RandomTextureTest, DenseCasesColourEveryTexelOfTheRegion)
{
    struct {
        int count;
        float countRel;
        float rx, ry, rw, rh;
        int x0, y0, w, h; // the region in texels of a 16 x 8 texture
    } cases[] = {
        {0, 100.0f, 0, 0, 1, 1, 0, 0, 16, 8},
        {128, 10.0f, 0, 0, 1, 1, 0, 0, 16, 8},
        {20, 0.0f, 0.25f, 0.5f, 0.25f, 0.25f, 4, 4, 4, 2}, // 20 >= 8: dense
        {1, 0.0f, 0.5f, 0.0f, 2.0f, 1.0f, 8, 0, 8, 8},     // width 2: cut at the right edge
        {0, 50.0f, 0.5f, 0.5f, 0.0f, 1.0f, 8, 4, 0, 4},    // empty region: background only
        {1, 0.0f, 0.5f, 0.5f, -1.0f, -1.0f, 8, 4, 0, 0},   // negative size: empty region
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.countRel << " rect " << c.rx << ","
                                        << c.ry << "," << c.rw << "," << c.rh);
        SetInt("Width", 16);
        SetInt("Height", 8);
        SetInt("Count", c.count);
        In<CPortFloat>(m_Node.get(), "CountRel")->m_Value = c.countRel;
        SetRect(c.rx, c.ry, c.rw, c.rh);
        In<CPortColor>(m_Node.get(), "BackgroundColor")->m_Value[1] = 1.0f; // opaque green
        Step();
        CMemTexture* t = Texture();
        const uint32_t background = 0xFF00FF00u;
        const bool dense = c.count >= c.w * c.h || (c.count == 0 && c.countRel >= 100.0f);
        CRandom random(1);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= c.x0 && x < c.x0 + c.w && y >= c.y0 && y < c.y0 + c.h;
                if (!inside) {
                    ASSERT_EQ(t->Texel(y * 16 + x), background) << x << "," << y;
                }
            }
        }
        if (dense) {
            for (int y = c.y0; y < c.y0 + c.h; ++y)
                for (int x = c.x0; x < c.x0 + c.w; ++x) {
                    const float u = random.GetFloat();
                    ASSERT_EQ(t->Texel(y * 16 + x), PackColorRGBA32(u, u, u, 1.0f))
                        << x << "," << y;
                }
        }
    }
}

TEST_F(RandomTextureTest, SparseDrawsStayInsideTheRegion)
{
    SetInt("Width", 64);
    SetInt("Height", 32);
    SetInt("Count", 200);
    SetRect(0.5f, 0.25f, 0.25f, 0.5f); // 16 x 16 texels at (32, 8)
    Step();
    CMemTexture* t = Texture();
    int coloured = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            if (t->Texel(y * 64 + x) != 0xFF000000u) {
                EXPECT_TRUE(x >= 32 && x < 48 && y >= 8 && y < 24) << x << "," << y;
                ++coloured;
            }
    EXPECT_GT(coloured, 100);
    EXPECT_LE(coloured, 200);
}

TEST_F(RandomTextureTest, HeightOneIsAOneDimensionalTexture)
{
    SetInt("Height", 1);
    SetInt("Count", 5);
    Step();
    EXPECT_EQ(Texture()->GetShape(), TS_1D);
    EXPECT_EQ(Texture()->TexelCount(), 256);
    auto* node = static_cast<CRandomTextureNode*>(m_Node.get());
    EXPECT_EQ(node->m_Dimensions, 1);
    EXPECT_EQ(node->m_Flags, 0);
    Step();
    EXPECT_EQ(Out<CPortTexture>(m_Node.get(), "Texture")->m_Dimensions, 1);
    SetInt("Height", 4);
    Step();
    EXPECT_EQ(node->m_Dimensions, 2);
}

// A texel is charged a unit, and where the draws are sparse each draw two more, a row's
// draws spread over its texels and rounded up to whole units a texel. Counted in the steps
// a 1024x36 texture takes to be whole under a count of six rows of a unit a texel: six
// steps at a unit a texel, twelve at two, eighteen at three.
TEST_F(RandomTextureTest, SparseDrawsAreChargedAtEveryDensity)
{
    CFillCount count(6 * 1024, 1);
    const struct {
        const char* name;
        int count;
        float countRel;
        int steps;
    } cases[] = {
        {"every texel, dense", 0, 100.0f, 6}, {"99.9% of the texels", 0, 99.9f, 18},
        {"half the texels", 0, 50.0f, 12},    {"1% of the texels", 0, 1.0f, 12},
        {"one draw a row", 36, 0.0f, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Node = MakeNodeOf(CRandomTextureNode::GetNodeInfo());
        SetInt("Width", 1024);
        SetInt("Height", 36);
        SetInt("Count", c.count);
        In<CPortFloat>(m_Node.get(), "CountRel")->m_Value = c.countRel;
        EXPECT_EQ(StepsUntilShown([&] { Step(); }, [&] { return Texture() != nullptr; }), c.steps);
    }
}

// Fills that the step's count cuts (serial, 4096-wide rows, a count of 12 rows of two
// units a texel: a sparse texel carries its share of the draws, a dense one costs a unit)
// come out as one pass does, the draws of the generator in the same order, sparse or
// dense, and show no texture before they are whole.
TEST_F(RandomTextureTest, AFillCutByTheStepsCountComesOutAsOnePass)
{
    struct {
        const char* name;
        int count;
        float countRel;
        float rect[4];
        std::vector<int> done;
    } cases[] = {
        {"sparse", 0, 10.0f, {0.0f, 0.0f, 1.0f, 1.0f}, {12, 24, 36, 48, 60}},
        {"sparse in a region", 20000, 0.0f, {0.25f, 0.5f, 0.5f, 0.5f}, {12, 24, 36, 48, 60}},
        {"dense in a region", 0, 100.0f, {0.25f, 0.25f, 0.5f, 0.5f}, {24, 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFillCount count(12 * 4096 * 2, 4096);
        m_Node = MakeNodeOf(CRandomTextureNode::GetNodeInfo());
        SetInt("Width", 4096);
        SetInt("Height", 64);
        SetInt("Seed", 7);
        SetInt("Count", c.count);
        In<CPortFloat>(m_Node.get(), "CountRel")->m_Value = c.countRel;
        SetRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        const auto* node = static_cast<CRandomTextureNode*>(m_Node.get());
        std::vector<int> done;
        for (size_t step = 0; step < c.done.size(); ++step) {
            WorkClock::StartPass();
            Step();
            done.push_back(node->GetFill().GetRowsDone());
            EXPECT_EQ(Texture(), nullptr);
        }
        EXPECT_EQ(done, c.done);
        WorkClock::StartPass();
        Step();
        ASSERT_NE(Texture(), nullptr);
        CRandomTextureNode::SParams p;
        p.m_Width = 4096;
        p.m_Height = 64;
        p.m_Seed = 7;
        p.m_Count = c.count;
        p.m_CountRel = c.countRel;
        std::copy(c.rect, c.rect + 4, p.m_Rect);
        std::vector<unsigned char> expected(size_t(4096) * 64 * 4);
        CRandom random;
        CRandomTextureNode::Fill(expected.data(), p, random);
        EXPECT_TRUE(Texture()->m_Bytes == expected);
    }
}

} // namespace
