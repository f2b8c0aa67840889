// Gradient: stops, the four shapes, refilling in place and the shape of the texture.
#include "fillcount.h"
#include "memtextures.h"

#include "nodes/texture/gradientnode.h"
#include "nodes/texture/rowjobs.h"
#include "ports/portdata.h"
#include "tests/nodes/nodemaker.h"
#include "util/colour.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testnodes;
using namespace testtextures;

namespace {

// Each test gets a fresh gradient node and a memory renderer. The setters write a port's value and
// also raise its m_Changed flag, so the next Step sees every value set here as a new input.
class GradientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Node = MakeNodeOf(CGradientNode::GetNodeInfo());
        // Passes run through this frame, so the node asks the CMemTextureManager for its textures,
        // and the tests can read that manager's request log and its count of textures made.
        m_Frame.m_pRender = &m_Render;
    }
    void SetInt(const char* port, int value)
    {
        In<CPortInt>(m_Node.get(), port)->m_Value = value;
        In<CPortInt>(m_Node.get(), port)->m_Changed = true;
    }
    void SetF(const char* port, float value)
    {
        In<CPortFloat>(m_Node.get(), port)->m_Value = value;
        In<CPortFloat>(m_Node.get(), port)->m_Changed = true;
    }
    void SetColor(const char* port, float r, float g, float b, float a)
    {
        auto* p = In<CPortColor>(m_Node.get(), port);
        p->m_Value[0] = r;
        p->m_Value[1] = g;
        p->m_Value[2] = b;
        p->m_Value[3] = a;
        p->m_Changed = true;
    }
    // One update: a pass at time 0 through the fixture's frame, then the end of that pass.
    void Step()
    {
        RunPass(m_Node.get(), 0.0f, &m_Frame);
        EndPass(m_Node.get());
    }
    CMemTexture* Texture()
    {
        // Gives the node's current texture as a CMemTexture, or null when the node holds none.
        return Mem(static_cast<CGradientNode*>(m_Node.get())->GetTexture(&m_Render));
    }
    CGradientNode* Node() { return static_cast<CGradientNode*>(m_Node.get()); }

    CMemRender m_Render;
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

// With no inputs set, the texture is 1D with 256 texels. Texel j samples t at its centre, (j +
// 0.5) / 256, and its four bytes all equal t * 255, cut down to a whole number. For example, j = 0
// gives 0.498, so 0, and j = 255 gives 254.5, so 254: the last texel never reaches 255.
TEST_F(GradientTest, DefaultsRunFromTransparentBlackToWhite)
{
    Step();
    CMemTexture* t = Texture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetShape(), TS_1D);
    // A 1D texture is requested with a height of 0.
    EXPECT_EQ(m_Render.m_pManager->m_Requests.back().h, 0);
    ASSERT_EQ(t->TexelCount(), 256);
    for (int j = 0; j < 256; ++j) {
        const uint32_t b = uint32_t((float(j) + 0.5f) / 256.0f * 255.0f);
        ASSERT_EQ(t->Texel(j), b | b << 8 | b << 16 | b << 24) << j;
    }
    // The same flag value is expected again after the node is resized to 2D in the refill test.
    EXPECT_EQ(Node()->m_Flags, 40);
    EXPECT_EQ(Node()->m_Dimensions, 1);
}

TEST_F(GradientTest, ShapesPlaceTAsWritten)
{
    // R carries t: Color1 black at peak 0, Color2 red at peak 1.
    SetColor("Color1", 0, 0, 0, 1);
    for (const char* c : {"Color2", "Color3", "Color4", "Color5"})
        SetColor(c, 1, 0, 0, 1);
    SetInt("Width", 16);
    SetInt("Height", 8);
    // Each case pairs a gradient type with an angle in degrees. The types are 0 linear, 1 radial,
    // 2 conical and 3 square, and the two linear and the two conical cases check that rotation
    // works.
    struct {
        int type;
        float angle;
    } cases[] = {{0, 0}, {0, 30}, {1, 0}, {2, 0}, {2, 45}, {3, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " angle " << c.angle);
        SetInt("GradientType", c.type);
        SetF("Angle", c.angle);
        Step();
        CMemTexture* t = Texture();
        ASSERT_EQ(t->TexelCount(), 128);
        // Degrees to radians, with pi taken at float precision.
        const float a = float(double(c.angle) / 180.0 * 3.1415927410125732);
        const float cs = float(std::cos(double(a))), sn = float(std::sin(double(a)));
        // The extent that t is scaled by. Linear uses the width (16). Square uses half the width
        // (8). Radial uses half the diagonal, sqrt(16² + 8²) / 2 = 8.94, rounded to 9. Conical
        // divides by pi instead, so its value here goes unused.
        const float e = c.type == 0 ? 16.0f : c.type == 3 ? 8.0f : 9.0f; // floor(8.94+0.5)
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 16; ++j) {
                // Offsets of the texel centre from the texture centre. For example, texel (0,0)
                // gives dx = -7.5 and dy = -3.5.
                const float dx = (j + 0.5f) - 8.0f, dy = (i + 0.5f) - 4.0f;
                // Rotates the offset by the angle; u is the axis along which t is measured.
                const float u = dx * cs - dy * sn, v = dx * sn + dy * cs;
                // Linear maps u from -8..8 onto 0..1. Radial uses the distance from the centre.
                // Conical uses the angle from +u, which is 0 along +u and 1 along -u. Square uses
                // the larger of |u| and |v|.
                float tt = c.type == 0   ? u / e + 0.5f
                           : c.type == 1 ? std::sqrt(u * u + v * v) / e
                           : c.type == 2 ? std::fabs(std::atan2(v, u)) / 3.1415927f
                                         : std::max(std::fabs(u), std::fabs(v)) / e;
                // t is clamped to [0, 1] before it is compared with the red byte.
                tt = std::min(std::max(tt, 0.0f), 1.0f);
                const uint32_t texel = t->Texel(i * 16 + j);
                // Red carries t * 255, cut down to a whole number; only a t of 1 or more gives
                // 255.
                ASSERT_EQ(texel & 0xFF, tt >= 1 ? 255u : uint32_t(tt * 255.0f)) << i << "," << j;
                // Alpha is 255 at every texel, because each colour set above has an alpha of 1.
                ASSERT_EQ(texel >> 24, 255u);
            }
        }
    }
}

// For a 256×256 texture the radial extent is 256·√2 / 2 = 181.02, rounded to 181. The corner
// centres lie 180.31 away, which gives t = 0.9962 and a byte of 254, so no texel is clamped to the
// last colour.
TEST_F(GradientTest, RadialCornersStayBelowOne)
{
    SetInt("Width", 256);
    SetInt("Height", 256);
    SetInt("GradientType", 1);
    Step();
    CMemTexture* t = Texture();
    // E = 181: the corner texel's centre is 180.31 away.
    const uint32_t corner = uint32_t(std::sqrt(2.0f * 127.5f * 127.5f) / 181.0f * 255.0f);
    EXPECT_EQ(t->Texel(0) & 0xFF, corner);
    EXPECT_EQ(t->Texel(255 * 256 + 255) & 0xFF, corner);
    EXPECT_LT(corner, 255u);
}

// With an angle of 0, |atan2(v, u)| is unchanged when v changes sign, so row i must match row 15 −
// i.
TEST_F(GradientTest, ConicalIsSymmetricAcrossTheAxis)
{
    SetInt("Width", 16);
    SetInt("Height", 16);
    SetInt("GradientType", 2);
    Step();
    CMemTexture* t = Texture();
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ(t->Texel(i * 16 + j), t->Texel((15 - i) * 16 + j)) << i << "," << j;
}

// The peaks are set out of order. Color1, red, holds the largest peak (0.8), so after sorting,
// radial t above 0.8 falls past the last stop. Those texels take the background: blue with half
// alpha, which is stored as 0x7FFF0000 (alpha 0.5 · 255 = 127.5, so 127).
TEST_F(GradientTest, StopsSortAndBackgroundShowsPastTheLastPeak)
{
    SetInt("Width", 32);
    SetInt("Height", 32);
    SetInt("GradientType", 1);
    const float peaks[5] = {0.8f, 0.25f, 0.0f, 0.75f, 0.5f}; // out of order on purpose
    for (int k = 0; k < 5; ++k)
        SetF(QString("Color%1Peak").arg(k + 1).toUtf8().constData(), peaks[k]);
    SetColor("Color1", 1, 0, 0, 1);
    SetColor("BackgroundColor", 0, 0, 1, 0.5f);
    Step();
    CMemTexture* t = Texture();
    int backgrounds = 0;
    // The same rule as for radial above: half the diagonal of 32×32 is 22.6, which rounds to 23.
    const float e = 23.0f; // floor(sqrt(2048) / 2 + 0.5)
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            const float dx = j + 0.5f - 16.0f, dy = i + 0.5f - 16.0f;
            const float tt = std::min(std::sqrt(dx * dx + dy * dy) / e, 1.0f);
            const uint32_t texel = t->Texel(i * 32 + j);
            // Past the last peak (0.8), and only there, the texel must be exactly the background.
            if (tt > 0.8f) {
                EXPECT_EQ(texel, 0x7FFF0000u) << i << "," << j;
                ++backgrounds;
            } else {
                EXPECT_NE(texel, 0x7FFF0000u);
            }
        }
    }
    // Checks that the background case was reached at least once, so the loop tested something.
    EXPECT_GT(backgrounds, 0);

    // SortStops is called directly. Each stop's red holds its port index, so the order can be read
    // back after sorting.
    CGradientNode::SStop stops[5] = {};
    const float sortPeaks[5] = {0.5f, 0.2f, 0.500001f, 0.1f, 0.5f};
    for (int k = 0; k < 5; ++k) {
        stops[k].m_Peak = sortPeaks[k];
        stops[k].m_Color[0] = float(k);
    }
    CGradientNode::SortStops(stops);
    // Peaks within 1e-5 of each other keep their port order.
    const float order[5] = {3, 1, 0, 2, 4};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(stops[k].m_Color[0], order[k]) << k;
}

// Width 8 with no height set gives a row of 8 texels. Texel 0 sits at t = 1/16, below Color1's
// peak of 0.5, where the colour is extended from the span that follows.
TEST_F(GradientTest, BelowTheFirstPeakExtrapolatesAndEqualPeaksGiveTheEarlierColour)
{
    SetInt("Width", 8);
    SetF("Color1Peak", 0.5f);
    SetColor("Color1", 0.5f, 0.5f, 0.5f, 1);
    Step();
    CMemTexture* t = Texture();
    // t = 1/16: f = (1/16 - 0.5) / 0.5 = -0.875: 0.5 - 0.4375 = 0.0625.
    EXPECT_EQ(t->Texel(0) & 0xFF, uint32_t(0.0625f * 255.0f));
    SetF("Color2Peak", 0.5f); // two stops at 0.5: no span to weigh by
    SetColor("Color2", 0.2f, 0.2f, 0.2f, 1);
    Step();
    // t still refers to the texture fetched before the second Step; the colour change refills that
    // same texture, as the next test checks. Every texel below t = 0.5 must be exactly Color1, the
    // earlier of the two equal stops.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(t->Texel(j), PackColorRGBA32(0.5f, 0.5f, 0.5f, 1)) << j;
}

// A change of colour must rewrite the texels of the texture already held, with no new request to
// the manager. A change of width or height must request a new texture.
TEST_F(GradientTest, ColourChangesRefillTheSameTextureAndSizeChangesReplaceIt)
{
    SetInt("Width", 8);
    SetInt("Height", 4);
    Step();
    CMemTexture* first = Texture();
    const int made = m_Render.m_pManager->m_Made;
    const size_t requests = m_Render.m_pManager->m_Requests.size();
    SetColor("Color2", 1, 0, 0, 1);
    Step();
    EXPECT_EQ(Texture(), first);
    EXPECT_EQ(m_Render.m_pManager->m_Requests.size(), requests) << "refilled in place";
    // The last texel of the 8×4 texture lies near t = 1, between the red Color2 and the stops
    // after it.
    EXPECT_EQ(first->Texel(31) & 0xFF00, 0u) << "green of red is 0";
    // A height of 1 changes the texture from 2D to 1D, so the node must request a new texture and
    // report 1 dimension.
    SetInt("Height", 1);
    Step();
    EXPECT_EQ(m_Render.m_pManager->m_Requests.size(), requests + 1);
    EXPECT_EQ(Texture()->GetShape(), TS_1D);
    EXPECT_GT(m_Render.m_pManager->m_Made, made);
    EXPECT_EQ(Node()->m_Dimensions, 1);
    SetInt("Height", 2);
    Step();
    EXPECT_EQ(Node()->m_Dimensions, 2);
    EXPECT_EQ(Node()->m_Flags, 40);
    // One more update is needed before the output port shows the node's new dimensions.
    Step();
    EXPECT_EQ(Out<CPortTexture>(m_Node.get(), "Texture")->m_Dimensions, 2);
    // A width change alone replaces it too, in 1D and in 2D.
    for (const int height : {2, 1}) {
        SetInt("Height", height);
        Step();
        SetInt("Width", 16);
        Step();
        EXPECT_EQ(Texture()->m_Width, 16) << height;
        SetInt("Width", 8);
        Step();
        EXPECT_EQ(Texture()->m_Width, 8) << height;
    }
}

// A refill that the step's count cuts (4096-wide rows of linear texels, a unit each: 18
// rows a step) leaves the texture as it was until the new texels are whole, then gives
// them to the same texture.
TEST_F(GradientTest, ARefillCutByTheStepsCountChangesTheTextureOnlyOnceWhole)
{
    // The first value sets the units allowed per step: 18 rows of 4096 linear texels.
    CFillCount count(18 * 4096, 16 * 4096);
    // Each step starts a new pass of the work clock, so every step gets a fresh count.
    const auto step = [this] {
        WorkClock::StartPass();
        Step();
    };
    SetInt("Width", 4096);
    SetInt("Height", 64);
    // 64 rows at 18 a step are done after 18, 36, 54 and 64 rows, so the first fill is whole at
    // the fourth step.
    for (int i = 0; i < 4; ++i)
        step();
    CMemTexture* texture = Texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(Node()->GetFill().IsUnderWay());
    // The bytes, upload count and request count are saved here to show that the refill leaves all
    // three alone until it ends.
    const std::vector<unsigned char> before = texture->m_Bytes;
    const int uploads = texture->m_Uploads;
    const size_t requests = m_Render.m_pManager->m_Requests.size();

    SetColor("Color2", 1, 0, 0, 1);
    std::vector<int> done;
    // During the first three steps of the refill, rows keep growing, but the texture's bytes and
    // its upload count stay the same.
    for (int i = 0; i < 3; ++i) {
        step();
        done.push_back(Node()->GetFill().GetRowsDone());
        EXPECT_EQ(Texture(), texture);
        EXPECT_EQ(texture->m_Uploads, uploads);
        EXPECT_TRUE(texture->m_Bytes == before);
    }
    EXPECT_EQ(done, (std::vector<int>{18, 36, 54}));
    // The fourth step ends the refill: the bytes reach the same texture in a single upload, and no
    // new texture is requested.
    step();
    EXPECT_FALSE(Node()->GetFill().IsUnderWay());
    EXPECT_EQ(Texture(), texture);
    EXPECT_EQ(texture->m_Uploads, uploads + 1);
    EXPECT_EQ(m_Render.m_pManager->m_Requests.size(), requests) << "refilled in place";
    // Builds the parameters this test should now have: Color1 transparent black at 0, red Color2
    // at 1, the others white at 1, and a background of black. The expected bytes are filled
    // directly through Fill.
    CGradientNode::SParams p;
    p.m_Width = 4096;
    p.m_Height = 64;
    const float black[4] = {0, 0, 0, 0};
    const float red[4] = {1, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    for (int k = 0; k < 5; ++k) {
        p.m_Stops[k].m_Peak = k == 0 ? 0.0f : 1.0f;
        std::copy(k == 0   ? black
                  : k == 1 ? red
                           : white,
                  (k == 0   ? black
                   : k == 1 ? red
                            : white) +
                      4,
                  p.m_Stops[k].m_Color);
    }
    std::copy(black, black + 4, p.m_Background);
    std::vector<unsigned char> expected(size_t(4096) * 64 * 4);
    CGradientNode::Fill(expected.data(), p);
    EXPECT_TRUE(texture->m_Bytes == expected);
}

// A gradient's kind decides what its texels take of the step's count: an arc tangent a
// texel (conical) takes four times the steps of a linear gradient of the same size, a
// square root (radial) twice; the square's maximum costs what the linear's division does.
// The count is 16 blocks of linear texels, a quarter of a 256x256 texture.
TEST_F(GradientTest, AGradientsKindSetsHowManyStepsItsFillTakes)
{
    // The count allows 16 blocks of linear texels per step. A 256×256 texture is 64 blocks, so a
    // linear fill takes 4 steps, radial 8, conical 16 and square 4.
    CFillCount count(16 * CSlicedFill::kBlockTexels, 1);
    const struct {
        const char* name;
        int type;
        int steps;
    } cases[] = {{"linear", 0, 4}, {"radial", 1, 8}, {"conical", 2, 16}, {"square", 3, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh node for each case, so the texture from the previous case cannot count as shown.
        m_Node = MakeNodeOf(CGradientNode::GetNodeInfo());
        SetInt("Width", 256);
        SetInt("Height", 256);
        SetInt("GradientType", c.type);
        EXPECT_EQ(StepsUntilShown([&] { Step(); }, [&] { return Texture() != nullptr; }), c.steps);
    }
}

// A fill of 2048 rows is run twice: once limited to one thread, then with a limit of 0. The bytes
// must be identical.
TEST(GradientFill, IsTheSameOnOneThreadAndOnAll)
{
    CGradientNode::SParams p;
    p.m_Width = 64;
    p.m_Height = 2048; // split among threads
    p.m_Type = 1;
    p.m_Angle = 20.0f;
    const float peaks[5] = {0.0f, 0.3f, 0.6f, 0.9f, 1.0f};
    for (int k = 0; k < 5; ++k) {
        p.m_Stops[k].m_Peak = peaks[k];
        for (int c = 0; c < 4; ++c)
            p.m_Stops[k].m_Color[c] = float((k * 7 + c * 3) % 5) / 4.0f;
    }
    std::vector<unsigned char> one(size_t(64) * 2048 * 4), all(one.size());
    SetRowJobThreadLimit(1);
    CGradientNode::Fill(one.data(), p);
    SetRowJobThreadLimit(0);
    CGradientNode::Fill(all.data(), p);
    EXPECT_EQ(one, all);
}

} // namespace
