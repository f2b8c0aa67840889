// The scene manager's XML commands, driven as a host drives them: Submit, a step's
// Run, TakeReplies. Every command with its replies, and every error text.
#include "nodes/node.h"
#include "platform/filesizesignal.h"
#include "ports/port.h"
#include "scene/scriptengine.h"
#include "sound/soundanalyzer.h"
#include "tests/scene/manager/glimrafixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <sys/resource.h>

#include <sys/stat.h>

namespace {

// One reply element as the tests read it back from the engine's reply text: its element name, its
// attributes and its child elements, each child parsed the same way.
struct SReply {
    QString name;
    QList<QPair<QString, QString>> attributes; // in written order
    QList<SReply> children;

    // Searches the attributes in written order, so on a duplicated key the first one wins. A
    // missing key gives the "<absent>" marker, while a key that is present but empty gives "", so
    // tests can tell the two apart.
    QString Attr(const QString& key) const
    {
        for (const auto& a : attributes)
            if (a.first == key)
                return a.second;
        return QStringLiteral("<absent>");
    }
    bool Has(const QString& key) const { return Attr(key) != QStringLiteral("<absent>"); }
    // Keeps the written order, so a test comparing Keys() checks both which attributes a reply
    // carries and the order they come in.
    QStringList Keys() const
    {
        QStringList keys;
        for (const auto& a : attributes)
            keys << a.first;
        return keys;
    }
};

// Expects the reader to be on a start element. readNextStartElement returns false at this
// element's own end tag, so each call consumes exactly one element with all its children and
// leaves the reader just past it. Text content is never read.
SReply ReadElement(QXmlStreamReader& reader)
{
    SReply reply;
    reply.name = reader.name().toString();
    for (const QXmlStreamAttribute& a : reader.attributes())
        reply.attributes.append({a.name().toString(), a.value().toString()});
    while (reader.readNextStartElement())
        reply.children.append(ReadElement(reader));
    return reply;
}

// Turns the engine's reply text into a list of replies, one for each direct child of the root
// element.
QList<SReply> ParseReplies(const QString& text)
{
    QXmlStreamReader reader(text);
    QList<SReply> replies;
    // The text must open with a zqs root element. Empty text, or any other root, gives an empty
    // list, and RunOne reports that as a missing reply.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("zqs"))
        return replies;
    while (reader.readNextStartElement())
        replies.append(ReadElement(reader));
    return replies;
}

// Builds on GlimraFixture, which supplies m_pApp, m_pGlimra, m_Root and the log capture. Each test
// sends commands as a host would and checks the reply elements and the manager's state.
class GlimraCommandsTest : public GlimraFixture {
protected:
    void SetUp() override
    {
        GlimraFixture::SetUp();
        m_pApp->m_RunMode = RM_Child; // as under an editor host: no automatic changes
        m_pApp->m_AppKind = AK_Editor;
        // Kept so the tests can set the step clock, run queued commands directly and collect
        // replies.
        m_pEngine = m_pGlimra->m_pScriptEngine;
        // A step clock that stands still: every command submitted runs in the same
        // step, however slow the machine.
        m_pEngine->SetClock([] { return 0.0; });
        // Throws away any replies from the fixture's own setup, so the first Run sees only the
        // replies of its own commands.
        m_pEngine->TakeReplies();
    }

    // Runs the commands (attributes written by the caller) and returns the replies.
    QList<SReply> Run(const QString& commands)
    {
        // Wraps the caller's command elements in the zqs root that ExecuteCommands is given.
        // Attribute quoting is left to the caller.
        m_pGlimra->ExecuteCommands(QStringLiteral("<zqs>") + commands + QStringLiteral("</zqs>"));
        // A zero-length update step is what runs the queued commands. Without it TakeReplies would
        // find nothing to return.
        m_pGlimra->Update(0.0f);
        return ParseReplies(m_pEngine->TakeReplies());
    }
    SReply RunOne(const QString& command)
    {
        const QList<SReply> replies = Run(command);
        // EXPECT rather than ASSERT, so a wrong reply count is reported and the test goes on. On
        // no reply the result is an empty SReply: its name is "" and every Attr call gives
        // "<absent>".
        EXPECT_EQ(replies.size(), 1) << command.toStdString();
        return replies.isEmpty() ? SReply() : replies.first();
    }

    // A new scene from SceneCreate, activated; returns its reply name.
    void CreateAndActivate()
    {
        RunOne("<SceneCreate/>");
        // An empty File matches the scene SceneCreate made, because that scene has no file yet.
        RunOne("<SceneActivate File=\"\"/>");
        // In a void helper a failing ASSERT only returns from the helper. The calling test still
        // runs, so its own null checks still matter.
        ASSERT_NE(m_pGlimra->m_pActiveScene, nullptr);
    }
    // The static_cast is only right for a plain scene. The tests call Active() only after creating
    // a plain scene or loading a single scene file.
    CScene* Active() { return static_cast<CScene*>(m_pGlimra->m_pActiveScene); }

    // A scene file with a Screen and a Clear node, written by the engine.
    QString WriteSceneFile(const QString& name)
    {
        // Builds the scene in memory rather than through commands, so file-based tests don't
        // depend on SceneCreate. CreateNode numbers the nodes Screen1 and Clear1.
        CScene scene;
        scene.CreateNode("Screen");
        scene.CreateNode("Clear");
        scene.Connect("Clear1.Render", "Screen1.Render");
        // Gives the scene an id before it is written.
        scene.GenerateId();
        const QString path = m_Root + "/" + name;
        // A failed write is reported here but the path is still returned, so the calling test
        // fails at its own checks instead of crashing.
        EXPECT_TRUE(scene.Save(path, false));
        return path;
    }

    CScriptEngine* m_pEngine = nullptr;
};

TEST_F(GlimraCommandsTest, EveryCommandIsRegisteredInOrder)
{
    // The manager's commands are registered together in this order (after any that
    // other parts of the engine registered first), and every one answers: an
    // unregistered name answers "Unknown command".
    const QStringList names = {
        "ProjectCreate", "ProjectLoad",      "ProjectSave",      "SceneCreate",      "SceneLoad",
        "SceneRemove",   "SceneSave",        "SceneActivate",    "SceneActive",      "ScenesGet",
        "SceneGet",      "SceneUpdate",      "NodeCreate",       "NodeRemove",       "NodeSet",
        "NodeGet",       "ConnectionCreate", "ConnectionRemove", "ConnectionsBreak", "PortSet",
        "PortGet",       "WinCreate",        "WinCapture",       "ConfigGet",        "ConfigSet",
        "RenderInfoGet"};
    // Finds where the manager's block starts, because other parts of the engine may have
    // registered commands ahead of it.
    const QStringList registered = m_pEngine->GetCommandNames();
    const int first = registered.indexOf("ProjectCreate");
    ASSERT_GE(first, 0);
    // Taking exactly names.size() entries from that point checks both that the block is unbroken
    // and that its order matches.
    EXPECT_EQ(registered.mid(first, names.size()), names);
    for (const QString& name : names) {
        // Each command runs with no attributes. Commands that answer nothing, such as ProjectSave
        // and ConfigSet, give an empty list and pass. Commands that answer with an error pass too,
        // as long as the error is not "Unknown command".
        for (const SReply& reply : Run(QStringLiteral("<%1/>").arg(name)))
            EXPECT_NE(reply.Attr("Error"), "Unknown command") << name.toStdString();
    }
    EXPECT_EQ(RunOne("<Bogus/>").Attr("Error"), "Unknown command");
}

// A command text and the reply name expected for it. Errors come back under the command's own
// name, for example NodeCreate rather than NodeCreated.
struct SSceneCommandCase {
    const char* command;
    const char* reply;
};

// Every node, connection and port command needs a plain active scene.
const SSceneCommandCase kSceneCommands[] = {
    {"<NodeCreate Type=\"Sin\"/>", "NodeCreate"},
    {"<NodeRemove Name=\"Clear1\"/>", "NodeRemove"},
    {"<NodeSet Name=\"Clear1\"/>", "NodeSet"},
    {"<NodeGet Name=\"Clear1\"/>", "NodeGet"},
    {"<ConnectionCreate From=\"Clear1.Render\" To=\"Screen1.Render\"/>", "ConnectionCreate"},
    {"<ConnectionRemove From=\"Clear1.Render\" To=\"Screen1.Render\"/>", "ConnectionRemove"},
    {"<ConnectionsBreak Node1=\"Screen1\" Node2=\"Clear1\"/>", "ConnectionsBreak"},
    {"<PortSet Name=\"Clear1.Color\" Value=\"1 0 0 1\"/>", "PortSet"},
    {"<PortGet Name=\"Clear1.Color\"/>", "PortGet"},
};

// SetUp creates no scene, so nothing is active when these commands run.
TEST_F(GlimraCommandsTest, SceneCommandsWithoutAnActiveSceneFail)
{
    for (const SSceneCommandCase& c : kSceneCommands) {
        const SReply reply = RunOne(c.command);
        EXPECT_EQ(reply.name, c.reply);
        EXPECT_EQ(reply.Attr("Error"), "No active scene set") << c.command;
        // An error reply carries only its Error attribute, with no echo of the command's
        // attributes.
        EXPECT_EQ(reply.attributes.size(), 1);
    }
}

TEST_F(GlimraCommandsTest, SceneCommandsLeaveALayeredActiveSceneAlone)
{
    const QString bg = WriteSceneFile("bg.zqc");
    const QString fg = WriteSceneFile("fg.zqc");
    // Two files joined by ';' with a trailing ';' load as one layered scene. The reply echoes File
    // exactly as sent and answers an unnamed load with an empty Name.
    const SReply loaded = RunOne(QStringLiteral("<SceneLoad File=\"%1;%2;\"/>").arg(bg, fg));
    EXPECT_EQ(loaded.name, "SceneLoaded");
    EXPECT_EQ(loaded.Attr("File"), bg + ";" + fg + ";");
    EXPECT_EQ(loaded.Attr("Name"), "");
    const SReply activated = RunOne(QStringLiteral("<SceneActivate File=\"%1;%2;\"/>").arg(bg, fg));
    EXPECT_FALSE(activated.Has("Error"));
    ASSERT_NE(m_pGlimra->m_pActiveScene, nullptr);
    ASSERT_EQ(m_pGlimra->m_pActiveScene->m_Kind, CSceneBase::SK_Layered);
    // A layered active scene counts as no active scene for node, connection and port commands
    // alike.
    for (const SSceneCommandCase& c : kSceneCommands)
        EXPECT_EQ(RunOne(c.command).Attr("Error"), "No active scene set") << c.command;
    // The scenes' own commands don't treat the layered scene as a plain one either.
    EXPECT_EQ(RunOne(QStringLiteral("<SceneGet File=\"%1;%2;\"/>").arg(bg, fg)).Attr("Error"),
              "A scene with that name doesn't exists");
}

TEST_F(GlimraCommandsTest, SceneCreateMakesAScreenAndAClearAndActivateFindsItByEmptyFile)
{
    const SReply created = RunOne("<SceneCreate/>");
    EXPECT_EQ(created.name, "SceneCreated");
    ASSERT_EQ(m_pGlimra->m_Scenes.size(), 1);
    auto* scene = static_cast<CScene*>(m_pGlimra->m_Scenes[0]);
    // The name is built as "NewScene (" + id + ")", so a scene with id abcdefghij answers
    // "NewScene (abcdefghij)".
    EXPECT_EQ(created.Attr("Name"), "NewScene (" + scene->m_Id + ")");
    EXPECT_EQ(scene->m_Id.size(), 10);
    EXPECT_EQ(scene->m_SceneType, 256);
    EXPECT_EQ(scene->m_LicenseType, "CC BY-NC-SA 4.0");
    ASSERT_NE(scene->FindNode("Screen1"), nullptr);
    // The Screen node is the render root, and its Render input is already fed, by the Clear node
    // as the node checks elsewhere show.
    EXPECT_EQ(scene->m_pRenderRoot, scene->FindNode("Screen1"));
    EXPECT_TRUE(scene->FindInPort("Screen1.Render")->IsConnected());
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr); // not activated

    // The reply carries only Name. No File attribute is echoed, even though File was given.
    const SReply activated = RunOne("<SceneActivate File=\"\" Name=\"n\"/>");
    EXPECT_EQ(activated.name, "SceneActivated");
    EXPECT_EQ(activated.Keys(), QStringList{"Name"});
    EXPECT_EQ(m_pGlimra->m_pActiveScene, scene);
    // SceneActive answers under the name SceneActivated. Its File is the active scene's file,
    // which is empty for a scene that was never saved.
    const SReply active = RunOne("<SceneActive/>");
    EXPECT_EQ(active.name, "SceneActivated");
    EXPECT_EQ(active.Attr("File"), "");
}

TEST_F(GlimraCommandsTest, SceneActivateOfAMissingSceneKeepsTheShownOne)
{
    CreateAndActivate();
    CSceneBase* shown = m_pGlimra->m_pActiveScene;
    // An unknown File is refused before anything is deactivated, so the scene already shown stays
    // active.
    const SReply reply = RunOne("<SceneActivate File=\"nowhere.zqc\"/>");
    EXPECT_EQ(reply.Attr("Error"), "A scene with that name doesn't exists");
    EXPECT_EQ(m_pGlimra->m_pActiveScene, shown);
    EXPECT_EQ(RunOne("<SceneActive/>").Attr("File"), "");
}

TEST_F(GlimraCommandsTest, SceneCreateFromATemplateStartsANewScene)
{
    const QString file = WriteSceneFile("template.zqc");
    // The template's graph is copied in, but the scene starts fresh: no file, version 0, and a
    // creation time set.
    RunOne(QStringLiteral("<SceneCreate Template=\"%1\"/>").arg(file));
    ASSERT_EQ(m_pGlimra->m_Scenes.size(), 1);
    auto* scene = static_cast<CScene*>(m_pGlimra->m_Scenes[0]);
    EXPECT_EQ(scene->m_File, "");
    EXPECT_EQ(scene->m_Version, 0);
    EXPECT_TRUE(scene->m_Created.IsSet());
    EXPECT_NE(scene->FindNode("Clear1"), nullptr);
}

TEST_F(GlimraCommandsTest, NodeCreateNamesNodesAndRefusesDuplicatesAndUnknownTypes)
{
    CreateAndActivate();
    struct {
        const char* command;
        const char* error;
        const char* name;
    } cases[] = {
        {"<NodeCreate Type=\"Sin\"/>", nullptr, "Sin1"},
        {"<NodeCreate Type=\"Sin\"/>", nullptr, "Sin2"},
        {"<NodeCreate Type=\"Sin\" Name=\"Wave\"/>", nullptr, "Wave"},
        {"<NodeCreate Type=\"Sin\" Name=\"Clear1\"/>", "A node with that name already exists",
         nullptr},
        {"<NodeCreate Type=\"NoSuchType\"/>", "Unknown node type", nullptr},
    };
    for (const auto& c : cases) {
        const SReply reply = RunOne(c.command);
        if (c.error) {
            EXPECT_EQ(reply.name, "NodeCreate");
            EXPECT_EQ(reply.Attr("Error"), c.error) << c.command;
        } else {
            EXPECT_EQ(reply.name, "NodeCreated");
            EXPECT_EQ(reply.Attr("Type"), "Sin");
            EXPECT_EQ(reply.Attr("Name"), c.name);
            EXPECT_NE(Active()->FindNode(c.name), nullptr);
        }
    }
}

TEST_F(GlimraCommandsTest, NodeGetListsInputsAndNodeSetOnlyAnswers)
{
    CreateAndActivate();
    // Only Color is listed for Clear1, as a Port child with its text value. SceneFile is empty
    // because the scene has no file.
    const SReply node = RunOne("<NodeGet Name=\"Clear1\"/>");
    EXPECT_EQ(node.name, "Node");
    EXPECT_EQ(node.Attr("Name"), "Clear1");
    EXPECT_EQ(node.Attr("SceneFile"), "");
    ASSERT_EQ(node.children.size(), 1);
    EXPECT_EQ(node.children[0].name, "Port");
    EXPECT_EQ(node.children[0].Attr("Name"), "Color");
    EXPECT_EQ(node.children[0].Attr("Value"), "0 0 0 0");
    EXPECT_EQ(RunOne("<NodeGet Name=\"Nope\"/>").Attr("Error"),
              "A node with that name doesn't exists");

    // NodeSet answers a node that doesn't exist with no error, just a Node reply that echoes Name.
    const SReply set = RunOne("<NodeSet Name=\"Nope\"/>");
    EXPECT_EQ(set.name, "Node");
    EXPECT_EQ(set.Keys(), QStringList{"Name"});
}

TEST_F(GlimraCommandsTest, PortSetAndPortGetWithComponents)
{
    CreateAndActivate();
    RunOne("<NodeCreate Type=\"Sin\" Name=\"S\"/>");
    struct {
        const char* command;
        const char* name;
        const char* value;
    } cases[] = {
        {"<PortSet Name=\"S.Max\" Value=\"2.5\"/>", "Port", "2.5"},
        {"<PortSet Name=\"Screen1.CamPos.y\" Value=\"7\"/>", "Port", "0 7 -2"},
        {"<PortSet Name=\"Screen1.CamPos\" Value=\"9\"/>", "Port", "0 7 -2"},
        {"<PortGet Name=\"Screen1.CamPos.y\"/>", "Port", "7"},
        {"<PortGet Name=\"Screen1.CamPos.w\"/>", "Port", ""},
        {"<PortGet Name=\"S.Max\"/>", "Port", "2.5"},
        {"<PortSet Name=\"Clear1.Color\" Value=\"1 0.5 0 1\"/>", "Port", "1 0.5 0 1"},
    };
    for (const auto& c : cases) {
        const SReply reply = RunOne(c.command);
        EXPECT_EQ(reply.name, c.name) << c.command;
        EXPECT_EQ(reply.Attr("Value"), c.value) << c.command;
        EXPECT_FALSE(reply.Has("Error"));
    }
    // The two commands word their lookup failures differently: PortSet says "port" where PortGet
    // says "attribute". Tests must match each text exactly.
    EXPECT_EQ(RunOne("<PortSet Name=\"Nope.Max\" Value=\"1\"/>").Attr("Error"),
              "A node,port or component with that name doesn't exists");
    EXPECT_EQ(RunOne("<PortSet Name=\"S.Nope\" Value=\"1\"/>").Attr("Error"),
              "A node,port or component with that name doesn't exists");
    EXPECT_EQ(RunOne("<PortGet Name=\"Nope.Max\"/>").Attr("Error"),
              "A node,attribute or component with that name doesn't exists");
}

// Nodes rebuild what depends on an input only when its changed flag is up: a value
// that a host sets must raise it, also on ports whose text setter does not.
TEST_F(GlimraCommandsTest, PortSetMarksThePortChanged)
{
    CreateAndActivate();
    m_pGlimra->Update(1.0f / 30.0f); // the step clears the flags of the nodes it ran
    const char* const ports[] = {"Clear1.Color", "Screen1.CamPos", "Screen1.CamFov"};
    for (const char* path : ports) {
        CPort* port = Active()->FindInPort(path);
        ASSERT_NE(port, nullptr) << path;
        // The flags must be down before the commands run. Otherwise the later checks could not
        // show that the commands raised them.
        ASSERT_FALSE(port->m_Changed) << path;
    }
    // The commands alone, without the scene step that would take the flags down again.
    m_pGlimra->ExecuteCommands("<zqs><PortSet Name=\"Clear1.Color\" Value=\"1 0 0 1\"/>"
                               "<PortSet Name=\"Screen1.CamPos.x\" Value=\"3\"/>"
                               "<PortSet Name=\"Screen1.CamFov\" Value=\"1\"/></zqs>");
    m_pEngine->Run();
    for (const char* path : ports)
        EXPECT_TRUE(Active()->FindInPort(path)->m_Changed) << path;
}

TEST_F(GlimraCommandsTest, ConnectionsAreMadeRemovedAndBrokenOneWay)
{
    CreateAndActivate();
    RunOne("<NodeCreate Type=\"Sin\" Name=\"A\"/>");
    RunOne("<NodeCreate Type=\"Sin\" Name=\"B\"/>");
    const SReply made = RunOne("<ConnectionCreate From=\"A.Value\" To=\"B.Min\"/>");
    EXPECT_EQ(made.name, "ConnectionCreated");
    EXPECT_EQ(made.Attr("From"), "A.Value");
    EXPECT_EQ(made.Attr("To"), "B.Min");
    // B.Value into A.Max closes a loop, A into B into A, and it is accepted.
    RunOne("<ConnectionCreate From=\"B.Value\" To=\"A.Max\"/>");
    // Clear1.Render into a Sin input is refused, and so is a connection from a node that doesn't
    // exist. Both give the same text.
    EXPECT_EQ(RunOne("<ConnectionCreate From=\"Clear1.Render\" To=\"A.Min\"/>").Attr("Error"),
              "Unable to create connection");
    EXPECT_EQ(RunOne("<ConnectionCreate From=\"X.Value\" To=\"A.Min\"/>").Attr("Error"),
              "Unable to create connection");

    // Breaking B with A removes only the connections that feed B from A. Here that is A.Value into
    // B.Min.
    const SReply broken = RunOne("<ConnectionsBreak Node1=\"B\" Node2=\"A\"/>");
    EXPECT_EQ(broken.name, "ConnectionsBroken");
    EXPECT_EQ(broken.Attr("Node1"), "B");
    EXPECT_FALSE(Active()->FindInPort("B.Min")->IsConnected());
    EXPECT_TRUE(Active()->FindInPort("A.Max")->IsConnected()); // the other way stays
    // One node name that doesn't exist is enough for an error, even though B exists.
    EXPECT_EQ(RunOne("<ConnectionsBreak Node1=\"B\" Node2=\"Q\"/>").Attr("Error"),
              "Unable to find one of the nodes");

    const SReply removed = RunOne("<ConnectionRemove From=\"B.Value\" To=\"A.Max\"/>");
    EXPECT_EQ(removed.name, "ConnectionRemoved");
    EXPECT_FALSE(Active()->FindInPort("A.Max")->IsConnected());
    EXPECT_EQ(RunOne("<ConnectionRemove From=\"B.Value\" To=\"Q.Max\"/>").Attr("Error"),
              "Unable to remove connection");
}

TEST_F(GlimraCommandsTest, NodeRemoveTakesTheNodeOut)
{
    CreateAndActivate();
    const SReply removed = RunOne("<NodeRemove Name=\"Clear1\"/>");
    EXPECT_EQ(removed.name, "NodeRemoved");
    EXPECT_EQ(removed.Attr("Name"), "Clear1");
    EXPECT_EQ(Active()->FindNode("Clear1"), nullptr);
    // Removing a node also removes its connections, so Screen1.Render is left unfed.
    EXPECT_FALSE(Active()->FindInPort("Screen1.Render")->IsConnected());
    EXPECT_EQ(RunOne("<NodeRemove Name=\"Clear1\"/>").Attr("Error"),
              "A node with that name doesn't exists");
}

TEST_F(GlimraCommandsTest, SceneUpdateChangesMetadataAndDerivesANewSceneForANewFile)
{
    RunOne("<SceneCreate/>");
    auto* scene = static_cast<CScene*>(m_pGlimra->m_Scenes[0]);
    const QString oldId = scene->m_Id;
    // Tags is split on commas and empty entries are kept: ",one,,two" gives four tags, "", "one",
    // "", "two". The reply joins them back unchanged.
    const SReply same = RunOne("<SceneUpdate File=\"\" NewFile=\"\" Tags=\",one,,two\" "
                               "Author=\"me\" WarmupTime=\"1.5\" SceneType=\"3\"/>");
    EXPECT_EQ(same.name, "SceneUpdated");
    EXPECT_EQ(scene->m_Tags, (QStringList{"", "one", "", "two"}));
    EXPECT_EQ(same.Attr("Tags"), ",one,,two");
    EXPECT_EQ(same.Attr("Author"), "me");
    EXPECT_EQ(same.Attr("WarmupTime"), "1.5");
    EXPECT_EQ(same.Attr("SceneType"), "3");
    // An empty NewFile keeps the scene's identity, so its id does not change.
    EXPECT_EQ(scene->m_Id, oldId);
    // The reply always lists the full set of metadata keys in this fixed order, whichever ones
    // were sent.
    EXPECT_EQ(same.Keys(), (QStringList{"File", "Id", "NewFile", "NewName", "Author", "Tags",
                                        "License", "RelicensingPossible", "Desc", "Created",
                                        "LastModified", "Version", "WarmupTime", "SceneType"}));

    const SReply renamed = RunOne("<SceneUpdate File=\"\" NewFile=\"/x/Glow.zqc\" "
                                  "License=\"CC BY 4.0\" RelicensingPossible=\"1\"/>");
    // File echoes the name used to find the scene, which is "" here, not the new file.
    EXPECT_EQ(renamed.Attr("File"), "");
    EXPECT_EQ(renamed.Attr("NewFile"), "/x/Glow.zqc");
    // NewName is the new file's base name without its folder or suffix: "/x/Glow.zqc" gives
    // "Glow".
    EXPECT_EQ(renamed.Attr("NewName"), "Glow");
    EXPECT_EQ(renamed.Attr("Version"), "0");
    EXPECT_EQ(renamed.Attr("License"), "CC BY 4.0");
    EXPECT_EQ(renamed.Attr("RelicensingPossible"), "1");
    // A new file makes this a derived scene: the old id becomes the parent id, a fresh
    // 10-character id is made, and Version starts again at 0.
    EXPECT_EQ(scene->m_ParentId, oldId);
    EXPECT_NE(scene->m_Id, oldId);
    EXPECT_EQ(scene->m_Id.size(), 10);
    EXPECT_FALSE(renamed.Attr("Created").isEmpty());

    EXPECT_EQ(RunOne("<SceneUpdate File=\"nope\"/>").Attr("Error"),
              "A scene with that name doesn't exists");
}

TEST_F(GlimraCommandsTest, ScenesGetAndSceneGetDescribeTheScenes)
{
    RunOne("<SceneCreate/>");
    RunOne("<SceneUpdate File=\"\" NewFile=\"/x/One.zqc\"/>");
    const SReply list = RunOne("<ScenesGet/>");
    EXPECT_EQ(list.name, "Scenes");
    ASSERT_EQ(list.children.size(), 1);
    // After the SceneUpdate with a NewFile, the scene is listed and found under its new file.
    EXPECT_EQ(list.children[0].Attr("File"), "/x/One.zqc");
    EXPECT_EQ(list.children[0].Attr("Id"), m_pGlimra->m_Scenes[0]->GetId());

    const SReply scene = RunOne("<SceneGet File=\"/x/One.zqc\"/>");
    EXPECT_EQ(scene.name, "Scene");
    ASSERT_EQ(scene.children.size(), 1);
    // SceneGet wraps the scene's own description in a GlimraScene child, which names the same
    // file.
    EXPECT_EQ(scene.children[0].name, "GlimraScene");
    EXPECT_EQ(scene.children[0].Attr("File"), "/x/One.zqc");
    EXPECT_EQ(RunOne("<SceneGet File=\"/x/Two.zqc\"/>").Attr("Error"),
              "A scene with that name doesn't exists");
}

TEST_F(GlimraCommandsTest, SceneSaveWritesSceneFilesOnlyUnderSceneNames)
{
    RunOne("<SceneCreate/>");
    const QString file = m_Root + "/Saved.zqc";
    RunOne(QStringLiteral("<SceneUpdate File=\"\" NewFile=\"%1\"/>").arg(file));
    const SReply saved = RunOne(QStringLiteral("<SceneSave File=\"%1\"/>").arg(file));
    EXPECT_EQ(saved.name, "SceneSaved");
    EXPECT_EQ(saved.Attr("File"), file);
    EXPECT_TRUE(QFileInfo(file).size() > 0);

    // A File that matches no scene is not an error. The reply still says SceneSaved and nothing is
    // written.
    const SReply none = RunOne("<SceneSave File=\"/no/such.zqc\"/>");
    EXPECT_EQ(none.name, "SceneSaved");
    EXPECT_FALSE(QFile::exists("/no/such.zqc"));
}

// A scene from SceneCreate has no file: an empty File matches it, and nothing can be
// written for it. Without such a scene an empty File matches nothing, which is no failure.
TEST_F(GlimraCommandsTest, SceneSaveOfAnUnnamedSceneAnswersAnError)
{
    // No scenes exist yet, so the empty File matches nothing and the reply is a plain SceneSaved.
    const SReply nothing = RunOne("<SceneSave/>");
    EXPECT_EQ(nothing.name, "SceneSaved");

    RunOne("<SceneCreate/>");
    // A missing File attribute and an empty one act the same: both match the unsaved scene and
    // fail under the name SceneSave.
    for (const char* command : {"<SceneSave/>", "<SceneSave File=\"\"/>"}) {
        const SReply reply = RunOne(command);
        EXPECT_EQ(reply.name, "SceneSave") << command;
        EXPECT_EQ(reply.Attr("Error"), "Failed to save the scene") << command;
    }
}

// Playlist entries that name a file read for an earlier entry wait for their first show
// with nothing built: a save of that file writes the entry that holds the graph and
// passes the waiting ones by.
TEST_F(GlimraCommandsTest, SceneSaveWritesTheReadEntryOfAFileAndPassesWaitingOnesBy)
{
    const QString file = WriteSceneFile("Shared.zqc");
    const QString entry = QStringLiteral("<Scene File=\"%1\"/>").arg(file);
    // Two playlist entries name the same file. Only the first is read on load, and the second
    // waits with no graph.
    QXmlStreamReader reader("<Glimra><Scenes>" + entry + entry + "</Scenes></Glimra>");
    ASSERT_TRUE(m_pGlimra->DeserializeProject(&reader));
    ASSERT_EQ(m_pGlimra->m_Scenes.size(), 2);
    ASSERT_FALSE(m_pGlimra->IsLoaded(static_cast<CScene*>(m_pGlimra->m_Scenes[1])));
    // Deleting the file first means the later reread can only see what the save itself wrote.
    ASSERT_TRUE(QFile::remove(file));

    const SReply saved = RunOne(QStringLiteral("<SceneSave File=\"%1\"/>").arg(file));
    EXPECT_EQ(saved.name, "SceneSaved");
    CScene reread;
    ASSERT_TRUE(reread.Load(file));
    // Two nodes, Screen1 and Clear1, show that the entry holding the graph was written, not the
    // waiting entry with nothing built.
    EXPECT_EQ(reread.GetNodes().size(), 2);
}

// A playlist run frees the graphs of the entries least recently shown and reads them
// again from their files: a graph that commands have changed (nodes, connections, ports,
// its description) is no longer what its file holds, and is never freed.
TEST_F(GlimraCommandsTest, AGraphChangedByCommandsIsNeverFreed)
{
    QString document = "<Glimra><Scenes>";
    // Four more entries than the graph limit, so showing them all in turn must free some graphs.
    for (int i = 0; i < CGlimra::kMaxLoadGraphs + 4; ++i)
        document +=
            QStringLiteral("<Scene File=\"%1\"/>").arg(WriteSceneFile(QString("s%1.zqc").arg(i)));
    QXmlStreamReader reader(document + "</Scenes></Glimra>");
    ASSERT_TRUE(m_pGlimra->DeserializeProject(&reader));
    auto* nodeEdited = static_cast<CScene*>(m_pGlimra->m_Scenes[0]);
    auto* described = static_cast<CScene*>(m_pGlimra->m_Scenes[1]);
    // Loading the project makes the first entry active, so NodeCreate edits entry 0.
    ASSERT_EQ(m_pGlimra->m_pActiveScene, nodeEdited);
    EXPECT_EQ(RunOne("<NodeCreate Type=\"Clear\" Name=\"Added\"/>").name, "NodeCreated");
    // Entry 1 is changed only through its description, never through its nodes.
    EXPECT_EQ(
        RunOne(
            QStringLiteral("<SceneUpdate File=\"%1\" Desc=\"Changed\"/>").arg(described->GetFile()))
            .name,
        "SceneUpdated");
    // Every other entry shown once after them: they were shown least recently.
    for (int i = 1; i < m_pGlimra->m_Scenes.size(); ++i) {
        // Shows each entry from 1 onward in turn, with a step after each so the change completes.
        // Entries 0 and 1 end up among the least recently shown.
        m_pGlimra->ActivateAnotherScene(SC_Index, i, true);
        m_pGlimra->Update(1.0f / 30.0f);
    }
    // Entry 2 was unchanged and shown long before the last ones, so its graph was freed. This
    // proves freeing did happen.
    EXPECT_FALSE(m_pGlimra->IsLoaded(static_cast<CScene*>(m_pGlimra->m_Scenes[2])));
    EXPECT_NE(nodeEdited->FindNode("Added"), nullptr);
    EXPECT_EQ(described->GetDesc(), "Changed");
    EXPECT_TRUE(m_pGlimra->IsLoaded(described));
}

TEST_F(GlimraCommandsTest, ASceneSaveThatFailsAnswersAnErrorAndKeepsTheOldFile)
{
    platform::IgnoreFileSizeSignal(); // a write past the limit fails instead of ending us
    const QString file = WriteSceneFile("Full.zqc");
    // The file's bytes before any save, to compare with after the failed save.
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Loading the file adds a scene under that name, so SceneSave has something to write there.
    RunOne(QStringLiteral("<SceneLoad File=\"%1\"/>").arg(file));
    RunOne("<SceneCreate/>");
    const QString missing = m_Root + "/missing/Lost.zqc";
    // The second scene gets a path in a folder that does not exist, for the second failure.
    RunOne(QStringLiteral("<SceneUpdate File=\"\" NewFile=\"%1\"/>").arg(missing));

    // The disk fills up while the archive is written; then a folder that is not there.
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    // A 100-byte file size limit makes writes past it fail. The ignored size signal means this
    // returns an error instead of ending the process.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const SReply full = RunOne(QStringLiteral("<SceneSave File=\"%1\"/>").arg(file));
    // The limit is restored before the next save, so the second failure comes only from the
    // missing folder.
    setrlimit(RLIMIT_FSIZE, &previous);
    const SReply lost = RunOne(QStringLiteral("<SceneSave File=\"%1\"/>").arg(missing));

    for (const SReply& reply : {full, lost}) {
        EXPECT_EQ(reply.name, "SceneSave");
        // Both failures answer with the Error attribute alone.
        EXPECT_EQ(reply.Keys(), QStringList{"Error"});
        EXPECT_EQ(reply.Attr("Error"), "Failed to save the scene");
    }
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The failed save left the earlier file bytes as they were.
    EXPECT_EQ(after.readAll(), before);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(GlimraCommandsTest, ProjectLoadNeverLetsASceneBeSavedOverTheProject)
{
    const QString scene = WriteSceneFile("s.zqc");
    const QString project = m_Root + "/p.zqp";
    QFile out(project);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // A minimal playlist with one scene entry pointing at the scene file written above.
    out.write(QStringLiteral("<Glimra><Scenes><Scene File=\"%1\"/></Scenes></Glimra>")
                  .arg(scene)
                  .toUtf8());
    out.close();
    const QByteArray before = [&] {
        QFile f(project);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    const SReply loaded = RunOne(QStringLiteral("<ProjectLoad Filename=\"%1\"/>").arg(project));
    EXPECT_EQ(loaded.name, "ProjectLoaded");
    EXPECT_EQ(loaded.Attr("Filename"), project);
    ASSERT_EQ(m_pGlimra->m_Scenes.size(), 1);
    EXPECT_EQ(m_pGlimra->m_Scenes[0]->GetFile(), project); // every entry takes the name
    // Because the loaded scene carries the project's file name, a save to that name is refused.
    // The check below confirms the project bytes stay the same.
    EXPECT_EQ(RunOne(QStringLiteral("<SceneSave File=\"%1\"/>").arg(project)).Attr("Error"),
              "Failed to save the scene");
    QFile after(project);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(GlimraCommandsTest, ProjectLoadTakesSceneFilesAndReportsMissingProjects)
{
    const QString scene = WriteSceneFile("one.zqc");
    // A scene file given as the project is taken as a one-scene project, and its nodes are read.
    const SReply loaded = RunOne(QStringLiteral("<ProjectLoad Filename=\"%1\"/>").arg(scene));
    EXPECT_EQ(loaded.name, "ProjectLoaded");
    ASSERT_EQ(m_pGlimra->m_Scenes.size(), 1);
    EXPECT_NE(static_cast<CScene*>(m_pGlimra->m_Scenes[0])->FindNode("Clear1"), nullptr);
    EXPECT_EQ(RunOne("<ProjectLoad Filename=\"/no/such.zqp\"/>").Attr("Error"), "Load failed");
    EXPECT_EQ(RunOne("<ProjectLoad/>").Attr("Error"), "Load failed");
    EXPECT_EQ(RunOne(QStringLiteral("<ProjectLoad Filename=\"%1\"/>").arg(m_Root)).Attr("Error"),
              "Load failed"); // a folder
    // A character device that never ends fails too.
    EXPECT_EQ(RunOne("<ProjectLoad Filename=\"/dev/zero\"/>").Attr("Error"), "Load failed");
}

// A project that is not a playlist is loaded as far as it reads, and the line says which
// file did not read, where and why.
TEST_F(GlimraCommandsTest, ProjectLoadOfNoPlaylistNamesTheFile)
{
    const QString project = m_Root + "/notes.zqp";
    QFile out(project);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("no playlist");
    out.close();
    // Starts collecting log lines, so the warning below can be looked up.
    CaptureLog();
    EXPECT_EQ(RunOne(QStringLiteral("<ProjectLoad Filename=\"%1\"/>").arg(project)).name,
              "ProjectLoaded");
    EXPECT_TRUE(LogContains("Failed to read playlist file \"" + project.toStdString() +
                            "\" at 1, 1: Start tag expected."));
}

TEST_F(GlimraCommandsTest, PipesNamedAsProjectsScenesOrTemplatesAreNeverOpened)
{
    // Nobody writes into the FIFOs: a command that opened one would wait here for ever.
    const QString project = m_Root + "/pipe.zqp";
    const QString plain = m_Root + "/pipe.zqs";
    const QString archive = m_Root + "/pipe.zqc";
    for (const QString& fifo : {project, plain, archive})
        ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(RunOne(QStringLiteral("<ProjectLoad Filename=\"%1\"/>").arg(project)).Attr("Error"),
              "Load failed");
    for (const QString& scene : {plain, archive}) {
        CaptureLog();
        // Each of the three commands, ProjectLoad, SceneLoad and SceneCreate with a Template, must
        // refuse the pipe and log the line once, which makes the count of 3 below.
        Run(QStringLiteral("<ProjectLoad Filename=\"%1\"/>").arg(scene));
        Run(QStringLiteral("<SceneLoad File=\"%1\"/>").arg(scene));
        Run(QStringLiteral("<SceneCreate Template=\"%1\"/>").arg(scene));
        const std::string line = "Unable to load scene file \"" + scene.toStdString() + "\".";
        int count = 0;
        for (const std::string& logged : LogLines())
            count += logged.find(line) != std::string::npos ? 1 : 0;
        EXPECT_EQ(count, 3);
    }
}

TEST_F(GlimraCommandsTest, ProjectCreateAndProjectSave)
{
    RunOne("<SceneCreate/>");
    RunOne("<SceneActivate File=\"\"/>");
    // ProjectSave answers nothing, so the reply list is empty.
    EXPECT_TRUE(Run("<ProjectSave/>").isEmpty()); // no reply
    const SReply created = RunOne("<ProjectCreate/>");
    EXPECT_EQ(created.name, "ProjectCreated");
    // ProjectCreate empties the scene list, clears the active scene and answers with no
    // attributes.
    EXPECT_TRUE(created.attributes.isEmpty());
    EXPECT_TRUE(m_pGlimra->m_Scenes.isEmpty());
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
}

TEST_F(GlimraCommandsTest, ACommandThatEmptiesTheProjectDuringASceneChangeLeavesNothingBehind)
{
    // Without transitions a change runs an update step at once, and that step runs the
    // commands waiting: here one deletes every scene, the new one included.
    AddScenes({"a", "b"});
    // Scene a is made active without a change, so the change to b below is the one that runs the
    // step.
    m_pGlimra->m_pActiveScene = m_pGlimra->ActivateAnotherScene(SC_Index, 0, false);
    // Queued only. No step runs here, so ProjectCreate waits for the step that the change starts.
    m_pGlimra->ExecuteCommands(QStringLiteral("<zqs><ProjectCreate/></zqs>"));
    // That step deletes b as well. The change then returns null instead of a deleted scene.
    EXPECT_EQ(m_pGlimra->ActivateAnotherScene(SC_Index, 1, true), nullptr);
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);
    EXPECT_TRUE(m_pGlimra->m_Scenes.isEmpty());
    // The raw reply text holds ProjectCreated once, so the queued command ran exactly once.
    EXPECT_EQ(m_pEngine->TakeReplies().count(QStringLiteral("ProjectCreated")), 1);
}

TEST_F(GlimraCommandsTest, SceneLoadAndRemove)
{
    const QString a = WriteSceneFile("a.zqc");
    const QString b = WriteSceneFile("b.zqc");
    // Name is echoed in the reply as given.
    const SReply loaded = RunOne(QStringLiteral("<SceneLoad File=\"%1\" Name=\"first\"/>").arg(a));
    EXPECT_EQ(loaded.name, "SceneLoaded");
    EXPECT_EQ(loaded.Attr("Name"), "first");
    RunOne(QStringLiteral("<SceneActivate File=\"%1\"/>").arg(a));
    // FreeOld deletes the active scene once the new one is in.
    RunOne(QStringLiteral("<SceneLoad File=\"%1\" FreeOld=\"1\"/>").arg(b));
    ASSERT_EQ(m_pGlimra->m_Scenes.size(), 1);
    EXPECT_EQ(m_pGlimra->m_Scenes[0]->GetFile(), b);
    // Only b remains and nothing is active: FreeOld frees the old scene but does not activate the
    // new one.
    EXPECT_EQ(m_pGlimra->m_pActiveScene, nullptr);

    const SReply removed = RunOne(QStringLiteral("<SceneRemove File=\"%1\" Name=\"n\"/>").arg(b));
    EXPECT_EQ(removed.name, "SceneRemoved");
    // The reply echoes File and Name, in that order.
    EXPECT_EQ(removed.Keys(), (QStringList{"File", "Name"}));
    EXPECT_TRUE(m_pGlimra->m_Scenes.isEmpty());
    // This error text reads "name/file", unlike the "name" used by the other scene commands.
    EXPECT_EQ(RunOne(QStringLiteral("<SceneRemove File=\"%1\"/>").arg(b)).Attr("Error"),
              "A scene with that name/file doesn't exists");
}

TEST_F(GlimraCommandsTest, ASceneFileThatCannotBeOpenedIsAnErrorAndAddsNothing)
{
    const QString folder = m_Root + "/folder.zqc";
    // A folder with a scene suffix, which must fail to open like a missing file.
    ASSERT_TRUE(QDir(m_Root).mkpath(folder));
    struct {
        QString command;
        const char* reply;
        const char* error;
    } cases[] = {
        {"<SceneLoad File=\"/no/such.zqc\" Name=\"n\"/>", "SceneLoad", "Failed to load the scene"},
        {"<SceneLoad File=\"/no/such.zqs\"/>", "SceneLoad", "Failed to load the scene"},
        {"<SceneLoad/>", "SceneLoad", "Failed to load the scene"},
        {QStringLiteral("<SceneLoad File=\"%1\"/>").arg(folder), "SceneLoad",
         "Failed to load the scene"},
        {"<ProjectLoad Filename=\"/no/such.zqc\"/>", "ProjectLoad", "Load failed"},
        {"<SceneLoad File=\"/no/bg.zqc;/no/fg.zqc;\"/>", "SceneLoad", "Failed to load the scene"},
        {"<SceneLoad File=\";;\"/>", "SceneLoad", "Failed to load the scene"},
    };
    for (const auto& c : cases) {
        const SReply reply = RunOne(c.command);
        EXPECT_EQ(reply.name, c.reply) << c.command.toStdString();
        EXPECT_EQ(reply.Attr("Error"), c.error) << c.command.toStdString();
        EXPECT_TRUE(m_pGlimra->m_Scenes.isEmpty()) << c.command.toStdString();
        // Besides the scene list, the manager must hold no scene anywhere, including the
        // postprocessing list.
        EXPECT_FALSE(m_pGlimra->HoldsAnyScene()) << c.command.toStdString();
        EXPECT_TRUE(m_pGlimra->m_PostprocessingScenes.isEmpty()) << c.command.toStdString();
    }
    // A layered scene keeps the layers that could be read.
    const QString bg = WriteSceneFile("bg.zqc");
    // Three layers: background, foreground and postprocessing. Only the first can be read.
    const SReply partial =
        RunOne(QStringLiteral("<SceneLoad File=\"%1;/no/fg.zqc;/no/pp.zqc\"/>").arg(bg));
    EXPECT_EQ(partial.name, "SceneLoaded");
    ASSERT_EQ(m_pGlimra->m_Scenes.size(), 1);
    auto* layered = static_cast<CSceneLayered*>(m_pGlimra->m_Scenes[0]);
    ASSERT_NE(layered->m_pBackground, nullptr);
    EXPECT_EQ(layered->m_pBackground->GetFile(), bg);
    EXPECT_EQ(layered->m_pForeground, nullptr);
    EXPECT_EQ(layered->m_pPostprocessing, nullptr);
    // Only the layer that was read is recorded among the background scenes, and nothing is added
    // to the foreground.
    EXPECT_EQ(m_pGlimra->m_BackgroundScenes.size(), 1);
    EXPECT_TRUE(m_pGlimra->m_ForegroundScenes.isEmpty());
}

TEST_F(GlimraCommandsTest, ConfigGetAndConfigSet)
{
    // A nonzero frame limit reads back as LockFPS 1.
    m_pApp->m_MaxFps = 60.0f;
    SReply config = RunOne("<ConfigGet/>");
    EXPECT_EQ(config.name, "Config");
    EXPECT_EQ(config.Keys(), (QStringList{"AppPath", "UserPath", "CaptureSound", "LockFPS"}));
    EXPECT_EQ(config.Attr("AppPath"), m_pApp->m_AppPath);
    EXPECT_EQ(config.Attr("UserPath"), m_pApp->m_UserPath);
    EXPECT_EQ(config.Attr("LockFPS"), "1");

    // ConfigSet answers nothing, so the reply list is empty.
    EXPECT_TRUE(Run("<ConfigSet LockFPS=\"0\" CaptureSound=\"1\"/>").isEmpty());
    config = RunOne("<ConfigGet/>");
    EXPECT_EQ(config.Attr("LockFPS"), "0");
    EXPECT_EQ(config.Attr("CaptureSound"), "1");
    // Turning CaptureSound on also enables the sound analyzer, not just the reported value.
    EXPECT_TRUE(m_pApp->m_pSoundAnalyzer->IsEnabled());
    Run("<ConfigSet LockFPS=\"1\"/>"); // CaptureSound not given: unchanged
    config = RunOne("<ConfigGet/>");
    EXPECT_EQ(config.Attr("LockFPS"), "1");
    EXPECT_EQ(config.Attr("CaptureSound"), "1");
    // Turning LockFPS off and on again leaves the stored frame limit at 60.
    EXPECT_EQ(m_pApp->m_MaxFps, 60.0f);
}

TEST_F(GlimraCommandsTest, RenderInfoWindowsAndCapturesWithoutARenderer)
{
    const SReply info = RunOne("<RenderInfoGet/>");
    EXPECT_EQ(info.name, "RenderInfo");
    EXPECT_TRUE(info.attributes.isEmpty());
    // With no renderer, the window cannot be made. The app kind and run mode keep their earlier
    // values, as the next checks show.
    EXPECT_EQ(RunOne("<WinCreate AppType=\"5\" ParentHWND=\"12345\"/>").Attr("Error"),
              "Unable to create window");
    EXPECT_EQ(m_pApp->m_AppKind, AK_Editor);
    EXPECT_EQ(m_pApp->m_RunMode, RM_Child);
    // AppType 6 switches the app to the configuration kind; its reply is not checked here.
    RunOne("<WinCreate AppType=\"6\"/>");
    EXPECT_EQ(m_pApp->m_AppKind, AK_Config);
    EXPECT_EQ(RunOne("<WinCapture/>").Attr("Error"), "Failed to save screen capture");
}

TEST_F(GlimraCommandsTest, RepliesOfSeveralCommandsComeInOrder)
{
    // All five commands run in the same step, and their replies are collected together.
    const QList<SReply> replies =
        Run("<SceneCreate/><SceneActivate File=\"\"/><NodeCreate Type=\"Sin\"/><Bad/>"
            "<PortGet Name=\"Sin1.Max\"/>");
    QStringList names;
    for (const SReply& r : replies)
        names << r.name;
    // SceneActivate's own step runs no command: the rest follow its reply.
    EXPECT_EQ(names, (QStringList{"SceneCreated", "SceneActivated", "NodeCreated", "Bad", "Port"}));
}

} // namespace
