// SignalGenerator, Sin and Rotator: wave shapes, wrapping, and the Rotator's
// advance per pull.
#include "nodes/value/rotatornode.h"
#include "nodes/value/signalgeneratornode.h"
#include "nodes/value/sinnode.h"
#include "nodes/value/vectornode.h"
#include "tests/nodes/nodemaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace testnodes;

TEST(SignalGenerator, WaveShapesAtGivenTimes)
{
    struct {
        int type;
        float frequency, phase, amplitude, offset;
        bool invert;
        float time, expected;
    } table[] = {
        {0, 1, 0, 1, 0, false, 0.0f, 0.0f}, // sine
        {0, 1, 0, 1, 0, false, 0.25f, 1.0f},
        {0, 1, 0, 1, 0, false, 0.75f, -1.0f},
        {0, 2, 0.25f, 3, -1, false, 0.0f, 2.0f}, // phase in cycles, then scale and offset
        {0, 1, 0, 1, 2, true, 0.25f, 1.0f},      // inverted before the offset
        {1, 1, 0, 1, 0, false, 0.0f, -1.0f},     // square: low where the sine is 0
        {1, 1, 0, 1, 0, false, 0.25f, 1.0f},
        {1, 1, 0, 1, 0, false, 0.6f, -1.0f},
        {2, 1, 0, 1, 0, false, 0.0f, 0.0f}, // triangle
        {2, 1, 0, 1, 0, false, 0.25f, 1.0f},
        {2, 1, 0, 1, 0, false, 0.5f, 0.0f},
        {2, 1, 0, 1, 0, false, 0.75f, -1.0f},
        {2, 1, 0, 1, 0, false, -0.25f, -1.0f},
        {3, 1, 0, 1, 0, false, 0.0f, 0.0f}, // sawtooth
        {3, 1, 0, 1, 0, false, 0.25f, 0.5f},
        {3, 1, 0, 1, 0, false, 0.4f, 0.8f},
        {3, 1, 0, 1, 0, false, 0.5f, -1.0f}, // jumps at half a cycle
        {3, 1, 0, 1, 0, false, -0.25f, -0.5f},
        {4, 1, 0, 1, 0, false, 0.0f, 0.0f}, // noise: 0 at whole seconds
        {4, 1, 0, 1, 0, false, 3.0f, 0.0f},
        {4, 1, 0, 1, 0, false, -2.0f, 0.0f},
        {5, 1, 0, 1, 0.7f, false, 0.3f, 0.7f}, // no wave: the offset
    };
    CFrameInfo frame;
    std::unique_ptr<CNode> node = MakeNodeOf(CSignalGeneratorNode::GetNodeInfo());
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " time " << c.time);
        In<CPortInt>(node.get(), "WaveformType")->m_Value = c.type;
        SetFloat(node.get(), "Frequency", c.frequency);
        SetFloat(node.get(), "Phase", c.phase);
        SetFloat(node.get(), "Amplitude", c.amplitude);
        SetFloat(node.get(), "Offset", c.offset);
        In<CPortBool>(node.get(), "Invert")->m_Value = c.invert;
        RunPass(node.get(), c.time, &frame);
        EXPECT_NEAR(OutFloat(node.get(), "Value"), c.expected, 1e-5f);
    }
}

TEST(SignalGenerator, NoiseVariesBetweenWholeSecondsWithoutDrawing)
{
    CFrameInfo frame;
    std::unique_ptr<CNode> node = MakeNodeOf(CSignalGeneratorNode::GetNodeInfo());
    In<CPortInt>(node.get(), "WaveformType")->m_Value = 4;
    RunPass(node.get(), 0.3f, &frame);
    const float a = OutFloat(node.get(), "Value");
    EXPECT_NE(a, 0.0f);
    EXPECT_LE(std::fabs(a), 1.5f);
    RunPass(node.get(), 0.3f, &frame);
    EXPECT_EQ(OutFloat(node.get(), "Value"), a); // a function of time alone
}

TEST(SinNode, RaisedCosineBetweenMinAndMax)
{
    struct {
        float minimum, maximum, offset, frequency, time, expected;
    } table[] = {
        {0, 1, 0, 1, 0.0f, 0.0f},      {0, 1, 0, 1, 0.5f, 1.0f},       {0, 1, 0, 1, 1.0f, 0.0f},
        {0, 1, 0, 1, 0.25f, 0.5f},     {0, 1, 0.5f, 1, 0.0f, 1.0f},    // offset in periods
        {0, 1, 0, 1, 1.25f, 0.5f},     {0, 1, 0, 1, -0.75f, 0.5f},     // wrapped into one period
        {0, 1, 0, 1, -3.5f, 1.0f},     {2, 4, 0, 2, 0.25f, 4.0f},      // half a period of 0.5 s
        {3, -1, 0, 1, 0.5f, -1.0f},                                    // Max below Min
        {-2, 5, 0, 0.0f, 0.3f, -2.0f}, {-2, 5, 0, -1.0f, 0.3f, -2.0f}, // no period: Min
    };
    CFrameInfo frame;
    std::unique_ptr<CNode> node = MakeNodeOf(CSinNode::GetNodeInfo());
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message()
                     << "f " << c.frequency << " offset " << c.offset << " time " << c.time);
        SetFloat(node.get(), "Min", c.minimum);
        SetFloat(node.get(), "Max", c.maximum);
        SetFloat(node.get(), "Offset", c.offset);
        SetFloat(node.get(), "Frequency", c.frequency);
        RunPass(node.get(), c.time, &frame);
        EXPECT_NEAR(OutFloat(node.get(), "Value"), c.expected, 1e-5f);
    }
}

namespace {

struct RotatorTest : public ::testing::Test {
    void SetUp() override
    {
        m_Frame.m_Dt = 1.0f / 30.0f;
        m_Node = MakeNodeOf(CRotatorNode::GetNodeInfo());
        for (const char* name : {"RotSpeedX", "RotSpeedY", "RotSpeedZ"})
            SetFloat(m_Node.get(), name, 60.0f); // one turn a second: 12 degrees a step
    }
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

} // namespace

TEST_F(RotatorTest, AdvancesByTheStepLengthAndWraps)
{
    SetFloat(m_Node.get(), "StartRotX", 350.0f);
    SetFloat(m_Node.get(), "RotSpeedY", -60.0f);
    SetFloat(m_Node.get(), "RotSpeedZ", 0.0f);
    SetFloat(m_Node.get(), "StartRotZ", 45.0f);
    RunPass(m_Node.get(), 0.0f, &m_Frame);
    EXPECT_NEAR(OutFloat(m_Node.get(), "RotX"), 2.0f, 1e-3f); // fmod(362, 360)
    EXPECT_NEAR(OutFloat(m_Node.get(), "RotY"), -12.0f, 1e-3f);
    EXPECT_EQ(OutFloat(m_Node.get(), "RotZ"), 45.0f);
    float lowestY = 0.0f;
    for (int step = 2; step <= 45; ++step) {
        RunPass(m_Node.get(), 100.0f * float(step), &m_Frame); // the time argument is not used
        lowestY = std::min(lowestY, OutFloat(m_Node.get(), "RotY"));
        EXPECT_GT(OutFloat(m_Node.get(), "RotY"), -360.0f);
        EXPECT_LT(OutFloat(m_Node.get(), "RotX"), 360.0f);
    }
    EXPECT_LT(lowestY, -300.0f); // negative speeds give negative angles
    // 45 steps of 12 degrees: 540 = one turn and a half.
    EXPECT_NEAR(OutFloat(m_Node.get(), "RotX"), std::fmod(350.0f + 180.0f, 360.0f), 1e-2f);
    EXPECT_NEAR(OutFloat(m_Node.get(), "RotY"), -180.0f, 1e-2f);

    // A new start angle moves the output at once; the turn is kept.
    SetFloat(m_Node.get(), "StartRotX", 0.0f);
    SetFloat(m_Node.get(), "RotSpeedX", 0.0f);
    RunPass(m_Node.get(), 0.0f, &m_Frame);
    EXPECT_NEAR(OutFloat(m_Node.get(), "RotX"), 180.0f, 1e-2f);
}

TEST_F(RotatorTest, AdvancesOncePerPullThroughAVector)
{
    // The Vector pulls z, y, x: each pull runs the Rotator again.
    std::unique_ptr<CNode> vec = MakeNodeOf(CVectorNode::GetNodeInfo());
    ASSERT_TRUE(vec->Connect("x", m_Node.get(), "RotX"));
    ASSERT_TRUE(vec->Connect("y", m_Node.get(), "RotY"));
    ASSERT_TRUE(vec->Connect("z", m_Node.get(), "RotZ"));
    RunPass(vec.get(), 0.0f, &m_Frame);
    const float* v = Out<CPortVector>(vec.get(), "Vector")->m_Value;
    EXPECT_NEAR(v[2], 12.0f, 1e-3f);
    EXPECT_NEAR(v[1], 24.0f, 1e-3f);
    EXPECT_NEAR(v[0], 36.0f, 1e-3f);
}
