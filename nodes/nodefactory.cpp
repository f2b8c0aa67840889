/*
 * Implements the node-type registry. The constructor hooks the "NodeTypesGet" command into the
 * script engine, Init gathers the records of every group registrar and registers them in the fixed
 * type order, and CreateNode builds nodes from those records. m_Types keeps registration order,
 * which is also the order WriteNodeTypes lists the types in. The destructor deletes only records
 * whose built-in flag is cleared, and it unregisters the command before releasing the engine.
 */
#include "nodes/nodefactory.h"

#include "app/log.h"
#include "nodes/node.h"
#include "nodes/nodegroups.h"
#include "nodes/nodeinfo.h"
#include "scene/scriptengine.h"
#include "scene/scriptxml.h"

#include <QXmlStreamWriter>

CNodeFactory::CNodeFactory()
{
    m_pScriptEngine = CScriptEngine::GetInstance();
    // The factory is passed as the command's context, and WriteNodeTypes casts it back.
    m_pScriptEngine->RegisterCommand(QStringLiteral("NodeTypesGet"), &CNodeFactory::WriteNodeTypes,
                                     this);
}

CNodeFactory::~CNodeFactory()
{
    CCallTrace trace("CNodeFactory::~CNodeFactory");
    for (CNodeInfo* info : m_Types) {
        // Built-in records are held in function-local statics of their types' GetNodeInfo, as in
        // CBarsNode, so deleting them would leave those statics dangling.
        if (!info->m_BuiltIn)
            delete info;
    }
    m_Types.clear();
    if (m_pScriptEngine) {
        // The engine may outlive the factory: its command must not keep a
        // pointer to it.
        m_pScriptEngine->UnregisterCommands(this);
        m_pScriptEngine->Release();
    }
    m_pScriptEngine = nullptr;
    m_Initialised = false;
}

const QStringList& CNodeFactory::GetTypeOrder()
{
    // The order is both the registration order and the order of the NodeTypesGet listing; a name
    // that no group registers is passed over.
    static const QStringList order = {"SignalGenerator",
                                      "Sin",
                                      "Screen",
                                      "Clear",
                                      "RGBAToColor",
                                      "Vector",
                                      "MinMax",
                                      "RenderObject",
                                      "PingPong",
                                      "Brightfold",
                                      "Starfield",
                                      "FileTexture",
                                      "MeshObject",
                                      "Cube",
                                      "Blur",
                                      "RenderToTexture",
                                      "RenderRect",
                                      "MatrixTrails",
                                      "LineBounce",
                                      "DelayedTransform",
                                      "Particles",
                                      "Clone",
                                      "Transform",
                                      "Beat",
                                      "Spectrum",
                                      "Waveform",
                                      "Oscilloscope",
                                      "Bars",
                                      "Lines",
                                      "HSVAToColor",
                                      "HSLAToColor",
                                      "Grass",
                                      "Metaballs",
                                      "Expression",
                                      "CloneExpression",
                                      "Asteroids",
                                      "Voronoi",
                                      "Rotator",
                                      "Clock",
                                      "TextWriter",
                                      "Galaxy",
                                      "Lightning",
                                      "NoiseTexture",
                                      "RandomTexture",
                                      "ExpressionTexture",
                                      "Ribbons",
                                      "Fluid2d",
                                      "Gradient",
                                      "TuringPattern",
                                      "SoundTexture",
                                      "CopyTexture",
                                      "PreviousLayer",
                                      "Shatter",
                                      "Maze",
                                      "Subdivide",
                                      "Extrude",
                                      "SelectMesh",
                                      "Weld",
                                      "Bevel",
                                      "Facette",
                                      "Plane",
                                      "Sphere",
                                      "Cylinder",
                                      "Transition",
                                      "Disc",
                                      "Torus",
                                      "InvertMesh",
                                      "DeleteFaces",
                                      "MirrorMesh",
                                      "CenterMesh",
                                      "Randomize",
                                      "NoiseMesh",
                                      "CloneMeshExpression",
                                      "TransformMesh",
                                      "TransformEx",
                                      "CloneMesh",
                                      "Shader",
                                      "PoissonSolver",
                                      "MeshInstancer",
                                      "Roller",
                                      "Bloom",
                                      "Streak",
                                      "PersistentTexture"};
    return order;
}

void CNodeFactory::Init()
{
    CCallTrace trace("CNodeFactory::Init");
    if (m_Initialised)
        return;
    // The flag is set before the registrars run, so a nested call returns at once.
    m_Initialised = true;
    std::vector<CNodeInfo*> records;
    for (NodeGroupRegistrar registrar : GetNodeGroupRegistrars())
        registrar(records);
    RegisterInOrder(records);
}

void CNodeFactory::RegisterInOrder(const std::vector<CNodeInfo*>& records)
{
    // done marks the records already registered, so each one is registered once. With records
    // {Bars, Sin, Foo}, Sin is registered first and then Bars, because that is their order in the
    // list; Foo, which the list does not name, comes last.
    std::vector<bool> done(records.size(), false);
    for (const QString& type : GetTypeOrder()) {
        for (size_t i = 0; i < records.size(); ++i) {
            // The break takes only the first record of each listed name; a second record with that
            // name reaches the second loop, where Register refuses it with an error line.
            if (!done[i] && records[i] && records[i]->m_Type == type) {
                Register(records[i]);
                done[i] = true;
                break;
            }
        }
    }
    for (size_t i = 0; i < records.size(); ++i) {
        // Null records reach Register here and are ignored there.
        if (!done[i])
            Register(records[i]);
    }
}

bool CNodeFactory::Register(CNodeInfo* info)
{
    if (!info)
        return false;
    if (FindNodeInfo(info->m_Type))
        return CLog::LogError("Node name isn't unique (%s)", info->m_Type.toUtf8().constData());
    m_Types.push_back(info);
    return true;
}

CNodeInfo* CNodeFactory::FindNodeInfo(const QString& type) const
{
    for (CNodeInfo* info : m_Types) {
        if (info->m_Type == type)
            return info;
    }
    return nullptr;
}

CNode* CNodeFactory::CreateNode(const QString& type)
{
    CNodeInfo* info = FindNodeInfo(type);
    if (!info) {
        CLog::LogError("Unknown node: \"%s\"", type.toUtf8().constData());
        return nullptr;
    }
    // A record without a factory function counts as a creation failure.
    CNode* node = info->m_Factory ? info->m_Factory() : nullptr;
    if (!node) {
        CLog::LogError("Unable to create node: \"%s\"", type.toUtf8().constData());
        return nullptr;
    }
    // The ports must exist before Init, because node types look their ports up there; Init's
    // result is ignored.
    node->CreatePorts(info);
    node->Init();
    return node;
}

CScriptResult CNodeFactory::WriteNodeTypes(CScriptEngine* engine, CScriptXml*, void* context)
{
    // context is the factory the constructor registered with the command.
    CNodeFactory* factory = static_cast<CNodeFactory*>(context);
    CScriptXml reply("NodeTypes");
    QXmlStreamWriter* writer = reply.GetWriter();
    for (CNodeInfo* info : factory->m_Types) {
        writer->writeStartElement(QStringLiteral("NodeInfo"));
        writer->writeAttribute(QStringLiteral("Type"), info->m_Type);
        writer->writeAttribute(QStringLiteral("Desc"), info->m_Desc);
        writer->writeAttribute(QStringLiteral("Group"), QString::number(info->m_Group));
        for (const CPortList* list : {&info->m_InPorts, &info->m_OutPorts}) {
            // The element name is chosen by which of the two lists is being written.
            writer->writeStartElement(list == &info->m_InPorts ? QStringLiteral("InPorts")
                                                               : QStringLiteral("OutPorts"));
            for (CPort* port : *list) {
                writer->writeStartElement(QStringLiteral("Port"));
                // true asks each port for its definition form rather than its value.
                port->Serialize(writer, true);
                writer->writeEndElement();
            }
            writer->writeEndElement();
        }
        writer->writeEndElement();
    }
    engine->AddReply(reply);
    return CScriptResult::Ok();
}
