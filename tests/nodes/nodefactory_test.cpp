// The node type registry: order, lookups, creation and the node-type list.
#include "app/log.h"
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "scene/scriptengine.h"
#include "tests/support/qtprint.h"
#include "tests/support/testnodes.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <memory>

using namespace testnodes;

namespace {

// Holds one factory reference for a test and gives it back at the end, so every
// test starts with a fresh registry.
class NodeFactory : public ::testing::Test {
protected:
    // Each test takes one reference here and TearDown gives it back. The check after the release
    // expects that to free the factory, so a test must release any extra reference it takes.
    void SetUp() override { m_pFactory = CNodeFactory::GetInstance(); }
    void TearDown() override
    {
        m_pFactory->Release();
        // With no factory left, the next test's GetInstance builds a new, uninitialised registry.
        EXPECT_EQ(CNodeFactory::GetExisting(), nullptr);
    }
    // A record of the given type name that the factory frees.
    static CNodeInfo* Record(const QString& type, int group = 7)
    {
        // The record is released from its unique_ptr because the factory frees what it registers.
        // A record that Register refuses stays the caller's.
        CNodeInfo* info = MakeValueInfo(type).release();
        info->m_Group = group;
        return info;
    }
    QStringList Registered() const
    {
        // Names come out in the factory's stored order, which the order tests compare against.
        QStringList names;
        for (const CNodeInfo* info : m_pFactory->GetNodeInfos())
            names << info->m_Type;
        return names;
    }

    CNodeFactory* m_pFactory = nullptr;
};

} // namespace

TEST_F(NodeFactory, TypeListHoldsEveryBuiltInTypeOnce)
{
    const QStringList& order = CNodeFactory::GetTypeOrder();
    // The count and both ends pin the built-in type list, so adding or moving a built-in type
    // changes these expectations.
    EXPECT_EQ(order.size(), 83);
    EXPECT_EQ(order.first(), "SignalGenerator");
    EXPECT_EQ(order.last(), "PersistentTexture");
    QStringList unique = order;
    // removeDuplicates returns how many it removed, so zero means each name appears once.
    EXPECT_EQ(unique.removeDuplicates(), 0);
    EXPECT_LT(order.indexOf("Screen"), order.indexOf("Cube"));
    EXPECT_LT(order.indexOf("Transition"), order.indexOf("Disc"));
}

TEST_F(NodeFactory, RegistersInTheTypeListOrder)
{
    m_pFactory->RegisterInOrder({Record("Custom"), Record("Clear", 1), Record("Sin"),
                                 Record("Screen", 1), Record("SignalGenerator"),
                                 Record("Another")});
    // Names in the type list come first, in type-list order and regardless of group (Sin, group 7,
    // precedes Screen, group 1). Names outside the list, Custom and Another, follow in the order
    // given.
    EXPECT_EQ(Registered(),
              (QStringList{"SignalGenerator", "Sin", "Screen", "Clear", "Custom", "Another"}));
}

TEST_F(NodeFactory, RefusesASecondRecordOfOneName)
{
    CNodeInfo* first = Record("Clear", 1);
    ASSERT_TRUE(m_pFactory->Register(first));
    // Clearing the first error makes the check below see this refusal's message, not an earlier
    // one.
    CLog::m_FirstError[0] = 0;
    std::unique_ptr<CNodeInfo> second(Record("Clear", 2));
    // The duplicate is refused and not taken, so the test keeps ownership through the unique_ptr.
    // Null is refused as well, and the first record stays the one found.
    EXPECT_FALSE(m_pFactory->Register(second.get()));
    EXPECT_STREQ(CLog::GetFirstError(), "Node name isn't unique (Clear)");
    EXPECT_FALSE(m_pFactory->Register(nullptr));
    EXPECT_EQ(m_pFactory->FindNodeInfo("Clear"), first);
    EXPECT_EQ(m_pFactory->GetNodeInfos().size(), 1u);
}

TEST_F(NodeFactory, InitRunsOnce)
{
    EXPECT_FALSE(m_pFactory->IsInitialised());
    m_pFactory->Init();
    const size_t count = m_pFactory->GetNodeInfos().size();
    // A second Init must not register the built-in records again.
    m_pFactory->Init();
    EXPECT_TRUE(m_pFactory->IsInitialised());
    EXPECT_EQ(m_pFactory->GetNodeInfos().size(), count);
}

TEST_F(NodeFactory, CreatesByExactTypeName)
{
    m_pFactory->Register(Record("Screen", 1));
    CLog::m_FirstError[0] = 0;
    // Lookup is case-sensitive: "screen" returns null and logs the name in quotes.
    EXPECT_EQ(m_pFactory->CreateNode("screen"), nullptr);
    EXPECT_STREQ(CLog::GetFirstError(), "Unknown node: \"screen\"");

    std::unique_ptr<CNode> node(m_pFactory->CreateNode("Screen"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetTypeName(), "Screen");
    EXPECT_TRUE(node->GetName().isEmpty()); // the scene names it
    // The ports are cloned from the record, and each clone's owner is the new node.
    ASSERT_EQ(node->m_InPorts.size(), 5u);
    EXPECT_EQ(node->m_InPorts[0]->m_Name, "A");
    EXPECT_EQ(node->m_InPorts[0]->m_pOwner, node.get());
    // Init ran: the node found its ports.
    EXPECT_EQ(static_cast<CValueNode*>(node.get())->m_pOut, node->FindOutPort("Out"));
}

TEST_F(NodeFactory, NodeTypesGetListsEveryTypeWithItsPorts)
{
    // Given Clear first, the reply still lists SignalGenerator first, so NodeTypesGet follows the
    // factory's stored order.
    m_pFactory->RegisterInOrder({Record("Clear", 1), Record("SignalGenerator", 7)});
    CScriptEngine* engine = CScriptEngine::GetInstance();
    // Emptying the replies first keeps earlier output out of the parsed text.
    engine->TakeReplies();
    engine->Submit("<zqs><NodeTypesGet/></zqs>");
    engine->Run();
    const QString replies = engine->TakeReplies();
    engine->Release();

    QXmlStreamReader reader(replies);
    ASSERT_TRUE(reader.readNextStartElement()); // zqs
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), QLatin1String("NodeTypes"));
    QStringList types;
    QStringList firstInput;
    QStringList outPorts;
    // Every NodeInfo is recorded and its attribute order checked. Only the first Port and the
    // first OutPorts group are recorded.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("NodeInfo")) {
            const QXmlStreamAttributes a = reader.attributes();
            types << a.value("Type").toString() + "/" + a.value("Group").toString() + "/" +
                         a.value("Desc").toString();
            QStringList names;
            for (const QXmlStreamAttribute& attribute : a)
                names << attribute.name().toString();
            EXPECT_EQ(names, (QStringList{"Type", "Desc", "Group"}));
        } else if (reader.name() == QLatin1String("Port") && firstInput.isEmpty()) {
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                firstInput << attribute.name().toString() + "=" + attribute.value().toString();
        } else if (reader.name() == QLatin1String("OutPorts") && outPorts.isEmpty()) {
            // Each child of OutPorts is one port; skipping its contents moves the reader to the
            // next sibling.
            while (reader.readNextStartElement()) {
                outPorts << reader.attributes().value("Name").toString() + ":" +
                                reader.attributes().value("Input").toString();
                reader.skipCurrentElement();
            }
        }
    }
    EXPECT_EQ(types, (QStringList{"SignalGenerator/7/Adds its inputs", "Clear/1/Adds its inputs"}));
    // A float port's attributes come in this order: Type, Name, Desc, Input, then value and range.
    EXPECT_EQ(firstInput, (QStringList{"Type=Float", "Name=A", "Desc=First term", "Input=1",
                                       "Value=0", "Min=-1000", "Max=1000", "Step=0.1"}));
    EXPECT_EQ(outPorts, (QStringList{"Out:0", "IntOut:0", "BoolOut:0", "MeshOut:0"}));
}

TEST(NodeFactoryLifetime, CountsReferencesAndLeavesNoStaleCommand)
{
    CScriptEngine* engine = CScriptEngine::GetInstance(); // outlives the factory
    CNodeFactory* factory = CNodeFactory::GetInstance();
    EXPECT_EQ(CNodeFactory::GetInstance(), factory);
    // Both calls share one object, so the count is two. The engine's count of two includes the
    // factory's own reference.
    EXPECT_EQ(CNodeFactory::GetRefCount(), 2);
    EXPECT_EQ(CScriptEngine::GetRefCount(), 2); // the factory holds one
    factory->Release();
    // The first Release only lowers the count; the second frees the factory and gives back its
    // engine reference.
    EXPECT_EQ(CNodeFactory::GetExisting(), factory);
    factory->Release();
    EXPECT_EQ(CNodeFactory::GetExisting(), nullptr);
    EXPECT_EQ(CScriptEngine::GetRefCount(), 1);

    // The command went with the factory: no handler runs on freed memory.
    engine->TakeReplies();
    // With the factory gone, NodeTypesGet is no longer a command, so the engine replies with an
    // unknown-command error.
    engine->Submit("<zqs><NodeTypesGet/></zqs>");
    engine->Run();
    EXPECT_TRUE(engine->TakeReplies().contains("Error=\"Unknown command\""));

    // A new factory answers again, once.
    factory = CNodeFactory::GetInstance();
    engine->Submit("<zqs><NodeTypesGet/></zqs>");
    engine->Run();
    // A single NodeTypes reply shows the new factory registered the command once, and no handler
    // of the freed factory answered.
    EXPECT_EQ(engine->TakeReplies().count("<NodeTypes"), 1);
    factory->Release();
    engine->Release();
    // Once the factory has returned its reference, this release is the engine's last one.
    EXPECT_EQ(CScriptEngine::GetExisting(), nullptr);
}
