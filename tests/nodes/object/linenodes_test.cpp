// The line-drawing object nodes: Bars and Oscilloscope through their local inputs (a
// source that follows its time and the sound nodes over a known analyser block), Lines
// (spawning, ageing, rim geometry, local inputs, counts) and LineBounce (seeded
// restarts, bounces, the box).
#include "app/apptypewin.h"
#include "nodes/object/barsnode.h"
#include "nodes/object/linebouncenode.h"
#include "nodes/object/linesnode.h"
#include "nodes/object/oscilloscopenode.h"
#include "nodes/sound/spectrumnode.h"
#include "nodes/sound/waveformnode.h"
#include "sound/soundanalyzer.h"
#include "tests/app/appenvironment.h"
#include "tests/nodes/object/objecttestsupport.h"
#include "tests/render/logcapture.h"
#include "util/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace objtest;

namespace {

// Sets m_FollowTime on a fresh source. In the Bars and Oscilloscope checks below, each pull of its
// F output returns the local time the pulling node has set, so a bar's height or a trace point's y
// reads back its own sample position from 0 to 1.
std::unique_ptr<CSourceNode> TimeSource()
{
    std::unique_ptr<CSourceNode> source(NewSource());
    source->m_FollowTime = true;
    return source;
}

// Line i is held as the point pair 2i and 2i + 1 in m_Points. x and y are compared within 1e-6, z
// must be exactly 0, and the index is streamed into each failure so the offending line can be told
// apart.
void ExpectLine(const CRenderLines& lines, int i, float x0, float y0, float x1, float y1)
{
    const SLinePoint& a = lines.m_Points[2 * i];
    const SLinePoint& b = lines.m_Points[2 * i + 1];
    EXPECT_NEAR(a.x, x0, 1e-6f) << i;
    EXPECT_NEAR(a.y, y0, 1e-6f) << i;
    EXPECT_NEAR(b.x, x1, 1e-6f) << i;
    EXPECT_NEAR(b.y, y1, 1e-6f) << i;
    EXPECT_EQ(a.z, 0.0f);
    EXPECT_EQ(b.z, 0.0f);
}

// Queues the node into a fresh queue with no camera and counts the items directly under the root.
// The checks use 0 against 1 to tell whether the node put anything in the queue at all.
int Queued(CNode* node)
{
    CRenderQueue queue;
    queue.Reset();
    node->AddToRenderQueue(&queue, queue.GetRootList(), nullptr);
    return queue.GetRootItem()->m_Children.Count();
}

} // namespace

TEST(BarsNode, BarsSampleTheLocalInputAcrossTheRange)
{
    // Only the time source and the effect are stepped with the bars node. The count port is
    // fetched once and rewritten for every case.
    auto node = Make<CBarsNode>(CBarsNode::GetNodeInfo());
    auto time = TimeSource();
    auto effect = Make<CEffectNode>(EffectInfo());
    CStepper stepper;
    stepper.nodes = {time.get(), effect.get()};
    auto* count = In<CPortInt>(node.get(), "NumBars");

    // Unconnected: every bar from 0 to 1, in the packed colour.
    count->m_Value = 3;
    // With 3 bars they spread across x from -0.5 to 0.5: bar 0 at -0.5, bar 1 at 0, bar 2 at 0.5.
    // With nothing connected, each bar runs from height 0 to 1.
    stepper.Run(node.get(), 1);
    ASSERT_EQ(node->m_Lines.m_LineCount, 3);
    ExpectLine(node->m_Lines, 0, -0.5f, 0, -0.5f, 1);
    ExpectLine(node->m_Lines, 2, 0.5f, 0, 0.5f, 1);
    // The colour check reads only the first point, where all four packed channels are at full
    // value.
    EXPECT_EQ(node->m_Lines.m_Points[0].color, 0xFFFFFFFFu);

    // Connected to the time source, each bar's height becomes its local time. With n bars the
    // local time runs from 0 to 1 in steps of 1/(n - 1), so for 5 bars the heights are 0, 0.25,
    // 0.5, 0.75 and 1.
    ASSERT_TRUE(node->Connect("BarHeight", time.get(), "F"));
    struct Case {
        int bars;
        float x[2], h[2]; // first and last bar
    };
    // A single bar is both first and last. It sits at x -0.5 with height 0, the same as the first
    // bar of a longer row, because its one sample is taken at local time 0.
    const Case cases[] = {
        {1, {-0.5f, -0.5f}, {0, 0}}, {2, {-0.5f, 0.5f}, {0, 1}}, {5, {-0.5f, 0.5f}, {0, 1}}};
    for (const Case& c : cases) {
        count->m_Value = c.bars;
        // Each new count goes in together with its changed flag before the one-step run that
        // checks it.
        count->m_Changed = true;
        stepper.Run(node.get(), 1);
        ASSERT_EQ(node->m_Lines.m_LineCount, c.bars);
        ExpectLine(node->m_Lines, 0, c.x[0], 0, c.x[0], c.h[0]);
        ExpectLine(node->m_Lines, c.bars - 1, c.x[1], 0, c.x[1], c.h[1]);
    }
    // The lines exist, but with no outline effect connected nothing is queued. Connecting the
    // effect produces exactly one root item.
    EXPECT_EQ(Queued(node.get()), 0) << "no effect";
    ASSERT_TRUE(node->Connect("OutlineEffect", effect.get(), "Effect"));
    stepper.Run(node.get(), 1);
    EXPECT_EQ(Queued(node.get()), 1);

    // A count of 0 (or below, through a connection) draws nothing.
    for (int n : {0, -4}) {
        count->m_Value = n;
        count->m_Changed = true;
        stepper.Run(node.get(), 1);
        // A count of 0 or below leaves no lines and therefore queues nothing, even though the
        // outline effect is still connected from above.
        EXPECT_EQ(node->m_Lines.m_LineCount, 0);
        EXPECT_EQ(Queued(node.get()), 0);
    }
}

TEST(OscilloscopeNode, TraceThroughTheLocalInput)
{
    auto node = Make<COscilloscopeNode>(COscilloscopeNode::GetNodeInfo());
    auto time = TimeSource();
    CStepper stepper;
    stepper.nodes = {time.get()};
    ASSERT_TRUE(node->Connect("Wave", time.get(), "F"));
    // 4 lines need 5 trace points, which sit at x -0.5, -0.25, 0, 0.25 and 0.5. Line i joins point
    // i to point i + 1.
    In<CPortInt>(node.get(), "NumLines")->m_Value = 4;
    // Only the red channel is lowered. In the packed colour it shows as 0x7F in the lowest byte
    // (0.5 × 255 = 127.5, truncated to 127), while the other channels stay at 0xFF.
    In<CPortColor>(node.get(), "Color")->m_Value[0] = 0.5f;
    stepper.Run(node.get(), 1);
    ASSERT_EQ(node->m_Lines.m_LineCount, 4);
    // Each trace point's y is the local time at that point, k / 4 for point k, because the Wave
    // input is fed by the time source.
    const float trace[5][2] = {{-0.5f, 0}, {-0.25f, 0.25f}, {0, 0.5f}, {0.25f, 0.75f}, {0.5f, 1}};
    for (int i = 0; i < 4; ++i)
        ExpectLine(node->m_Lines, i, trace[i][0], trace[i][1], trace[i + 1][0], trace[i + 1][1]);
    EXPECT_EQ(node->m_Lines.m_Points[0].color, 0xFFFFFF7Fu);
    EXPECT_EQ(time->m_Pulls, 1 + 5); // the inputs' pull, then one per point
}

namespace {

// Builds a full app so that the spectrum and waveform nodes can read its sound analyser. The
// analyser is given a known stereo block eight times, then enabled and marked as having music.
class SoundLinesTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        m_App = std::make_unique<CAppTypeWin>(0, &m_UserApp);
        m_pAnalyzer = m_App->m_pSoundAnalyzer;
        ASSERT_NE(m_pAnalyzer, nullptr);
        // A known block: a loud tone on the left, a quiet one on the right.
        std::vector<float> block(2 * CSoundAnalyzer::kBlockFrames);
        const double pi = 3.14159265358979;
        for (int i = 0; i < CSoundAnalyzer::kBlockFrames; ++i) {
            // The left channel carries a tone of amplitude 0.8 at 40 cycles per 1024 frames. The
            // right channel carries one of amplitude 0.1 at 160 cycles.
            block[size_t(2 * i)] = float(0.8 * std::sin(2 * pi * 40.0 * i / 1024.0));
            block[size_t(2 * i + 1)] = float(0.1 * std::sin(2 * pi * 160.0 * i / 1024.0));
        }
        for (int n = 0; n < 8; ++n)
            m_pAnalyzer->ProcessBlock(CSoundAnalyzer::kBlockFrames, block.data(), SBF_FloatStereo);
        m_pAnalyzer->SetEnabled(true);
        m_pAnalyzer->m_MusicPresent = true;
    }
    void TearDown() override
    {
        // The app is destroyed before the environment it was created in is torn down.
        m_App.reset();
        AppEnvironment::TearDown();
    }
    CNamedUserApp m_UserApp;
    std::unique_ptr<CAppTypeWin> m_App;
    CSoundAnalyzer* m_pAnalyzer = nullptr;
};

} // namespace

TEST_F(SoundLinesTest, BarsShowTheSpectrumAndTheScopeTheWaveform)
{
    auto bars = Make<CBarsNode>(CBarsNode::GetNodeInfo());
    auto scope = Make<COscilloscopeNode>(COscilloscopeNode::GetNodeInfo());
    std::unique_ptr<CNode> spectrum = MakeNodeOf(CSpectrumNode::GetNodeInfo());
    std::unique_ptr<CNode> wave = MakeNodeOf(CWaveformNode::GetNodeInfo());
    ASSERT_TRUE(bars->Connect("BarHeight", spectrum.get(), "LeftChannel"));
    ASSERT_TRUE(scope->Connect("Wave", wave.get(), "LeftChannel"));
    In<CPortInt>(bars.get(), "NumBars")->m_Value = 64;
    In<CPortInt>(scope.get(), "NumLines")->m_Value = 48;
    CStepper stepper;
    // Only the two sound nodes are stepped. Bars and scope each pull their heights through the
    // connections made above.
    stepper.nodes = {spectrum.get(), wave.get()};
    stepper.Run(bars.get(), 1);
    stepper.Run(scope.get(), 1);

    float t = 0.0f;
    // 64 bars make 63 gaps, so a step of 1/63 takes the local time from 0 at the first bar to 1 at
    // the last.
    const float step = 1.0f / 63.0f;
    float tallest = 0.0f;
    int tallestBar = -1;
    for (int i = 0; i < 64; ++i) {
        // Compared exactly with EXPECT_EQ, so the bar height must be the same GetSpectrum call the
        // node makes with its local time, not merely a close value.
        const float expected = m_pAnalyzer->GetSpectrum(t, t, 0, 1);
        const SLinePoint& top = bars->m_Lines.m_Points[2 * i + 1];
        EXPECT_EQ(top.y, expected) << i;
        // A bar's x is its local time shifted by -0.5, so the 64 bars span -0.5 to 0.5.
        EXPECT_FLOAT_EQ(top.x, t - 0.5f);
        if (top.y > tallest) {
            tallest = top.y;
            tallestBar = i;
        }
        t += step;
    }
    // The tone at bin 40 of 255 stands out near bar 40 / 255 x 63.
    EXPECT_NEAR(tallestBar, 10, 1);

    // Line i of the scope runs from local time i / 48 to (i + 1) / 48. Each line therefore starts
    // at the y where the previous one ended, and the first starts at the waveform at 0.
    float previous = m_pAnalyzer->GetWaveform(0.0f, 0);
    t = 1.0f / 48.0f;
    for (int i = 0; i < 48; ++i) {
        const SLinePoint& a = scope->m_Lines.m_Points[2 * i];
        const SLinePoint& b = scope->m_Lines.m_Points[2 * i + 1];
        EXPECT_EQ(a.y, previous) << i;
        EXPECT_EQ(b.y, m_pAnalyzer->GetWaveform(t, 0)) << i;
        previous = b.y;
        t += 1.0f / 48.0f;
    }
}

TEST(LinesNode, SpawnsAtTheWholeRateAndAgesTheLines)
{
    // A fixed seed keeps the randomly placed lines, and with them the alive counts, reproducible
    // from run to run.
    SeedRandom(77);
    struct Case {
        float rate, life;
        int steps, minAlive, maxAlive;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 45, 1, 1},    // about one line at a time
        {60.0f, 1.0f, 15, 28, 30}, // two a step, all still alive
        {0.5f, 1.0f, 90, 0, 0},    // truncated to 0: never a line
        {60.0f, 0.0f, 10, 0, 0},   // freed in the update that made them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto node = Make<CLinesNode>(CLinesNode::GetNodeInfo());
        auto effect = Make<CEffectNode>(EffectInfo());
        ASSERT_TRUE(node->Connect("Effect", effect.get(), "Effect"));
        In<CPortFloat>(node.get(), "LinesPerSec")->m_Value = c.rate;
        In<CPortFloat>(node.get(), "LineLifeTime")->m_Value = c.life;
        CStepper stepper;
        stepper.nodes = {effect.get()};
        // Steps are 1/30 s. At 1 line per second with a 1 s life, 45 steps spawn one line at step
        // 30, and the line made earlier has died by then.
        stepper.Run(node.get(), c.steps);
        EXPECT_GE(node->m_AliveCount, c.minAlive);
        EXPECT_LE(node->m_AliveCount, c.maxAlive);
        // A single queue item holds all alive lines, so there is one item whenever any line is
        // alive and none otherwise.
        EXPECT_EQ(Queued(node.get()), node->m_AliveCount > 0 ? 1 : 0);
        // A rate that truncates to 0 must also leave the accumulator at 0. Otherwise the time
        // spent waiting would be paid out later as a burst.
        if (c.rate < 1.0f) {
            EXPECT_EQ(node->m_Accumulator, 0.0f) << "no time is owed without a rate";
        }
    }
}

TEST(LinesNode, NoBurstWhenTheRateComesBack)
{
    auto node = Make<CLinesNode>(CLinesNode::GetNodeInfo());
    CStepper stepper;
    In<CPortFloat>(node.get(), "LinesPerSec")->m_Value = 0.0f;
    // 300 steps at 1/30 s make ten seconds. Then one step at 30 lines per second owes 30 × 1/30 =
    // 1 line. The long life keeps every line alive, so any time owed from the idle stretch would
    // show up as extra lines.
    stepper.Run(node.get(), 300); // ten seconds without a rate
    In<CPortFloat>(node.get(), "LinesPerSec")->m_Value = 30.0f;
    In<CPortFloat>(node.get(), "LineLifeTime")->m_Value = 100.0f;
    stepper.Run(node.get(), 1);
    EXPECT_EQ(node->m_AliveCount, 1);
}

TEST(LinesNode, EndsStayOnTheRimAndTheQuadsFollowTheSections)
{
    SeedRandom(5);
    auto node = Make<CLinesNode>(CLinesNode::GetNodeInfo());
    auto time = TimeSource();
    CStepper stepper;
    stepper.nodes = {time.get()};
    // Width 2 and height 1 put the rim on an ellipse with half-axes 1 and 0.5. That is why each
    // end satisfies x² + y² / 0.25 = 1.
    In<CPortFloat>(node.get(), "Width")->m_Value = 2.0f;
    In<CPortFloat>(node.get(), "Height")->m_Value = 1.0f;
    In<CPortFloat>(node.get(), "LinesPerSec")->m_Value = 30.0f;
    In<CPortFloat>(node.get(), "LineLifeTime")->m_Value = 0.5f;
    In<CPortFloat>(node.get(), "RotationSpeed")->m_Value = 45.0f;
    // 2 × 3 sections give 6 quads for each alive line.
    In<CPortInt>(node.get(), "NumSectionsWidth")->m_Value = 2;
    In<CPortInt>(node.get(), "NumSectionsHeight")->m_Value = 3;
    ASSERT_TRUE(node->Connect("LocalColor", time.get(), "C"));
    // 10 steps of 1/30 s at 30 lines per second spawn about 10 lines. A 0.5 s life lasts 15 steps,
    // so none has died yet.
    stepper.Run(node.get(), 10);
    ASSERT_GT(node->m_AliveCount, 5);
    EXPECT_EQ(node->m_QuadsWritten, 6 * node->m_AliveCount);
    for (int i = 0; i < node->m_Records.m_Count; ++i) {
        const SLineRecord& line = node->m_Records[i];
        if (!line.m_InUse)
            continue;
        for (const CVector3& end : line.m_End) {
            EXPECT_NEAR(end.x * end.x + end.y * end.y / 0.25f, 1.0f, 0.01f);
            EXPECT_EQ(end.z, 0.0f);
        }
        // LocalColor follows the life fraction.
        EXPECT_NEAR(line.m_Color[0], 0.8f * line.m_Age / line.m_LifeTime, 1e-5f);
    }

    // Without rotation the ends stay where they were made (on a circle: on an ellipse the
    // projection back to the rim moves them along it).
    In<CPortFloat>(node.get(), "Width")->m_Value = 1.0f;
    // Width is now 1 with height 1, so the rim is a circle of radius 0.5. The end should keep both
    // its angle and its squared radius of 0.25.
    In<CPortFloat>(node.get(), "RotationSpeed")->m_Value = 0.0f;
    In<CPortFloat>(node.get(), "RotationSpeedVar")->m_Value = 0.0f;
    stepper.Run(node.get(), 20); // every line from before has died
    int index = -1;              // the youngest line
    for (int i = 0; i < node->m_Records.m_Count; ++i)
        if (node->m_Records[i].m_InUse &&
            (index < 0 || node->m_Records[i].m_Age < node->m_Records[index].m_Age))
            index = i;
    ASSERT_GE(index, 0);
    // The youngest line is chosen so that it survives the one further step, which the InUse
    // assertion confirms.
    const CVector3 before = node->m_Records[index].m_End[1];
    stepper.Run(node.get(), 1);
    ASSERT_TRUE(node->m_Records[index].m_InUse);
    const CVector3 after = node->m_Records[index].m_End[1];
    EXPECT_NEAR(std::atan2(after.y, after.x), std::atan2(before.y, before.x), 1e-5f);
    EXPECT_NEAR(after.x * after.x + after.y * after.y, 0.25f, 1e-3f);
}

TEST(LinesNode, SectionCountsBelowOneOrPastTheBudgetDrawNothing)
{
    CLogCapture log;
    auto node = Make<CLinesNode>(CLinesNode::GetNodeInfo());
    auto source = std::unique_ptr<CSourceNode>(NewSource());
    auto effect = Make<CEffectNode>(EffectInfo());
    CStepper stepper;
    stepper.nodes = {source.get(), effect.get()};
    ASSERT_TRUE(node->Connect("Effect", effect.get(), "Effect"));
    // Only a connection can carry counts of 0 or below into the section width, so it is fed from
    // the source's integer output.
    ASSERT_TRUE(node->Connect("NumSectionsWidth", source.get(), "I"));
    In<CPortFloat>(node.get(), "LinesPerSec")->m_Value = 30.0f;
    for (int n : {0, -3}) {
        source->m_pI->m_Value = n;
        stepper.Run(node.get(), 5);
        // Lines are still spawned and aged, but no quad is written for them.
        EXPECT_GT(node->m_AliveCount, 0);
        EXPECT_EQ(node->m_QuadsWritten, 0);
        EXPECT_EQ(Queued(node.get()), 0);
    }
    // 10000 x 10000 sections a line: no room is made and nothing is written.
    source->m_pI->m_Value = 10000;
    // The unconnected height port needs its changed flag for the new value to be seen, while the
    // width keeps arriving through the source.
    In<CPortInt>(node.get(), "NumSectionsHeight")->m_Value = 10000;
    In<CPortInt>(node.get(), "NumSectionsHeight")->m_Changed = true;
    stepper.Run(node.get(), 5);
    EXPECT_EQ(node->m_QuadsWritten, 0);
    // The vertex store may not have been grown toward 10^8 quads per line: its capacity times 64
    // must stay within 256 << 20.
    EXPECT_LE(int64_t(node->m_Quads.m_Vertices.m_Capacity) * 64, int64_t(256) << 20);
    EXPECT_EQ(Queued(node.get()), 0);
    // Both counts at the connection's maximum: their product with the line count is
    // refused, not wrapped round.
    ASSERT_TRUE(node->Connect("NumSectionsHeight", source.get(), "I"));
    // With both counts at INT_MAX, their product alone is about 4.6 × 10^18, far past what an int
    // holds. The node must refuse it rather than write into a wrapped-round size.
    source->m_pI->m_Value = INT_MAX;
    stepper.Run(node.get(), 5);
    EXPECT_GT(node->m_AliveCount, 0);
    EXPECT_EQ(node->m_QuadsWritten, 0);
    EXPECT_EQ(Queued(node.get()), 0);
}

TEST(LineBounceNode, RestartsFromTheSeededGeneratorAndBounces)
{
    // Steps a freshly seeded node 10 times at a 16:9 aspect and records every line point's x and
    // y. This lets two runs from the same seed be compared value for value.
    auto run = [](uint32_t seed, std::vector<float>& out) {
        SeedRandom(seed);
        auto node = Make<CLineBounceNode>(CLineBounceNode::GetNodeInfo());
        CStepper stepper;
        stepper.frame.m_AspectRatio = stepper.frame.m_PrevAspectRatio = 16.0f / 9.0f;
        stepper.Run(node.get(), 10);
        for (int i = 0; i < 2 * node->m_Lines.m_LineCount; ++i) {
            out.push_back(node->m_Lines.m_Points[i].x);
            out.push_back(node->m_Lines.m_Points[i].y);
        }
        // The box width follows the frame's aspect ratio. With the defaults, 2 objects of 5 points
        // each give 10 closed lines.
        EXPECT_FLOAT_EQ(node->m_Size[0], 16.0f / 9.0f);
        EXPECT_EQ(node->m_Lines.m_LineCount, 10); // two pentagons
        EXPECT_EQ(node->m_Lines.m_Points[0].color, 0xFF00FF00u);
    };
    std::vector<float> a, b, c;
    run(42, a);
    run(42, b);
    run(43, c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    SeedRandom(1);
    auto node = Make<CLineBounceNode>(CLineBounceNode::GetNodeInfo());
    CStepper stepper;
    stepper.Run(node.get(), 1);
    // Depth 0: every point keeps its z.
    float* p = node->m_Objects[0].m_Points[0];
    EXPECT_EQ(p[5], 0.0f);
    // Outside and moving out: turned back, at the current speed.
    In<CPortFloat>(node.get(), "PointSpeed")->m_Value = 2.0f;
    // The point is placed at x 1.5 and moving outward at 0.5. After one step the x velocity is
    // reversed to -2, the new speed. The position then moves by -2/30, so the bounce is applied
    // before the move.
    p[0] = 1.5f;
    p[3] = 0.5f;
    p[4] = 0.0f;
    stepper.Run(node.get(), 1);
    EXPECT_FLOAT_EQ(p[3], -2.0f);
    EXPECT_NEAR(p[0], 1.5f - 2.0f / 30.0f, 1e-6f);
    // Outside but already moving in: not bounced again, speed unchanged.
    stepper.Run(node.get(), 1);
    EXPECT_FLOAT_EQ(p[3], -2.0f);
    // A new speed alone does not restart; an aspect change does.
    const float keep = p[1];
    In<CPortFloat>(node.get(), "PointSpeed")->m_Value = 0.0f;
    stepper.Run(node.get(), 1);
    // p[4] was zeroed above, so the y stays at keep exactly. This shows the speed change alone did
    // not re-seed the point.
    EXPECT_EQ(p[1], keep + p[4] / 30.0f);
    stepper.frame.m_AspectRatio = 0.5f;
    // Step is run without EndStep so the restart caused by the new aspect can be inspected
    // mid-frame. A 0.5 aspect makes the box height 1 / 0.5 = 2.
    stepper.Step(node.get());
    EXPECT_NE(p[1], keep);
    EXPECT_FLOAT_EQ(node->m_Size[1], 2.0f);
    stepper.EndStep(node.get());
}

TEST(LineBounceNode, EachPointDrawsItsPositionThenItsDirection)
{
    SeedRandom(42);
    auto node = Make<CLineBounceNode>(CLineBounceNode::GetNodeInfo());
    // A depth of 0.5 sets the box's z extent to 0.5, the third entry of size below.
    In<CPortFloat>(node.get(), "Depth")->m_Value = 0.5f;
    CStepper stepper;
    stepper.Run(node.get(), 1);
    ASSERT_EQ(node->m_ObjectCount, 2);
    ASSERT_EQ(node->m_PointCount, 5);

    // The draws written out: a position in the unit box (x, y, z), then a direction on
    // the sphere (its z, then its angle) stretched to the box and scaled to the speed;
    // then one step of 1/30 s.
    SeedRandom(42);
    const float size[3] = {1.0f, 1.0f, 0.5f};
    const float speed = In<CPortFloat>(node.get(), "PointSpeed")->m_Value;
    for (int o = 0; o < 2; ++o) {
        for (int j = 0; j < 5; ++j) {
            float position[3];
            for (float& c : position)
                c = g_Random.GetSignedFloat();
            const float z = g_Random.GetSignedFloat();
            const float angle = g_Random.GetFloat() * 6.2831855f;
            const float r = std::sqrt(1.0f - z * z);
            float d[3] = {std::cos(angle) * r * size[0], std::sin(angle) * r * size[1],
                          z * size[2]};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const float* p = node->m_Objects[o].m_Points[j];
            for (int a = 0; a < 3; ++a) {
                // The direction, stretched to the box, is normalised and scaled to the speed. The
                // stored position is the drawn one advanced by one 1/30 s step.
                d[a] *= speed / length;
                EXPECT_NEAR(p[3 + a], d[a], 1e-5f) << o << " " << j << " " << a;
                EXPECT_NEAR(p[a], position[a] + d[a] / 30.0f, 1e-5f) << o << " " << j << " " << a;
            }
        }
    }
}

TEST(LineBounceNode, SegmentsPointLimitsAndAnEmptyBox)
{
    SeedRandom(3);
    auto node = Make<CLineBounceNode>(CLineBounceNode::GetNodeInfo());
    auto source = std::unique_ptr<CSourceNode>(NewSource());
    CStepper stepper;
    stepper.nodes = {source.get()};
    In<CPortInt>(node.get(), "NumPointsPerObj")->m_Value = 2;
    In<CPortInt>(node.get(), "NumObjects")->m_Value = 4;
    stepper.Run(node.get(), 1);
    // With 2 points each, 4 objects give 4 single segments.
    EXPECT_EQ(node->m_Lines.m_LineCount, 4); // single segments, no closing line

    // More points than a polyline holds (only through a connection): the 100 slots.
    ASSERT_TRUE(node->Connect("NumPointsPerObj", source.get(), "I"));
    // Through the connection, 5000 points per object become the 100 slots. 4 objects of 100 closed
    // points then give 400 lines.
    source->m_pI->m_Value = 5000;
    source->m_pI->m_Changed = true;
    stepper.Run(node.get(), 2);
    EXPECT_EQ(node->m_PointCount, 100);
    EXPECT_EQ(node->m_Lines.m_LineCount, 400);

    // A box of no size: the points stand still, nothing becomes NaN.
    In<CPortFloat>(node.get(), "Width")->m_Value = 0.0f;
    In<CPortFloat>(node.get(), "Height")->m_Value = 0.0f;
    In<CPortFloat>(node.get(), "Width")->m_Changed = true;
    // With a zero box, the velocity x stays 0 and no point's x is NaN.
    stepper.Run(node.get(), 3);
    for (int i = 0; i < 2 * node->m_Lines.m_LineCount; ++i)
        EXPECT_FALSE(std::isnan(node->m_Lines.m_Points[i].x));
    EXPECT_EQ(node->m_Objects[0].m_Points[0][3], 0.0f);
}

TEST(LinesNode, ANewLineTakesElevenDrawsInOrder)
{
    SeedRandom(1234);
    auto node = Make<CLinesNode>(CLinesNode::GetNodeInfo());
    In<CPortFloat>(node.get(), "LinesPerSec")->m_Value = 30.0f;
    In<CPortFloat>(node.get(), "RotationSpeed")->m_Value = 0.5f;
    In<CPortFloat>(node.get(), "RotationSpeedVar")->m_Value = 1.0f;
    // The generator is copied before the step, so that the draws the new line consumes can be
    // replayed in order.
    CRandom expected = g_Random;
    CStepper stepper;
    stepper.Run(node.get(), 1); // exactly one line: (int)(30 x 1/30)
    ASSERT_EQ(node->m_AliveCount, 1);
    const SLineRecord& line = node->m_Records[0];

    const float z1 = expected.GetSignedFloat();
    const float u1 = expected.GetFloat();
    for (int k = 0; k < 5; ++k) // alpha, the axis B, the axis of end 1
        expected.Next();
    const float s1 = expected.GetSignedFloat();
    expected.Next();
    expected.Next(); // the axis of end 2
    const float s2 = expected.GetSignedFloat();
    EXPECT_EQ(line.m_Speed[0], 0.5f + s1);
    EXPECT_EQ(line.m_Speed[1], 0.5f + s2);
    // Comparing the generator state after the replay proves the line consumed the eleven draws and
    // none more.
    EXPECT_EQ(g_Random.x, expected.x) << "eleven draws, no more";
    // End 1 is A put on the rim (here the circle of radius 0.5).
    const float r1 = std::sqrt(1.0f - z1 * z1);
    // End 1 is the direction built from z1 and u1, scaled to length 0.5 to land on the rim.
    const float ax = std::cos(6.2831853f * u1) * r1, ay = std::sin(6.2831853f * u1) * r1;
    const float length = std::sqrt(ax * ax + ay * ay);
    EXPECT_NEAR(line.m_End[0].x, 0.5f * ax / length, 2e-3f);
    EXPECT_NEAR(line.m_End[0].y, 0.5f * ay / length, 2e-3f);
    // The reproducible part: the same seed makes the same line.
    SeedRandom(1234);
    auto again = Make<CLinesNode>(CLinesNode::GetNodeInfo());
    In<CPortFloat>(again.get(), "LinesPerSec")->m_Value = 30.0f;
    In<CPortFloat>(again.get(), "RotationSpeed")->m_Value = 0.5f;
    In<CPortFloat>(again.get(), "RotationSpeedVar")->m_Value = 1.0f;
    CStepper second;
    second.Run(again.get(), 1);
    // A second node spawned from the same seed must produce an identical second end.
    EXPECT_EQ(again->m_Records[0].m_End[1], line.m_End[1]);
}
