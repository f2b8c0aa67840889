// The object node types of this group in the registry: names, group, descriptions,
// factory order, every port's name and type, and the ranges and labels that scene files
// rely on.
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/testnodes.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// One row per node type. ports uses the same text form that Ports() builds, so a row matches only
// if every port name, type number and order agrees, e.g. "NumBalls:2" is the Int input NumBalls.
struct STypeRow {
    const char* type;
    const char* desc;  // the start of the description
    const char* ports; // inputs as name:type, then "->" and the outputs
};

// Port types: 1 Bool, 2 Int, 3 Float, 4 Color, 5 String, 8 Vector, 9 Object, 10 Effect,
// 11 Texture. In the factory's order.
const STypeRow kTypes[] = {
    {"Particles", "A particle system",
     "Effect:10 TrailEffect:10 Object:9 ParticlesPerSec:2 TrailsSegments:2 "
     "TrailsSegmentsPerSec:3 VelocityFromMotion:3 Speed:3 SpeedVar:3 DirectionMode:2 "
     "Direction:8 SpeedDamping:3 SpreadMin:3 SpreadMax:3 TimeToLive:3 TimeToLiveVar:3 "
     "ColorBase:4 ColorBaseVar:4 Color:4 AlphaAsLife:1 Size:3 SizeVar:3 SizeLocal:3 "
     "EmitterType:2 EmitterPos:8 EmitterRot:8 EmitterWidth:3 EmitterHeight:3 EmitterDepth:3 "
     "EmitterRadius:3 ScaleByAspect:1 Floor:1 FlowField:1 FlowFieldScale:3 "
     "FlowFieldVelStrength:3 FlowFieldSizeStrength:3 FlowFieldOffset:8 PrimType:2 Gravity:8 "
     "NormalDir:3 TimeScale:3 -> Object:9"},
    {"Metaballs", "Draws metaballs",
     "NumBalls:2 GridSize:2 Threshold:3 Speed:3 Effect:10 -> Object:9"},
    {"Voronoi", "Calculates a 2d voronoi diagram. Ports marked as 'local'",
     "NumPoints:2 LineWidth:3 PointSize:3 LineColor:4 PointColor:4 CellColor:4 RandomSeed:2 "
     "Expression:5 PointEffect:10 LineEffect:10 CellEffect:10 -> Object:9"},
    {"Clock", "A digital clock",
     "SrcBlend:2 DstBlend:2 CullMode:2 DigitalFormat:2 Font:2 In1:8 Color1:4 Color2:4 Color3:4 "
     "Shader:5 Texture1:11 Texture2:11 -> Object:9"},
    {"TextWriter", "Text writer",
     "TextAlign:2 Pos:8 UseCharsPerSec:1 CharsPerSec:3 CharExpressionTime:3 ResetDelay:3 "
     "TextLines:5 RandomSeed:2 Expression:5 SrcBlend:2 DstBlend:2 CullMode:2 In1:8 Color1:4 "
     "Color2:4 Color3:4 Shader:5 Texture1:11 Texture2:11 -> Object:9"},
    {"Shatter", "Shatters a 2d plane",
     "Gravity:8 ShatterDelay:3 ShatterTime:3 RebuildTime:3 RebuildTimeVar:3 NumPoints:2 "
     "Effect:10 -> Object:9"},
};

// Writes each input as name:type-number, then "->", then each output, all joined by single spaces.
// For Metaballs this gives "NumBalls:2 GridSize:2 Threshold:3 Speed:3 Effect:10 -> Object:9". A
// type with no inputs would start with "-> ".
QString Ports(const CNodeInfo* info)
{
    QStringList parts;
    for (const CPort* p : info->m_InPorts)
        parts << QString("%1:%2").arg(p->m_Name).arg(int(p->m_Type));
    parts << "->";
    for (const CPort* p : info->m_OutPorts)
        parts << QString("%1:%2").arg(p->m_Name).arg(int(p->m_Type));
    return parts.join(' ');
}

// m_pFactory, the registry under test, comes from the CFactoryTest base.
class ObjectSimRegistry : public testnodes::CFactoryTest {};

TEST_F(ObjectSimRegistry, TypesPortsAndOrder)
{
    // Starting at -1 lets the first type sit at index 0. Each later type must then have a strictly
    // larger index, so kTypes has to list the types in the factory's order.
    int lastIndex = -1;
    for (const STypeRow& row : kTypes) {
        SCOPED_TRACE(row.type);
        CNodeInfo* info = m_pFactory->FindNodeInfo(row.type);
        // An ASSERT inside the loop returns from the whole test, so a missing type also skips the
        // rows after it.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->m_Group, 2);
        EXPECT_TRUE(info->m_Desc.startsWith(row.desc)) << info->m_Desc.toStdString();
        EXPECT_EQ(Ports(info).toStdString(), row.ports);
        const auto& all = m_pFactory->GetNodeInfos();
        // The index is found by comparing pointers, so it is the registered info object itself
        // that is located in GetNodeInfos.
        const int index = int(std::find(all.begin(), all.end(), info) - all.begin());
        EXPECT_GT(index, lastIndex) << "factory order";
        lastIndex = index;
        // Every type makes a node whose Init finds its ports.
        std::unique_ptr<CNode> node = testnodes::MakeNodeOf(info);
        // Making a node runs its Init. A node whose Init could not find its ports would fail here,
        // since its "Object" output would not be there.
        EXPECT_NE(node->FindOutPort("Object"), nullptr);
    }
}

TEST_F(ObjectSimRegistry, RangesAndLabels)
{
    // Each row gives an Int port's default value, min and max. label is a text the port must
    // accept through SetValueString, and labelled is the value that text must set, e.g.
    // Clock.Font: "Digital Led" sets 1.
    struct SIntRow {
        const char* type;
        const char* port;
        int value, lo, hi;
        const char* label; // a label and the value it names, or null
        int labelled;
    };
    const SIntRow ints[] = {
        {"Particles", "ParticlesPerSec", 10, 0, 1000000, nullptr, 0},
        {"Particles", "DirectionMode", 2, 1, 4, "Bi-Directional", 3},
        {"Particles", "EmitterType", 1, 1, 4, "Cylinder", 3},
        {"Particles", "PrimType", 2, 0, 4, "Axis texture", 3},
        {"Particles", "TrailsSegments", 0, 0, 1000, nullptr, 0},
        {"Metaballs", "NumBalls", 10, 1, 1000, nullptr, 0},
        {"Metaballs", "GridSize", 50, 2, 10000, nullptr, 0},
        {"Voronoi", "NumPoints", 20, 2, 10000, nullptr, 0},
        {"Voronoi", "RandomSeed", 1, 1, 100000, nullptr, 0},
        {"Clock", "SrcBlend", 6, 0, 11, "Source Alpha Saturate", 10},
        {"Clock", "DstBlend", 8, 0, 11, "Inverse Source Alpha", 8},
        {"Clock", "CullMode", 2, 0, 2, "Cull forward facing polygons", 1},
        {"Clock", "DigitalFormat", 0, 0, 4, "10:31:42 pm", 3},
        {"Clock", "Font", 1, 0, 2, "Digital Led", 1},
        {"TextWriter", "TextAlign", 1, 0, 3, "Justify", 3},
        {"TextWriter", "SrcBlend", 6, 0, 11, "Zero", 0},
        {"Shatter", "NumPoints", 1000, 1, 100000, nullptr, 0},
    };
    for (const SIntRow& row : ints) {
        SCOPED_TRACE(std::string(row.type) + "." + row.port);
        CNodeInfo* info = m_pFactory->FindNodeInfo(row.type);
        ASSERT_NE(info, nullptr);
        // FindPort looks through the registered info's ports, not a node's, so these are the
        // defaults every new node starts from.
        auto* port = static_cast<CPortInt*>(CNode::FindPort(info->m_InPorts, row.port));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->m_Value, row.value);
        EXPECT_EQ(port->m_Min, row.lo);
        EXPECT_EQ(port->m_Max, row.hi);
        if (row.label) {
            // The label is tried on a copy so the registered default keeps its value for later
            // rows and tests.
            CPortInt copy(*port);
            copy.SetValueString(row.label);
            EXPECT_EQ(copy.m_Value, row.labelled);
        }
    }
    // Float rows hold the default and the two bounds. The bounds are checked through clamping, not
    // read from fields.
    struct SFloatRow {
        const char* type;
        const char* port;
        float value, lo, hi;
    };
    const SFloatRow floats[] = {
        {"Particles", "TimeToLiveVar", 1, -10000, 10000},
        {"Particles", "FlowFieldScale", 0.1f, 0.01f, 10000},
        {"Particles", "VelocityFromMotion", 0, -100000, 100000},
        {"Metaballs", "Threshold", 100, 0, 100000},
        {"Voronoi", "LineWidth", 0, 0, 10},
        {"TextWriter", "ResetDelay", 3, -1, 10000},
        {"Shatter", "RebuildTime", 0.25f, 0, 1000},
    };
    for (const SFloatRow& row : floats) {
        SCOPED_TRACE(std::string(row.type) + "." + row.port);
        auto* port = static_cast<CPortFloat*>(
            CNode::FindPort(m_pFactory->FindNodeInfo(row.type)->m_InPorts, row.port));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->m_Value, row.value);
        CPortFloat copy(*port);
        // -1000000 and 1000000 lie outside every range in the table (the widest is ±100000).
        // Setting them must clamp to exactly lo and hi; e.g. TextWriter.ResetDelay becomes -1,
        // then 10000.
        copy.SetValueString("-1000000");
        EXPECT_EQ(copy.m_Value, row.lo);
        copy.SetValueString("1000000");
        EXPECT_EQ(copy.m_Value, row.hi);
    }
}

} // namespace
