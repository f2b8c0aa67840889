// CSlicedFill: the fills of a step share its count of work, a cut fill goes on where it
// stopped and comes out as one pass would on any number of threads, every fill gets its
// minimum share, an end request stops between blocks, and the fills an ordinary scene
// changes on every step are whole in that step.
#include "fillcount.h"
#include "memtextures.h"

#include "nodes/texture/gradientnode.h"
#include "nodes/texture/noisetexturenode.h"
#include "nodes/texture/randomtexturenode.h"
#include "nodes/texture/rowjobs.h"
#include "nodes/texture/slicedfill.h"
#include "nodes/texture/turingpatternnode.h"
#include "ports/types/portvector.h"
#include "tests/nodes/nodemaker.h"
#include "util/random.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace testnodes;
using namespace testtextures;

namespace {

// A row's texels from its index alone.
uint32_t TexelOf(int row, int column)
{
    return uint32_t(row) * 2654435761u ^ uint32_t(column) * 40503u;
}

// Rows of 1024 texels that cost 1024 units each: a row is a block and the minimum share,
// and a step's count is 160 rows.
constexpr int kWidth = 1024;
constexpr int64_t kCost = 1024;
constexpr int kRowsPerStep = int(CSlicedFill::kStepUnits / (kWidth * kCost));
static_assert(kWidth * kCost == CSlicedFill::kMinUnitsPerFill, "a row is the minimum share");

class SlicedFillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Threads = GetRowJobThreadLimit();
        WorkClock::StartPass();
    }
    void TearDown() override
    {
        WorkClock::ClearEndRequest();
        SetRowJobThreadLimit(m_Threads);
    }

    // Fills rows as TexelOf says, counting each row's fills.
    CSlicedFill::RowJob Job(int rowTexels)
    {
        return [this, rowTexels](unsigned char* texels, int begin, int end) {
            for (int r = begin; r < end; ++r) {
                for (int c = 0; c < rowTexels; ++c) {
                    const uint32_t v = TexelOf(r, c);
                    std::memcpy(texels + (int64_t(r) * rowTexels + c) * 4, &v, 4);
                }
                m_Fills[size_t(r)].fetch_add(1);
                if (r == m_EndAfterRow)
                    WorkClock::RequestEnd();
            }
        };
    }
    void ClearFills()
    {
        for (auto& n : m_Fills)
            n = 0;
    }
    void Expect(const CSlicedFill& fill, int rows, int rowTexels)
    {
        ASSERT_NE(fill.GetTexels(), nullptr);
        ASSERT_EQ(fill.GetBytes(), int64_t(rows) * rowTexels * 4);
        for (int r = 0; r < rows; ++r) {
            EXPECT_EQ(m_Fills[size_t(r)].load(), 1) << "row " << r << " filled once";
            for (int c = 0; c < rowTexels; ++c) {
                uint32_t v;
                std::memcpy(&v, fill.GetTexels() + (int64_t(r) * rowTexels + c) * 4, 4);
                ASSERT_EQ(v, TexelOf(r, c)) << r << "," << c;
            }
        }
    }

    int m_Threads = 0;
    std::vector<std::atomic<int>> m_Fills = std::vector<std::atomic<int>>(512);
    int m_EndAfterRow = -1;
};

// A fill of 400 rows takes 160 rows a step, whatever the threads, and its texels are those
// of one pass.
TEST_F(SlicedFillTest, ACutFillGoesOnWhereItStoppedAndEqualsOnePass)
{
    const int rows = 400;
    struct {
        const char* name;
        int threads;
        bool serial;
    } cases[] = {{"one thread", 1, false}, {"every core", 0, false}, {"serial", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFills();
        SetRowJobThreadLimit(c.threads);
        CSlicedFill fill;
        fill.Want();
        ASSERT_TRUE(fill.Start(rows, kWidth, 4, 1, c.serial, kCost));
        EXPECT_FALSE(fill.IsWanted());
        std::vector<int> done;
        for (int step = 0; step < 10 && !fill.GetTexels(); ++step) {
            WorkClock::StartPass();
            const bool whole = fill.Continue(Job(kWidth));
            EXPECT_EQ(whole, fill.GetTexels() != nullptr);
            done.push_back(fill.GetRowsDone());
        }
        EXPECT_EQ(done, (std::vector<int>{kRowsPerStep, 2 * kRowsPerStep, rows}));
        Expect(fill, rows, kWidth);
    }
}

// The fills of one step share its count in the order they run, and past it each still
// gets its minimum share. The next step has the whole count again, and the fill that had
// the whole count yields it to the one that waited.
TEST_F(SlicedFillTest, TheFillsOfAStepShareItsCount)
{
    SetRowJobThreadLimit(0);
    CSlicedFill first, second;
    ASSERT_TRUE(first.Start(200, kWidth, 0, 1, false, kCost));
    ASSERT_TRUE(second.Start(200, kWidth, 0, 1, false, kCost));
    const auto none = [](unsigned char*, int, int) {};
    WorkClock::StartPass();
    EXPECT_EQ(CSlicedFill::StepUnitsLeft(), CSlicedFill::kStepUnits);
    first.Continue(none);
    EXPECT_EQ(first.GetRowsDone(), kRowsPerStep);
    EXPECT_EQ(CSlicedFill::StepUnitsLeft(), 0);
    second.Continue(none);
    EXPECT_EQ(second.GetRowsDone(), 1) << "the minimum share";
    first.Continue(none);
    EXPECT_EQ(first.GetRowsDone(), kRowsPerStep + 1) << "a step's second call: its share";

    WorkClock::StartPass();
    EXPECT_EQ(CSlicedFill::StepUnitsLeft(), CSlicedFill::kStepUnits);
    first.Continue(none);
    EXPECT_EQ(first.GetRowsDone(), kRowsPerStep + 2) << "its share";
    second.Continue(none);
    EXPECT_EQ(second.GetRowsDone(), 1 + kRowsPerStep);
    WorkClock::StartPass();
    EXPECT_TRUE(first.Continue(none));
    EXPECT_TRUE(second.Continue(none));
}

// Where the count is spent, a 256x256 texture of a 2D noise sample a texel is still whole
// in the step it was asked for: the minimum share.
TEST_F(SlicedFillTest, ASmallFillIsWholeInTheStepWhateverWasSpentBeforeIt)
{
    CSlicedFill big;
    ASSERT_TRUE(big.Start(400, kWidth, 0, 1, false, kCost));
    WorkClock::StartPass();
    big.Continue([](unsigned char*, int, int) {});
    ASSERT_EQ(CSlicedFill::StepUnitsLeft(), 0);
    const int kinds[4] = {1, 1, 1, 1};
    CSlicedFill small;
    ASSERT_TRUE(small.Start(256, 256, 4, 1, false, CNoiseTextureNode::TexelCost(kinds, false)));
    EXPECT_TRUE(small.Continue(Job(256)));
    Expect(small, 256, 256);
}

TEST_F(SlicedFillTest, AnEndRequestStopsBetweenBlocks)
{
    SetRowJobThreadLimit(1);
    const int rows = 40;
    CSlicedFill fill;
    ASSERT_TRUE(fill.Start(rows, kWidth, 4, 1, false, kCost / 8));
    // Blocks are one row; the minimum share is 8 of them.
    m_EndAfterRow = 2;
    WorkClock::StartPass();
    EXPECT_FALSE(fill.Continue(Job(kWidth)));
    EXPECT_EQ(fill.GetRowsDone(), 3) << "inside the minimum share";
    // While the request stands, nothing more is filled.
    WorkClock::StartPass();
    EXPECT_FALSE(fill.Continue(Job(kWidth)));
    EXPECT_EQ(fill.GetRowsDone(), 3);
    WorkClock::ClearEndRequest();
    m_EndAfterRow = 20;
    WorkClock::StartPass();
    EXPECT_FALSE(fill.Continue(Job(kWidth)));
    EXPECT_EQ(fill.GetRowsDone(), 21) << "inside the step's count";
    WorkClock::ClearEndRequest();
    WorkClock::StartPass();
    EXPECT_TRUE(fill.Continue(Job(kWidth)));
    Expect(fill, rows, kWidth);
}

// The fills the scenes change on every step, at the largest sizes their ports offer for
// that, are whole in the step that asked for them, however dear their kinds: a
// NoiseTexture of 1024x1024 (and 1D ones 4096 wide) with each of its kinds beside
// three other frequencies in the other channels, and the octave sums and turbulences of
// different octave counts together; a Gradient of 4096x4096 of each of its four kinds;
// a RandomTexture of 4096x4096 with every texel, with the most sparse draws the ports
// allow, and with the default tenth; a TuringPattern step of 2048x2048. Each step changes
// an input, and each texture (grid) of the second step is compared to one made in one go.
// A fill's work is per texel, so a 64th of the texels under a 64th of the step's count
// stands for the full size. The count is handed out in blocks of 1024 texels, so the
// small fill would pass where the full one fell short of the count by less than one of
// its blocks: 1 in 16 for the noise, 1 in 64 for the Turing step, 1 in 256 for the rest.
constexpr int kScale = 64;

struct SOrdinaryFill {
    std::string name;
    CNodeInfo* info;
    // Sets the node's ports for its size (already scaled) and kinds.
    std::function<void(CNode*)> set;
    // Changes an input for step (0, 1, ...).
    std::function<void(CNode*, int step)> change;
    // What the texture (or a Turing pattern's grid) of a fill started in step holds, made
    // in one go.
    std::function<std::vector<unsigned char>(int step)> expected;
    // The bytes the node shows now.
    std::function<std::vector<unsigned char>(CNode*, CRender*)> shown;
};

void SetIntPort(CNode* node, const char* name, int value)
{
    In<CPortInt>(node, name)->m_Value = value;
    In<CPortInt>(node, name)->m_Changed = true;
}

std::vector<unsigned char> TextureBytes(CNode* node, CRender* render)
{
    CMemTexture* texture = Mem(dynamic_cast<CPDTexture*>(node)->GetTexture(render));
    return texture ? texture->m_Bytes : std::vector<unsigned char>();
}

// Each side of a 2D texture is shrunk by shrink (a 1D one by its square), a 64th of the
// texels by default.
SOrdinaryFill Noise(const int (&kinds)[4], int fullWidth, int fullHeight, int shrink = 8)
{
    SOrdinaryFill f;
    f.name = "noise " + testing::PrintToString(std::vector<int>(kinds, kinds + 4)) + " " +
             std::to_string(fullWidth) + "x" + std::to_string(fullHeight);
    const int width = fullHeight == 1 ? fullWidth / (shrink * shrink) : fullWidth / shrink;
    const int height = fullHeight == 1 ? 1 : fullHeight / shrink;
    f.info = CNoiseTextureNode::GetNodeInfo();
    std::array<int, 4> k = {kinds[0], kinds[1], kinds[2], kinds[3]};
    const auto offset = [](int step) {
        return std::array<float, 3>{0.37f * float(step + 1), 0.21f * float(step + 1), 0.0f};
    };
    f.set = [k, width, height](CNode* node) {
        SetIntPort(node, "Width", width);
        SetIntPort(node, "Height", height);
        const char* ports[4] = {"NoiseR", "NoiseG", "NoiseB", "NoiseA"};
        for (int c = 0; c < 4; ++c)
            SetIntPort(node, ports[c], k[size_t(c)]);
    };
    f.change = [offset](CNode* node, int step) {
        auto* port = In<CPortVector>(node, "Offset");
        const std::array<float, 3> o = offset(step);
        std::copy(o.begin(), o.end(), port->m_Value);
        port->m_Changed = true;
    };
    f.expected = [k, width, height, offset](int step) {
        std::vector<unsigned char> texels(size_t(width) * height * 4);
        CNoiseTextureNode::Fill(texels.data(), width, height, 1, false, k.data(),
                                offset(step).data());
        return texels;
    };
    f.shown = TextureBytes;
    return f;
}

SOrdinaryFill Gradient(int type, int shrink = 8)
{
    static const char* const names[4] = {"linear", "radial", "conical", "square"};
    SOrdinaryFill f;
    f.name = std::string(names[type]) + " gradient 4096x4096";
    f.info = CGradientNode::GetNodeInfo();
    const int size = 4096 / shrink;
    CGradientNode::SParams p;
    p.m_Width = p.m_Height = size;
    p.m_Type = type;
    p.m_CenterX = 0.4f;
    p.m_CenterY = 0.6f;
    for (int k = 0; k < 5; ++k) {
        p.m_Stops[k].m_Peak = float(k) * 0.2f;
        for (int c = 0; c < 4; ++c)
            p.m_Stops[k].m_Color[c] = float((k * 3 + c) % 5) / 4.0f;
    }
    std::fill(p.m_Background, p.m_Background + 4, 0.5f);
    const auto angle = [](int step) { return 17.0f * float(step + 1); };
    f.set = [p](CNode* node) {
        SetIntPort(node, "Width", p.m_Width);
        SetIntPort(node, "Height", p.m_Height);
        SetIntPort(node, "GradientType", p.m_Type);
        SetFloat(node, "CenterX", p.m_CenterX);
        SetFloat(node, "CenterY", p.m_CenterY);
        for (int k = 0; k < 5; ++k) {
            const std::string peak = "Color" + std::to_string(k + 1) + "Peak";
            const std::string colour = "Color" + std::to_string(k + 1);
            SetFloat(node, peak.c_str(), p.m_Stops[k].m_Peak);
            std::copy(p.m_Stops[k].m_Color, p.m_Stops[k].m_Color + 4,
                      In<CPortColor>(node, colour.c_str())->m_Value);
        }
        std::copy(p.m_Background, p.m_Background + 4,
                  In<CPortColor>(node, "BackgroundColor")->m_Value);
    };
    f.change = [angle](CNode* node, int step) {
        SetFloat(node, "Angle", angle(step));
        In<CPortFloat>(node, "Angle")->m_Changed = true;
    };
    f.expected = [p, angle](int step) {
        CGradientNode::SParams q = p;
        q.m_Angle = angle(step);
        std::vector<unsigned char> texels(size_t(q.m_Width) * q.m_Height * 4);
        CGradientNode::Fill(texels.data(), q);
        return texels;
    };
    f.shown = TextureBytes;
    return f;
}

SOrdinaryFill Random(const char* name, float countRel)
{
    SOrdinaryFill f;
    f.name = std::string("random texture 4096x4096, ") + name;
    f.info = CRandomTextureNode::GetNodeInfo();
    CRandomTextureNode::SParams p;
    p.m_Width = p.m_Height = 4096 / 8;
    p.m_CountRel = countRel;
    f.set = [p](CNode* node) {
        SetIntPort(node, "Width", p.m_Width);
        SetIntPort(node, "Height", p.m_Height);
        SetFloat(node, "CountRel", p.m_CountRel);
    };
    f.change = [](CNode* node, int step) { SetIntPort(node, "Seed", 7 + step); };
    f.expected = [p](int step) {
        CRandomTextureNode::SParams q = p;
        q.m_Seed = 7 + step;
        std::vector<unsigned char> texels(size_t(q.m_Width) * q.m_Height * 4);
        CRandom random(0);
        CRandomTextureNode::Fill(texels.data(), q, random);
        return texels;
    };
    f.shown = TextureBytes;
    return f;
}

// A Turing pattern steps once an update at 30 updates a second: its grid is the input
// that changes, compared after step to step + 1 steps made in one go from the same noise.
SOrdinaryFill Turing()
{
    SOrdinaryFill f;
    f.name = "Turing pattern 2048x2048";
    f.info = CTuringPatternNode::GetNodeInfo();
    const int size = 2048 / 8;
    f.set = [](CNode* node) {
        SetIntPort(node, "Width", size);
        SetIntPort(node, "Height", size);
    };
    f.change = [](CNode*, int) {};
    f.expected = [](int step) {
        CRandom random(0);
        random.x = 0x2B1F4D63u;
        random.y = 0xA6ED44BDu;
        random.z = 0x147914E7u;
        random.w = 0xFA12BC98u;
        const size_t n = size_t(size) * size;
        std::vector<float> grid(n), mean(4 * n), vote(4 * n), variation(4 * n);
        for (float& v : grid)
            v = random.GetFloat();
        for (int s = 0; s <= step; ++s)
            CTuringPatternNode::Step(grid.data(), size, size, random.GetFloat() * 6.2831855f,
                                     mean.data(), vote.data(), variation.data());
        std::vector<unsigned char> bytes(n * sizeof(float));
        std::memcpy(bytes.data(), grid.data(), bytes.size());
        return bytes;
    };
    f.shown = [](CNode* node, CRender*) {
        auto* turing = static_cast<CTuringPatternNode*>(node);
        std::vector<unsigned char> bytes(size_t(size) * size * sizeof(float));
        if (turing->GetGridCapacity() < size * size)
            return std::vector<unsigned char>();
        std::memcpy(bytes.data(), turing->GetGrid(), bytes.size());
        return bytes;
    };
    return f;
}

std::vector<SOrdinaryFill> OrdinaryFills()
{
    std::vector<SOrdinaryFill> fills;
    // Every kind of the noise ports, in R, G, B and A in turn (R has no None), beside
    // three frequencies of the other channels that it does not have itself.
    for (int kind = 0; kind <= 17; ++kind) {
        const int channel = kind == 0 ? 3 : kind % 4;
        int kinds[4];
        int other = 7;
        for (int c = 0; c < 4; ++c) {
            if (c == channel) {
                kinds[c] = kind;
                continue;
            }
            if (other == kind)
                --other;
            kinds[c] = other--;
        }
        fills.push_back(Noise(kinds, 1024, 1024));
    }
    // Octave sums and turbulences of different octave counts together.
    fills.push_back(Noise({12, 17, 11, 16}, 1024, 1024));
    fills.push_back(Noise({8, 13, 12, 17}, 1024, 1024));
    // One-dimensional, the dearest kinds above, at the widest the port allows.
    fills.push_back(Noise({12, 7, 6, 5}, 4096, 1));
    for (int type = 0; type < 4; ++type)
        fills.push_back(Gradient(type));
    fills.push_back(Random("every texel", 100.0f));
    fills.push_back(Random("99.9% of the texels drawn", 99.9f));
    fills.push_back(Random("a tenth of the texels drawn", 10.0f));
    fills.push_back(Turing());
    return fills;
}

TEST_F(SlicedFillTest, TheFillsOfOrdinaryScenesAreWholeInTheirStep)
{
    CFillCount count(CSlicedFill::kStepUnits / kScale, CSlicedFill::kMinUnitsPerFill / kScale);
    CMemRender render;
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Dt = 1.0f / 30.0f;
    for (const SOrdinaryFill& f : OrdinaryFills()) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<CNode> node = MakeNodeOf(f.info);
        f.set(node.get());
        std::vector<unsigned char> shown[2];
        for (int step = 0; step < 2; ++step) {
            f.change(node.get(), step);
            WorkClock::StartPass();
            RunPass(node.get(), float(step + 1) / 30.0f, &frame);
            EndPass(node.get());
            shown[step] = f.shown(node.get(), &render);
            EXPECT_FALSE(shown[step].empty()) << "step " << step;
        }
        EXPECT_TRUE(shown[0] != shown[1]) << "a new texture in the second step";
        EXPECT_TRUE(shown[1] == f.expected(1)) << "the second step's texture is whole";
    }
}

// Costly fills that do not fit a step's count together take turns, counted: N nodes
// whose inputs follow the time, each of whose fills fits the count alone, each show their
// first texture within N + 1 steps and a new one at least every N + 1 steps after, and
// one alone every step. The dearest noise (an octave sum of six octaves and three other
// frequencies) takes 144 x 2^20 units of the step's 160 x 2^20, a conical gradient of
// 4096x4096 64 x 2^20. Each side shrunk by a factor and the count by its square stand for
// them, a 64th of the noise's texels and a 1024th of the gradient's: a fill is handed out
// in blocks of 1024 texels, at least one a step, and a block is still a 16th of either
// fill. A fill starts in the step after the node's last one was whole, so each texture is
// compared to one made in one go from the inputs of that step.
TEST_F(SlicedFillTest, CostlyFillsThatDoNotFitAStepTogetherTakeTurns)
{
    const int noise[4] = {12, 2, 3, 4};
    const struct {
        const char* name;
        SOrdinaryFill fill;
        int shrink;
        int nodes;
        int mostSteps; // from one texture to the next, and to the first
    } cases[] = {
        {"one dearest noise", Noise(noise, 1024, 1024, 8), 8, 1, 1},
        {"two dearest noises", Noise(noise, 1024, 1024, 8), 8, 2, 3},
        {"twelve dearest noises", Noise(noise, 1024, 1024, 8), 8, 12, 13},
        {"twelve conical gradients", Gradient(2, 32), 32, 12, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFillCount count(CSlicedFill::kStepUnits / (c.shrink * c.shrink),
                         CSlicedFill::kMinUnitsPerFill / (c.shrink * c.shrink));
        const SOrdinaryFill& f = c.fill;
        CMemRender render;
        CFrameInfo frame;
        frame.m_pRender = &render;
        frame.m_Dt = 1.0f / 30.0f;
        std::vector<std::unique_ptr<CNode>> nodes;
        for (int i = 0; i < c.nodes; ++i) {
            nodes.push_back(MakeNodeOf(f.info));
            f.set(nodes.back().get());
        }
        std::map<int, std::vector<unsigned char>> expected; // by the step a fill started in
        std::vector<std::vector<unsigned char>> shown(nodes.size());
        std::vector<int> started(nodes.size(), 0); // the step the fill under way started in
        std::vector<int> waited(nodes.size(), 0);  // steps since the last new texture
        std::vector<std::string> news(nodes.size());
        for (int step = 0; step < 2 * c.mostSteps + 2; ++step) {
            WorkClock::StartPass();
            for (auto& node : nodes) {
                f.change(node.get(), step);
                RunPass(node.get(), float(step + 1) / 30.0f, &frame);
                EndPass(node.get());
            }
            for (size_t i = 0; i < nodes.size(); ++i) {
                SCOPED_TRACE("node " + std::to_string(i + 1) + ", step " +
                             std::to_string(step + 1) + ", new textures at steps" + news[i]);
                std::vector<unsigned char> now = f.shown(nodes[i].get(), &render);
                if (now == shown[i]) {
                    EXPECT_LT(++waited[i], c.mostSteps);
                    continue;
                }
                auto made = expected.find(started[i]);
                if (made == expected.end())
                    made = expected.emplace(started[i], f.expected(started[i])).first;
                EXPECT_TRUE(now == made->second) << "the fill of step " << started[i] + 1;
                news[i] += " " + std::to_string(step + 1);
                shown[i] = std::move(now);
                started[i] = step + 1;
                waited[i] = 0;
            }
        }
    }
}

// A fill gets its share of 2^20 units in every step, however much of the count a fill
// before it spent or the grants of the fills that waited hold; and those grants are kept
// for them whichever runs first. Rows of 1024 texels of a unit each: the share is 1024
// rows.
TEST_F(SlicedFillTest, EveryFillGetsItsShareWhenTheCountIsSpent)
{
    SetRowJobThreadLimit(1);
    const auto none = [](unsigned char*, int, int) {};
    CSlicedFill costly, cheap, late;
    ASSERT_TRUE(costly.Start(2 * kRowsPerStep, kWidth, 0, 1, false, kCost));
    ASSERT_TRUE(cheap.Start(1 << 20, 1024, 0, 1, false, 1));
    WorkClock::StartPass();
    costly.Continue(none);
    EXPECT_EQ(costly.GetRowsDone(), kRowsPerStep);
    cheap.Continue(none);
    EXPECT_EQ(cheap.GetRowsDone(), 1024) << "after a fill that spent the count";

    // The cheap fill waited, and is granted the whole count; the costly one had its turn.
    WorkClock::StartPass();
    ASSERT_TRUE(late.Start(4096, 1024, 0, 1, false, 1));
    late.Continue(none);
    EXPECT_EQ(late.GetRowsDone(), 1024) << "a fill started in a step the grants take whole";
    cheap.Continue(none);
    EXPECT_EQ(cheap.GetRowsDone(), 1024 + kRowsPerStep * 1024) << "its grant, kept";
    costly.Continue(none);
    EXPECT_EQ(costly.GetRowsDone(), kRowsPerStep + 1) << "past its turn";
}

// A granted fill spends its grant before what the grants left, and what it spent is taken
// from the step's count once: a fill outside the plan has the rest of the count whichever
// of the two runs first. The granted fill needs 40 rows of its last step's cut, the other
// a whole count.
TEST_F(SlicedFillTest, AGrantedFillsSpendingIsCountedOnce)
{
    const auto none = [](unsigned char*, int, int) {};
    for (const bool grantedFirst : {true, false}) {
        SCOPED_TRACE(grantedFirst ? "the granted fill first" : "the granted fill last");
        CSlicedFill granted, other;
        ASSERT_TRUE(granted.Start(kRowsPerStep + 40, kWidth, 0, 1, false, kCost));
        WorkClock::StartPass();
        granted.Continue(none);
        ASSERT_EQ(granted.GetRowsDone(), kRowsPerStep);

        WorkClock::StartPass();
        ASSERT_TRUE(other.Start(2 * kRowsPerStep, kWidth, 0, 1, false, kCost));
        if (grantedFirst) {
            EXPECT_TRUE(granted.Continue(none));
            EXPECT_EQ(CSlicedFill::StepUnitsLeft(), (kRowsPerStep - 40) * kWidth * kCost);
        }
        other.Continue(none);
        EXPECT_EQ(other.GetRowsDone(), kRowsPerStep - 40) << "what the grant left";
        if (!grantedFirst) {
            EXPECT_TRUE(granted.Continue(none)) << "its grant, kept";
        }
        EXPECT_EQ(CSlicedFill::StepUnitsLeft(), 0);
    }
}

// A fill cut short in one step is granted what it still needs in the next, and gives back
// what it did not spend: at once when it is dropped (cancelled, or gone with its node),
// and from the step after when its node stopped updating (the fills that run before it in
// the step cannot know that it will not come). Another node's fill, started again each
// time it is whole and needing the whole count, is whole in every step the grant is free.
TEST_F(SlicedFillTest, AFillThatStopsGivesItsGrantBack)
{
    const auto none = [](unsigned char*, int, int) {};
    enum EStop { STOP_NotUpdated, STOP_Cancelled, STOP_Destroyed };
    const struct {
        const char* name;
        EStop stop;
        const char* whole; // whether the other fill was whole, step by step
    } cases[] = {
        {"its node stopped updating", STOP_NotUpdated, "01111"},
        {"cancelled", STOP_Cancelled, "11111"},
        {"destroyed with its node", STOP_Destroyed, "11111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stopped = std::make_unique<CSlicedFill>();
        CSlicedFill other;
        ASSERT_TRUE(stopped->Start(2 * kRowsPerStep, kWidth, 0, 1, false, kCost));
        WorkClock::StartPass();
        stopped->Continue(none);
        ASSERT_EQ(stopped->GetRowsDone(), kRowsPerStep);

        std::string whole;
        for (int step = 0; step < 5; ++step) {
            WorkClock::StartPass();
            if (step == 0) {
                // The step's plan is made at its first use: the stopped fill's grant is
                // the whole count.
                EXPECT_EQ(CSlicedFill::StepUnitsLeft(), CSlicedFill::kStepUnits);
                if (c.stop == STOP_Cancelled)
                    stopped->Cancel();
                else if (c.stop == STOP_Destroyed)
                    stopped.reset();
            }
            if (!other.IsUnderWay()) {
                ASSERT_TRUE(other.Start(kRowsPerStep, kWidth, 0, 1, false, kCost));
            }
            const bool done = other.Continue(none);
            whole += done ? '1' : '0';
            if (done)
                other.Cancel(); // as CopyTo would
        }
        EXPECT_EQ(whole, c.whole);
    }
}

// A fill started again (new inputs, or a device lost and restored) after it was cut short
// is a new fill: it takes a fresh place outside the next step's plan, and draws on what
// the grants left in the order the fills run, as a fill started in that step does. Here
// another node's new fill runs first in that step and has the whole count.
TEST_F(SlicedFillTest, AFillStartedAgainTakesAFreshPlace)
{
    const auto none = [](unsigned char*, int, int) {};
    const struct {
        const char* name;
        bool cancelFirst;   // cancelled (a lost device) before it is started again
        bool inTheNextStep; // started again in the next step, before any fill ran there
    } cases[] = {
        {"started again in the step it was cut", false, false},
        {"cancelled and started again in the next step", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSlicedFill restarted, other;
        ASSERT_TRUE(restarted.Start(2 * kRowsPerStep, kWidth, 0, 1, false, kCost));
        WorkClock::StartPass();
        restarted.Continue(none);
        ASSERT_EQ(restarted.GetRowsDone(), kRowsPerStep);
        if (!c.inTheNextStep) {
            if (c.cancelFirst)
                restarted.Cancel();
            ASSERT_TRUE(restarted.Start(kRowsPerStep, kWidth, 0, 1, false, kCost));
        }

        WorkClock::StartPass();
        if (c.inTheNextStep) {
            if (c.cancelFirst)
                restarted.Cancel();
            ASSERT_TRUE(restarted.Start(kRowsPerStep, kWidth, 0, 1, false, kCost));
        }
        ASSERT_TRUE(other.Start(kRowsPerStep, kWidth, 0, 1, false, kCost));
        EXPECT_TRUE(other.Continue(none)) << "no grant holds the count";
        EXPECT_FALSE(restarted.Continue(none));
        EXPECT_EQ(restarted.GetRowsDone(), 1) << "the minimum share";

        // Cut short now, it is granted what it still needs in the next step.
        WorkClock::StartPass();
        ASSERT_TRUE(other.Start(kRowsPerStep, kWidth, 0, 1, false, kCost));
        EXPECT_FALSE(other.Continue(none));
        EXPECT_TRUE(restarted.Continue(none));
    }
}

TEST_F(SlicedFillTest, CopyToUploadsTheWholeFillOnceIntoATextureThatHoldsIt)
{
    CSlicedFill fill;
    CMemTexture small(4, 2, 0, TF_A8R8G8B8, TT_Normal);
    EXPECT_FALSE(fill.CopyTo(&small)) << "nothing whole yet";
    ASSERT_TRUE(fill.Start(3, 4, 4));
    WorkClock::StartPass();
    ASSERT_TRUE(fill.Continue(Job(4)));
    EXPECT_FALSE(fill.CopyTo(&small)) << "8 texels cannot hold 12";
    EXPECT_EQ(small.m_Uploads, 0);
    CMemTexture texture(4, 3, 0, TF_A8R8G8B8, TT_Normal);
    EXPECT_TRUE(fill.CopyTo(&texture));
    EXPECT_EQ(texture.m_Uploads, 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(texture.Texel(i), TexelOf(i / 4, i % 4));
    EXPECT_FALSE(fill.IsUnderWay());
    EXPECT_EQ(fill.GetTexels(), nullptr) << "the fill's texels are freed";

    EXPECT_FALSE(fill.Start(0, 4, 4));
    EXPECT_FALSE(fill.Start(4, 0, 4));
    EXPECT_FALSE(fill.IsUnderWay());
}

} // namespace
