// Node ports, connections by name, removal and the XML form of a node.
#include "app/log.h"
#include "nodes/node.h"
#include "ports/types/portrect.h"
#include "ports/types/portstring.h"
#include "scene/frameinfo.h"
#include "tests/support/qtprint.h"
#include "tests/support/testnodes.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace testnodes;

namespace {
// Writes a terminator at position 0 of CLog's stored first error; each connection case calls this
// before connecting, so the message compared is the one that case produced.
void ClearFirstError()
{
    CLog::m_FirstError[0] = 0;
}
} // namespace

// Ports on a node must be distinct objects cloned from the info's prototypes: same names in the
// same order, owned by the node and marked as inputs, while the prototypes keep a null owner.
TEST(Node, CreatePortsClonesPrototypesInOrder)
{
    auto info = MakeValueInfo();
    std::unique_ptr<CValueNode> node(MakeValueNode(info.get(), "n"));
    EXPECT_EQ(node->GetInfo(), info.get());
    EXPECT_EQ(node->GetTypeName(), "TestValue");
    ASSERT_EQ(node->m_InPorts.size(), info->m_InPorts.size());
    for (size_t i = 0; i < node->m_InPorts.size(); ++i) {
        // Pointer inequality shows the node got its own copy rather than sharing the prototype.
        EXPECT_NE(node->m_InPorts[i], info->m_InPorts[i]);
        EXPECT_EQ(node->m_InPorts[i]->m_Name, info->m_InPorts[i]->m_Name);
        EXPECT_EQ(node->m_InPorts[i]->m_pOwner, node.get());
        EXPECT_TRUE(node->m_InPorts[i]->m_Input);
        EXPECT_EQ(info->m_InPorts[i]->m_pOwner, nullptr);
    }
    for (CPort* port : node->m_OutPorts)
        EXPECT_FALSE(port->m_Input);
    EXPECT_EQ(node->FindInPort("B"), node->m_InPorts[1]);
    // Lookups are case-sensitive and split by direction: an output name is not found among inputs,
    // and vice versa.
    EXPECT_EQ(node->FindInPort("b"), nullptr); // case-sensitive
    EXPECT_EQ(node->FindInPort("Out"), nullptr);
    EXPECT_EQ(node->FindOutPort("Out"), node->m_OutPorts[0]);
    EXPECT_TRUE(node->m_OncePerStep);
}

// A rect port's four sub-ports, at indices 0..3, must also get the node as owner and be marked as
// inputs when the ports are cloned.
TEST(Node, RectPortsAndTheirSubPortsBelongToTheNode)
{
    CNodeInfo info(1, "WithRect", []() -> CNode* { return new CNode; });
    info.m_BuiltIn = false;
    info.AddInPort(
        new CPortRect("Viewport", "", {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 2, 2}));
    CNode node;
    node.CreatePorts(&info);
    CPort* rect = node.FindInPort("Viewport");
    ASSERT_NE(rect, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rect->GetSubPortByIndex(i)->m_pOwner, &node);
        EXPECT_TRUE(rect->GetSubPortByIndex(i)->m_Input);
    }
}

// Connect takes an input name, a source node and an output name, returns false on failure and logs
// "<reason> (input -> output)".
TEST(Node, ConnectByNameReportsWhatIsMissing)
{
    auto info = MakeValueInfo();
    std::unique_ptr<CNode> a(MakeValueNode(info.get(), "a"));
    std::unique_ptr<CNode> b(MakeValueNode(info.get(), "b"));
    struct Case {
        const char* input;
        CNode* source;
        const char* output;
        const char* error; // null: connects
    };
    // The cases cover a null source, unknown input, unknown output and an output name used as
    // input; only the last one connects.
    const Case cases[] = {
        {"A", nullptr, "Out", "Connection node is null (A -> Out)"},
        {"Nope", b.get(), "Out", "Unknown in port (Nope -> Out)"},
        {"A", b.get(), "Nope", "Unknown out port (A -> Nope)"},
        {"Out", b.get(), "Out", "Unknown in port (Out -> Out)"},
        {"A", b.get(), "Out", nullptr},
    };
    // The same node a is reused for every case, and the one connecting case comes last, so the
    // check after the loop sees only its link.
    for (const Case& c : cases) {
        ClearFirstError();
        const bool ok = a->Connect(c.input, c.source, c.output);
        EXPECT_EQ(ok, c.error == nullptr) << c.input << " " << c.output;
        if (c.error) {
            EXPECT_STREQ(CLog::GetFirstError(), c.error);
        }
    }
    // The source node is the owner of the output the input is wired to, here b.
    EXPECT_EQ(a->FindInPort("A")->GetSourceNode(), b.get());
}

TEST(Node, DisconnectFromTouchesOnlyThatSource)
{
    auto info = MakeValueInfo();
    std::unique_ptr<CNode> sink(MakeValueNode(info.get(), "sink"));
    std::unique_ptr<CNode> x(MakeValueNode(info.get(), "x"));
    std::unique_ptr<CNode> y(MakeValueNode(info.get(), "y"));
    ASSERT_TRUE(sink->Connect("A", x.get(), "Out"));
    ASSERT_TRUE(sink->Connect("B", x.get(), "Out"));
    ASSERT_TRUE(sink->Connect("I", y.get(), "IntOut"));
    sink->DisconnectFrom(x.get());
    EXPECT_FALSE(sink->FindInPort("A")->IsConnected());
    EXPECT_FALSE(sink->FindInPort("B")->IsConnected());
    // The output side is cleared too, not just the sink's inputs.
    EXPECT_TRUE(x->FindOutPort("Out")->GetConnections().isEmpty());
    EXPECT_EQ(sink->FindInPort("I")->GetSourceNode(), y.get());
}

// DisconnectAll must clear both the node's incoming link (from upstream) and its outgoing one (to
// downstream.A) while leaving the direct upstream to downstream.B link.
TEST(Node, RemovedNodeLeavesNoConnectionBehind)
{
    auto info = MakeValueInfo();
    std::unique_ptr<CNode> upstream(MakeValueNode(info.get(), "up"));
    std::unique_ptr<CNode> downstream(MakeValueNode(info.get(), "down"));
    std::unique_ptr<CNode> removed(MakeValueNode(info.get(), "removed"));
    ASSERT_TRUE(removed->Connect("A", upstream.get(), "Out"));
    ASSERT_TRUE(downstream->Connect("A", removed.get(), "Out"));
    ASSERT_TRUE(downstream->Connect("B", upstream.get(), "Out"));

    removed->DisconnectAll();
    EXPECT_FALSE(downstream->FindInPort("A")->IsConnected());
    // Exactly one connection is left on upstream's output: the one into downstream's B.
    EXPECT_EQ(upstream->FindOutPort("Out")->GetConnections(),
              QList<CPort*>{downstream->FindInPort("B")});

    // Deleting a connected node does the same.
    ASSERT_TRUE(downstream->Connect("A", removed.get(), "Out"));
    ASSERT_TRUE(removed->Connect("B", upstream.get(), "Out"));
    // Destroying a still-connected node must drop its links on both sides just as DisconnectAll
    // does.
    removed.reset();
    EXPECT_FALSE(downstream->FindInPort("A")->IsConnected());
    // Only downstream.B is left on upstream; the link into the destroyed node's B is gone.
    EXPECT_EQ(upstream->FindOutPort("Out")->GetConnections().size(), 1);
    CFrameInfo frame;
    CNode::UpdateOnce(downstream.get(), 0, &frame); // pulls nothing that was freed
}

namespace {
// Serialize writes into an empty writer with auto-formatting off, so the expected strings contain
// only what Serialize emits, with no declaration or whitespace.
QString WriteNode(CNode& node)
{
    QString text;
    QXmlStreamWriter writer(&text);
    node.Serialize(&writer);
    return text;
}

// The reader is first placed on the Node start element; after Deserialize it must stand on that
// same element's end, so the whole element is consumed and nothing beyond it. An ASSERT failure
// here returns only from this helper.
void ReadNode(CNode& node, const QString& xml)
{
    QXmlStreamReader reader(xml);
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_FALSE(node.Deserialize(&reader));
    EXPECT_TRUE(reader.isEndElement());
    EXPECT_EQ(reader.name(), QLatin1String("Node"));
}
} // namespace

// Only input ports are written, in port order: floats in shortest form, bools as "false", strings
// as an escaped Value child; the output Out is not written.
TEST(NodeXml, WritesValueInputsOnly)
{
    auto info = MakeValueInfo();
    info->AddInPort(new CPortString("Text", "", "hello <world>"));
    std::unique_ptr<CValueNode> node(MakeValueNode(info.get(), "Sum1"));
    node->m_pA->m_Value = 2.5f;
    EXPECT_EQ(WriteNode(*node), "<Node Type=\"TestValue\" Name=\"Sum1\">"
                                "<Port Id=\"A\" Value=\"2.5\"/>"
                                "<Port Id=\"B\" Value=\"0\"/>"
                                "<Port Id=\"I\" Value=\"0\"/>"
                                "<Port Id=\"On\" Value=\"false\"/>"
                                "<Port Id=\"Text\"><Value>hello &lt;world&gt;</Value></Port>"
                                "</Node>");

    // The copy starts unnamed and takes its name from the Name attribute; writing it again must
    // give the same text, so a write and read round trip loses nothing.
    std::unique_ptr<CValueNode> copy(MakeValueNode(info.get(), ""));
    ReadNode(*copy, WriteNode(*node));
    EXPECT_EQ(copy->GetName(), "Sum1");
    EXPECT_EQ(WriteNode(*copy), WriteNode(*node));
}

// Reading applies only Port elements directly under Node whose Id names an input and which carry a
// value; an output Id, an unknown Id, a Port inside another element and Text ports with no Value
// child are all skipped.
TEST(NodeXml, ReadsOnlyInputsItKnows)
{
    auto info = MakeValueInfo();
    info->AddInPort(new CPortString("Text", "", "default"));
    std::unique_ptr<CValueNode> node(MakeValueNode(info.get(), "old"));
    ReadNode(*node, "<Node Type=\"TestValue\" Name=\"new\">"
                    "<Port Id=\"Out\" Value=\"9\"/>"
                    "<Port Id=\"Missing\" Value=\"9\"><Deep><Value>x</Value></Deep></Port>"
                    "<Other><Port Id=\"B\" Value=\"9\"/></Other>"
                    "<Port Id=\"Text\"/>"
                    "<Port Id=\"I\" Value=\"4\"/>"
                    "<Port Id=\"Text\"><Other/></Port>"
                    "<Port Id=\"A\" Value=\"1.5\"><Extra/></Port>"
                    "</Node>");
    EXPECT_EQ(node->GetName(), "new");
    EXPECT_EQ(node->m_pA->m_Value, 1.5f);
    EXPECT_EQ(node->m_pB->m_Value, 0.0f);
    EXPECT_EQ(node->m_pOut->m_Value, 0.0f);
    EXPECT_EQ(node->FindInPort("I")->GetValueString(), "4");
    // Neither Text element holds a Value, so the port keeps its default rather than becoming
    // empty.
    EXPECT_EQ(node->FindInPort("Text")->GetValueString(), "default");
}

// Only the rect's w component is wired to the source, so DisconnectFrom has to look inside
// sub-ports to find the link.
TEST(Node, DisconnectFromReachesRectangleComponents)
{
    auto info = MakeValueInfo();
    CNodeInfo rectInfo(1, "WithRect", []() -> CNode* { return new CNode; });
    rectInfo.m_BuiltIn = false;
    rectInfo.AddInPort(
        new CPortRect("Viewport", "", {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 2, 2}));
    std::unique_ptr<CNode> source(MakeValueNode(info.get(), "source"));
    CNode sink;
    sink.CreatePorts(&rectInfo);
    // Sub-ports are found by component name; w is one of x, y, w and h.
    CPort* width = sink.FindInPort("Viewport")->GetSubPort("w");
    width->ConnectTo(source->FindOutPort("Out"));
    sink.DisconnectFrom(source.get());
    EXPECT_FALSE(width->IsConnected());
    EXPECT_TRUE(source->FindOutPort("Out")->GetConnections().isEmpty());

    width->ConnectTo(source->FindOutPort("Out"));
    // Deleting the source must also clear a link held by a sub-port of another node.
    source.reset(); // the component loses its source with the node
    EXPECT_FALSE(width->IsConnected());
}

// All four components share one source output; one DisconnectFrom call must clear every one of
// them and leave the output's list empty.
TEST(Node, DisconnectFromReachesEveryRectangleComponent)
{
    auto info = MakeValueInfo();
    CNodeInfo rectInfo(1, "WithRect", []() -> CNode* { return new CNode; });
    rectInfo.m_BuiltIn = false;
    rectInfo.AddInPort(
        new CPortRect("Viewport", "", {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 2, 2}));
    std::unique_ptr<CNode> source(MakeValueNode(info.get(), "source"));
    CNode sink;
    sink.CreatePorts(&rectInfo);
    CPort* rect = sink.FindInPort("Viewport");
    for (const char* component : {"x", "y", "w", "h"})
        rect->GetSubPort(component)->ConnectTo(source->FindOutPort("Out"));
    sink.DisconnectFrom(source.get());
    for (const char* component : {"x", "y", "w", "h"})
        EXPECT_FALSE(rect->GetSubPort(component)->IsConnected()) << component;
    EXPECT_TRUE(source->FindOutPort("Out")->GetConnections().isEmpty());
}

TEST(NodeXml, ObjectInputsAreNeverWritten)
{
    // Object ports carry data from their source at run time; a file holds values only.
    CNodeInfo info(1, "Objects", []() -> CNode* { return new CNode; });
    info.m_BuiltIn = false;
    // The render, object, effect, texture and mesh inputs must produce no Port element at all;
    // only F appears.
    info.AddInPort(new CPortRender("Render", "r"));
    info.AddInPort(new CPortObject("Object", "o"));
    info.AddInPort(new CPortEffect("Effect", "e"));
    info.AddInPort(new CPortTexture("Texture", "t"));
    info.AddInPort(new CPortMesh("Mesh", "m"));
    info.AddInPort(new CPortFloat("F", "a value", 0.5f, 0.1f, 0.0f, 1.0f));
    CNode node;
    node.CreatePorts(&info);
    // The name set here becomes the Name attribute.
    node.SetName("n");
    EXPECT_EQ(WriteNode(node),
              "<Node Type=\"Objects\" Name=\"n\"><Port Id=\"F\" Value=\"0.5\"/></Node>");
}
