// MinMax: the picks, the hold / glide cycle, the curves and the once-per-step
// update.
#include "nodes/value/minmaxnode.h"
#include "nodes/value/signalgeneratornode.h"
#include "tests/nodes/nodemaker.h"
#include "util/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testnodes;

TEST(PickInRange, WrapsThenPicksByMode)
{
    struct {
        float minimum, current, maximum;
        int mode;
        float wrapped, result; // result 99: left unwritten
    } table[] = {
        {0, 12, 10, MMM_None, 2, 2},
        {0, -3, 10, MMM_None, -3, -3},  // the remainder keeps its sign
        {0, 10, 10, MMM_LoopUp, 0, 10}, // max wraps to min
        {0, 9.995f, 10, MMM_LoopUp, 0, 10},
        {0, 5, 10, MMM_LoopUp, 5, 10},
        {0, 0.005f, 10, MMM_LoopDown, 10, 0},
        {0, 5, 10, MMM_LoopDown, 5, 0},
        {0, 0, 10, MMM_PingPong, 0, 10},
        {0, 5, 10, MMM_PingPong, 5, 0},
        {0, 5, 10, 7, 5, 99},
        {3, 8, 3, MMM_None, 3, 3}, // an empty range has the one value
        {-5, 8, -5, MMM_LoopUp, -5, -5},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " current "
                                        << c.current << " mode " << c.mode);
        float current = c.current;
        float result = 99.0f;
        PickInRange(c.minimum, &current, &result, c.maximum, c.mode);
        EXPECT_NEAR(current, c.wrapped, 1e-5f);
        EXPECT_NEAR(result, c.result, 1e-5f);
    }
}

TEST(PickInRange, RandomModesDrawFromTheProcessGenerator)
{
    SeedRandom(99);
    CRandom expect(99);
    float current = 0.0f, result = 0.0f;
    PickInRange(2.0f, &current, &result, 6.0f, MMM_Rand);
    EXPECT_FLOAT_EQ(result, expect.GetFloat() * 4.0f + 2.0f);
    PickInRange(0.0f, &current, &result, 360.0f, MMM_RandShortestDist);
    EXPECT_FLOAT_EQ(result, expect.GetFloat() * 360.0f * 2.0f - 180.0f);
}

namespace {

struct MinMaxTest : public ::testing::Test {
    void SetUp() override
    {
        m_Frame.m_Dt = 1.0f / 30.0f;
        m_Node = MakeNodeOf(CMinMaxNode::GetNodeInfo());
        m_pNode = static_cast<CMinMaxNode*>(m_Node.get());
    }
    float Step()
    {
        RunPass(m_Node.get(), 1000.0f, &m_Frame); // the time argument is not used
        return OutFloat(m_Node.get(), "Value");
    }
    void SetMode(const char* name, int mode) { In<CPortInt>(m_Node.get(), name)->m_Value = mode; }

    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
    CMinMaxNode* m_pNode = nullptr;
};

float Smooth(float u)
{
    return 3.0f * u * u - 2.0f * u * u * u;
}

} // namespace

TEST_F(MinMaxTest, DefaultsJumpToARandomValueThenGlide)
{
    EXPECT_TRUE(m_Node->m_OncePerStep);
    SeedRandom(1234);
    CRandom expect(1234);
    const float first = expect.GetFloat();
    EXPECT_FLOAT_EQ(Step(), first);

    // Next step: the (empty) delay pick draws once, then the target and the
    // duration (3..20 s) are drawn, and the glide starts one step in.
    expect.GetFloat();
    const float target = expect.GetFloat();
    const float duration = expect.GetFloat() * 17.0f + 3.0f;
    const float dt = m_Frame.m_Dt;
    float s = Smooth(dt / duration);
    EXPECT_FLOAT_EQ(Step(), (1.0f - s) * first + s * target);
    EXPECT_FLOAT_EQ(m_pNode->m_Duration, duration);
    s = Smooth(2.0f * dt / duration);
    EXPECT_NEAR(Step(), (1.0f - s) * first + s * target, 1e-6f);
}

TEST_F(MinMaxTest, ZeroLengthMovesJumpEveryStep)
{
    // ITimeMode None wraps the time source (0) into 3..20 and returns it: 0 s moves.
    SetMode("ITimeMode", MMM_None);
    SeedRandom(5);
    CRandom expect(5);
    EXPECT_FLOAT_EQ(Step(), expect.GetFloat());
    for (int i = 0; i < 5; ++i) {
        expect.GetFloat(); // the delay pick
        EXPECT_FLOAT_EQ(Step(), expect.GetFloat());
    }
}

TEST_F(MinMaxTest, LoopUpRampsLinearlyAgainAndAgain)
{
    SetMode("Mode", MMM_LoopUp);
    SetFloat(m_Node.get(), "Max", 10.0f);
    SetFloat(m_Node.get(), "ITimeMin", 5.0f);
    SetMode("ITimeMode", MMM_LoopDown); // every move lasts ITimeMin
    EXPECT_EQ(Step(), 10.0f);           // the first move completes at once
    const double dt = m_Frame.m_Dt;
    for (int step = 2; step < 400; ++step) {
        const float v = Step();
        const double elapsed = std::fmod((step - 1) * dt, 5.0);
        if (elapsed < 2 * dt || elapsed > 5.0 - 2 * dt)
            continue; // around the restart the float sum of steps decides
        EXPECT_NEAR(v, 2.0 * elapsed, 1e-3) << "step " << step;
    }
}

TEST_F(MinMaxTest, HoldsForTheDelayBetweenMoves)
{
    // Ramps down from 10 to 0 in 1 s, holds 0 for 2 s, and again.
    SetMode("Mode", MMM_LoopDown);
    SetFloat(m_Node.get(), "Max", 10.0f);
    SetFloat(m_Node.get(), "DelayMin", 2.0f);
    SetFloat(m_Node.get(), "DelayMax", 2.0f);
    SetFloat(m_Node.get(), "ITimeMin", 1.0f);
    SetFloat(m_Node.get(), "ITimeMax", 1.0f);
    SetMode("ITimeMode", MMM_None);
    std::vector<float> values;
    for (int step = 0; step < 300; ++step)
        values.push_back(Step());
    std::vector<size_t> starts; // steps at which a ramp starts at 10
    for (size_t i = 1; i < values.size(); ++i) {
        if (values[i] == 10.0f)
            starts.push_back(i);
        else
            EXPECT_LT(values[i], 10.0f);
    }
    ASSERT_GE(starts.size(), 3u);
    for (size_t k = 1; k < starts.size(); ++k)
        EXPECT_NEAR(double(starts[k] - starts[k - 1]), 90.0, 1.0); // 30 + 60 steps
    const size_t s = starts[1];
    EXPECT_NEAR(values[s + 15], 5.0f, 1e-3f); // linear, halfway
    for (size_t i = s + 31; i < s + 89; ++i)
        EXPECT_EQ(values[i], 0.0f) << "step " << i; // holding
}

TEST_F(MinMaxTest, ShortestDistanceGlideWrapsIntoTheRange)
{
    SetMode("Mode", MMM_RandShortestDist);
    SetFloat(m_Node.get(), "Max", 360.0f);
    m_pNode->m_First = false;
    m_pNode->m_State = CMinMaxNode::MMS_Moving;
    m_pNode->m_Current = 350.0f;
    m_pNode->m_Target = 370.0f;
    m_pNode->m_Duration = 1.0f;
    for (int step = 1; step < 30; ++step) {
        const float v = Step();
        const float expected =
            std::fmod(350.0f + 20.0f * Smooth(float(step) * m_Frame.m_Dt), 360.0f);
        EXPECT_NEAR(v, expected, 1e-3f) << "step " << step;
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 360.0f);
    }
}

TEST(MinMaxNode, InvertedRangeClampsToMinThenMax)
{
    // Min 5 above Max 1: every value up to Min gives Min, every value above it Max.
    CFrameInfo frame;
    frame.m_Dt = 1.0f / 30.0f;
    const float table[][2] = {{3.0f, 5.0f}, {7.0f, 1.0f}}; // held value, output
    for (const auto& row : table) {
        std::unique_ptr<CNode> node = MakeNodeOf(CMinMaxNode::GetNodeInfo());
        In<CPortInt>(node.get(), "Mode")->m_Value = MMM_None;
        SetFloat(node.get(), "Min", 5.0f);
        SetFloat(node.get(), "Max", 1.0f);
        static_cast<CMinMaxNode*>(node.get())->m_Current = row[0];
        RunPass(node.get(), 0.0f, &frame);
        EXPECT_EQ(OutFloat(node.get(), "Value"), row[1]) << row[0];
    }
}

TEST_F(MinMaxTest, AdvancesOncePerStepWhateverTheNumberOfPulls)
{
    SetFloat(m_Node.get(), "ITimeMin", 1.0f);
    SetFloat(m_Node.get(), "ITimeMax", 1.0f);
    Step();
    const float second = Step();
    const float elapsed = m_pNode->m_Elapsed;
    CNode::UpdateOnce(m_Node.get(), 0.0f, &m_Frame); // same pass: not run again
    CNode::UpdateOnce(m_Node.get(), 0.5f, &m_Frame);
    EXPECT_EQ(OutFloat(m_Node.get(), "Value"), second);
    EXPECT_EQ(m_pNode->m_Elapsed, elapsed);
}

TEST(MinMaxNode, PingPongTextSelectsLoopDown)
{
    std::unique_ptr<CNode> node = MakeNodeOf(CMinMaxNode::GetNodeInfo());
    CPortInt* mode = In<CPortInt>(node.get(), "Mode");
    mode->SetValueString("PingPong");
    EXPECT_EQ(mode->m_Value, MMM_LoopDown); // the port's maximum is 4
    mode->SetValueString("randshortestdist");
    EXPECT_EQ(mode->m_Value, MMM_RandShortestDist);
    CPortInt* delayMode = In<CPortInt>(node.get(), "DelayMode");
    ASSERT_TRUE(delayMode->m_pLabels);
    EXPECT_EQ(delayMode->m_pLabels->count(MMM_RandShortestDist), 0u);
    EXPECT_EQ(delayMode->m_pLabels->size(), 5u);
}

TEST_F(MinMaxTest, InputsAreEvaluatedAtTheElapsedTimeOfTheState)
{
    // A sawtooth around 10 on Max shows the time Max was last pulled with.
    std::unique_ptr<CNode> saw = MakeNodeOf(CSignalGeneratorNode::GetNodeInfo());
    In<CPortInt>(saw.get(), "WaveformType")->m_Value = CSignalGeneratorNode::SGW_Sawtooth;
    SetFloat(saw.get(), "Offset", 10.0f);
    ASSERT_TRUE(m_Node->Connect("Max", saw.get(), "Value"));
    SetMode("Mode", MMM_LoopUp);
    SetFloat(m_Node.get(), "DelayMin", 0.5f);
    SetFloat(m_Node.get(), "DelayMax", 0.5f);
    const float dt = m_Frame.m_Dt;
    struct {
        float sawValue, output;
    } steps[] = {
        {10.0f, 10.0f},          // first pick, at 0
        {10.0f, 10.0f},          // the hold starts: elapsed back to 0
        {10.0f + 2 * dt, 10.0f}, // one step into the hold
        {10.0f + 4 * dt, 10.0f},
    };
    for (const auto& s : steps) {
        EXPECT_NEAR(Step(), s.output, 1e-5f);
        EXPECT_NEAR(OutFloat(saw.get(), "Value"), s.sawValue, 1e-5f);
    }
}

TEST_F(MinMaxTest, AMoveEndsWhenItsElapsedTimeEqualsItsDuration)
{
    // Steps of a quarter second and moves of exactly one second: the fourth step of a
    // move lands on its duration without rounding.
    SetFloat(m_Node.get(), "ITimeMin", 1.0f);
    SetMode("ITimeMode", MMM_LoopDown); // every move lasts ITimeMin
    m_Frame.m_Dt = 0.25f;
    SeedRandom(7);
    Step(); // the first move completes at once
    Step(); // the second move starts, one quarter in
    ASSERT_EQ(m_pNode->m_Duration, 1.0f);
    const float target = m_pNode->m_Target;
    Step();
    Step();
    EXPECT_NE(m_pNode->m_Current, target);
    Step(); // elapsed == duration: the move is over and the next one starts from its end
    EXPECT_EQ(m_pNode->m_Current, target);
    EXPECT_NE(m_pNode->m_Target, target);
    // Only time beyond the duration is taken off: the whole second stays on the clock of
    // the next move, which is therefore over at once.
    EXPECT_EQ(m_pNode->m_Elapsed, 1.0f);
}
