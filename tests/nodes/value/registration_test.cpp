// The value and sound node types in the registry: names, groups, order, ports and
// the once-per-step flags.
#include "nodes/nodefactory.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/qtprint.h"
#include "tests/support/testnodes.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

using namespace testnodes;

namespace {

// One expected registry entry. The group is compared as a plain number. The inputs and outputs are
// space-separated port names, compared as whole strings with PortNames of a created node, so both
// spelling and order matter.
struct TypeRow {
    const char* type;
    int group;
    bool oncePerStep;
    const char* inputs;
    const char* outputs;
};

// In registration order.
const TypeRow kTypes[] = {
    {"SignalGenerator", 7, false, "WaveformType Frequency Phase Offset Amplitude Invert", "Value"},
    {"Sin", 7, false, "Min Max Offset Frequency", "Value"},
    {"RGBAToColor", 6, false, "Red Green Blue Alpha", "Color"},
    {"Vector", 10, false, "x y z", "Vector"},
    {"MinMax", 7, true, "Min Max Mode DelayMin DelayMax DelayMode ITimeMin ITimeMax ITimeMode",
     "Value"},
    {"Beat", 9, true, "NoMusic Amplification Min Max", "BeatStrength"},
    {"Spectrum", 9, false, "NoMusicLeft NoMusicRight NoMusicMono Amplification",
     "Mono LeftChannel RightChannel"},
    {"Waveform", 9, false, "NoMusicLeft NoMusicRight NoMusicMono Amplification",
     "Mono LeftChannel RightChannel AvgLeftChannel AvgRightChannel"},
    {"HSVAToColor", 6, false, "Hue Saturation Value Alpha", "Color"},
    {"HSLAToColor", 6, false, "Hue Saturation Lightness Alpha", "Color"},
    {"Expression", 7, false, "In1 In2 In3 In4 In5 RandomSeed Expression", "Out1 Out2 Out3"},
    {"Rotator", 7, false, "StartRotX StartRotY StartRotZ RotSpeedX RotSpeedY RotSpeedZ",
     "RotX RotY RotZ"},
};

using testnodes::PortNames;

// Reuses testnodes::CFactoryTest, whose m_pFactory all three tests query.
class ValueNodeRegistry : public testnodes::CFactoryTest {};

} // namespace

TEST_F(ValueNodeRegistry, RegistersTheTypesInOrderWithTheirGroups)
{
    // Both lists hold "Type:Group" strings, for example "MinMax:7".
    QStringList expected, registered;
    for (const TypeRow& row : kTypes)
        expected << QString("%1:%2").arg(row.type).arg(row.group);
    for (const CNodeInfo* info : m_pFactory->GetNodeInfos()) {
        const QString entry = QString("%1:%2").arg(info->m_Type).arg(info->m_Group);
        // Every registered entry in groups 6, 7, 9 and 10 is kept, not just the listed ones. So an
        // unexpected extra type in those groups makes the lists differ.
        if (expected.contains(entry) || info->m_Group == 6 || info->m_Group == 7 ||
            info->m_Group == 9 || info->m_Group == 10)
            registered << entry;
    }
    // QStringList equality is order-sensitive, so this also checks that registration follows the
    // table's order.
    EXPECT_EQ(registered, expected);
}

TEST_F(ValueNodeRegistry, NodesHaveTheirPortsAndOncePerStepFlags)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.type);
        // ASSERT_NE returns from the whole test body, so a type that cannot be created stops the
        // remaining rows too.
        std::unique_ptr<CNode> node(m_pFactory->CreateNode(row.type));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(PortNames(node->m_InPorts), row.inputs);
        EXPECT_EQ(PortNames(node->m_OutPorts), row.outputs);
        EXPECT_EQ(node->m_OncePerStep, row.oncePerStep);
        // Every listed type must carry a non-empty description.
        EXPECT_FALSE(node->GetInfo()->m_Desc.isEmpty());
    }
}

// Reads the type records' own input ports through FindNodeInfo rather than the ports of a created
// node.
TEST_F(ValueNodeRegistry, PortDefaultsAndLimitsOfTheTypeRecords)
{
    struct {
        const char* type;
        const char* port;
        float value, minimum, maximum;
    } table[] = {
        {"SignalGenerator", "Frequency", 1, 0.000001f, 10000},
        {"Rotator", "RotSpeedY", 0.5f, -1000, 1000},
        {"MinMax", "ITimeMax", 20, 0, 100000},
        {"Beat", "NoMusic", 1, -10000, 10000},
        {"Vector", "x", 0, -1000000, 1000000},
        {"HSLAToColor", "Lightness", 0.5f, 0, 1},
        {"Expression", "In3", 0, -10000, 10000},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << c.type << "." << c.port);
        CNodeInfo* info = m_pFactory->FindNodeInfo(c.type);
        ASSERT_NE(info, nullptr);
        // The static_cast is unchecked. The m_Type comparison below confirms the port is a float
        // port before its value and limits are trusted.
        const CPortFloat* port =
            static_cast<const CPortFloat*>(CNode::FindPort(info->m_InPorts, c.port));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->m_Type, EPT_Float);
        EXPECT_EQ(port->m_Value, c.value);
        EXPECT_EQ(port->m_Min, c.minimum);
        EXPECT_EQ(port->m_Max, c.maximum);
    }
    const CPortInt* seed = static_cast<const CPortInt*>(
        CNode::FindPort(m_pFactory->FindNodeInfo("Expression")->m_InPorts, "RandomSeed"));
    EXPECT_EQ(seed->m_Value, 1);
    EXPECT_EQ(seed->m_Max, 100000);
    const CPortString* text = static_cast<const CPortString*>(
        CNode::FindPort(m_pFactory->FindNodeInfo("Expression")->m_InPorts, "Expression"));
    // The expression tests show this default text yields half the sine of the pull time on Out1.
    EXPECT_EQ(text->m_Value, "out1=sin(time)/2");
    const CPortInt* mode = static_cast<const CPortInt*>(
        CNode::FindPort(m_pFactory->FindNodeInfo("MinMax")->m_InPorts, "Mode"));
    // The limit is 4 even though label 5 exists. The MinMax tests show that setting the text
    // "PingPong" gives MMM_LoopDown.
    EXPECT_EQ(mode->m_Max, 4);
    EXPECT_EQ(mode->m_pLabels->at(5), "PingPong");
}
