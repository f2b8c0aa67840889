// The XML commands of the scene manager: what an outside editor host can ask of the
// engine, one handler per command element. Each handler reads its request's
// attributes, acts on the scene manager, its scenes, nodes and ports, the renderer or
// the application object, and posts its replies; or returns the error text that the
// dispatcher answers with. All run on the main thread inside CScriptEngine::Run.
#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "app/path.h"
#include "nodes/node.h"
#include "platform/regularfile.h"
#include "ports/port.h"
#include "render/renderwin.h"
#include "scene/glimra.h"
#include "scene/glimrahost.h"
#include "scene/readfailure.h"
#include "scene/scene.h"
#include "scene/scriptengine.h"
#include "scene/scriptxml.h"

#include <QFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Error text used by every node, connection and port handler when ActivePlainScene returns null.
// That happens when no scene is active, and also when the active scene is layered or a transition.
const char* const kNoActiveScene = "No active scene set";
// Returned when the File attribute matches no scene. SceneGet and SceneUpdate also return it when
// the match is not a plain scene, because they look scenes up through FindPlainScene.
const char* const kNoSceneOfName = "A scene with that name doesn't exists";

CGlimra* Manager(void* context)
{
    // The context is the pointer that RegisterCommands passed along with each handler, which is
    // the scene manager, so every handler can cast it back.
    return static_cast<CGlimra*>(context);
}

// Given: present and not empty.
bool IsGiven(const QString& value)
{
    // This is the test for optional attributes. SceneUpdate and ConfigSet leave a setting
    // untouched when its attribute is empty, so a host cannot use them to set a text field to
    // empty.
    return !value.isEmpty();
}

// The active scene when it is a plain scene; the node, connection and port commands
// must not treat a layered scene or a transition as one.
CScene* ActivePlainScene(CGlimra* glimra)
{
    // Null when nothing is active. Only a scene whose m_Kind is SK_Scene is cast down to CScene.
    CSceneBase* active = glimra->m_pActiveScene;
    if (!active || active->m_Kind != CSceneBase::SK_Scene)
        return nullptr;
    return static_cast<CScene*>(active);
}

// The active plain scene, about to be changed: its graph is no longer what its file
// holds, so the scene manager must never free it to read the file again.
CScene* EditedPlainScene(CGlimra* glimra)
{
    CScene* scene = ActivePlainScene(glimra);
    // The graph is marked before the caller checks anything else. A request that later fails (an
    // unknown node type, a missing node or port) still leaves the scene kept.
    if (scene)
        glimra->KeepGraph(scene);
    return scene;
}

CScene* FindPlainScene(CGlimra* glimra, const QString& file)
{
    // Looked up by file name only. A match of another kind is answered as if no scene had that
    // file.
    CSceneBase* scene = glimra->FindScene(file);
    if (!scene || scene->m_Kind != CSceneBase::SK_Scene)
        return nullptr;
    return static_cast<CScene*>(scene);
}

bool IsSceneFileName(const QString& file)
{
    // A case-sensitive suffix test: "a.zqs" and "a.zqc" pass, while "a.ZQS" or a playlist name
    // does not. ProjectLoad and SceneSave both branch on it.
    return file.endsWith(QLatin1String(".zqs")) || file.endsWith(QLatin1String(".zqc"));
}

void Post(CScriptEngine* engine, const char* element,
          std::initializer_list<std::pair<const char*, QString>> attributes)
{
    // One reply element whose attributes are written in the order given. Names are Latin-1
    // literals, and values are written even when empty.
    CScriptXml reply(element);
    for (const auto& attribute : attributes)
        reply.WriteAttribute(QString::fromLatin1(attribute.first), attribute.second);
    engine->AddReply(reply);
}

CScriptResult ProjectCreate(CScriptEngine* engine, CScriptXml*, void* context)
{
    // Posts ProjectCreated only after the manager has been freed, and always answers success.
    Manager(context)->Free();
    Post(engine, "ProjectCreated", {});
    return CScriptResult::Ok();
}

CScriptResult ProjectLoad(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CGlimra* glimra = Manager(context);
    const QString filename = xml->GetAttribute(QStringLiteral("Filename"));
    // The active scene is cleared before anything is read, so a failed load also leaves no scene
    // shown.
    glimra->SetActiveScene(nullptr);
    // A scene archive goes to LoadScene. Any other name is read as an XML project through
    // DeserializeProject.
    if (IsSceneFileName(filename)) {
        if (!glimra->LoadScene(filename))
            return CScriptResult::Fail(QStringLiteral("Load failed"));
    } else {
        // Only ordinary files: a pipe or a device named by a host would block the
        // update step or never end.
        QFile file;
        if (!platform::OpenRegularFile(file, filename))
            return CScriptResult::Fail(QStringLiteral("Load failed"));
        QXmlStreamReader reader(&file);
        // A failed read is only logged with the reader's position. The handler goes on to stamp
        // names, run the step and post ProjectLoaded.
        if (!glimra->DeserializeProject(&reader)) {
            CLog::Log("%s", ReadFailureLine("playlist", filename, reader).constData());
        }
    }
    // Every plain scene in the list is given the project's file name as m_File, including scenes
    // that were loaded before. This is why SceneSave refuses to write under a name without a scene
    // suffix.
    for (CSceneBase* scene : glimra->m_Scenes)
        if (scene->m_Kind == CSceneBase::SK_Scene)
            static_cast<CScene*>(scene)->m_File = filename;
    // One update step with zero elapsed time is run before the reply is posted.
    glimra->Update(0.0f);
    Post(engine, "ProjectLoaded", {{"Filename", filename}});
    return CScriptResult::Ok();
}

CScriptResult ProjectSave(CScriptEngine*, CScriptXml*, void*)
{
    // Answers success and posts no reply.
    return CScriptResult::Ok();
}

CScriptResult SceneCreate(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CGlimra* glimra = Manager(context);
    const QString templ = xml->GetAttribute(QStringLiteral("Template"));
    CScene* scene = nullptr;
    // With a template, the scene read from that file is reset to look new: no file name, both
    // timestamps set to now, bit 0x800 of m_SceneType cleared, no description, version 0 and run
    // time 0.
    if (IsGiven(templ)) {
        scene = CGlimra::LoadSceneFile(templ);
        scene->m_File.clear();
        scene->m_Created.SetToNow();
        scene->m_LastModified.SetToNow();
        scene->m_SceneType &= ~0x800;
        scene->m_Desc.clear();
        scene->m_Version = 0;
        scene->m_RunTime = 0.0f;
    } else {
        // Without a template, a fresh scene of type 0x100 gets a Screen and a Clear node. Each
        // name is set only if its node was created.
        scene = new CScene();
        scene->m_SceneType = 0x100;
        if (CNode* screen = scene->CreateNode(QStringLiteral("Screen")))
            screen->SetName(QStringLiteral("Screen1"));
        if (CNode* clear = scene->CreateNode(QStringLiteral("Clear")))
            clear->SetName(QStringLiteral("Clear1"));
        // Ports are addressed as "Node.Port" text, here Clear1's Render output into Screen1's
        // Render input.
        scene->Connect(QStringLiteral("Clear1.Render"), QStringLiteral("Screen1.Render"));
    }
    // Set on both paths, so it replaces whatever license the template carried.
    scene->m_LicenseType = QStringLiteral("CC BY-NC-SA 4.0");
    // The new id goes into the reply name: an id "7" gives "NewScene (7)". The scene is appended
    // to the list but not activated, and it has no file name.
    const QString id = scene->GenerateId();
    glimra->m_Scenes.append(scene);
    Post(engine, "SceneCreated", {{"Name", QStringLiteral("NewScene (%1)").arg(id)}});
    return CScriptResult::Ok();
}

CScriptResult SceneLoad(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CGlimra* glimra = Manager(context);
    const QString file = xml->GetAttribute(QStringLiteral("File"));
    const QString name = xml->GetAttribute(QStringLiteral("Name"));
    bool loaded = false;
    // A ';' in File means a list of files for a layered scene, handed to PrepareLayeredScenes. Any
    // other value is one scene file for LoadScene.
    if (file.contains(QLatin1Char(';'))) {
        loaded = glimra->PrepareLayeredScenes(file) != nullptr;
    } else {
        loaded = glimra->LoadScene(file);
    }
    if (!loaded)
        return CScriptResult::Fail(QStringLiteral("Failed to load the scene"));
    // FreeOld deletes, by its file name, whichever scene is active at this point. That is checked
    // only after a successful load, so a failed load never frees anything.
    if (xml->GetAttributeBool(QStringLiteral("FreeOld")) && glimra->m_pActiveScene)
        glimra->DeleteScene(glimra->m_pActiveScene->GetFile());
    Post(engine, "SceneLoaded", {{"File", file}, {"Name", name}});
    return CScriptResult::Ok();
}

CScriptResult SceneRemove(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    const QString file = xml->GetAttribute(QStringLiteral("File"));
    const QString name = xml->GetAttribute(QStringLiteral("Name"));
    // The scene is found by File alone. Name is only echoed back.
    if (!Manager(context)->DeleteScene(file))
        return CScriptResult::Fail(QStringLiteral("A scene with that name/file doesn't exists"));
    // The reply carries only the attributes the request gave.
    CScriptXml reply("SceneRemoved");
    if (IsGiven(file))
        reply.WriteAttribute(QStringLiteral("File"), file);
    if (IsGiven(name))
        reply.WriteAttribute(QStringLiteral("Name"), name);
    engine->AddReply(reply);
    return CScriptResult::Ok();
}

CScriptResult SceneSave(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    const QString file = xml->GetAttribute(QStringLiteral("File"));
    // The matches are taken first: rendering the pictures runs an update step, which
    // may change the scene list. Entries not read yet are left out: they hold nothing
    // to write, and a step may drop one whose file has become unreadable.
    CGlimra* glimra = Manager(context);
    // Matching needs all three: a plain scene, the same file name, and a loaded graph. Several
    // scenes may share a name after ProjectLoad, and every one of them is written.
    QList<CScene*> matches;
    for (CSceneBase* scene : glimra->m_Scenes)
        if (scene->m_Kind == CSceneBase::SK_Scene && scene->GetFile() == file &&
            glimra->IsLoaded(static_cast<CScene*>(scene)))
            matches.append(static_cast<CScene*>(scene));
    bool saved = true;
    // A scene is written only under a scene file name: after ProjectLoad every scene
    // carries the project's name, and a scene archive must never replace a playlist.
    if (IsSceneFileName(file)) {
        for (CScene* scene : matches) {
            // Each match is written even after an earlier one fails. One failure is enough to fail
            // the request.
            if (!scene->Save(file, true)) {
                CLog::LogError("Failed to save scene '%s'", file.toLocal8Bit().constData());
                saved = false;
            }
        }
    } else {
        // Scenes made by SceneCreate have no file name: nothing can be written for them.
        if (IsGiven(file))
            CLog::LogError("Not saving a scene over '%s': not a scene file name",
                           file.toLocal8Bit().constData());
        else if (!matches.isEmpty())
            CLog::LogError("Not saving a scene without a file name");
        // Under a name that is not a scene file, the request succeeds only when nothing matched.
        // For example, an empty File with no loaded unnamed scene is answered with SceneSaved.
        saved = matches.isEmpty();
    }
    // A scene that was not written is no success (the old file stays as it was).
    if (!saved)
        return CScriptResult::Fail(QStringLiteral("Failed to save the scene"));
    Post(engine, "SceneSaved", {{"File", file}});
    return CScriptResult::Ok();
}

CScriptResult SceneActivate(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CGlimra* glimra = Manager(context);
    const QString file = xml->GetAttribute(QStringLiteral("File"));
    const QString name = xml->GetAttribute(QStringLiteral("Name"));
    // Looked up by File only. Name is only echoed in the reply.
    CSceneBase* scene = glimra->FindScene(file);
    // Not found: the shown scene stays.
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoSceneOfName));
    glimra->SetActiveScene(scene);
    // A zero-length update step runs with the new scene active before the reply is posted.
    glimra->Update(0.0f);
    CScriptXml reply("SceneActivated");
    if (IsGiven(file))
        reply.WriteAttribute(QStringLiteral("File"), file);
    // Name is always written, even when empty, while File is written only when given.
    reply.WriteAttribute(QStringLiteral("Name"), name);
    engine->AddReply(reply);
    return CScriptResult::Ok();
}

CScriptResult SceneActive(CScriptEngine* engine, CScriptXml*, void* context)
{
    CSceneBase* active = Manager(context)->m_pActiveScene;
    // Uses the same SceneActivated element as SceneActivate but carries only File, which is empty
    // when no scene is active.
    Post(engine, "SceneActivated", {{"File", active ? active->GetFile() : QString()}});
    return CScriptResult::Ok();
}

CScriptResult ScenesGet(CScriptEngine* engine, CScriptXml*, void* context)
{
    CScriptXml reply("Scenes");
    QXmlStreamWriter* writer = reply.GetWriter();
    // One Scene child for each entry in the list, of any kind and in list order, whether or not
    // its graph is loaded.
    for (CSceneBase* scene : Manager(context)->m_Scenes) {
        writer->writeStartElement(QStringLiteral("Scene"));
        writer->writeAttribute(QStringLiteral("File"), scene->GetFile());
        writer->writeAttribute(QStringLiteral("Id"), scene->GetId());
        writer->writeEndElement();
    }
    engine->AddReply(reply);
    return CScriptResult::Ok();
}

CScriptResult SceneGet(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CScene* scene = FindPlainScene(Manager(context), xml->GetAttribute(QStringLiteral("File")));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoSceneOfName));
    CScriptXml reply("Scene");
    // The scene's serialized form is written inside the reply element.
    scene->Serialize(reply.GetWriter(), false);
    engine->AddReply(reply);
    return CScriptResult::Ok();
}

CScriptResult SceneUpdate(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CGlimra* glimra = Manager(context);
    CScene* scene = FindPlainScene(glimra, xml->GetAttribute(QStringLiteral("File")));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoSceneOfName));
    // Marked before any field changes, like the node commands do through EditedPlainScene.
    glimra->KeepGraph(scene);
    // Kept both to report under File and to tell whether NewFile renames the scene.
    const QString oldFile = scene->m_File;
    // Reads one attribute into value and reports whether it was given. Numeric and boolean fields
    // are then read again with the typed getter.
    auto given = [xml](const char* name, QString* value) {
        *value = xml->GetAttribute(QString::fromLatin1(name));
        return IsGiven(*value);
    };
    QString value;
    if (given("Author", &value))
        scene->m_Author = value;
    if (given("Desc", &value))
        scene->m_Desc = value;
    if (given("Tags", &value))
        scene->m_Tags = value.split(QLatin1Char(','));
    if (given("License", &value)) {
        scene->m_LicenseType = value;
        // RelicensingPossible and the license text change only together with License. A request
        // without License leaves them as they were.
        scene->m_RelicensingPossible = xml->GetAttributeBool(QStringLiteral("RelicensingPossible"));
        scene->m_LicenseText = CScene::GetLicenseText(value);
    }
    if (given("WarmupTime", &value))
        scene->m_WarmupTime = xml->GetAttributeFloat(QStringLiteral("WarmupTime"));
    if (given("SceneType", &value))
        scene->m_SceneType = xml->GetAttributeInt(QStringLiteral("SceneType"));
    if (given("NewFile", &value)) {
        scene->m_File = value;
        // A NewFile equal to the old name changes nothing else. A different name makes a new
        // scene: version 0, fresh timestamps, the old id kept as parent, and a new id.
        if (scene->m_File != oldFile) {
            // A new scene derived from the old one.
            scene->m_Version = 0;
            scene->m_Created.SetToNow();
            scene->m_LastModified.SetToNow();
            scene->m_ParentId = scene->m_Id;
            scene->GenerateId();
        }
    }
    // The reply reports every field after the update, changed or not, so the host can refresh its
    // whole view from it.
    CScriptXml reply("SceneUpdated");
    reply.WriteAttribute(QStringLiteral("File"), oldFile);
    reply.WriteAttribute(QStringLiteral("Id"), scene->m_Id);
    reply.WriteAttribute(QStringLiteral("NewFile"), scene->m_File);
    reply.WriteAttribute(QStringLiteral("NewName"), scene->GetName());
    reply.WriteAttribute(QStringLiteral("Author"), scene->m_Author);
    reply.WriteAttribute(QStringLiteral("Tags"), scene->m_Tags.join(QLatin1Char(',')));
    reply.WriteAttribute(QStringLiteral("License"), scene->m_LicenseType);
    reply.WriteAttributeBool(QStringLiteral("RelicensingPossible"), scene->m_RelicensingPossible);
    reply.WriteAttribute(QStringLiteral("Desc"), scene->m_Desc);
    reply.WriteAttribute(QStringLiteral("Created"), scene->m_Created.ToString());
    reply.WriteAttribute(QStringLiteral("LastModified"), scene->m_LastModified.ToString());
    reply.WriteAttributeInt(QStringLiteral("Version"), scene->m_Version);
    reply.WriteAttributeFloat(QStringLiteral("WarmupTime"), scene->m_WarmupTime);
    reply.WriteAttributeInt(QStringLiteral("SceneType"), scene->m_SceneType);
    engine->AddReply(reply);
    return CScriptResult::Ok();
}

CScriptResult NodeCreate(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CScene* scene = EditedPlainScene(Manager(context));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoActiveScene));
    const QString type = xml->GetAttribute(QStringLiteral("Type"));
    const QString name = xml->GetAttribute(QStringLiteral("Name"));
    // The name clash is checked before creation. With no Name given, the node keeps whatever name
    // CreateNode gave it, and that name is what the reply reports.
    if (IsGiven(name) && scene->FindNode(name))
        return CScriptResult::Fail(QStringLiteral("A node with that name already exists"));
    CNode* node = scene->CreateNode(type);
    if (!node)
        return CScriptResult::Fail(QStringLiteral("Unknown node type"));
    if (IsGiven(name))
        node->SetName(name);
    Post(engine, "NodeCreated", {{"Type", type}, {"Name", node->GetName()}});
    return CScriptResult::Ok();
}

CScriptResult NodeRemove(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CScene* scene = EditedPlainScene(Manager(context));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoActiveScene));
    const QString name = xml->GetAttribute(QStringLiteral("Name"));
    // Fails when no node has that name. The reply echoes the requested name.
    if (!scene->RemoveNode(name))
        return CScriptResult::Fail(QStringLiteral("A node with that name doesn't exists"));
    Post(engine, "NodeRemoved", {{"Name", name}});
    return CScriptResult::Ok();
}

CScriptResult NodeSet(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    if (!ActivePlainScene(Manager(context)))
        return CScriptResult::Fail(QString::fromLatin1(kNoActiveScene));
    Post(engine, "Node", {{"Name", xml->GetAttribute(QStringLiteral("Name"))}});
    return CScriptResult::Ok();
}

CScriptResult NodeGet(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CScene* scene = ActivePlainScene(Manager(context));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoActiveScene));
    const QString name = xml->GetAttribute(QStringLiteral("Name"));
    // Only input ports are listed, each with its whole current value as text.
    CNode* node = scene->FindNode(name);
    if (!node)
        return CScriptResult::Fail(QStringLiteral("A node with that name doesn't exists"));
    CScriptXml reply("Node");
    reply.WriteAttribute(QStringLiteral("Name"), name);
    reply.WriteAttribute(QStringLiteral("SceneFile"), scene->GetFile());
    QXmlStreamWriter* writer = reply.GetWriter();
    for (CPort* port : node->m_InPorts) {
        writer->writeStartElement(QStringLiteral("Port"));
        writer->writeAttribute(QStringLiteral("Name"), port->m_Name);
        writer->writeAttribute(QStringLiteral("Value"), port->GetValueString());
        writer->writeEndElement();
    }
    engine->AddReply(reply);
    return CScriptResult::Ok();
}

CScriptResult ConnectionCreate(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CScene* scene = EditedPlainScene(Manager(context));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoActiveScene));
    const QString from = xml->GetAttribute(QStringLiteral("From"));
    const QString to = xml->GetAttribute(QStringLiteral("To"));
    // From and To are port addresses in the same "Node.Port" form that SceneCreate uses.
    if (!scene->Connect(from, to))
        return CScriptResult::Fail(QStringLiteral("Unable to create connection"));
    Post(engine, "ConnectionCreated", {{"From", from}, {"To", to}});
    return CScriptResult::Ok();
}

CScriptResult ConnectionRemove(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CScene* scene = EditedPlainScene(Manager(context));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoActiveScene));
    const QString from = xml->GetAttribute(QStringLiteral("From"));
    const QString to = xml->GetAttribute(QStringLiteral("To"));
    if (!scene->Disconnect(from, to))
        return CScriptResult::Fail(QStringLiteral("Unable to remove connection"));
    Post(engine, "ConnectionRemoved", {{"From", from}, {"To", to}});
    return CScriptResult::Ok();
}

CScriptResult ConnectionsBreak(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CScene* scene = EditedPlainScene(Manager(context));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoActiveScene));
    const QString name1 = xml->GetAttribute(QStringLiteral("Node1"));
    const QString name2 = xml->GetAttribute(QStringLiteral("Node2"));
    CNode* node1 = scene->FindNode(name1);
    CNode* node2 = scene->FindNode(name2);
    if (!node1 || !node2)
        return CScriptResult::Fail(QStringLiteral("Unable to find one of the nodes"));
    // Its outcome is not checked, so the reply is posted as soon as both nodes are found.
    node1->DisconnectFrom(node2);
    Post(engine, "ConnectionsBroken", {{"Node1", name1}, {"Node2", name2}});
    return CScriptResult::Ok();
}

CScriptResult PortSet(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CScene* scene = EditedPlainScene(Manager(context));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoActiveScene));
    const QString name = xml->GetAttribute(QStringLiteral("Name"));
    QString component;
    // FindInPort splits the name into an input port and a component part, which it writes into
    // component.
    CPort* port = scene->FindInPort(name, &component);
    if (!port)
        return CScriptResult::Fail(
            QStringLiteral("A node,port or component with that name doesn't exists"));
    port->SetComponentString(component, xml->GetAttribute(QStringLiteral("Value")));
    // The port is flagged as changed after its value is set. The reply gives the whole port value,
    // not only the component.
    port->m_Changed = true;
    Post(engine, "Port", {{"Name", name}, {"Value", port->GetValueString()}});
    return CScriptResult::Ok();
}

CScriptResult PortGet(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    CScene* scene = ActivePlainScene(Manager(context));
    if (!scene)
        return CScriptResult::Fail(QString::fromLatin1(kNoActiveScene));
    const QString name = xml->GetAttribute(QStringLiteral("Name"));
    QString component;
    CPort* port = scene->FindInPort(name, &component);
    if (!port)
        return CScriptResult::Fail(
            QStringLiteral("A node,attribute or component with that name doesn't exists"));
    // Unlike PortSet's reply, this one gives only the named component's text.
    Post(engine, "Port", {{"Name", name}, {"Value", port->GetComponentString(component)}});
    return CScriptResult::Ok();
}

CScriptResult WinCreate(CScriptEngine* engine, CScriptXml* xml, void*)
{
    if (!g_pAppType)
        return CScriptResult::Fail(QStringLiteral("Unable to create window"));
    // An AppType of 6 selects AK_Config and any other value AK_Editor. Either way the engine runs
    // as a child of the host window.
    g_pAppType->m_AppKind =
        xml->GetAttributeInt(QStringLiteral("AppType")) == 6 ? AK_Config : AK_Editor;
    g_pAppType->m_RunMode = RM_Child;
    CRender* render = g_pAppType->m_pRender;
    // The host's window number, as decimal text (an X11 window id).
    const HWND parent = HWND(xml->GetAttribute(QStringLiteral("ParentHWND")).toULongLong());
    HWND window = 0;
    // -1 stands for failure, whether the renderer is missing, the parent is zero, or CreateWin
    // refuses.
    const int id = render && parent ? render->CreateWin(parent, &window) : -1;
    if (id == -1)
        return CScriptResult::Fail(QStringLiteral("Unable to create window"));
    if (!render->Initialize3DEnvironment(RM_Child))
        return CScriptResult::Fail(QStringLiteral("Unable to Initialize 3D"));
    // The created window's handle is sent back as decimal text, the same form in which the parent
    // arrived.
    Post(engine, "WinCreated",
         {{"Id", QString::number(id)}, {"hwnd", QString::number(qulonglong(window))}});
    return CScriptResult::Ok();
}

CScriptResult WinCapture(CScriptEngine* engine, CScriptXml*, void* context)
{
    CGlimra* glimra = Manager(context);
    // Pictures go to a fixed folder under the user's pictures location, with backslashes turned
    // into forward slashes.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
                     QStringLiteral("/Glimra Screenshots");
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString target = folder;
    // With an active scene, the file is named after it, for example "Intro" gives "Intro.png".
    // Without one, the folder path itself is passed as the target.
    if (glimra->m_pActiveScene) {
        QString name = glimra->m_pActiveScene->GetName() + QStringLiteral(".png");
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        target = CPath::Combine(CPath(folder), CPath(name));
    }
    // The picture is of a frame drawn for it, never of what the window's buffer holds by
    // now (frames nobody reads are drawn straight into the window, not kept).
    auto* win = dynamic_cast<CRenderWin*>(CGlimra::GetRender());
    // TakeScreenshot returns the path it wrote. An empty result, or a failed frame, is answered
    // with an error.
    const QString written =
        win && win->RenderFrameForPicture() ? win->TakeScreenshot(target, false) : QString();
    if (written.isEmpty())
        return CScriptResult::Fail(QStringLiteral("Failed to save screen capture"));
    Post(engine, "WinCaptured", {{"FileName", written}});
    return CScriptResult::Ok();
}

CScriptResult ConfigGet(CScriptEngine* engine, CScriptXml*, void*)
{
    bool capture = false;
    // capture starts false and is passed to the getter to fill in.
    GlimraSoundGetCapture(&capture);
    // LockFPS is 1 exactly when a nonzero frame cap is set. It is 0 when there is no application
    // object.
    const bool locked = g_pAppType && g_pAppType->m_MaxFps != 0.0f;
    Post(engine, "Config",
         {{"AppPath", GetAppPath()},
          {"UserPath", GetUserPath()},
          {"CaptureSound", capture ? "1" : "0"},
          {"LockFPS", locked ? "1" : "0"}});
    return CScriptResult::Ok();
}

CScriptResult ConfigSet(CScriptEngine*, CScriptXml* xml, void*)
{
    // Without an application object, nothing is changed and success is still answered.
    if (!g_pAppType)
        return CScriptResult::Ok();
    // Each setting changes only when its attribute is given. No reply is posted.
    if (IsGiven(xml->GetAttribute(QStringLiteral("CaptureSound"))))
        GlimraSoundSetCapture(xml->GetAttributeBool(QStringLiteral("CaptureSound")));
    if (IsGiven(xml->GetAttribute(QStringLiteral("LockFPS"))))
        GlimraSetFrameLimit(xml->GetAttributeBool(QStringLiteral("LockFPS")));
    return CScriptResult::Ok();
}

CScriptResult RenderInfoGet(CScriptEngine* engine, CScriptXml*, void*)
{
    // Posts an empty RenderInfo element.
    Post(engine, "RenderInfo", {});
    return CScriptResult::Ok();
}

} // namespace

void CScriptEngine::RegisterCommands(CGlimra* glimra)
{
    // Maps each command element name to its handler. The same manager pointer is registered as the
    // context for all of them.
    static const struct {
        const char* name;
        ScriptHandler handler;
    } commands[] = {
        {"ProjectCreate", ProjectCreate},
        {"ProjectLoad", ProjectLoad},
        {"ProjectSave", ProjectSave},
        {"SceneCreate", SceneCreate},
        {"SceneLoad", SceneLoad},
        {"SceneRemove", SceneRemove},
        {"SceneSave", SceneSave},
        {"SceneActivate", SceneActivate},
        {"SceneActive", SceneActive},
        {"ScenesGet", ScenesGet},
        {"SceneGet", SceneGet},
        {"SceneUpdate", SceneUpdate},
        {"NodeCreate", NodeCreate},
        {"NodeRemove", NodeRemove},
        {"NodeSet", NodeSet},
        {"NodeGet", NodeGet},
        {"ConnectionCreate", ConnectionCreate},
        {"ConnectionRemove", ConnectionRemove},
        {"ConnectionsBreak", ConnectionsBreak},
        {"PortSet", PortSet},
        {"PortGet", PortGet},
        {"WinCreate", WinCreate},
        {"WinCapture", WinCapture},
        {"ConfigGet", ConfigGet},
        {"ConfigSet", ConfigSet},
        {"RenderInfoGet", RenderInfoGet},
    };
    // Each entry is registered under its name as Latin-1 text.
    for (const auto& command : commands)
        RegisterCommand(QString::fromLatin1(command.name), command.handler, glimra);
}
