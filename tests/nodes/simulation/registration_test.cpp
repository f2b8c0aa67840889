// The simulation node types in the registry: names, groups, descriptions, ports in
// order with their defaults and limits, and the factory's order.
#include "nodes/nodefactory.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "tests/support/qtprint.h"
#include "tests/support/testnodes.h"

#include <QStringList>

namespace {

// One expected type: its name, its group, its description, and its input and output port names in
// order, separated by spaces.
struct TypeRow {
    const char* type;
    int group;
    const char* desc;
    const char* inputs;
    const char* outputs;
};

// In the factory's order.
const TypeRow kTypes[] = {
    {"Starfield", 11, "A starfield",
     "Effect Object NumStars Dir CamRot SpaceSize StartColMin StartColMax EndColMin EndColMax "
     "StarSize PrimType",
     "Object"},
    {"Grass", 11,
     "Simulates some grass. A straw will be placed at each point in the mesh. The straws "
     "direction will be along the normal",
     "Mesh Effect Width WidthVar Gravity TopWidthFactor WindDir LWindDirVar Strength Strength2 "
     "Height HeightVar Segments Color",
     "Object"},
    {"Galaxy", 11, "A galaxy simulation.",
     "Effect NumStars GalaxyRadius Speed EllipseRatio Twisting Color Size SizeVar", "Object"},
    {"Lightning", 11, "Create bolts of lightning",
     "NumBolts Detail Width WidthReduction Jitter BranchChance BranchLengthScale In1 In2 In3 In4 "
     "In5 RandomSeed Expression Effect",
     "Object"},
    {"Fluid2d", 11, "A 2d fluid simulation.",
     "Effect GridCellsX GridCellsY NumParticles Color Gravity ParticleSize PrimType "
     "AdjustForAspect Object",
     "Object"},
};

using testnodes::PortNames;

// The factory fixture provides m_pFactory, which the tests query for node infos.
class SimulationRegistry : public testnodes::CFactoryTest {};

} // namespace

// Registered types are collected in the factory's order and only for group 11, so the list
// comparison checks both which types exist and their order. Each type then has its group,
// description and port names checked, and every output port must be described as Object.
TEST_F(SimulationRegistry, TypesInTheFactorysOrderWithGroupsDescriptionsAndPorts)
{
    QStringList expected, registered;
    for (const TypeRow& row : kTypes)
        expected << row.type;
    for (const CNodeInfo* info : m_pFactory->GetNodeInfos())
        if (info->m_Group == 11)
            registered << info->m_Type;
    EXPECT_EQ(registered, expected);
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.type);
        CNodeInfo* info = m_pFactory->FindNodeInfo(row.type);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->m_Group, row.group);
        EXPECT_EQ(info->m_Desc, row.desc);
        EXPECT_EQ(PortNames(info->m_InPorts), row.inputs);
        EXPECT_EQ(PortNames(info->m_OutPorts), row.outputs);
        for (const CPort* port : info->m_OutPorts)
            EXPECT_EQ(port->m_Desc, "Object");
    }
}

// The ports are read from the registered infos, not from a node, so these are the defaults a new
// node starts with. Integer ports are checked for default, minimum and maximum; float ports also
// for step and description. A few vector, colour, label and string ports are then spot-checked.
TEST_F(SimulationRegistry, PortTypesDefaultsAndLimits)
{
    struct IntRow {
        const char* type;
        const char* port;
        int value, minimum, maximum;
    } ints[] = {
        {"Starfield", "NumStars", 5000, 0, 10000},
        {"Starfield", "PrimType", 1, 0, 4},
        {"Grass", "Segments", 3, 2, 100},
        {"Galaxy", "NumStars", 10000, 0, 1000000},
        {"Lightning", "NumBolts", 1, 1, 10000},
        {"Lightning", "Detail", 5, 0, 15},
        {"Lightning", "RandomSeed", 1, 1, 100000},
        {"Fluid2d", "GridCellsX", 100, 5, 10000000},
        {"Fluid2d", "GridCellsY", 100, 5, 10000000},
        {"Fluid2d", "NumParticles", 10000, 0, 10000000},
        {"Fluid2d", "PrimType", 2, 0, 4},
    };
    for (const auto& row : ints) {
        SCOPED_TRACE(testing::Message() << row.type << "." << row.port);
        const CPort* port =
            CNode::FindPort(m_pFactory->FindNodeInfo(row.type)->m_InPorts, row.port);
        ASSERT_NE(port, nullptr);
        // The type is asserted before the static_cast, so a port of the wrong kind ends the test
        // before it is read as an integer port.
        ASSERT_EQ(port->m_Type, EPT_Int);
        const CPortInt* p = static_cast<const CPortInt*>(port);
        EXPECT_EQ(p->m_Value, row.value);
        EXPECT_EQ(p->m_Min, row.minimum);
        EXPECT_EQ(p->m_Max, row.maximum);
    }
    struct FloatRow {
        const char* type;
        const char* port;
        float value, minimum, maximum, step;
        const char* desc;
    } floats[] = {
        {"Grass", "Width", 0.02f, -10000, 10000, 0.001f, "Straws base width"},
        {"Grass", "TopWidthFactor", 0, -10000, 10000, 0.001f,
         "Straw top width relative to it's base width"},
        {"Grass", "Strength2", 0.5f, 0, 10, 0.001f, "Strength of 2nd constraint"},
        {"Galaxy", "GalaxyRadius", 1, -100000, 100000, 0.1f, "Radius of galaxy"},
        {"Galaxy", "Speed", 0.002f, -10000, 10000, 0.001f, "Speed of stars"},
        {"Galaxy", "SizeVar", 0.1f, -10000, 10000, 0.1f,
         "The size of the stars when created variance"},
        {"Lightning", "BranchChance", 0.8f, 0, 1, 0.01f,
         "Chance that a branch should be created.\n0.0=No branches will be created\n1.0=A "
         "branch will always be created at each generation"},
        {"Lightning", "BranchLengthScale", 0.75f, 0, 1000, 0.01f,
         "Scale of each branch compared to the branch full length. 1.0 will create a branch "
         "that is equal to the main path of the bolt"},
        {"Lightning", "In5", 0, -10000, 10000, 0.01f, "Input value 5"},
        {"Fluid2d", "ParticleSize", 0.01f, 0, 10000, 0.01f, "Size of particle"},
    };
    for (const auto& row : floats) {
        SCOPED_TRACE(testing::Message() << row.type << "." << row.port);
        const CPort* port =
            CNode::FindPort(m_pFactory->FindNodeInfo(row.type)->m_InPorts, row.port);
        ASSERT_NE(port, nullptr);
        // As with integers, the type check comes before the cast; the float fields are then
        // compared exactly as stored.
        ASSERT_EQ(port->m_Type, EPT_Float);
        const CPortFloat* p = static_cast<const CPortFloat*>(port);
        EXPECT_EQ(p->m_Value, row.value);
        EXPECT_EQ(p->m_Min, row.minimum);
        EXPECT_EQ(p->m_Max, row.maximum);
        EXPECT_EQ(p->m_Step, row.step);
        EXPECT_EQ(p->m_Desc, row.desc);
    }
    // Vector ports hold their value, minimum and step per component: here z of the default, y of
    // the minimum and x of the step.
    const CPortVector* space = static_cast<const CPortVector*>(
        CNode::FindPort(m_pFactory->FindNodeInfo("Starfield")->m_InPorts, "SpaceSize"));
    EXPECT_EQ(space->m_Value[2], 10.0f);
    EXPECT_EQ(space->m_Min[1], 0.001f);
    EXPECT_EQ(space->m_Step[0], 0.1f);
    const CPortColor* colour = static_cast<const CPortColor*>(
        CNode::FindPort(m_pFactory->FindNodeInfo("Galaxy")->m_InPorts, "Color"));
    EXPECT_EQ(colour->m_Value[1], 0.9f);
    const CPortInt* prim = static_cast<const CPortInt*>(
        CNode::FindPort(m_pFactory->FindNodeInfo("Fluid2d")->m_InPorts, "PrimType"));
    // The PrimType port carries a label list, indexed from 0 by the integer value.
    EXPECT_EQ(prim->m_pLabels->at(3), "Axis texture");
    const CPortString* text = static_cast<const CPortString*>(
        CNode::FindPort(m_pFactory->FindNodeInfo("Lightning")->m_InPorts, "Expression"));
    // The default expression uses CRLF line breaks, sets a white colour, and seeds each bolt from
    // floor(time*10), so the seed changes ten times per unit of time.
    EXPECT_EQ(text->m_Value, "startpos.x = 0;\r\nstartpos.y = 1;\r\nstartpos.z = 0;\r\nendpos.x = "
                             "0;\r\nendpos.y = -1;\r\nendpos.z = 0;\r\ncolor.r = color.g = color.b "
                             "= color.a = 1;\r\nboltrandseed = floor(time*10);\r\n");
}
