// The game node types in the registry: names, groups, descriptions, ports in order
// with their defaults and limits, and the factory's order.
#include "nodes/nodefactory.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "tests/support/qtprint.h"
#include "tests/support/testnodes.h"

#include <QStringList>

namespace {

// inputs and outputs are compared with what PortNames returns for a port list, written
// space-separated in port order.
struct TypeRow {
    const char* type;
    const char* desc;
    const char* inputs;
    const char* outputs;
};

// In the factory's order.
const TypeRow kTypes[] = {
    {"PingPong", "A autoplaying ping pong game",
     "Effect Width Height BallCol Paddle1Col Paddle2Col BallSize Paddle1Size Paddle2Size "
     "AdjustForAspect",
     "Object"},
    {"Asteroids", "A self playing asteroids game",
     "Width Height NumAsteroids NumFragments LevelTime Effect ShipCol BulletCol AsteroidCol "
     "AdjustForAspect",
     "Object"},
    {"Maze", "Running around in a maze trying to find an exit",
     "Render NumCellsX NumCellsY Height Seed Effect", "Render"},
    {"Roller", "A ball that keeps on falling",
     "Render Width AdjustForAspect GrassWidth GrassWidthVar GrassGravity GrassWindDir "
     "GrassLWindDirVar GrassStrength GrassStrength2 GrassHeight GrassHeightVar GrassSegments "
     "GrassColor GrassColorVar TimeScale WallEffect GrassEffect Ball",
     "Render"},
};

using testnodes::PortNames;

// In reads an input port's declaration from the registered node info, so no node is created.
class GameRegistry : public testnodes::CFactoryTest {
protected:
    const CPort* In(const char* type, const char* port)
    {
        // FindNodeInfo and FindPort return what the registry holds; callers assert the port is
        // non-null before reading it.
        return CNode::FindPort(m_pFactory->FindNodeInfo(type)->m_InPorts, port);
    }
};

} // namespace

TEST_F(GameRegistry, TypesInTheFactorysOrderWithGroupsDescriptionsAndPorts)
{
    QStringList expected, registered;
    for (const TypeRow& row : kTypes)
        expected << row.type;
    // Only infos in group 8 are collected. The list equals kTypes only if these four types are the
    // whole group and they are registered in this order.
    for (const CNodeInfo* info : m_pFactory->GetNodeInfos())
        if (info->m_Group == 8)
            registered << info->m_Type;
    EXPECT_EQ(registered, expected);
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.type);
        CNodeInfo* info = m_pFactory->FindNodeInfo(row.type);
        // ASSERT stops this type's checks before a null info is dereferenced.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->m_Desc, row.desc);
        EXPECT_EQ(PortNames(info->m_InPorts), row.inputs);
        EXPECT_EQ(PortNames(info->m_OutPorts), row.outputs);
    }
}

TEST_F(GameRegistry, PortTypesDefaultsLimitsAndDescriptions)
{
    // value, minimum and maximum are kept as floats for every port type. Int ports compare the
    // truncated values. For object and effect ports the zeros go unread, and only the type and
    // description are checked.
    struct Row {
        const char* type;
        const char* port;
        int portType;
        float value, minimum, maximum;
        const char* desc;
    } rows[] = {
        {"PingPong", "Width", EPT_Float, 1, 0.0001f, 100000, "Width of playing field"},
        {"PingPong", "BallSize", EPT_Vector, 0.01f, -10000, 10000, "Size of the ball"},
        {"PingPong", "Paddle2Col", EPT_Color, 1, 0, 1, "Color of paddle 2"},
        {"Asteroids", "NumAsteroids", EPT_Int, 10, 1, 100000, "Number of asteroids"},
        {"Asteroids", "NumFragments", EPT_Int, 3, 1, 100000,
         "Number of fragments a large asteroid gets split into"},
        {"Asteroids", "LevelTime", EPT_Float, 300, 0.1f, 100000,
         "How long to wait before we reset the whole level (sec)"},
        {"Maze", "NumCellsY", EPT_Int, 20, 5, 1000, "Number of cells in the Y axis"},
        {"Maze", "Height", EPT_Float, 1, 0.0001f, 100000, "Height of a wall"},
        {"Maze", "Seed", EPT_Int, 1, 1, 100000, "Seed value to use for the pseudo randomizer"},
        {"Roller", "Width", EPT_Float, 3, 2.5f, 100, "Width of the path"},
        {"Roller", "GrassGravity", EPT_Vector, 0, -10000, 10000, "Gravity"},
        {"Roller", "GrassSegments", EPT_Int, 3, 2, 100, "Number of segments"},
        {"Roller", "GrassColorVar", EPT_Color, 0.1f, 0, 1, "Color variance of the grass"},
        {"Roller", "TimeScale", EPT_Float, 1, 0, 100, "Adjust the time."},
        {"Roller", "Ball", EPT_Object, 0, 0, 0, "Object"},
        {"Roller", "WallEffect", EPT_Effect, 0, 0, 0, "The effect applied to the walls"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << "." << row.port);
        const CPort* port = In(row.type, row.port);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->m_Type, row.portType);
        EXPECT_EQ(port->m_Desc, row.desc);
        // The branch casts by the port's type, so each row's portType has to match the port's real
        // class. The type check above is what catches a row where it doesn't.
        if (row.portType == EPT_Float) {
            const auto* p = static_cast<const CPortFloat*>(port);
            EXPECT_EQ(p->m_Value, row.value);
            EXPECT_EQ(p->m_Min, row.minimum);
            EXPECT_EQ(p->m_Max, row.maximum);
        } else if (row.portType == EPT_Int) {
            const auto* p = static_cast<const CPortInt*>(port);
            EXPECT_EQ(p->m_Value, int(row.value));
            EXPECT_EQ(p->m_Min, int(row.minimum));
            EXPECT_EQ(p->m_Max, int(row.maximum));
        } else if (row.portType == EPT_Vector) {
            // Vector and color ports are checked at one sample component each: value[0], and for
            // the limits min[2] and max[1], or min[3] and max[3] for colors.
            const auto* p = static_cast<const CPortVector*>(port);
            EXPECT_EQ(p->m_Value[0], row.value);
            EXPECT_EQ(p->m_Min[2], row.minimum);
            EXPECT_EQ(p->m_Max[1], row.maximum);
        } else if (row.portType == EPT_Color) {
            const auto* p = static_cast<const CPortColor*>(port);
            EXPECT_EQ(p->m_Value[0], row.value);
            EXPECT_EQ(p->m_Min[3], row.minimum);
            EXPECT_EQ(p->m_Max[3], row.maximum);
        }
    }
    // BallSize has its own step per component: 0.001 at index 1 and 0.01 at index 2.
    const auto* ballSize = static_cast<const CPortVector*>(In("PingPong", "BallSize"));
    EXPECT_EQ(ballSize->m_Step[1], 0.001f);
    EXPECT_EQ(ballSize->m_Step[2], 0.01f);
    const auto* lwind = static_cast<const CPortVector*>(In("Roller", "GrassLWindDirVar"));
    // GrassLWindDirVar's default is checked at component 1 only.
    EXPECT_EQ(lwind->m_Value[1], 2.5f);
    EXPECT_EQ(static_cast<const CPortBool*>(In("Asteroids", "AdjustForAspect"))->m_Value, true);
    // Roller's AdjustForAspect carries this description even though the Roller has no cells.
    EXPECT_EQ(In("Roller", "AdjustForAspect")->m_Desc,
              "Adjust the number of cells according to the screen aspect");
}
