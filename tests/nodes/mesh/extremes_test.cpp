// Every mesh node type with each input driven to the extremes a port or a connection can
// deliver (limits, zero, negative, the int range's ends, infinities, NaN through a
// connection): every build ends, and the mesh it leaves is sound (corners inside the
// vertex array, one cluster) and within the size budget.
#include "mesh/meshbudget.h"
#include "tests/nodes/mesh/meshgraph.h"
#include "tests/render/logcapture.h"
#include "tests/support/fakerender.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace meshtest;

namespace {

// These are the mesh node types that both parameterised tests cover and that the connection test
// loops over.
const char* kTypes[] = {"Plane",
                        "Disc",
                        "Cube",
                        "Cylinder",
                        "Sphere",
                        "Torus",
                        "SelectMesh",
                        "DeleteFaces",
                        "InvertMesh",
                        "Weld",
                        "Facette",
                        "MirrorMesh",
                        "CenterMesh",
                        "TransformMesh",
                        "TransformEx",
                        "CloneMesh",
                        "CloneMeshExpression",
                        "NoiseMesh",
                        "Randomize",
                        "Subdivide",
                        "Extrude",
                        "Bevel"};

// A NaN or infinity can't be typed into a port with limits, so the connection test feeds them
// through CConstNode.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A source of one float and one vector, fed into ports as a connection would.
class CConstNode : public CNode {
public:
    // This caches the output ports "F" and "V". The names must match what MakeConstInfo adds, and
    // the casts assume a float and a vector port.
    bool Init() override
    {
        m_pFloat = static_cast<CPortFloat*>(FindOutPort("F"));
        m_pVector = static_cast<CPortVector*>(FindOutPort("V"));
        return true;
    }
    // Update does nothing, so the outputs keep whatever value the test last wrote into them.
    void Update(float, CFrameInfo*) override {}
    CPortFloat* m_pFloat = nullptr;
    CPortVector* m_pVector = nullptr;
};

// The info declares group 7 and type "Const" and hands out new CConstNode objects. The "V" port's
// value and limits are all zero, so nothing limits what the test writes into it.
std::unique_ptr<CNodeInfo> MakeConstInfo()
{
    auto info = std::make_unique<CNodeInfo>(7, "Const", []() -> CNode* { return new CConstNode; });
    info->AddOutPort(new CPortFloat("F", "", 0, 1, -1e9f, 1e9f));
    const float z[3] = {0, 0, 0};
    info->AddOutPort(new CPortVector("V", "", z, z, z, z));
    return info;
}

// Builds the node and checks what it left.
void BuildAndCheck(CMeshGraph& g, CNode* node, const std::string& what)
{
    SCOPED_TRACE(what);
    // The build is checked for soundness and for the kMeshMaxElements budget on both vertices and
    // faces.
    CMesh& mesh = g.Build(node);
    ExpectSound(mesh);
    EXPECT_LE(mesh.m_Vertices.m_Count, kMeshMaxElements);
    EXPECT_LE(mesh.m_Faces.m_Count, kMeshMaxElements);
    // The upload accepts whatever the build left.
    testnodes::CFakeRender render;
    CPDMesh* pd = CMeshGraph::PD(node);
    // This exercises the upload path in order: reset the device, draw, then invalidate, all
    // against a fake renderer. A mesh that builds but breaks the upload still fails here.
    pd->MeshResetDevice(&render);
    pd->Draw(&render, 0);
    pd->MeshInvalidateDevice(&render);
    // EndStep closes each check, because the loops call BuildAndCheck many times on one graph.
    g.EndStep();
}

} // namespace

// The parameter is a node type name from kTypes.
class MeshNodeExtremes : public ::testing::TestWithParam<const char*> {};

// One node type per case: each input in turn at every extreme, the others at defaults.
TEST_P(MeshNodeExtremes, EveryPortAtItsExtremes)
{
    // The inner block ends the graph before the capture, so anything logged while the nodes are
    // torn down is still caught.
    CLogCapture log; // refusals and expression errors are logged, not shown
    {
        const char* type = GetParam();
        CMeshGraph g;
        CNode* node = g.Add(type);
        // A small source keeps the large copy counts quick.
        CNode* source = g.Add("Plane");
        for (CPort* port : node->m_InPorts) {
            if (port->m_Type == EPT_Mesh)
                CMeshGraph::Feed(node, source, port->m_Name.toUtf8().constData());
        }
        // A build at the defaults comes first, so any failure later is tied to the one port being
        // changed.
        BuildAndCheck(g, node, "defaults");
        for (CPort* port : node->m_InPorts) {
            const std::string name = port->m_Name.toStdString();
            switch (port->m_Type) {
            case EPT_Int: {
                auto* p = static_cast<CPortInt*>(port);
                const int saved = p->m_Value;
                // The list covers the port's own limits, zero, a negative, an ordinary 4 and both
                // ends of the int range. The saved value is put back afterwards, so later ports
                // run with this one at its default.
                for (int v : {p->m_Min, p->m_Max, 0, -1, 4, INT_MIN, INT_MAX}) {
                    p->m_Value = v;
                    p->m_Changed = true;
                    BuildAndCheck(g, node, name + " = " + std::to_string(v));
                }
                p->m_Value = saved;
                break;
            }
            case EPT_Float: {
                auto* p = static_cast<CPortFloat*>(port);
                const float saved = p->m_Value;
                // 1e-6: a tiny positive distance makes cells that huge coordinates overflow.
                for (float v : {p->m_Min, p->m_Max, 0.0f, -1.0f, 0.99999f, 1e-6f, FLT_MAX, -FLT_MAX,
                                kInf, -kInf, kNaN}) {
                    p->m_Value = v;
                    p->m_Changed = true;
                    BuildAndCheck(g, node, name + " = " + std::to_string(v));
                }
                p->m_Value = saved;
                break;
            }
            case EPT_Vector: {
                auto* p = static_cast<CPortVector*>(port);
                float saved[3] = {p->m_Value[0], p->m_Value[1], p->m_Value[2]};
                for (float v : {p->m_Min[0], p->m_Max[0], 0.0f, -1.0f, FLT_MAX, -kInf, kNaN}) {
                    // mask takes the values 1, 2 and 4, so each component gets v alone while the
                    // other two keep their saved values. That is three builds per value.
                    for (int mask = 1; mask < 8; mask <<= 1) {
                        for (int a = 0; a < 3; ++a)
                            p->m_Value[a] = (mask >> a) & 1 ? v : saved[a];
                        p->m_Changed = true;
                        BuildAndCheck(g, node, name + " component = " + std::to_string(v));
                    }
                }
                for (int a = 0; a < 3; ++a)
                    p->m_Value[a] = saved[a];
                break;
            }
            case EPT_Bool: {
                auto* p = static_cast<CPortBool*>(port);
                const bool saved = p->m_Value;
                for (bool v : {true, false}) {
                    p->m_Value = v;
                    p->m_Changed = true;
                    BuildAndCheck(g, node, name + " = " + (v ? "on" : "off"));
                }
                p->m_Value = saved;
                break;
            }
            case EPT_String: {
                auto* p = static_cast<CPortString*>(port);
                const QString saved = p->m_Value;
                // The cases are: an empty expression, division by zero, an overflowing rotation,
                // unbalanced parentheses, and a scale that is negative on every axis.
                for (const char* v : {"", "pos.x = 1/0; scale.y = 0/0;", "rot.x = x * 1e30;",
                                      "pos.x = (((", "scale.x = -1; scale.y = -1; scale.z = -1;"}) {
                    p->m_Value = v;
                    p->m_Changed = true;
                    BuildAndCheck(g, node, name + " = " + v);
                }
                p->m_Value = saved;
                break;
            }
            // Mesh ports were fed above, and any other port type is left at its default.
            default:
                break;
            }
        }
    }
}

// The input mesh far from the origin (as a connection can move it), with every float input
// in turn at a tiny positive value: every build ends and leaves a sound mesh.
TEST_P(MeshNodeExtremes, InputFarFromTheOrigin)
{
    CLogCapture log;
    const char* type = GetParam();
    // 3e38 lies close to FLT_MAX, so any further addition or scaling of these coordinates can
    // overflow. The z axis gets -offset, so the mesh has both signs.
    for (float offset : {1e4f, -1e30f, 3e38f}) {
        CMeshGraph g;
        CNode* node = g.Add(type);
        CNode* plane = g.Add("Plane");
        CNode* move = g.Add("TransformMesh");
        CMeshGraph::Feed(move, plane, "Mesh1");
        SetVector(move, "Pos", offset, offset, -offset);
        for (CPort* port : node->m_InPorts) {
            if (port->m_Type == EPT_Mesh)
                CMeshGraph::Feed(node, move, port->m_Name.toUtf8().constData());
        }
        BuildAndCheck(g, node, "defaults at " + std::to_string(offset));
        for (CPort* port : node->m_InPorts) {
            if (port->m_Type != EPT_Float)
                continue;
            auto* p = static_cast<CPortFloat*>(port);
            const float saved = p->m_Value;
            // Each float input is set to 1e-4 in turn and then restored with m_Changed set, so the
            // next input builds against the defaults again.
            p->m_Value = 1e-4f;
            p->m_Changed = true;
            BuildAndCheck(g, node,
                          p->m_Name.toStdString() + " = 1e-4 at " + std::to_string(offset));
            p->m_Value = saved;
            p->m_Changed = true;
        }
    }
}

// Each case is named after its type, so a failure shows which node it came from.
INSTANTIATE_TEST_SUITE_P(AllTypes, MeshNodeExtremes, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// Every value input is connected to the const node: vectors to "V", and floats, ints and bools to
// "F". So each build sees NaN or an infinity on all of its inputs at once.
TEST(MeshNodeConnections, NaNThroughAConnection)
{
    CLogCapture log;
    std::unique_ptr<CNodeInfo> constInfo = MakeConstInfo();
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        CMeshGraph g;
        CNode* node = g.Add(type);
        CNode* source = g.Add("Sphere");
        // The node is made by hand from the factory, given ports and initialised, then added to
        // g.m_Nodes next to the nodes that Add created.
        CNode* values = constInfo->m_Factory();
        values->CreatePorts(constInfo.get());
        values->Init();
        g.m_Nodes.emplace_back(values);
        auto* c = static_cast<CConstNode*>(values);
        // The same connections are made again for each of the three values. Connect must succeed
        // each time.
        for (float v : {kNaN, kInf, -kInf}) {
            c->m_pFloat->m_Value = v;
            for (float& x : c->m_pVector->m_Value)
                x = v;
            for (CPort* port : node->m_InPorts) {
                const char* name = nullptr;
                if (port->m_Type == EPT_Mesh)
                    CMeshGraph::Feed(node, source, port->m_Name.toUtf8().constData());
                else if (port->m_Type == EPT_Vector)
                    name = "V";
                else if (port->m_Type == EPT_Float || port->m_Type == EPT_Int ||
                         port->m_Type == EPT_Bool)
                    name = "F";
                if (name) {
                    EXPECT_TRUE(node->Connect(port->m_Name, values, name));
                }
            }
            BuildAndCheck(g, node, "all inputs " + std::to_string(v));
        }
    }
}

// Chains that froze the player: the final weld's cells passed the int range. Each build
// ends with the whole shape.
TEST(MeshNodeConnections, WeldAndBevelFarFromTheOrigin)
{
    {
        CMeshGraph g;
        CNode* cube = g.Add("Cube");
        CNode* move = g.Add("TransformMesh");
        CNode* bevel = g.Add("Bevel");
        CMeshGraph::Feed(move, cube, "Mesh1");
        CMeshGraph::Feed(bevel, move);
        SetVector(move, "Pos", 10000, 10000, 10000);
        SetFloat(bevel, "Amount", 0.1f);
        CMesh& mesh = g.Build(bevel);
        ExpectSound(mesh);
        // 26 faces means the whole bevelled cube survived the offset: the 6 original faces, one
        // per each of the 12 edges and one per each of the 8 corners.
        EXPECT_EQ(mesh.m_Faces.m_Count, 6 + 12 + 8);
    }
    {
        CMeshGraph g;
        CNode* plane = g.Add("Plane");
        CNode* move = g.Add("TransformMesh");
        CNode* weld = g.Add("Weld");
        CMeshGraph::Feed(move, plane, "Mesh1");
        CMeshGraph::Feed(weld, move);
        // Half of the 1000 width scaled by 10000 puts corners near 5e6. At an epsilon of 1e-4 that
        // is 5e10 cells, past the int range, yet the weld keeps the single quad with its 4
        // vertices.
        SetFloat(plane, "Width", 1000);
        SetVector(move, "Scale", 10000, 10000, 10000);
        SetFloat(weld, "Epsilon", 0.0001f);
        CMesh& mesh = g.Build(weld);
        ExpectSound(mesh);
        EXPECT_EQ(mesh.m_Faces.m_Count, 1);
        EXPECT_EQ(mesh.m_Vertices.m_Count, 4);
    }
}

TEST(MeshNodeBudget, CountsPastTheBudgetAreRefusedOnce)
{
    CLogCapture log;
    // Resetting the budget log lets this test see the first refusal even if an earlier test
    // already logged one.
    ResetMeshBudgetLog();
    struct Case {
        const char* type;
        const char* port;
        int value;
    };
    // Each count would pass the budget. For example, Plane gives 100000 x 100000 cells and
    // CloneMeshExpression gives 10000 cubed objects.
    const Case cases[] = {
        {"Plane", "TesselateW", 100000}, // with TesselateH set below
        {"Cube", "TesselateX", INT_MAX},
        {"Sphere", "NumRings", INT_MAX},
        {"Cylinder", "NumSlices", INT_MAX},
        {"Torus", "SubHeight", INT_MAX},
        {"Disc", "NumSegments", INT_MAX},
        {"CloneMesh", "NumClones", INT_MAX},
        {"CloneMeshExpression", "NumObjectsX", 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CMeshGraph g;
        CNode* node = g.Add(c.type);
        CNode* cube = g.Add("Cube");
        // Only types with a "Mesh" input get the cube fed into it.
        if (node->FindInPort("Mesh"))
            CMeshGraph::Feed(node, cube);
        SetInt(node, c.port, c.value);
        if (std::string(c.type) == "Plane")
            SetInt(node, "TesselateH", 100000);
        if (std::string(c.type) == "CloneMeshExpression") {
            SetInt(node, "NumObjectsY", 10000);
            SetInt(node, "NumObjectsZ", 10000);
        }
        CMesh& mesh = g.Build(node);
        EXPECT_EQ(mesh.m_Vertices.m_Count, 0);
        EXPECT_EQ(mesh.m_Faces.m_Count, 0);
        // A capacity under 1 << 20 shows the refused count reserved no storage before it was
        // turned down.
        EXPECT_LT(mesh.m_Vertices.m_Capacity, 1 << 20) << "nothing was reserved";
    }
    const std::string text = log.Text();
    const size_t first = text.find("refused: above the size budget");
    ASSERT_NE(first, std::string::npos) << text;
    // No second "refused" follows the first message, so eight refused builds logged the refusal
    // only once.
    EXPECT_EQ(text.find("refused", first + 1), std::string::npos) << text;
}
