// The colour and vector nodes: conversions, hue wrap, unclamped pass-through.
#include "nodes/value/hslatocolor.h"
#include "nodes/value/hsvatocolor.h"
#include "nodes/value/rgbatocolor.h"
#include "nodes/value/signalgeneratornode.h"
#include "nodes/value/vectornode.h"
#include "tests/nodes/nodemaker.h"

#include <gtest/gtest.h>

using namespace testnodes;

namespace {

// One row: the inputs, then the expected red, green and blue. Alpha serves as both input and
// expected output.
struct ColourCase {
    float hue, saturation, third, alpha; // third: Lightness or Value
    float r, g, b;
};

void ExpectColour(CNode* node, const ColourCase& c)
{
    const float* v = Out<CPortColor>(node, "Color")->m_Value;
    // Colour channels are compared within 1e-5. Alpha must come out exactly as it went in.
    EXPECT_NEAR(v[0], c.r, 1e-5f);
    EXPECT_NEAR(v[1], c.g, 1e-5f);
    EXPECT_NEAR(v[2], c.b, 1e-5f);
    EXPECT_EQ(v[3], c.alpha);
}

void RunColourTable(CNodeInfo* info, const char* thirdName, const std::vector<ColourCase>& table)
{
    std::unique_ptr<CNode> node = MakeNodeOf(info);
    CFrameInfo frame;
    for (const ColourCase& c : table) {
        SCOPED_TRACE(testing::Message() << "hue " << c.hue << " S " << c.saturation << " "
                                        << thirdName << " " << c.third);
        SetFloat(node.get(), "Hue", c.hue);
        SetFloat(node.get(), "Saturation", c.saturation);
        SetFloat(node.get(), thirdName, c.third);
        SetFloat(node.get(), "Alpha", c.alpha);
        // The changed flag is cleared before each pass, so the check below proves that this pass
        // set it.
        Out<CPortColor>(node.get(), "Color")->m_Changed = false;
        RunPass(node.get(), 0.0f, &frame);
        ExpectColour(node.get(), c);
        EXPECT_TRUE(Out<CPortColor>(node.get(), "Color")->m_Changed);
    }
}

} // namespace

// Each colour node with its inputs left at their defaults.
TEST(ColourNodes, DefaultsGiveTheDocumentedColours)
{
    CFrameInfo frame;
    struct {
        CNodeInfo* info;
        ColourCase expected;
    } table[] = {
        {CRGBAToColor::GetNodeInfo(), {0, 0, 0, 1, 1, 1, 1}},
        {CHSLAToColor::GetNodeInfo(), {0, 0, 0, 1, 1, 0, 0}}, // red
        {CHSVAToColor::GetNodeInfo(), {0, 0, 0, 1, 1, 1, 1}}, // white
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.info->m_Type.toStdString());
        std::unique_ptr<CNode> node = MakeNodeOf(row.info);
        RunPass(node.get(), 0.0f, &frame);
        ExpectColour(node.get(), row.expected);
    }
}

// Worked row: hue 30, saturation 1, lightness 0.25 gives red 0.5, green 0.25 and blue 0, half the
// brightness of orange at lightness 0.5.
TEST(ColourNodes, HslaConvertsAndWrapsEachChannelOnce)
{
    RunColourTable(CHSLAToColor::GetNodeInfo(), "Lightness",
                   {
                       {0, 1, 0.5f, 1, 1, 0, 0},
                       {120, 1, 0.5f, 1, 0, 1, 0},
                       {240, 1, 0.5f, 0.5f, 0, 0, 1},
                       {360, 1, 0.5f, 1, 1, 0, 0}, // a full turn is red again
                       {30, 1, 0.25f, 1, 0.5f, 0.25f, 0},
                       {0, 0.5f, 0.75f, 1, 0.875f, 0.625f, 0.625f},
                       {720, 1, 0.5f, 1, 0, 0, 0},             // wrapped once only: black
                       {200, 0, 1.5f, 1, 1, 1, 1},             // grey is clamped
                       {200, 0, 0.3f, 2.5f, 0.3f, 0.3f, 0.3f}, // alpha is not
                   });
}

// In HSV a hue is accepted one 60-degree sector outside 0 to 360 on either side. -30 gives the
// colour of 330, while 420 and -61 give black.
TEST(ColourNodes, HsvaConvertsWithOneSectorEitherSide)
{
    RunColourTable(CHSVAToColor::GetNodeInfo(), "Value",
                   {
                       {0, 1, 1, 1, 1, 0, 0},
                       {60, 1, 1, 1, 1, 1, 0},
                       {180, 1, 1, 1, 0, 1, 1},
                       {30, 0.5f, 0.8f, 1, 0.8f, 0.6f, 0.4f},
                       {360, 1, 1, 1, 1, 0, 0},
                       {330, 1, 1, 1, 1, 0, 0.5f},
                       {-30, 1, 1, 1, 1, 0, 0.5f}, // the colour of 330
                       {420, 1, 1, 0.5f, 0, 0, 0}, // beyond one sector: black
                       {-61, 1, 1, 0.5f, 0, 0, 0},
                       {100, 1, 0, 0.7f, 0, 0, 0},          // no brightness
                       {100, 0, 1.5f, 1, 1.5f, 1.5f, 1.5f}, // grey is not clamped
                       {0, 1, 1.5f, 1, 1, 0, 0},            // colours are
                   });
}

TEST(ColourNodes, RgbaAndVectorPassValuesThroughUnclamped)
{
    CFrameInfo frame;
    std::unique_ptr<CNode> rgba = MakeNodeOf(CRGBAToColor::GetNodeInfo());
    // Negative and above-one values are set on purpose, and every channel must come back
    // unchanged.
    const float rgbaIn[4] = {-0.5f, 0.25f, 3.0f, 0.5f};
    const char* rgbaNames[4] = {"Red", "Green", "Blue", "Alpha"};
    for (int i = 0; i < 4; ++i)
        SetFloat(rgba.get(), rgbaNames[i], rgbaIn[i]);
    RunPass(rgba.get(), 0.0f, &frame);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Out<CPortColor>(rgba.get(), "Color")->m_Value[i], rgbaIn[i]);

    std::unique_ptr<CNode> vec = MakeNodeOf(CVectorNode::GetNodeInfo());
    RunPass(vec.get(), 0.0f, &frame);
    // With nothing set, all three components are 0.
    for (float c : Out<CPortVector>(vec.get(), "Vector")->m_Value)
        EXPECT_EQ(c, 0.0f);
    SetFloat(vec.get(), "x", 1.0f);
    // A large negative value passes through exactly.
    SetFloat(vec.get(), "y", -2e6f);
    SetFloat(vec.get(), "z", 3.5f);
    RunPass(vec.get(), 0.0f, &frame);
    const float* v = Out<CPortVector>(vec.get(), "Vector")->m_Value;
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], -2e6f);
    EXPECT_EQ(v[2], 3.5f);
}

TEST(ColourNodes, ConnectedValueArrivesUnclampedAndEveryPullRecomputes)
{
    // A constant 1.5 from a SignalGenerator (wave type 5 gives just the offset).
    CFrameInfo frame;
    std::unique_ptr<CNode> source = MakeNodeOf(CSignalGeneratorNode::GetNodeInfo());
    In<CPortInt>(source.get(), "WaveformType")->m_Value = 5;
    SetFloat(source.get(), "Offset", 1.5f);
    std::unique_ptr<CNode> hsva = MakeNodeOf(CHSVAToColor::GetNodeInfo());
    std::unique_ptr<CNode> hsla = MakeNodeOf(CHSLAToColor::GetNodeInfo());
    // With saturation 0 the HSLA output is grey, so its red channel shows the lightness after
    // clamping: 1.0 against the 1.5 fed in.
    SetFloat(hsla.get(), "Saturation", 0.0f);
    ASSERT_TRUE(hsva->Connect("Value", source.get(), "Value"));
    ASSERT_TRUE(hsla->Connect("Lightness", source.get(), "Value"));
    RunPass(hsva.get(), 0.0f, &frame);
    RunPass(hsla.get(), 0.0f, &frame);
    // The HSVA defaults give a grey, so its red channel shows the 1.5 value unclamped.
    EXPECT_EQ(Out<CPortColor>(hsva.get(), "Color")->m_Value[0], 1.5f);
    EXPECT_EQ(Out<CPortColor>(hsla.get(), "Color")->m_Value[0], 1.0f);

    // Within one pass (updated flag left set) a second pull still recomputes.
    SetFloat(source.get(), "Offset", 0.25f);
    // No new pass is started and the updated flags stay set. The colour still follows the new
    // offset, so these nodes recompute on every pull.
    CNode::UpdateOnce(hsva.get(), 0.0f, &frame);
    EXPECT_EQ(Out<CPortColor>(hsva.get(), "Color")->m_Value[0], 0.25f);
}
