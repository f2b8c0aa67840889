// The mesh node types in the registry: order, group, descriptions and the exact port
// tables (names, types, defaults, limits, labels).
#include "nodes/mesh/meshnode.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"
#include "tests/support/qtprint.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One port as "Name:T:default:min:max" (F float, I int, V vector by components, B bool,
// S string, M mesh).
QString Describe(const CPort* port)
{
    // Seven significant digits in 'g' form print 0.0001f as "0.0001", 10000 as "10000" and 0.1f as
    // "0.1", hiding the float-to-double noise in the digits after that; every F and V number in
    // kTypes is written in this form.
    auto g = [](float f) { return QString::number(double(f), 'g', 7); };
    // Chooses the port class by the m_Type tag and static_casts to it, so each case is only right
    // when the tag matches the port's real class.
    switch (port->m_Type) {
    case EPT_Float: {
        auto* p = static_cast<const CPortFloat*>(port);
        // Example: Cube's ScaleU, defaulting to 1 with limits 0.0001 and 1000, comes out as
        // "ScaleU:F:1:0.0001:1000".
        return QString("%1:F:%2:%3:%4").arg(p->m_Name, g(p->m_Value), g(p->m_Min), g(p->m_Max));
    }
    case EPT_Int: {
        auto* p = static_cast<const CPortInt*>(port);
        // Ints are not passed through g, so a limit of 100000 prints in full, as in
        // "TesselateX:I:1:1:100000".
        return QString("%1:I:%2:%3:%4").arg(p->m_Name).arg(p->m_Value).arg(p->m_Min).arg(p->m_Max);
    }
    case EPT_Vector: {
        auto* p = static_cast<const CPortVector*>(port);
        // All three default components are shown, but only component 0 of min and max, so a vector
        // whose y or z limits differ from x still matches its row; Cube's Size gives
        // "Size:V:1,1,1:0.0001:10000".
        return QString("%1:V:%2,%3,%4:%5:%6")
            .arg(p->m_Name, g(p->m_Value[0]), g(p->m_Value[1]), g(p->m_Value[2]), g(p->m_Min[0]),
                 g(p->m_Max[0]));
    }
    // The tables expect the flag as 0 or 1, e.g. "Capped:B:1" for Cylinder and "Invert:B:0" for
    // SelectMesh.
    case EPT_Bool:
        return QString("%1:B:%2")
            .arg(port->m_Name)
            .arg(static_cast<const CPortBool*>(port)->m_Value);
    // String and mesh ports show only their name; the one string default that matters, Expression,
    // is compared separately in LabelsAndTexts.
    case EPT_String:
        return QString("%1:S").arg(port->m_Name);
    case EPT_Mesh:
        return QString("%1:M").arg(port->m_Name);
    // A port of any other type still yields its name plus "?", so it makes the row comparison fail
    // with a readable string.
    default:
        return QString("%1:?").arg(port->m_Name);
    }
}

// Port descriptions are joined by one space in list order, so a row in kTypes must list ports in
// registration order and its concatenated literals must leave exactly one space between entries.
QString DescribeList(const CPortList& ports)
{
    QStringList parts;
    for (const CPort* port : ports)
        parts << Describe(port);
    return parts.join(' ');
}

// One expected registry entry: type name, exact description text, and the input ports in the form
// DescribeList produces.
struct TypeRow {
    const char* type;
    // A null desc would mean the type is expected in the group listing only if the factory has it,
    // and PortTables would skip its ports.
    const char* desc;
    const char* inputs;
};

// In registration order.
const TypeRow kTypes[] = {
    {"Cube", "A cube",
     "Size:V:1,1,1:0.0001:10000 ScaleU:F:1:0.0001:1000 ScaleV:F:1:0.0001:1000 "
     "TesselateX:I:1:1:100000 TesselateY:I:1:1:100000 TesselateZ:I:1:1:100000"},
    {"Subdivide", "Subdivide a mesh to add new polygons",
     "Mesh:M Selection:I:1:0:3 NumSteps:I:1:1:6 Smootness:F:1:-10:10"},
    {"Extrude",
     "Extrude the surface of a mesh. Will change face selection to be the newly created faces",
     "Mesh:M NumSteps:I:1:1:1000 Amount:F:1:-1000:1000 Direction:I:0:0:2 "
     "Center:V:0,0,0:-10000:10000 LocalScale:F:1:0:100 OffsetU:F:0:-1000:1000 "
     "OffsetV:F:0:-1000:1000"},
    {"SelectMesh",
     "Select faces and vertices in a mesh where further operations should be applied to.\n\n"
     "Note:Only uses vertex position to calculate Touched/Enclosed face",
     "Mesh:M SelectionType:I:4:0:4 Pos:V:0,0,0:-10000:10000 Rot:V:0,0,0:-10000:10000 "
     "Scale:V:1,1,1:-10000:10000 Logic:I:1:0:2 Invert:B:0 Output:I:1:0:2 "
     "RandomFactor:F:1:0:1 RandomSeed:I:1:1:100000"},
    {"Weld", "Weld together various parts of a mesh", "Mesh:M Epsilon:F:0.1:0:10000"},
    {"Bevel", "Bevels a mesh. Ignores any mesh selections", "Mesh:M Amount:F:0.1:0:10000"},
    {"Facette", "Adjusts the normals of the mesh to be like a jewel or like a soft ball",
     "Mesh:M Smootness:F:1:0:1"},
    {"Plane", "A 2d plane",
     "Width:F:1:0.0001:1000 Height:F:1:0.0001:1000 TesselateW:I:1:1:100000 "
     "TesselateH:I:1:1:100000 ScaleU:F:1:0.0001:1000 ScaleV:F:1:0.0001:1000 PlaneType:I:0:0:2"},
    {"Sphere", "A sphere",
     "Radius:F:1:0.0001:10000 NumRings:I:32:3:1000 NumSegments:I:32:3:1000 "
     "ScaleU:F:1:0.0001:1000 ScaleV:F:1:0.0001:1000"},
    {"Cylinder", "A cylinder",
     "Radius:F:0.5:0.0001:10000 RadiusScaleTop:F:1:-1000:1000 RadiusScaleBottom:F:1:-1000:1000 "
     "Height:F:1:0.0001:10000 NumSegments:I:12:3:1000 NumSlices:I:1:1:1000 Rings:I:1:1:1000 "
     "ScaleU:F:1:0.0001:1000 ScaleV:F:1:0.0001:1000 Capped:B:1 Center:B:1"},
    {"Disc", "Creates a disc mesh",
     "OuterRadius:F:1:0:10000 InnerRadius:F:0:0:10000 NumSegments:I:32:3:1000 "
     "DoubleSided:B:0 Phase:F:0:-10000:10000 ScaleU:F:1:0.0001:1000 ScaleV:F:1:0.0001:1000"},
    {"Torus", "A torus. Can also be twisted into a knot",
     "SubAxis:I:256:3:1000 SubHeight:I:16:3:1000 Radius:F:2:0.01:1000 "
     "Thickness:F:0.2:0.01:1000 Arc:F:1:0:1 Phase:F:0:-1000:1000 ScaleU:F:2:0.0001:1000 "
     "ScaleV:F:10:0.0001:1000 IsPQTorus:B:0 P:F:1:-1000:1000 Q:F:0:-1000:1000 "
     "Clumps:I:0:0:1000 ClumpOffset:F:0:-10000:10000 ClumpScale:F:0:0.01:1000"},
    {"InvertMesh", "Inverts the faces and vertex normals", "Mesh:M Selection:I:1:0:3"},
    {"DeleteFaces", "Removes the specific polygon faces", "Mesh:M Selection:I:2:0:3"},
    {"MirrorMesh", "Mirror the mesh",
     "Mesh:M MirrorX:B:0 MirrorY:B:0 MirrorZ:B:0 Selection:I:1:0:3 RecalcNormals:B:0 "
     "RecalcTangents:B:0"},
    {"CenterMesh", "Center the mesh in object space", "Mesh:M"},
    {"Randomize", "Randomize the vertices of a mesh",
     "Mesh:M Selection:I:1:0:3 Direction:I:0:0:1 Amount:F:1:-10000:10000 "
     "RandomSeed:I:1:1:100000"},
    {"NoiseMesh", "Applies a (simplex) noise to the mesh vertices",
     "Mesh:M Selection:I:1:0:3 Freqency:V:1,1,1:0:10000 Amplify:V:0.1,0.1,0.1:-10000:10000 "
     "Octaves:I:1:1:16 Offset:V:0,0,0:-10000:10000 Gain:F:0.5:0:1000"},
    {"CloneMeshExpression", "Clones a mesh using an expression",
     "NumObjectsX:I:3:1:10000 NumObjectsY:I:3:1:10000 NumObjectsZ:I:3:1:10000 "
     "In1:F:0:-10000:10000 In2:F:0:-10000:10000 In3:F:0:-10000:10000 In4:F:0:-10000:10000 "
     "In5:F:0:-10000:10000 RandomSeed:I:1:1:100000 Expression:S Mesh:M"},
    {"TransformMesh", "Transforms and combines 1 to 5 meshes using the same transformation",
     "Pos:V:0,0,0:-10000:10000 Rot:V:0,0,0:-10000:10000 Scale:V:1,1,1:-10000:10000 Mesh1:M "
     "Mesh2:M Mesh3:M Mesh4:M Mesh5:M"},
    {"TransformEx",
     "Transforms one type of mesh components to another type. Like from position to texture "
     "coordinates",
     "Pos:V:0,0,0:-10000:10000 Rot:V:0,0,0:-10000:10000 Scale:V:1,1,1:-10000:10000 "
     "Selection:I:1:0:3 InputComponent:I:3:0:5 OutputComponent:I:3:0:5 Mesh:M"},
    {"CloneMesh", "Clones a mesh",
     "NumClones:I:2:1:1000 PosChange:V:0,1,0:-10000:10000 RotChange:V:0,0,0:-10000:10000 "
     "ScaleChange:V:0,0,0:-10000:10000 Mesh:M"},
};

// SetUp calls Init on the shared factory before every test and TearDown calls Release after it, so
// the two calls are paired per test.
class MeshNodeRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pFactory = CNodeFactory::GetInstance();
        m_pFactory->Init();
    }
    void TearDown() override { m_pFactory->Release(); }
    // Taken from GetInstance; the fixture only calls Init and Release on it and never deletes it.
    CNodeFactory* m_pFactory = nullptr;
};

} // namespace

// The group 3 types must match kTypes exactly: a missing type, an extra group 3 type or a
// different order all make the two lists differ.
TEST_F(MeshNodeRegistry, TypesInFactoryOrderInGroup3)
{
    QStringList expected, registered;
    for (const TypeRow& row : kTypes) {
        // Rows with a description are always expected; a row without one is expected only if
        // FindNodeInfo finds it.
        if (row.desc || m_pFactory->FindNodeInfo(row.type))
            expected << row.type;
    }
    // The registered list keeps GetNodeInfos' order, which is why kTypes is kept in registration
    // order.
    for (const CNodeInfo* info : m_pFactory->GetNodeInfos()) {
        if (info->m_Group == 3)
            registered << info->m_Type;
    }
    EXPECT_EQ(registered, expected);
}

// Each described type must sit in group 3, have its exact description and inputs, have a node that
// is a CPDMesh, and have a single output named Mesh of mesh type.
TEST_F(MeshNodeRegistry, PortTables)
{
    for (const TypeRow& row : kTypes) {
        if (!row.desc)
            continue;
        // Adds the type name to every failure reported in this iteration.
        SCOPED_TRACE(row.type);
        CNodeInfo* info = m_pFactory->FindNodeInfo(row.type);
        // An ASSERT failure ends the whole test, so rows after a missing type go unchecked.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->m_Group, 3);
        EXPECT_EQ(info->m_Desc, row.desc);
        EXPECT_EQ(DescribeList(info->m_InPorts), row.inputs);
        EXPECT_EQ(DescribeList(info->m_OutPorts), "Mesh:M");
        // The string check above has already pinned the output list to the single "Mesh:M" port,
        // so index 0 is that port.
        EXPECT_EQ(info->m_OutPorts[0]->m_Desc, "Mesh");
        for (const CPort* port : info->m_InPorts) {
            // Any input named Selection, on any mesh node, must carry labels where 0 reads None
            // and 3 Unselected, matching its range 0..3 in the tables (DeleteFaces defaults to 2,
            // the rest to 1).
            if (port->m_Name == "Selection") {
                const auto* labels = static_cast<const CPortInt*>(port)->m_pLabels.get();
                ASSERT_NE(labels, nullptr);
                EXPECT_EQ(labels->at(0), "None");
                EXPECT_EQ(labels->at(3), "Unselected");
                EXPECT_EQ(port->m_Desc, "What faces to apply the effect to");
            }
        }
        // The node is owned here and deleted at the end of each iteration.
        std::unique_ptr<CNode> node(m_pFactory->CreateNode(row.type));
        ASSERT_NE(node, nullptr);
        EXPECT_NE(dynamic_cast<CPDMesh*>(node.get()), nullptr);
    }
}

TEST_F(MeshNodeRegistry, LabelsAndTexts)
{
    // Looks the port up on the registered info, dereferencing FindNodeInfo's result directly, so
    // each type named below must be registered.
    auto port = [this](const char* type, const char* name) {
        return CNode::FindPort(m_pFactory->FindNodeInfo(type)->m_InPorts, name);
    };
    struct {
        const char* type;
        const char* port;
        int value;
        const char* label;
    } labels[] = {
        {"Plane", "PlaneType", 2, "Double"},
        {"SelectMesh", "SelectionType", 4, "All"},
        {"SelectMesh", "Logic", 0, "Clear"},
        {"SelectMesh", "Output", 2, "Enclosed face"},
        {"Randomize", "Direction", 1, "Along normal"},
        {"TransformEx", "InputComponent", 5, "Color"},
        {"TransformEx", "OutputComponent", 0, "Position"},
    };
    // Each case reads the label stored for one value, e.g. SelectMesh's SelectionType at its top
    // value 4 reads "All".
    for (const auto& c : labels) {
        const auto* p = static_cast<const CPortInt*>(port(c.type, c.port));
        ASSERT_NE(p, nullptr) << c.port;
        ASSERT_NE(p->m_pLabels, nullptr) << c.port;
        EXPECT_EQ(p->m_pLabels->at(c.value), c.label);
    }
    // Only value 4 is checked here: its label count must be zero although InputComponent's range
    // 0..5 includes it.
    EXPECT_EQ(
        static_cast<const CPortInt*>(port("TransformEx", "InputComponent"))->m_pLabels->count(4),
        0u);
    // The default expression uses \r\n line ends and ends with one, and the comparison is exact.
    EXPECT_EQ(static_cast<const CPortString*>(port("CloneMeshExpression", "Expression"))->m_Value,
              "pos.x = x;\r\npos.y = y;\r\npos.z = z;\r\n");
    EXPECT_EQ(port("CloneMeshExpression", "Mesh")->m_Desc, "Mesh to clone");
    EXPECT_EQ(port("TransformMesh", "Mesh4")->m_Desc, "Mesh 4");
    // The description carries embedded newlines that must match character for character.
    EXPECT_EQ(port("Facette", "Smootness")->m_Desc,
              "How much to align the normals to the faces.\n0.0=Like a diamond.\n1.0=Like a "
              "fluffy ball");
}
