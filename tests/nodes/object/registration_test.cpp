// The object node types in the registry: names, group, order, and every port's name,
// direction, type, default, limits and description.
#include "nodes/nodefactory.h"
#include "nodes/object/cloneexpressionnode.h"
#include "nodes/object/ribbonsnode.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/qtprint.h"
#include "tests/support/testnodes.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

using namespace testnodes;

namespace {

// One line per port: "<in|out> <name> <value and limits> : <description>". Value forms:
// i=value [min,max]; f=value [min,max] step; b=0|1; v=x,y,z (step 0.1, limits ±10000);
// c=r,g,b,a (limits 0..1); s=text ("*": checked on its own); obj, fx, mesh.
struct TypeTable {
    // Name the type is looked up by in the factory. Its position in Tables() is also the order the
    // first test expects the factory to register it in.
    const char* type;
    // Expected port lines in the order the type registers them, with inputs and outputs mixed
    // together. Only the order inside each direction is checked, so moving an "in" line past an
    // "out" line changes nothing, but swapping two "in" lines breaks the test.
    std::vector<const char*> ports;
};

// Returns a function-local static that is built on the first call and then reused. Both the order
// test and the port test read the same entries, so adding a type here adds it to both checks.
const std::vector<TypeTable>& Tables()
{
    // Each entry owns its vector of ports, but the strings are literals and are never copied into
    // QStrings until a test compares them.
    static const std::vector<TypeTable> tables = {
        {"Brightfold",
         {"in PointEffect fx : Point Effect", "in PointObject obj : Point Object",
          "in OutlineEffect fx : Outline Effect", "in Effect fx : Effect",
          "in Object obj : Object. If not corrected we will use quads using the 'effect' instead",
          "out Object obj : Object", "in NumObjects i=1 [1,10000] : Number of objects",
          "in ObjectYDelta f=1 [-1000,1000] 0.001 : Distance between each object",
          "in CenterAxisRot v=0,0,0 : Rotation of the center axis",
          "in ObjectCAxisRot v=0,0,0 : Objects center axis rotation",
          "in ObjectRot v=0,0,0 : Objects rotation", "in ObjectScale v=1,1,1 : Scale of objects",
          "in CenterAxisDist v=0,0,0 : Objects distance from center axis",
          "in ObjectCol c=1,1,1,1 : Color of object", "in PointCol c=0,0,0,0 : Point color",
          "in OutlineCol c=0,0,0,0 : Outline color of the plane",
          "in PointSize v=1,1,1 : Point size",
          "in ObjectPivotPos v=0,0,0 : Pivot position of objects",
          "in PrimType i=2 [0,4] : Type of primitive"}},
        {"MeshObject", {"in Effect fx : Effect", "in Mesh mesh : Mesh", "out Object obj : Object"}},
        {"MatrixTrails",
         {"in Effect fx : Effect", "out Object obj : Object",
          "in CharDelay f=0.03 [0,10000] 0.01 : Time to wait before we add a new char",
          "in FadeSpeed f=1.2 [0,10000] 0.01 : How quickly the trails will fade away",
          "in NumColumns i=50 [1,100] : Number of columns",
          "in NumRows i=40 [1,100] : Number of rows", "in CharCol c=0,1,0,1 : Color of the trails",
          "in NumChars i=32 [1,10000] : Number of characters in the font texture",
          "in CharWidthTex f=0.125 [0,1] 0.01 : The width of a character",
          "in CharHeightTex f=0.101563 [0,1] 0.01 : The height of a character",
          "in Width f=1 [0.001,10000] 0.001 : Width of object",
          "in Height f=1 [0.001,10000] 0.001 : Height of object",
          "in AdjustForAspect b=1 : Adjust the width and height depending on the screen aspect"}},
        {"LineBounce",
         {"in Effect fx : Effect", "out Object obj : Object",
          "in Color c=0,1,0,1 : Color of the line",
          "in PointSpeed f=1 [0,10] 0.001 : Movement speed of each point. The point speed will "
          "be updated at each bounce",
          "in NumObjects i=2 [1,1000] : Number of objects",
          "in NumPointsPerObj i=5 [2,100] : Number of lines in each object",
          "in NumTrails i=5 [0,1000] : Number of trails that will be left by the objects",
          "in Width f=1 [0,100000] 0.01 : Width of space",
          "in Height f=1 [0,100000] 0.01 : Height of space",
          "in Depth f=0 [0,100000] 0.01 : Depth of space",
          "in AdjustForAspect b=1 : Adjust the width and height depending on the screen aspect"}},
        {"DelayedTransform",
         {"in Object obj : Object", "out Object obj : Object",
          "in NumObjects i=5 [1,1000] : Number of objects",
          "in Delay f=0.5 [0,100000] 0.01 : Delay before moving current transform to the next "
          "object",
          "in PosDelta v=0,0,0 : Position change between each object",
          "in RotDelta v=0,0,0 : Rotation rotation change between each object",
          "in ScaleDelta v=0.1,0.1,0.1 : How much to scale each object relative to the last "
          "object",
          "in DelayedPosDelta v=0,0,0 : Delayed position",
          "in DelayedRotDelta v=0,0,0 : Delayed rotation",
          "in DelayedScaleDelta v=0,0,0 : How much to scale each object relative to the last "
          "object",
          "in Color c=1,1,1,1 : The color of the center object"}},
        {"Clone",
         {"in NumClones i=5 [1,10000] : Number of clones to create",
          "in Pos v=0,0,0 : Position of object", "in Rot v=0,0,0 : Rotation of object",
          "in Scale v=1,1,1 : Scale of object",
          "in PosChange v=0,1,0 : Change in position per cloned object",
          "in RotChange v=0,0,0 : Change in rotation per cloned object",
          "in ScaleChange v=0,0,0 : Change in scale per cloned object",
          "in Color c=1,1,1,1 : Color of object",
          "in Center b=1 : Center the row of cloned objects", "in Object obj : Object",
          "out Object obj : Object"}},
        {"Transform",
         {"in Pos v=0,0,0 : Position of object", "in Rot v=0,0,0 : Rotation of object",
          "in Scale v=1,1,1 : Scale of object", "in Color c=1,1,1,1 : Color of object",
          "in Object1 obj : Object 1", "in Object2 obj : Object 2", "in Object3 obj : Object 3",
          "in Object4 obj : Object 4", "in Object5 obj : Object 5", "out Object obj : Object"}},
        {"Oscilloscope",
         {"in NumLines i=576 [0,10000] : Number of line segments",
          "in Color c=1,1,1,1 : Color of the lines",
          "in Wave f=0 [0,1] 0.01 : The wave that should be shown (Local)",
          "in Effect fx : Effect to apply to the lines", "out Object obj : Object"}},
        {"Bars",
         {"in NumBars i=512 [0,10000] : Number of bars",
          "in BarHeight f=1 [-10000,10000] 0.1 : Height of each bar (Local)",
          "in Color c=1,1,1,1 : Color of the bars",
          "in OutlineEffect fx : Effect to apply to the outline of the bars",
          "out Object obj : Object"}},
        {"Lines",
         {"in Width f=1 [0.0001,100000] 0.01 : Width of drawing area",
          "in Height f=1 [0.0001,100000] 0.01 : Height of drawing area",
          "in NumSectionsWidth i=1 [1,10000] : Number of subdivisions we should do along the "
          "width of the line. Usefull when applying a vertex shaders",
          "in NumSectionsHeight i=1 [1,10000] : Number of subdivisions we should do along the "
          "height of the line. Usefull when applying a vertex shaders",
          "in RepeatTexU i=1 [0,1000] : How many times we should repeat the texture U over the "
          "line",
          "in RepeatTexV i=1 [0,1000] : How many times we should repeat the texture V over the "
          "line",
          "in Thickness f=0.01 [1e-05,10000] 0.01 : Thickness of the lines. Set when line is "
          "created",
          "in LocalThickness f=0 [1e-05,10000] 0.01 : Thickness to add to the base thickness. "
          "(Local)",
          "in Color c=0.8,0.9,1,1 : Color of the lines",
          "in LocalColor c=1,1,1,1 : Color of the lines (Local)",
          "in LinesPerSec f=1 [0,10000] 0.1 : Number of lines to add per second",
          "in LineLifeTime f=1 [0,10000] 0.1 : How long time line should live. Set when line is "
          "created",
          "in RotationSpeed f=0 [-10000,10000] 0.1 : The speed of the line rotation",
          "in RotationSpeedVar f=0.1 [-10000,10000] 0.1 : The speed of the line rotation "
          "variance",
          "in Effect fx : Effect", "out Object obj : Object"}},
        {"CloneExpression",
         {"in NumObjectsX i=3 [1,10000] : Number of objects to create in X",
          "in NumObjectsY i=3 [1,10000] : Number of objects to create in Y",
          "in NumObjectsZ i=3 [1,10000] : Number of objects to create in Z",
          "in AdjustForAspect b=1 : Adjust the number of clones in X by the screen aspect",
          "in Center b=1 : Center the objects", "in In1 f=0 [-10000,10000] 0.01 : Input value 1",
          "in In2 f=0 [-10000,10000] 0.01 : Input value 2",
          "in In3 f=0 [-10000,10000] 0.01 : Input value 3",
          "in In4 f=0 [-10000,10000] 0.01 : Input value 4",
          "in In5 f=0 [-10000,10000] 0.01 : Input value 5",
          "in RandomSeed i=1 [1,100000] : Random seed to be used by the rand() and srand() "
          "functions",
          "in Expression s=* : Expression to be evaluated for each cloned object. x/y/z contains "
          "the index of the current object. time=runtime in seconds. aspect=window aspect. "
          "numobjectsx/y/z is the number of objects in each axis. Output values are pos.x, "
          "pos.y, pos.z, rot.x, rot.y, scale.x, scale.y, scale.z, rot.z, col.r, col.g, col.b, "
          "col.a. Please see the website for detailed description of this port.",
          "in Effect fx : The effect to place on the square if no object is connected",
          "in Object obj : Object to clone. If nothing is connected a square in the x/y plane "
          "will be used",
          "out Object obj : Object"}},
        {"Ribbons",
         {"in NumRibbons i=3 [1,10000] : Number of ribbons",
          "in NumPoints i=20 [2,10000] : Number of points in each ribbon.",
          "in EvaluationsPerSec f=30 [0,10000] 1 : Number of expression evaluations that should "
          "be done per second. For each evaluation we calculate one new point in the ribbon",
          "in In1 f=0 [-10000,10000] 0.01 : Input value 1",
          "in In2 f=0 [-10000,10000] 0.01 : Input value 2",
          "in In3 f=0 [-10000,10000] 0.01 : Input value 3",
          "in In4 f=0 [-10000,10000] 0.01 : Input value 4",
          "in In5 f=0 [-10000,10000] 0.01 : Input value 5",
          "in RandomSeed i=1 [1,100000] : Random seed to be used by the rand() and srand() "
          "functions",
          "in Expression s=* : Expression to be evaluated for each cloned object.\nribbonnr=The "
          "index of the current ribbon. 1 is the first\nnumribbons=Numer of ribbons to "
          "draw\ntime=Local or scene in seconds\nin1-5=Values from the input "
          "ports\nwidth=Width of ribbon\naspect=Window aspect\nscenetime=Always scene "
          "runtime\ndeltatime=not correct when connected to local port\nperm=Not reset for the "
          "life of the node. Initial value 0\npermrand=Not reset for the life of the "
          "node\nOutput values are pos.x, pos.y, pos.z, width, col.r, col.g, col.b, "
          "col.a.\nPlease see the website for detailed description of this port.",
          "in Effect fx : Effect to apply to each ribbon", "out Object obj : Object"}},
        {"MeshInstancer",
         {"in Effect fx : Effect", "in Mesh mesh : Mesh",
          "in NumInstances i=1000 [1,1000000000] : Number of instances",
          "out Object obj : Object"}},
    };
    // A reference to the static is returned, so callers must not hold on to a copy expecting it to
    // change; it lives until the program ends.
    return tables;
}

// Pairs of type name and expected node description, compared exactly. These are kept apart from
// Tables() so that a wrong description is reported on its own, before any port table is compared.
const char* const kDescriptions[][2] = {
    {"Brightfold", "Objects moving around in hypnotic ways. Will draw a 'Object' in each "
                   "location. If there isn't any 'Object' connection it will draw quads using "
                   "'Effect' instead"},
    {"MeshObject", "A simple object formed by a mesh and an effect"},
    {"MatrixTrails", "Matrix trails"},
    {"LineBounce", "A number of lines bouncing around in a box"},
    {"DelayedTransform", "Rotates a set of objects at different scales using a delay"},
    {"Clone", "Clones a object"},
    {"Transform", "Transforms and combines 1 to 5 objects using the same transformation"},
    {"Oscilloscope", "A oscilloscope"},
    {"Bars", "Draws a set of bars by local evaluation of input"},
    {"Lines", "Draws random lines in a criss cross pattern"},
    {"CloneExpression", "Clones object using an expression"},
    {"Ribbons", "Ribbons"},
    {"MeshInstancer", "A mesh object is rendered as specific number of instances. All work is "
                      "handled in the shader so can render a lot of instances."},
};

QString G(float v)
{
    return QString::number(double(v), 'g', 6);
}

// Builds one port's line in the table's format, so each test compares whole strings and a failure
// shows the complete differing line.
QString Describe(CPort* port)
{
    // Holds the value-and-limits part between the port name and the colon.
    QString form;
    // Each case casts by the port's type tag, so a port whose m_Type does not match its class
    // would be read as the wrong type.
    switch (port->m_Type) {
    case EPT_Int: {
        auto* p = static_cast<CPortInt*>(port);
        // Ints are printed exactly, with no rounding; for example, a count port comes out as
        // "i=1000 [1,1000000000]".
        form = QString("i=%1 [%2,%3]").arg(p->m_Value).arg(p->m_Min).arg(p->m_Max);
        break;
    }
    case EPT_Float: {
        auto* p = static_cast<CPortFloat*>(port);
        // The four-argument arg() fills %1 to %4 in one pass, giving for example "f=1 [-1000,1000]
        // 0.001", with the step last.
        form =
            QString("f=%1 [%2,%3] %4").arg(G(p->m_Value), G(p->m_Min), G(p->m_Max), G(p->m_Step));
        break;
    }
    case EPT_Bool:
        // Printed as 0 or 1 rather than true or false, to match the table's "b=" form.
        form = QString("b=%1").arg(static_cast<CPortBool*>(port)->m_Value ? 1 : 0);
        break;
    case EPT_Vector: {
        auto* p = static_cast<CPortVector*>(port);
        // Only the three values are printed. Limits and step are checked below instead of being
        // written out.
        form = QString("v=%1,%2,%3").arg(G(p->m_Value[0]), G(p->m_Value[1]), G(p->m_Value[2]));
        // A marker is appended once for each component whose step or limits differ from 0.1 and
        // ±10000. No table line contains the marker, so any non-default component fails the match
        // without the table having to spell out the limits.
        for (int c = 0; c < 3; ++c)
            if (p->m_Step[c] != 0.1f || p->m_Min[c] != -10000.0f || p->m_Max[c] != 10000.0f)
                form += " (limits)";
        break;
    }
    case EPT_Color: {
        auto* p = static_cast<CPortColor*>(port);
        form = QString("c=%1,%2,%3,%4")
                   .arg(G(p->m_Value[0]), G(p->m_Value[1]), G(p->m_Value[2]), G(p->m_Value[3]));
        // Colors are checked only against limits of 0..1 per channel; their step is not looked at.
        for (int c = 0; c < 4; ++c)
            if (p->m_Min[c] != 0.0f || p->m_Max[c] != 1.0f)
                form += " (limits)";
        break;
    }
    case EPT_String:
        // The string's value is left out of the line; ExpressionDefaultsAndLabels compares the
        // expression defaults in full.
        form = "s=*";
        break;
    // Object, effect and mesh ports carry no value, so only their kind is written.
    case EPT_Object:
        form = "obj";
        break;
    case EPT_Effect:
        form = "fx";
        break;
    case EPT_Mesh:
        form = "mesh";
        break;
    // Any other type gives "?", which matches no table line, so a port of an unexpected type fails
    // the test rather than being skipped.
    default:
        form = "?";
    }
    // The description is appended verbatim, including the embedded newlines in the Ribbons
    // expression text, so those must match character for character.
    return QString("%1 %2 %3 : %4")
        .arg(port->m_Input ? "in" : "out", port->m_Name, form, port->m_Desc);
}

// Uses m_pFactory from the testnodes fixture for every test below.
class ObjectNodeRegistry : public testnodes::CFactoryTest {};

} // namespace

// Walks the factory's node infos in the order GetNodeInfos gives and keeps only the types named in
// Tables(). Types from other groups are ignored. Because the resulting lists are compared whole, a
// listed type that is missing, registered twice, or out of order each makes the comparison fail.
TEST_F(ObjectNodeRegistry, RegistersTheTypesInTheFactoryOrderInGroupTwo)
{
    QStringList expected, registered;
    // Built in table order, which is the registration order expected.
    for (const TypeTable& table : Tables())
        expected << table.type;
    for (const CNodeInfo* info : m_pFactory->GetNodeInfos()) {
        // contains() matches the full type name, so a type whose name merely starts with a listed
        // one is not picked up.
        if (expected.contains(info->m_Type)) {
            registered << info->m_Type;
            // The group is checked only for the listed types, and each failure names the type it
            // was found on.
            EXPECT_EQ(info->m_Group, 2) << info->m_Type.toStdString();
        }
    }
    // QStringList equality is ordered and length-sensitive.
    EXPECT_EQ(registered, expected);
}

TEST_F(ObjectNodeRegistry, PortTablesAndDescriptionsAreExact)
{
    // An ASSERT inside the loop ends the whole test at the first type the factory cannot find, so
    // later rows are not checked.
    for (const auto& row : kDescriptions) {
        CNodeInfo* info = m_pFactory->FindNodeInfo(row[0]);
        ASSERT_NE(info, nullptr) << row[0];
        // Compared as QStrings, so spelling, case and punctuation in the description must all
        // match.
        EXPECT_EQ(info->m_Desc, QString(row[1])) << row[0];
    }
    // SCOPED_TRACE tags each failure below with the type being checked.
    for (const TypeTable& table : Tables()) {
        SCOPED_TRACE(table.type);
        CNodeInfo* info = m_pFactory->FindNodeInfo(table.type);
        ASSERT_NE(info, nullptr);
        // Registration order: the node's lists keep the order inside each direction; the
        // table interleaves them as they were registered, so compare per direction.
        QStringList expectedIn, expectedOut, actualIn, actualOut;
        // Lines are split by the "in " prefix; any line not starting with it, including a
        // malformed one, is expected among the outputs.
        for (const char* line : table.ports)
            (QString(line).startsWith("in ") ? expectedIn : expectedOut) << QString(line);
        // The node info's own input list supplies the actual order.
        for (CPort* port : info->m_InPorts)
            actualIn << Describe(port);
        for (CPort* port : info->m_OutPorts)
            actualOut << Describe(port);
        // Both directions are compared in full, so an extra or missing port fails just as a
        // changed default does.
        EXPECT_EQ(actualIn, expectedIn);
        EXPECT_EQ(actualOut, expectedOut);
    }
}

TEST_F(ObjectNodeRegistry, ExpressionDefaultsAndLabels)
{
    // CreateNode hands back a raw pointer, which the unique_ptr then owns and frees at the end of
    // the test.
    std::unique_ptr<CNode> clones(m_pFactory->CreateNode("CloneExpression"));
    // The default expression keeps "\r\n" line ends, and the comparison is exact, so changing them
    // to "\n" fails.
    EXPECT_EQ(In<CPortString>(clones.get(), "Expression")->m_Value,
              QString("pos.x = x;\r\npos.y = y+cos(time+y)/4;\r\npos.z = z+sin(time)/2;\r\n"));
    std::unique_ptr<CNode> ribbons(m_pFactory->CreateNode("Ribbons"));
    EXPECT_EQ(In<CPortString>(ribbons.get(), "Expression")->m_Value,
              QString("pos.x = sin(time+ribbonnr*1.12);\r\npos.y = "
                      "cos(time+ribbonnr*1.12);\r\npos.z = 0;\r\n"));

    std::unique_ptr<CNode> fold(m_pFactory->CreateNode("Brightfold"));
    CPortInt* prim = In<CPortInt>(fold.get(), "PrimType");
    // The labels pointer must be set before it is dereferenced below; the ASSERT stops the test if
    // it is null.
    ASSERT_TRUE(prim->m_pLabels);
    // The values skip 1, and the label list is compared as a whole, so both the numbers and the
    // texts must match.
    const CPortInt::CLabels expected = {
        {0, "Point"}, {2, "Texture"}, {3, "Axis texture"}, {4, "Object"}};
    EXPECT_EQ(*prim->m_pLabels, expected);
    // The label is given in different letter case. Expecting 3 afterwards means the text is looked
    // up regardless of case and stored as the number it labels.
    prim->SetValueString("axis TEXTURE");
    EXPECT_EQ(prim->m_Value, 3);
}
