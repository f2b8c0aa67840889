// NoiseTexture: texels against the noise functions, shapes, rebuild rules and the
// size budget.
#include "fillcount.h"
#include "memtextures.h"

#include "nodes/texture/noisetexturenode.h"
#include "nodes/texture/rowjobs.h"
#include "nodes/texture/texturesize.h"
#include "ports/portdata.h"
#include "tests/nodes/nodemaker.h"
#include "tests/render/logcapture.h"
#include "util/noise.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace testnodes;
using namespace testtextures;

namespace {

// What one component of kind k is at a position, written out from the kinds' table.
float Reference(int k, bool volume, float x, float y, float z)
{
    // At each octave, the frequency is multiplied by this factor and the weight is halved.
    const float lac = 2.1362815f;
    // Kinds 1–7 are a single noise at frequency 2^(k−1), tiled with that same period so it repeats
    // over the unit square or cube. For example, kind 3 gives f = 4.
    if (k >= 1 && k <= 7) {
        const float f = float(1 << (k - 1));
        return volume ? TileableNoise3D(x * f, y * f, z * f, f, f, f)
                      : TileableNoise2D(x * f, y * f, f, f);
    }
    // Kinds 8–12 add k − 6 signed octaves, and kinds 13–17 add the absolute values of k − 11
    // octaves. Either way this is 2 to 6 octaves.
    if (k >= 8 && k <= 17) {
        const bool turbulence = k >= 13;
        const int octaves = turbulence ? k - 11 : k - 6;
        float f = 1, g = 1, sum = 0, weights = 0;
        for (int o = 0; o < octaves; ++o) {
            float v = volume ? TileableNoise3D(x * f, y * f, z * f, f, f, f)
                             : TileableNoise2D(x * f, y * f, f, f);
            sum += (turbulence ? std::fabs(v) : v) * g;
            weights += g;
            f *= lac;
            g *= 0.5f;
        }
        // Divides by the total weight. Two octaves, for example, give 1 + 0.5 = 1.5, which keeps
        // the result within the range of a single noise.
        return sum / weights;
    }
    // Kind 0, and any kind outside 1–17, gives 0.
    return 0.0f;
}

unsigned Byte(float v)
{
    // Maps [-1, 1] onto [0, 255], clamping at both ends. A value of 0 gives 127.5, which is cut to
    // 127.
    const float t = v * 0.5f + 0.5f;
    return t >= 1 ? 255u : t <= 0 ? 0u : unsigned(t * 255.0f);
}

class NoiseTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Node = MakeNodeOf(CNoiseTextureNode::GetNodeInfo());
        m_Frame.m_pRender = &m_Render;
    }
    // Writes the value only. Where a test needs the node to see a change, it raises a port's
    // m_Changed flag by hand.
    void Set(const char* port, int value) { In<CPortInt>(m_Node.get(), port)->m_Value = value; }
    void Step()
    {
        RunPass(m_Node.get(), 0.0f, &m_Frame);
        EndPass(m_Node.get());
    }
    CMemTexture* Texture()
    {
        return Mem(static_cast<CNoiseTextureNode*>(m_Node.get())->GetTexture(&m_Render));
    }
    CPortTexture* Output() { return Out<CPortTexture>(m_Node.get(), "Texture"); }

    CMemRender m_Render;
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

// Red is fixed at kind 1, blue at none and alpha at kind 17, while green runs through every kind.
// This is done both as a 5×3 2D texture and as a 5×3×3 volume.
TEST_F(NoiseTextureTest, EveryKindFillsItsComponentIn2DAnd3D)
{
    for (int depth : {1, 3}) {
        for (int kind = 0; kind <= 17; ++kind) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " depth " << depth);
            Set("Width", 5);
            Set("Height", 3);
            Set("Depth", depth);
            Set("NoiseR", 1);
            Set("NoiseG", kind);
            Set("NoiseB", 0);
            Set("NoiseA", 17);
            In<CPortVector>(m_Node.get(), "Offset")->m_Value[2] = 0.3f;
            In<CPortInt>(m_Node.get(), "NoiseG")->m_Changed = true;
            Step();
            CMemTexture* t = Texture();
            ASSERT_NE(t, nullptr);
            const bool volume = depth > 1;
            int64_t i = 0;
            // Sample positions start at the offset (z = 0.3) and step by 1 / size along each axis.
            // Texels are stored with x varying fastest, then rows, then slices.
            float z = 0.3f;
            for (int s = 0; s < depth; ++s, z += float(1.0 / depth)) {
                float y = 0.0f;
                for (int r = 0; r < 3; ++r, y += float(1.0 / 3)) {
                    float x = 0.0f;
                    for (int c = 0; c < 5; ++c, x += float(1.0 / 5), ++i) {
                        const uint32_t texel = t->Texel(i);
                        ASSERT_EQ(texel & 0xFF, Byte(Reference(1, volume, x, y, z)));
                        ASSERT_EQ((texel >> 8) & 0xFF, Byte(Reference(kind, volume, x, y, z)));
                        ASSERT_EQ((texel >> 16) & 0xFF, 127u) << "None is 0, byte 127";
                        ASSERT_EQ(texel >> 24, Byte(Reference(17, volume, x, y, z)));
                        // Kind 17 adds only absolute values, so its byte never drops below that of
                        // 0.
                        ASSERT_GE(texel >> 24, 127u) << "turbulence is never negative";
                    }
                }
            }
            // Every texel was checked, and the texture holds no more than these.
            EXPECT_EQ(i, t->TexelCount());
        }
    }
}

// A height of 1 or less makes the texture 1D, whatever the depth. Otherwise, a depth of 1 or less
// makes it 2D. The request gives 0 for any axis the shape does not use.
TEST_F(NoiseTextureTest, ShapeFlagsAndDimensionsFollowHeightThenDepth)
{
    struct {
        int w, h, d;
        int rw, rh, rd, dims, flags;
    } cases[] = {
        {16, 1, 4, 16, 0, 0, 1, 8}, // Height decides first
        {16, 8, 1, 16, 8, 0, 2, 8},
        {4, 4, 2, 4, 4, 2, 3, 0},
        {8, 1, 1, 8, 0, 0, 1, 8},
        // Sizes from connections: 0 counts as 1, as the texture manager counts it.
        {61, 0, 16, 61, 0, 0, 1, 8},
        {8, 5, 0, 8, 5, 0, 2, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.d);
        Set("Width", c.w);
        Set("Height", c.h);
        Set("Depth", c.d);
        // Marks a change so the node builds a texture for each case.
        In<CPortInt>(m_Node.get(), "Width")->m_Changed = true;
        Step();
        const auto& req = m_Render.m_pManager->m_Requests.back();
        EXPECT_EQ(req.w, c.rw);
        EXPECT_EQ(req.h, c.rh);
        EXPECT_EQ(req.d, c.rd);
        EXPECT_EQ(req.format, TF_A8R8G8B8);
        EXPECT_EQ(req.kind, TT_Normal);
        auto* node = static_cast<CNoiseTextureNode*>(m_Node.get());
        EXPECT_EQ(node->m_Dimensions, c.dims);
        EXPECT_EQ(node->m_Flags, c.flags);
        // The port shows the new shape one update later.
        Step();
        EXPECT_EQ(Output()->m_Dimensions, c.dims);
        EXPECT_EQ(Output()->m_Flags, c.flags);
        // An axis requested as 0 counts as 1 texel.
        EXPECT_EQ(Texture()->TexelCount(), int64_t(c.rw) * std::max(c.rh, 1) * std::max(c.rd, 1));
    }
}

// Three steps with no change must not request a texture or upload one. One offset change must do
// both.
TEST_F(NoiseTextureTest, RebuildsOnlyWhenAnInputChanges)
{
    Set("Width", 8);
    Set("Height", 8);
    Step();
    const size_t requests = m_Render.m_pManager->m_Requests.size();
    CMemTexture* first = Texture();
    const int uploads = first->m_Uploads;
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(m_Render.m_pManager->m_Requests.size(), requests);
    EXPECT_EQ(first->m_Uploads, uploads);
    In<CPortVector>(m_Node.get(), "Offset")->m_Value[0] = 0.25f;
    In<CPortVector>(m_Node.get(), "Offset")->m_Changed = true;
    Step();
    EXPECT_EQ(m_Render.m_pManager->m_Requests.size(), requests + 1);
    // The new request is for the same size, so the pool returns the texture that was released.
    EXPECT_EQ(Texture(), first) << "same size: the pool hands the released texture back";
}

TEST_F(NoiseTextureTest, OffsetMovesThePattern)
{
    Set("Width", 8);
    Set("Height", 4);
    Step();
    const std::vector<unsigned char> plain = Texture()->m_Bytes;
    // x advances by 1/8 a texel: an offset of 2/8 is two texels to the right.
    In<CPortVector>(m_Node.get(), "Offset")->m_Value[0] = 0.25f;
    In<CPortVector>(m_Node.get(), "Offset")->m_Changed = true;
    Step();
    const CMemTexture* moved = Texture();
    // The last two columns are skipped, since the unshifted texture holds nothing two texels to
    // their right.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c + 2 < 8; ++c)
            EXPECT_EQ(moved->Texel(r * 8 + c),
                      [&] {
                          uint32_t v;
                          std::memcpy(&v, plain.data() + size_t(r * 8 + c + 2) * 4, 4);
                          return v;
                      }())
                << r << "," << c;
}

// A texel is charged its noise samples, counted in the steps a texture takes to be whole:
// 36 rows of 1024 texels (a row is a block) under a count of 36 such rows of one 2D sample
// (16 units a texel), so a 2D texture of s samples a texel takes s steps. A 3D sample is
// charged four 2D ones; components of one frequency share their sample; octave sums and
// turbulences share their octaves, as many as the channel with the most, whichever it is.
TEST_F(NoiseTextureTest, ATexelIsChargedTheSamplesOfAllItsChannels)
{
    // The count allows 36 rows of 1024 texels at 16 units each (one 2D sample) per step. So the
    // steps needed equal the samples per texel. For example, {3, 17, 5, 1} in a volume is 6
    // octaves plus frequencies 4, 16 and 1, which makes 9 samples, and ×4 for 3D gives 36.
    CFillCount count(36 * 1024 * 16, 1);
    const struct {
        const char* name;
        int kinds[4];
        bool volume;
        int steps;
    } cases[] = {
        {"one frequency", {1, 0, 0, 0}, false, 1},
        {"one frequency in every channel", {3, 3, 3, 3}, false, 1},
        {"two frequencies", {1, 2, 2, 1}, false, 2},
        {"an octave sum of two and a frequency", {8, 5, 0, 0}, false, 3},
        {"six octaves in red", {12, 8, 9, 0}, false, 6},
        {"six octaves in green", {8, 12, 9, 0}, false, 6},
        {"six octaves in blue", {9, 8, 12, 13}, false, 6},
        {"a turbulence of six in alpha", {8, 14, 13, 17}, false, 6},
        {"six octaves and three frequencies", {12, 2, 3, 4}, false, 9},
        {"a volume of one frequency", {1, 0, 0, 0}, true, 4},
        {"a volume of three frequencies", {1, 2, 3, 0}, true, 12},
        {"a volume of six octaves in green and three frequencies", {3, 17, 5, 1}, true, 36},
    };
    const char* const ports[4] = {"NoiseR", "NoiseG", "NoiseB", "NoiseA"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Node = MakeNodeOf(CNoiseTextureNode::GetNodeInfo());
        Set("Width", 1024);
        // 1024×36 and 1024×6×6 both give 36 rows of 1024 texels.
        Set("Height", c.volume ? 6 : 36);
        Set("Depth", c.volume ? 6 : 1);
        for (int k = 0; k < 4; ++k)
            Set(ports[k], c.kinds[k]);
        EXPECT_EQ(StepsUntilShown([&] { Step(); }, [&] { return Texture() != nullptr; }), c.steps);
    }
}

// Fills that the step's count cuts: a 2048-wide texture of four samples a texel (64 units)
// gets 10 rows a step from a count of 10 such rows.
class NoiseTextureSlicedTest : public NoiseTextureTest {
protected:
    void SetUp() override
    {
        NoiseTextureTest::SetUp();
        // Kind 1 plus the three octaves of kind 9 make the four samples a texel named above.
        Set("Width", 2048);
        Set("Height", 32);
        Set("NoiseR", 1);
        Set("NoiseG", 9);
        Set("NoiseB", 0);
        Set("NoiseA", 0);
    }
    void TimedStep()
    {
        WorkClock::StartPass();
        Step();
    }
    void SetOffset(float x)
    {
        In<CPortVector>(m_Node.get(), "Offset")->m_Value[0] = x;
        In<CPortVector>(m_Node.get(), "Offset")->m_Changed = true;
    }
    // The texels of a one-pass fill at offset x.
    std::vector<unsigned char> OnePass(float x)
    {
        const int kinds[4] = {1, 9, 0, 0};
        const float offset[3] = {x, 0.0f, 0.0f};
        std::vector<unsigned char> texels(size_t(2048) * 32 * 4);
        // The same kinds and size filled in one call, which gives the expected bytes.
        CNoiseTextureNode::Fill(texels.data(), 2048, 32, 1, false, kinds, offset);
        return texels;
    }
    const CSlicedFill& Fill() { return static_cast<CNoiseTextureNode*>(m_Node.get())->GetFill(); }

    // The first value sets 10 rows of 2048 texels at 64 units each per step. So the 32 rows come
    // out as 10, 20, 30 and then 32, and the fill ends on the fourth step.
    CFillCount m_Count{10 * 2048 * 64, 8 * 2048 * 64};
};

TEST_F(NoiseTextureSlicedTest, ACutFillKeepsTheLastTextureUntilTheNewOneIsWhole)
{
    std::vector<int> done;
    for (int step = 0; step < 3; ++step) {
        TimedStep();
        done.push_back(Fill().GetRowsDone());
        // The first fill has no earlier texture to keep, so nothing is shown until it ends.
        EXPECT_EQ(Texture(), nullptr) << "no texture before the first is whole";
    }
    EXPECT_EQ(done, (std::vector<int>{10, 20, 30}));
    TimedStep();
    EXPECT_FALSE(Fill().IsUnderWay());
    ASSERT_NE(Texture(), nullptr);
    EXPECT_TRUE(Texture()->m_Bytes == OnePass(0.0f));
    CMemTexture* first = Texture();
    const int uploads = first->m_Uploads;

    // A refill over four steps: for the first three, the old texture keeps both its bytes and its
    // upload count.
    SetOffset(0.25f);
    for (int step = 0; step < 3; ++step) {
        TimedStep();
        EXPECT_TRUE(Fill().IsUnderWay());
        EXPECT_EQ(Texture(), first);
        EXPECT_EQ(first->m_Uploads, uploads) << "the last whole texture stays as it was";
        EXPECT_TRUE(Texture()->m_Bytes == OnePass(0.0f));
    }
    TimedStep();
    EXPECT_FALSE(Fill().IsUnderWay());
    EXPECT_EQ(first->m_Uploads, uploads + 1);
    EXPECT_TRUE(Texture()->m_Bytes == OnePass(0.25f));
}

// An offset that follows the time changes on every step: the fill under way finishes
// with the inputs it started from, and the next one starts from the latest.
TEST_F(NoiseTextureSlicedTest, InputsChangingDuringAFillWantTheNextOneAfterIt)
{
    // Each step moves the offset by 0.01. An offset is logged as started only when no fill is
    // under way at the time it is set.
    int steps = 0;
    float offset = 0.0f;
    std::vector<unsigned char> shown;
    std::vector<float> started;
    while (steps < 40) {
        const bool idle = !Fill().IsUnderWay();
        offset += 0.01f;
        SetOffset(offset);
        if (idle)
            started.push_back(offset);
        TimedStep();
        ++steps;
        if (Texture() && Texture()->m_Bytes != shown) {
            shown = Texture()->m_Bytes;
            ASSERT_LE(started.size(), 10u);
            // Each texture shown must match the offset of the fill that produced it. The start is
            // read at the moment the fill began, not the current offset.
            EXPECT_TRUE(shown == OnePass(started.back())) << "after " << steps << " steps";
            if (started.size() == 3)
                break;
        }
    }
    EXPECT_EQ(started.size(), 3u) << "every fill finishes although every step changes it";
    // Three fills of four steps each, one straight after another.
    EXPECT_EQ(steps, 12);
}

TEST_F(NoiseTextureSlicedTest, AnEndRequestStopsTheFillBetweenRows)
{
    // The first step fills 10 rows.
    TimedStep();
    EXPECT_EQ(Fill().GetRowsDone(), 10);
    WorkClock::RequestEnd();
    TimedStep();
    TimedStep();
    // After the end request, two more steps fill no rows and show no texture.
    EXPECT_EQ(Fill().GetRowsDone(), 10) << "not a row more";
    EXPECT_EQ(Texture(), nullptr);
    WorkClock::ClearEndRequest();
    // Once the request is cleared, rows 20, 30 and 32 follow. The fill ends matching a one-pass
    // fill, so stopping lost no rows.
    for (int step = 0; step < 3; ++step)
        TimedStep();
    ASSERT_NE(Texture(), nullptr);
    EXPECT_TRUE(Texture()->m_Bytes == OnePass(0.0f));
}

TEST(NoiseTextureKinds, EveryKindTilesWithPeriodOne)
{
    for (int kind = 1; kind <= 17; ++kind) {
        for (bool volume : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (volume ? " 3D" : " 2D"));
            // Along each axis, the values at 0 and 1 must agree within 2e-4. The axis z is checked
            // only for volumes.
            for (float t : {0.13f, 0.5f, 0.77f}) {
                const float e = 2e-4f;
                EXPECT_NEAR(CNoiseTextureNode::Evaluate(kind, volume, 0.0f, t, t),
                            CNoiseTextureNode::Evaluate(kind, volume, 1.0f, t, t), e);
                EXPECT_NEAR(CNoiseTextureNode::Evaluate(kind, volume, t, 0.0f, t),
                            CNoiseTextureNode::Evaluate(kind, volume, t, 1.0f, t), e);
                if (volume) {
                    EXPECT_NEAR(CNoiseTextureNode::Evaluate(kind, volume, t, t, 0.0f),
                                CNoiseTextureNode::Evaluate(kind, volume, t, t, 1.0f), e);
                }
            }
        }
    }
}

TEST(NoiseTextureKinds, FillGivesTheNoiseFunctionsValuesForMixedKinds)
{
    // Components that share octaves or a kind are computed together; the texels must
    // still be those of each component's own function.
    const int sets[][4] = {{10, 15, 12, 17}, {8, 13, 1, 0}, {17, 17, 9, 14}, {3, 3, 3, 11}};
    const float offset[3] = {0.2f, 0.1f, -0.3f};
    for (const auto& kinds : sets) {
        for (int d : {1, 2}) {
            SCOPED_TRACE(testing::Message() << kinds[0] << "," << kinds[1] << "," << kinds[2] << ","
                                            << kinds[3] << " depth " << d);
            const int w = 6, h = 4;
            std::vector<unsigned char> texels(size_t(w * h * d) * 4);
            CNoiseTextureNode::Fill(texels.data(), w, h, d, d > 1, kinds, offset);
            size_t i = 0;
            // Positions start at the offset, as in Fill, and step by 1 / size along each axis.
            float z = offset[2];
            for (int s = 0; s < d; ++s, z += float(1.0 / d)) {
                float y = offset[1];
                for (int r = 0; r < h; ++r, y += float(1.0 / h)) {
                    float x = offset[0];
                    for (int c = 0; c < w; ++c, x += float(1.0 / w), i += 4) {
                        for (int q = 0; q < 4; ++q)
                            ASSERT_EQ(texels[i + size_t(q)],
                                      Byte(CNoiseTextureNode::Evaluate(kinds[q], d > 1, x, y, z)))
                                << c << "," << r << "," << s << " component " << q;
                    }
                }
            }
        }
    }
}

TEST(NoiseTextureKinds, FillIsTheSameOnOneThreadAndOnAll)
{
    // Mixes a frequency, an octave sum, a turbulence and another frequency. The fill is made both
    // as a 2D texture and as a 3-slice volume.
    const int kinds[4] = {2, 10, 15, 7};
    const float offset[3] = {0.1f, -0.2f, 0.3f};
    for (int d : {1, 3}) {
        std::vector<unsigned char> one(size_t(64) * 40 * d * 4), all(one.size());
        SetRowJobThreadLimit(1);
        CNoiseTextureNode::Fill(one.data(), 64, 40, d, d > 1, kinds, offset);
        SetRowJobThreadLimit(0);
        CNoiseTextureNode::Fill(all.data(), 64, 40, d, d > 1, kinds, offset);
        EXPECT_EQ(one, all);
    }
}

TEST_F(NoiseTextureTest, SizesAboveTheBudgetAreRefusedWithOneLine)
{
    CLogCapture log;
    // 4096^3 texels overflow 32 bits; 4096 x 4096 x 2 is just twice the budget.
    for (int depth : {4096, 2}) {
        Set("Width", 4096);
        Set("Height", 4096);
        Set("Depth", depth);
        In<CPortInt>(m_Node.get(), "Depth")->m_Changed = true;
        Step();
        EXPECT_EQ(Texture(), nullptr);
    }
    const std::string text = log.Text();
    const std::string line = "NoiseTexture: texture of 4096x4096x4096 texels refused";
    // The log must contain the line for the 4096³ size.
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // Nothing after that line mentions "refused", so the depth-2 case in the second pass adds no
    // line of its own.
    EXPECT_EQ(text.find("refused", text.find(line) + line.size()), std::string::npos)
        << "one line only";
    // Neither refused size reached the manager.
    EXPECT_TRUE(m_Render.m_pManager->m_Requests.empty());

    CTextureBudget budget;
    // 4096×4096×0 and 256³ are both 2^24 texels, which the budget admits. 4096×4096×2 is 2^25,
    // which it refuses. A width of 0 is refused too.
    EXPECT_TRUE(budget.AllowsTexture("t", 4096, 4096, 0));
    EXPECT_TRUE(budget.AllowsTexture("t", 256, 256, 256));
    EXPECT_FALSE(budget.AllowsTexture("t", 4096, 4096, 2));
    EXPECT_FALSE(budget.AllowsTexture("t", 0, 1, 1));
    // Sizes from connections are not clamped: products that would wrap around in 64 bits
    // (2^66 to 0 here) are refused like any other size above the budget.
    EXPECT_FALSE(budget.AllowsTexture("t", 1 << 22, 1 << 22, 1 << 22));
    EXPECT_FALSE(budget.AllowsTexture("t", INT32_MAX, INT32_MAX, INT32_MAX));
    EXPECT_FALSE(budget.Allows("t", "x", (int64_t(1) << 24) + 1, 1));
    // 2^24 elements at 32 each come to 512 MiB, which is refused.
    EXPECT_FALSE(budget.Allows("t", "x", int64_t(1) << 24, 32)) << "512 MiB";
    // A budget of its own; fills made in slices have the player's in every build.
    CTextureBudget small(100);
    // A budget of 100 admits exactly 100 elements and refuses 101.
    EXPECT_TRUE(small.Allows("t", "x", 100, 4));
    EXPECT_FALSE(small.Allows("t", "x", 101, 4));
    EXPECT_TRUE(CTextureBudget(CTextureBudget::kSlicedElements).AllowsTexture("t", 256, 256, 256));
}

TEST_F(NoiseTextureTest, NoTextureFromTheManagerLogsTheCheckLine)
{
    CLogCapture log;
    // Every texture request from now on returns null.
    m_Render.m_pManager->m_Fail = true;
    Set("Width", 8);
    Set("Height", 1);
    Step();
    EXPECT_EQ(Texture(), nullptr);
    // The log must carry the line from the failed texture check, with the 1D request of width 8
    // written into it.
    EXPECT_TRUE(log.Contains("FAILED : \"!(dObjs->m_Texture = render->GetTextureManager()->"
                             "GetTexture(width, 0, 0, TF_A8R8G8B8, TT_Normal))\" in "
                             "\"nodes\\texture\\noisetexture\""))
        << log.Text();
}

} // namespace
