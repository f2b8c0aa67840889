// The GPU filter nodes drawn for real on known input textures and read back: a blurred
// step edge, the bloom of a bright square, a streak, a Jacobi solve against the same
// iteration on the CPU. Also the refusals: formats and sizes no target can have.
#include "nodes/texture/bloomnode.h"
#include "nodes/texture/blurnode.h"
#include "nodes/texture/poissonsolvernode.h"
#include "nodes/texture/shaderinputs.h"
#include "nodes/texture/streaknode.h"
#include "render/fx.h"
#include "render/fxtechnique.h"
#include "tests/nodes/texture/shaderglfixture.h"
#include "util/memorybudget.h"
#include "util/workclock.h"

#include <algorithm>
#include <cmath>

using namespace testnodes;

namespace {

// out[x] = sum of weights[k] * in[clamp(x + k - r)] along x, rows independent.
std::vector<float> BlurRows(const std::vector<float>& in, int w, int h,
                            const std::vector<float>& weights)
{
    // r is half the kernel width, rounded down, so a 5-tap kernel gives r = 2 and taps k = 0..4
    // read offsets -2..2 around x; the clamp repeats the border texel. For example, x = 0 and k =
    // 0 read x - 2, which clamps to texel 0.
    const int r = int(weights.size()) / 2;
    std::vector<float> out(in.size(), 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int k = 0; k < int(weights.size()); ++k) {
                int xx = std::min(std::max(x + k - r, 0), w - 1);
                sum += weights[size_t(k)] * in[size_t(y * w + xx)];
            }
            out[size_t(y * w + x)] = sum;
        }
    return out;
}

// Each binomial row sums to one (16/16 and 64/64), so a flat run of texels keeps its value. The
// 5-tap row stands for a four-pixel chunk and the 7-tap row for a six-pixel chunk, as the blur
// test expects.
const std::vector<float> kBinomial5 = {1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f};
const std::vector<float> kBinomial7 = {1 / 64.f,  6 / 64.f, 15 / 64.f, 20 / 64.f,
                                       15 / 64.f, 6 / 64.f, 1 / 64.f};

// The fixture adds CPU-side pictures for the red channel to the ShaderGLTest helpers. Both
// pictures are row-major, one float per texel, ready for MakeRedTexture.
class FilterGLTest : public ShaderGLTest {
protected:
    // A w x h step edge: 0 left of x = w / 2, 1 from there on.
    std::vector<float> StepEdge(int w, int h)
    {
        // For w = 16, texels 0..7 of every row are 0 and texels 8..15 are 1, so rows differ only
        // in x.
        std::vector<float> red(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                red[size_t(y * w + x)] = x >= w / 2 ? 1.0f : 0.0f;
        return red;
    }
    // A square of `value` at [from, from + size) in both directions, 0 elsewhere.
    std::vector<float> Square(int w, int h, int from, int size, float value)
    {
        // Callers keep from + size within both w and h, since the loops write every texel of the
        // square without checking the bounds.
        std::vector<float> red(size_t(w) * h, 0.0f);
        for (int y = from; y < from + size; ++y)
            for (int x = from; x < from + size; ++x)
                red[size_t(y * w + x)] = value;
        return red;
    }
};

// Each shipped effect file must load, yield a best technique, and expose every named pass and
// parameter. A failure names the file, and the pass or parameter, through the trace and streamed
// text.
TEST_F(FilterGLTest, ShippedEffectsCompileWithTheirPassesAndParameters)
{
    struct {
        const char* file;
        std::vector<const char*> passes;
        std::vector<const char*> params;
    } effects[] = {
        {"nodedata/blur.cgfx",
         {"horizontalPass4", "verticalPass4", "horizontalPass6", "verticalPass6"},
         {"srcSampler", "gSourceTextureSize", "gBrightness"}},
        {"nodedata/downscale2.cgfx",
         {"mainPass", "thresholdPass"},
         {"gSrcSampler", "gSourceTextureHalfTexelSize", "gThreshold"}},
        {"nodedata/bloom.cgfx",
         {"blurHorizontal", "blurVertical", "blurVerticalPrev"},
         {"gSrcSampler", "gPrevSampler", "gSourceTextureSize", "gScale"}},
        {"nodedata/streak.cgfx", {"streak"}, {"gSrcSampler", "gWeights", "gOffsets"}},
        {"nodedata/ps_jacobi.cgfx",
         {"MainPass"},
         {"prevSolutionSampler", "rhsSampler", "gTexSize", "gAlpha", "gBeta"}},
    };
    for (const auto& e : effects) {
        SCOPED_TRACE(e.file);
        CFx* fx = Effects()->LoadEffect(e.file, true);
        ASSERT_NE(fx, nullptr) << LogText();
        // The unique_ptr makes the test the owner of the technique, so it is freed at the end of
        // each loop turn.
        std::unique_ptr<CFxTechnique> technique(fx->GetBestTechnique());
        ASSERT_NE(technique, nullptr);
        for (const char* pass : e.passes)
            EXPECT_NE(technique->GetPass(pass).m_Pass, nullptr) << pass;
        for (const char* param : e.params)
            EXPECT_TRUE(fx->GetParameter(param).IsValid()) << param;
    }
    // Checked once after all loads, so an error logged by any one effect fails here even if every
    // pass and parameter was found.
    EXPECT_EQ(CLog::GetFirstError()[0], '\0') << CLog::GetFirstError();
}

// Each case sets Width and Dir on one blur node and compares its red channel with CPU row blurs.
// Dir 1 gives no chunks in x, and Dir 2 doubles the passes without changing the expected rows.
TEST_F(FilterGLTest, BlurOfAStepEdgeMatchesTheKernelsWithTheGainOnTheLastPass)
{
    // h = 4 rows is enough: every row is the same step edge, and vertical passes leave it
    // unchanged.
    const int w = 16, h = 4;
    CFixedTextureNode* source = MakeSource(MakeRedTexture(w, h, StepEdge(w, h)));
    CNTBlur* blur = Make<CNTBlur>();
    ASSERT_TRUE(blur->Connect("Texture", source, "Texture"));
    // With a gain of 2, the expected rows are doubled after all chunks. The blur is linear, so
    // where the gain is applied does not change the expected values.
    In<CPortFloat>(blur, "Brightness")->m_Value = 2.0f;
    Step(blur);

    // Six-pixel chunks blur over 7 texels, four-pixel chunks over 5; the rows vary only
    // in x, so vertical passes leave them alone.
    struct {
        // width is the Width port, dir is the Dir port, passes is the expected GetLastPassCount,
        // and chunks lists the row blurs the result must equal, in order. For example, width 16
        // means blurs of 6, 6 and 4 in three passes.
        int width, dir, passes;
        std::vector<int> chunks;
    } cases[] = {
        {8, 0, 2, {6, 4}}, {8, 2, 4, {6, 4}}, {6, 0, 1, {6}},     {5, 1, 1, {}},
        {5, 0, 1, {4}},    {7, 2, 2, {6}},    {12, 0, 2, {6, 6}}, {16, 0, 3, {6, 6, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " dir " << c.dir);
        In<CPortInt>(blur, "Width")->m_Value = c.width;
        In<CPortInt>(blur, "Dir")->m_Value = c.dir;
        // Rebuilt from the unblurred edge for every case, then blurred once per chunk. For width
        // 8, that is the 7-tap row followed by the 5-tap row.
        std::vector<float> expected = StepEdge(w, h);
        for (int chunk : c.chunks)
            expected = BlurRows(expected, w, h, chunk == 6 ? kBinomial7 : kBinomial5);
        for (float& v : expected)
            v *= 2.0f;
        // No Step between cases. The changed Width and Dir ports take effect at the next
        // GetTexture.
        CTexturePtr result = blur->GetTexture(m_Render.get());
        ASSERT_TRUE(result);
        EXPECT_EQ(blur->GetLastPassCount(), c.passes);
        EXPECT_EQ(result->m_Width, w);
        EXPECT_EQ(result->m_Format, TF_A32R32G32B32F);
        // Only red is compared, because MakeRedTexture puts the picture in channel 0.
        const std::vector<float> red = Channel(Read(result), 0);
        for (size_t i = 0; i < red.size(); ++i)
            ASSERT_NEAR(red[i], expected[i], 1e-5) << "texel " << i;
    }
}

// A width of 1, or a Dir value of 3, returns the connected source texture object itself, with no
// pass drawn. Equality here is pointer identity of the CTexturePtr.
TEST_F(FilterGLTest, BlurOfOnePixelOrAnUnnamedDirectionHandsOutTheSourceItself)
{
    CTexturePtr texture = MakeRedTexture(8, 8, StepEdge(8, 8));
    CFixedTextureNode* source = MakeSource(texture);
    CNTBlur* blur = Make<CNTBlur>();
    ASSERT_TRUE(blur->Connect("Texture", source, "Texture"));
    Step(blur);
    In<CPortInt>(blur, "Width")->m_Value = 1;
    EXPECT_EQ(blur->GetTexture(m_Render.get()), texture);
    In<CPortInt>(blur, "Width")->m_Value = 6;
    In<CPortInt>(blur, "Dir")->m_Value = 3;
    EXPECT_EQ(blur->GetTexture(m_Render.get()), texture);
    // The pass count reflects the last GetTexture, the Dir 3 call, so that call drew nothing.
    EXPECT_EQ(blur->GetLastPassCount(), 0);
}

// All four nodes are checked twice: once with nothing connected, and once connected to a source
// whose texture is null. The Poisson solver takes its input on "RightHandSide", not "Texture".
TEST_F(FilterGLTest, UnconnectedOrEmptySourcesGiveNoTexture)
{
    CNTBlur* blur = Make<CNTBlur>();
    CBloomNode* bloom = Make<CBloomNode>();
    CStreakNode* streak = Make<CStreakNode>();
    CPoissonSolverNode* poisson = Make<CPoissonSolverNode>();
    for (CNode* n : std::vector<CNode*>{blur, bloom, streak, poisson})
        Step(n);
    EXPECT_FALSE(blur->GetTexture(m_Render.get()));
    EXPECT_FALSE(bloom->GetTexture(m_Render.get()));
    EXPECT_FALSE(streak->GetTexture(m_Render.get()));
    EXPECT_FALSE(poisson->GetTexture(m_Render.get()));

    CFixedTextureNode* empty = MakeSource(CTexturePtr());
    ASSERT_TRUE(blur->Connect("Texture", empty, "Texture"));
    ASSERT_TRUE(bloom->Connect("Texture", empty, "Texture"));
    ASSERT_TRUE(streak->Connect("Texture", empty, "Texture"));
    ASSERT_TRUE(poisson->Connect("RightHandSide", empty, "Texture"));
    // Step again after connecting, so each node sees its new input before GetTexture.
    for (CNode* n : std::vector<CNode*>{blur, bloom, streak, poisson})
        Step(n);
    EXPECT_FALSE(blur->GetTexture(m_Render.get()));
    EXPECT_FALSE(bloom->GetTexture(m_Render.get()));
    EXPECT_FALSE(streak->GetTexture(m_Render.get()));
    EXPECT_FALSE(poisson->GetTexture(m_Render.get()));
}

// An 8 x 8 square of value 4 at 28..35 in a 64 x 64 source. At the half-size output it covers
// texels 14..17, so texel 15 lies inside it.
TEST_F(FilterGLTest, BloomOfABrightSquareGlowsAroundItAndScalesWithTheWeights)
{
    const int n = 64;
    CFixedTextureNode* source = MakeSource(MakeRedTexture(n, n, Square(n, n, 28, 8, 4.0f)));
    CBloomNode* bloom = Make<CBloomNode>();
    ASSERT_TRUE(bloom->Connect("Texture", source, "Texture"));
    // Only the square's value of 4 is above a threshold of 0.5; the black surround is not.
    In<CPortFloat>(bloom, "Threshold")->m_Value = 0.5f;
    Step(bloom);
    EXPECT_EQ(bloom->m_Flags, 4);

    // The result is half the source size in 16-bit float. Its levels are 32, 16 and 8 pixels,
    // stopping before 4.
    CTexturePtr result = bloom->GetTexture(m_Render.get());
    ASSERT_TRUE(result);
    EXPECT_EQ(bloom->GetLastLevelCount(), 3); // 32, 16 and 8 pixels
    EXPECT_EQ(result->m_Width, n / 2);
    EXPECT_EQ(result->m_Height, n / 2);
    EXPECT_EQ(result->m_Format, TF_A16R16G16B16F);
    const std::vector<float> red = Channel(Read(result), 0);
    // Row-major index into the 32-wide half-size result.
    auto at = [&](int x, int y) { return red[size_t(y * 32 + x)]; };
    EXPECT_GT(at(15, 15), 1.0f);      // the square itself, above the threshold
    EXPECT_GT(at(15, 15), at(15, 8)); // falling off away from it
    EXPECT_GT(at(15, 8), at(15, 2));
    EXPECT_GT(at(8, 15), 0.05f); // a glow beyond the square (12..19)
    EXPECT_NEAR(at(0, 0), 0.0f, 0.02f);
    // Texel x mirrors texel 31 - x, around the square's half-size centre of 15.5. For example, 14
    // pairs with 17 and 0 pairs with 31.
    for (int x = 0; x < 32; ++x)
        EXPECT_NEAR(at(x, 15), at(31 - x, 15), 2e-3) << x; // symmetric around the centre

    // The whole glow is linear in the weights.
    In<CPortFloat>(bloom, "WeightScale")->m_Value = 2.0f;
    // WeightScale is changed without a Step. The tolerance is absolute plus a part proportional to
    // the value, to allow for rounding in the 16-bit float target.
    const std::vector<float> doubled = Channel(Read(bloom->GetTexture(m_Render.get())), 0);
    for (size_t i = 0; i < red.size(); ++i)
        ASSERT_NEAR(doubled[i], 2.0f * red[i], 4e-3 + 2e-3 * red[i]) << i;

    // Nothing above the threshold: no glow.
    In<CPortFloat>(bloom, "Threshold")->m_Value = 10.0f;
    // A threshold of 10 lies above the square's 4, so every texel must be exactly zero, not merely
    // small.
    for (float v : Channel(Read(bloom->GetTexture(m_Render.get())), 0))
        ASSERT_EQ(v, 0.0f);
}

// The shipped effects against the effect files as they were before they were made
// cheaper (tests/data/effects-before): the same picture within one 8-bit step on a fixed
// picture of bright squares and soft gradients, at a size that halves and quarters evenly
// and at one whose halves and quarters do not divide (the down-scales blend unevenly).
TEST_F(FilterGLTest, ShippedBloomAndStreakMatchTheirFormerEffectsWithinOneStep)
{
    // The test switches m_App->m_AppPath between the shipped and former effect directories. The
    // log check after the runs confirms the former bloom file was loaded from the second path.
    const QString shipped = m_App->m_AppPath;
    const QString former = QStringLiteral(GLIMRA_TEST_DATA_DIR "/effects-before");
    const struct {
        int w, h;
    } sizes[] = {{96, 64}, {90, 54}};
    for (const auto& size : sizes) {
        const int w = size.w, h = size.h;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<float> rgba(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A 5 x 4 bright square repeats every 24 texels in x and every 16 in y. Elsewhere,
                // red and green ramp across the picture, under a constant blue.
                const bool square = (x % 24) < 5 && (y % 16) < 4;
                float* p = &rgba[size_t(y * w + x) * 4];
                p[0] = square ? 1.0f : 0.3f * float(x) / float(w);
                p[1] = square ? 0.8f : 0.2f * float(y) / float(h);
                p[2] = square ? 0.6f : 0.1f;
                p[3] = 1.0f;
            }
        // Both runs draw from this same 8-bit source node.
        CFixedTextureNode* source = MakeSource(MakeTexture(w, h, rgba, TF_A8R8G8B8));
        // Connects, steps and reads one node. No texture yields an empty vector, which the
        // ASSERT_FALSE on emptiness below reports.
        auto run = [&](CNode* node) {
            EXPECT_TRUE(node->Connect("Texture", source, "Texture"));
            Step(node);
            // The bloom and streak nodes are both reached through CPDTexture for GetTexture.
            CTexturePtr result = dynamic_cast<CPDTexture*>(node)->GetTexture(m_Render.get());
            return result ? Read(result) : std::vector<float>();
        };
        // The thresholds are set before run calls Step, on fresh nodes. Each Make creates a node
        // that loads its effects under the path current at the time.
        auto setUp = [&](CNode* node) {
            if (auto* bloom = dynamic_cast<CBloomNode*>(node))
                In<CPortFloat>(bloom, "Threshold")->m_Value = 0.2f;
            if (auto* streak = dynamic_cast<CStreakNode*>(node))
                In<CPortFloat>(streak, "Threshold")->m_Value = 0.5f;
            return node;
        };
        // The order is shipped, then former, then the shipped path restored, so later code in the
        // loop and in the test runs against the shipped effects.
        m_App->m_AppPath = shipped;
        const std::vector<float> bloomNow = run(setUp(Make<CBloomNode>()));
        const std::vector<float> streakNow = run(setUp(Make<CStreakNode>()));
        m_App->m_AppPath = former;
        const std::vector<float> bloomBefore = run(setUp(Make<CBloomNode>()));
        const std::vector<float> streakBefore = run(setUp(Make<CStreakNode>()));
        m_App->m_AppPath = shipped;
        EXPECT_TRUE(LogHas("effects-before/nodedata/bloom.cgfx")) << LogText();

        const struct {
            const char* what;
            // The references bind to the four result vectors above, which outlive the cases array.
            const std::vector<float>& now;
            const std::vector<float>& before;
        } cases[] = {{"bloom", bloomNow, bloomBefore}, {"streak", streakNow, streakBefore}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_FALSE(c.now.empty());
            ASSERT_EQ(c.now.size(), c.before.size());
            // largest is the worst per-value difference. brightest is the former output's peak,
            // which shows the comparison is not between two black pictures.
            float largest = 0.0f, brightest = 0.0f;
            for (size_t i = 0; i < c.now.size(); ++i) {
                largest = std::max(largest, std::fabs(c.now[i] - c.before[i]));
                brightest = std::max(brightest, c.before[i]);
            }
            // 1/255 is one step of an 8-bit channel.
            EXPECT_LE(largest, 1.0f / 255.0f);
            EXPECT_GT(brightest, 0.05f); // the picture glows at all
        }
    }
}

// The blur's taps sit on texel centres, so the shipped effect samples the nearest texel
// where its former effect filtered bilinearly: the same picture within one 8-bit step for
// both chunk kinds, both directions and the gain, on 8-bit and float sources of a size
// that is not a power of two.
TEST_F(FilterGLTest, ShippedBlurMatchesItsFormerEffectWithinOneStep)
{
    // A 45 x 29 picture, with neither side a power of two.
    const int w = 45, h = 29;
    std::vector<float> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = &rgba[size_t(y * w + x) * 4];
            // The red checker alternates in cells 3 texels wide and 2 high, so a blur moves it
            // well away from its 0.1 and 0.9.
            p[0] = ((x / 3 + y / 2) % 2) ? 0.9f : 0.1f; // a checker of small cells
            p[1] = float(x) / float(w - 1);
            p[2] = (x == w / 2 || y == h / 3) ? 1.0f : 0.0f; // single-texel lines
            p[3] = 1.0f;
        }
    const struct {
        int width, dir;
        float brightness;
    } settings[] = {{3, 2, 1.0f}, {6, 2, 1.0f}, {8, 0, 1.5f}, {10, 1, 0.7f}};
    // A new source and fresh blur nodes for every run, so each run loads its effect from the
    // m_AppPath set just before it.
    auto runAll = [&](int format) {
        std::vector<std::vector<float>> out;
        CFixedTextureNode* source = MakeSource(MakeTexture(w, h, rgba, format));
        for (const auto& s : settings) {
            CNTBlur* blur = Make<CNTBlur>();
            EXPECT_TRUE(blur->Connect("Texture", source, "Texture"));
            In<CPortInt>(blur, "Width")->m_Value = s.width;
            In<CPortInt>(blur, "Dir")->m_Value = s.dir;
            In<CPortFloat>(blur, "Brightness")->m_Value = s.brightness;
            Step(blur);
            CTexturePtr result = blur->GetTexture(m_Render.get());
            out.push_back(result ? Read(result) : std::vector<float>());
        }
        return out;
    };
    for (int format : {TF_A8R8G8B8, TF_A32R32G32B32F}) {
        SCOPED_TRACE(format);
        // The shipped effects are found beside the running executable, by resolving the
        // /proc/self/exe link. This is Linux-specific.
        m_App->m_AppPath = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
        const std::vector<std::vector<float>> now = runAll(format);
        m_App->m_AppPath = QStringLiteral(GLIMRA_TEST_DATA_DIR "/effects-before");
        const std::vector<std::vector<float>> before = runAll(format);
        ASSERT_EQ(now.size(), before.size());
        for (size_t k = 0; k < now.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "width " << settings[k].width);
            ASSERT_FALSE(now[k].empty());
            ASSERT_EQ(now[k].size(), before[k].size());
            float largest = 0.0f, spread = 0.0f;
            for (size_t i = 0; i < now[k].size(); ++i) {
                largest = std::max(largest, std::fabs(now[k][i] - before[k][i]));
                // spread compares the output with the source values at the same index, texel by
                // texel and channel by channel. A spread above 0.1 means the blur changed the
                // picture.
                spread = std::max(spread, std::fabs(now[k][i] - rgba[i]));
            }
            EXPECT_LE(largest, 1.0f / 255.0f);
            EXPECT_GT(spread, 0.1f); // the picture was blurred at all
        }
    }
    // Confirms the second runs really loaded the former blur effect, not the shipped one again.
    EXPECT_TRUE(LogHas("effects-before/nodedata/blur.cgfx")) << LogText();
}

// Each case sets BlurIterations after Step, then checks whether a texture comes out and how many
// levels were drawn. Levels stop before a side would fall below five pixels.
TEST_F(FilterGLTest, BloomLevelsStopAtFivePixelsAndSmallSourcesGiveNothing)
{
    struct {
        int w, h, iterations, levels;
        bool texture;
    } cases[] = {
        {64, 64, 5, 3, true},  // 32, 16, 8; the 4-pixel level is not made
        {10, 10, 3, 1, true},  // one level of 5 x 5
        {20, 9, 3, 0, false},  // the first half is 10 x 4: no level
        {4, 64, 3, 0, false},  // a source of 4 pixels or less
        {64, 64, 99, 3, true}, // a connection's value is held to the five levels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.iterations);
        CFixedTextureNode* source =
            MakeSource(MakeRedTexture(c.w, c.h, std::vector<float>(size_t(c.w) * c.h, 1.0f)));
        CBloomNode* bloom = Make<CBloomNode>();
        ASSERT_TRUE(bloom->Connect("Texture", source, "Texture"));
        Step(bloom);
        In<CPortInt>(bloom, "BlurIterations")->m_Value = c.iterations;
        CTexturePtr result = bloom->GetTexture(m_Render.get());
        EXPECT_EQ(bool(result), c.texture);
        EXPECT_EQ(bloom->GetLastLevelCount(), c.levels);
    }
}

// Format port values 2 and 3 are refused by both nodes. The refusal is logged only once per node
// across both values and both GetTexture calls.
TEST_F(FilterGLTest, FormatsWithoutRenderTargetsAreRefusedWithOneLogLine)
{
    CFixedTextureNode* source = MakeSource(MakeRedTexture(32, 32, Square(32, 32, 8, 8, 2.0f)));
    CBloomNode* bloom = Make<CBloomNode>();
    CStreakNode* streak = Make<CStreakNode>();
    ASSERT_TRUE(bloom->Connect("Texture", source, "Texture"));
    ASSERT_TRUE(streak->Connect("Texture", source, "Texture"));
    Step(bloom);
    Step(streak);
    for (int format : {2, 3}) {
        In<CPortInt>(bloom, "Format")->m_Value = format;
        In<CPortInt>(streak, "Format")->m_Value = format;
        EXPECT_FALSE(bloom->GetTexture(m_Render.get()));
        EXPECT_FALSE(streak->GetTexture(m_Render.get()));
    }
    int lines = 0;
    // Counts whole log lines containing the refusal text, so each node's single line counts once.
    for (const std::string& line : LogLines())
        lines += line.find("are not supported") != std::string::npos;
    EXPECT_EQ(lines, 2) << "one per node";
    EXPECT_TRUE(LogHas("BloomNode: render targets of format 2 are not supported"));

    // 8-bit targets work when asked for.
    In<CPortInt>(bloom, "Format")->m_Value = 1;
    CTexturePtr eight = bloom->GetTexture(m_Render.get());
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->m_Format, TF_A8R8G8B8);
}

TEST_F(FilterGLTest, TargetsLargerThanTheDeviceDrawsAreRefused)
{
    // GL_MAX_TEXTURE_SIZE is the device's largest texture side. One texel beyond it must be
    // refused by name, while a small target of the same format is granted.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    EXPECT_FALSE(Textures()->GetRenderTarget(maxSize + 1, 4, TF_A8R8G8B8, 0, "Huge"));
    EXPECT_TRUE(LogHas("Render target 'Huge' refused"));
    EXPECT_TRUE(Textures()->GetRenderTarget(64, 4, TF_A8R8G8B8, 0, "Small"));
}

// A node whose target size follows the time past what the device draws asks with a new
// size at every frame: the refusal line comes once for the node's stretch of refusals, and
// again only after a frame that gave the node its target.
TEST_F(FilterGLTest, ANodesTargetsTooLargeForTheDeviceLogOncePerStretch)
{
    // frame starts a new work pass, then asks for a target of the given width through one
    // CTargetRequests shared across frames. That shared object carries the node's stretch of
    // refusals from frame to frame.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    CTargetRequests requests;
    const auto frame = [&](int width) {
        WorkClock::StartPass();
        return GetFilterTarget(m_Render.get(), width, 4, TF_A8R8G8B8, "Growing", &requests);
    };
    // lines counts refusal lines for the 'Growing' target across the whole log, so its value
    // accumulates over both stretches.
    const auto lines = [&] {
        int n = 0;
        for (const std::string& line : LogLines())
            n += line.find("Render target 'Growing' refused: size") != std::string::npos;
        return n;
    };
    for (int i = 1; i <= 10; ++i)
        EXPECT_FALSE(frame(maxSize + i));
    EXPECT_EQ(lines(), 1);
    // A granted 64-wide target ends the first stretch, so the next refusal logs again.
    EXPECT_TRUE(frame(64));
    for (int i = 11; i <= 20; ++i)
        EXPECT_FALSE(frame(maxSize + i));
    EXPECT_EQ(lines(), 2);
    // The second line names the first size of the new stretch, maxSize + 11, not a later one.
    EXPECT_TRUE(LogHas("Render target 'Growing' refused: size " + std::to_string(maxSize + 11)));
}

// One star line at rotation 0 with a single iteration gives two passes. Each texel on the line can
// then be checked against the sample weights that PassSamples computes.
TEST_F(FilterGLTest, StreakSmearsABrightSquareAlongItsLine)
{
    const int n = 64;
    // A 4 x 4 square at 32..35: texel (8, 8) of the quarter-size image.
    CFixedTextureNode* source = MakeSource(MakeRedTexture(n, n, Square(n, n, 32, 4, 4.0f)));
    // The 16 x 16 result is a quarter of the 64 x 64 source. The 4 x 4 square at 32..35 falls on
    // texel (8, 8).
    CStreakNode* streak = Make<CStreakNode>();
    ASSERT_TRUE(streak->Connect("Texture", source, "Texture"));
    In<CPortInt>(streak, "NumStarLines")->m_Value = 1;
    In<CPortFloat>(streak, "StarRotation")->m_Value = 0.0f; // the line runs along +y
    In<CPortInt>(streak, "Iterations")->m_Value = 1;
    In<CPortInt>(streak, "Format")->m_Value = 4;
    Step(streak);

    CTexturePtr result = streak->GetTexture(m_Render.get());
    ASSERT_TRUE(result);
    EXPECT_EQ(streak->GetLastPassCount(), 2);
    EXPECT_EQ(result->m_Width, 16);
    EXPECT_EQ(result->m_Height, 16);
    const std::vector<float> rgba = Read(result);

    // Pixel (8, y) reads the square through sample k = 8 - y.
    const float step[2] = {0.0f, 1.0f / 16.0f};
    const float a0 = (float(std::atan(0.39269909)) + 0.1f) * 280.0f / 32.0f;
    // weights holds four channels for each of 8 samples, read as weights[k * 4 + c]. offsets holds
    // two coordinates for each of the same 8 samples.
    float weights[32], offsets[16];
    CStreakNode::PassSamples(0, 1, 1, step, a0, 0.95f, 0.5f, weights, offsets);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Texel (8, y) reaches the square through sample k = 8 - y. So y = 8 uses k = 0, y = 1
            // uses k = 7, and y = 5 uses k = 3. Rows above 8, and y = 0 (k = 8), stay dark.
            const int k = 8 - y;
            for (int c = 0; c < 3; ++c) {
                // The square is red only.
                const bool lit = c == 0 && x == 8 && k >= 0 && k < 8;
                // The square's value of 4 is scaled by that sample's red weight. Green and blue
                // are expected to be 0, because the source has only red.
                const float expected = lit ? 4.0f * weights[k * 4 + c] : 0.0f;
                ASSERT_NEAR(rgba[size_t((y * 16 + x) * 4 + c)], expected, 1e-5)
                    << x << "," << y << " channel " << c;
            }
        }

    // Defaults: four lines, two iterations: 1 + 4 x 2 passes; the glare spreads both ways.
    In<CPortInt>(streak, "NumStarLines")->m_Value = 4;
    In<CPortInt>(streak, "Iterations")->m_Value = 2;
    In<CPortFloat>(streak, "StarRotation")->m_Value = 25.0f;
    result = streak->GetTexture(m_Render.get());
    ASSERT_TRUE(result);
    // Four star lines times two iterations, plus one pass, gives 9.
    EXPECT_EQ(streak->GetLastPassCount(), 9);
    const std::vector<float> red = Channel(Read(result), 0);
    EXPECT_GT(red[8 * 16 + 8], 0.0f);
    // Lit texels are counted on each side of the square's texel (8, 8). The glare must reach more
    // than four texels on each side, in both x and y.
    int lit = 0, litLeft = 0, litBelow = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (red[size_t(y * 16 + x)] > 0.0f) {
                ++lit;
                litLeft += x < 8;
                litBelow += y < 8;
            }
    EXPECT_GT(lit, 16);
    EXPECT_GT(litLeft, 4);
    EXPECT_GT(lit - litLeft, 4);
    EXPECT_GT(litBelow, 4);
    EXPECT_GT(lit - litBelow, 4);

    // No line or no iteration through a connection: no accumulation, no texture.
    In<CPortInt>(streak, "Iterations")->m_Value = 0;
    // Iterations set to 0 through the port leaves nothing accumulated, so no texture is returned.
    EXPECT_FALSE(streak->GetTexture(m_Render.get()));
}

// Each case runs the solver for a set number of iterations and compares its red channel with a CPU
// Jacobi iteration. The iteration uses clamped edges, alpha times the right-hand side, and a scale
// of beta.
TEST_F(FilterGLTest, JacobiSolveMatchesTheSameIterationOnTheCpu)
{
    const int w = 8, h = 6;
    std::vector<float> b(size_t(w) * h);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = float((i * 37) % 11) / 10.0f - 0.3f;
    CFixedTextureNode* rhs = MakeSource(MakeRedTexture(w, h, b));
    CPoissonSolverNode* solver = Make<CPoissonSolverNode>();
    ASSERT_TRUE(solver->Connect("RightHandSide", rhs, "Texture"));
    Step(solver);

    // x is taken by value and replaced only after a full sweep. Every new value therefore reads
    // only the previous iterate, with border texels repeated by the clamp.
    auto jacobi = [&](std::vector<float> x, int iterations, float alpha, float beta) {
        for (int it = 0; it < iterations; ++it) {
            std::vector<float> next(x.size());
            auto at = [&](int xx, int yy) {
                xx = std::min(std::max(xx, 0), w - 1);
                yy = std::min(std::max(yy, 0), h - 1);
                return x[size_t(yy * w + xx)];
            };
            for (int y = 0; y < h; ++y)
                for (int xx = 0; xx < w; ++xx)
                    next[size_t(y * w + xx)] = (at(xx - 1, y) + at(xx + 1, y) + at(xx, y - 1) +
                                                at(xx, y + 1) + alpha * b[size_t(y * w + xx)]) *
                                               beta;
            x = next;
        }
        return x;
    };

    struct {
        int iterations;
        float alpha, beta;
    } cases[] = {{20, 1.0f, 0.25f}, {1, 1.0f, 0.25f}, {7, -0.5f, 0.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iterations);
        In<CPortInt>(solver, "Iterations")->m_Value = c.iterations;
        In<CPortFloat>(solver, "Alpha")->m_Value = c.alpha;
        In<CPortFloat>(solver, "Beta")->m_Value = c.beta;
        CTexturePtr result = solver->GetTexture(m_Render.get());
        ASSERT_TRUE(result);
        EXPECT_EQ(solver->GetLastPassCount(), c.iterations);
        EXPECT_EQ(result->m_Format, TF_A32R32G32B32F);
        const std::vector<float> expected =
            jacobi(std::vector<float>(b.size(), 0.0f), c.iterations, c.alpha, c.beta);
        const std::vector<float> red = Channel(Read(result), 0);
        for (size_t i = 0; i < red.size(); ++i)
            ASSERT_NEAR(red[i], expected[i], 1e-4) << i;
    }

    // From a connected initial guess; no iteration hands out the guess itself.
    std::vector<float> guess(b.size(), 0.5f);
    CTexturePtr guessTexture = MakeRedTexture(w, h, guess);
    CFixedTextureNode* initial = MakeSource(guessTexture);
    // "InitalGuess" is the port name as the solver spells it.
    ASSERT_TRUE(solver->Connect("InitalGuess", initial, "Texture"));
    // Step again, so the solver sees the newly connected guess.
    Step(solver);
    In<CPortInt>(solver, "Iterations")->m_Value = 3;
    In<CPortFloat>(solver, "Alpha")->m_Value = 1.0f;
    In<CPortFloat>(solver, "Beta")->m_Value = 0.25f;
    const std::vector<float> fromGuess = Channel(Read(solver->GetTexture(m_Render.get())), 0);
    const std::vector<float> expected = jacobi(guess, 3, 1.0f, 0.25f);
    for (size_t i = 0; i < fromGuess.size(); ++i)
        ASSERT_NEAR(fromGuess[i], expected[i], 1e-4) << i;
    In<CPortInt>(solver, "Iterations")->m_Value = 0;
    // With 0 iterations, the solver returns the connected guess texture object itself.
    EXPECT_EQ(solver->GetTexture(m_Render.get()), guessTexture);
}

// Past the memory budget a filter draws nothing, with its own line and the manager's once
// over many frames, and draws again at the first frame after memory is given back.
TEST_F(FilterGLTest, AFilterPastTheMemoryBudgetWaitsQuietlyAndDrawsOnceMemoryIsFree)
{
    // Width 6 in Dir 0 is a single horizontal six-pixel chunk, so one pass is expected once memory
    // is free.
    CFixedTextureNode* source = MakeSource(MakeRedTexture(16, 4, StepEdge(16, 4)));
    CNTBlur* blur = Make<CNTBlur>();
    ASSERT_TRUE(blur->Connect("Texture", source, "Texture"));
    In<CPortInt>(blur, "Width")->m_Value = 6;
    In<CPortInt>(blur, "Dir")->m_Value = 0;
    Step(blur);
    // taken is whatever room remains under the budget. Adding it as mesh bytes leaves exactly no
    // room for the blur's target.
    const int64_t taken = kMemoryBudgetBytes - MemoryBudget::HeldBytes();
    MemoryBudget::AddMeshBytes(taken); // no room left
    // Thirty frames of refusals must still produce just one line from the node and one from the
    // manager.
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(blur->GetTexture(m_Render.get()));
    auto count = [](const std::string& text, const std::string& part) {
        int n = 0;
        // Each search resumes one character past the last hit, so every occurrence of the part in
        // the text is counted.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    const std::string text = LogText();
    EXPECT_EQ(count(text, "BlurNodeHBlur: no render target of 16x4"), 1) << text;
    EXPECT_EQ(count(text, "refused: above the memory budget of the scene"), 1) << text;
    // The negative amount gives the room back. The very next GetTexture must draw again.
    MemoryBudget::AddMeshBytes(-taken);
    EXPECT_TRUE(blur->GetTexture(m_Render.get()));
    EXPECT_EQ(blur->GetLastPassCount(), 1);
}

// The blur draws once, then its device objects are invalidated. It must keep drawing both before
// and after RestoreDevice.
TEST_F(FilterGLTest, FiltersKeepWorkingAfterTheDeviceIsReset)
{
    CFixedTextureNode* source = MakeSource(MakeRedTexture(16, 4, StepEdge(16, 4)));
    CNTBlur* blur = Make<CNTBlur>();
    ASSERT_TRUE(blur->Connect("Texture", source, "Texture"));
    Step(blur);
    ASSERT_TRUE(blur->GetTexture(m_Render.get()));
    blur->InvalidateDevice(m_Render.get());
    // The effect stays borrowed from the cache; the passes still draw.
    EXPECT_TRUE(blur->GetTexture(m_Render.get()));
    EXPECT_TRUE(blur->RestoreDevice(m_Render.get()));
    EXPECT_TRUE(blur->GetTexture(m_Render.get()));
}

} // namespace
