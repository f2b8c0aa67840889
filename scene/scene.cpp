/*
 * A CScene owns a graph of nodes created through the node factory, and the first Screen node added
 * becomes its render root. Each frame, Update advances time by running bounded warmup steps and
 * then one real Step, and refills the render queue from the root. Draw then resets any node or
 * mesh whose device is dirty and draws that queue, and FrameFinished counts the frame. For
 * transition scenes, Update measures time as the fraction of the transition done, from 0 to 1.
 * Editing calls add, find, remove and connect nodes by name and by "node.port" paths, and the
 * device calls pass restore and invalidate on to each node and to the mesh data on its inputs.
 */
#include "scene/scene.h"

#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/pdmesh.h"
#include "nodes/renderdevice.h"
#include "ports/portdata.h"
#include "render/render.h"
#include "scene/stringtokenizer.h"
#include "util/random.h"

#include <QSet>

#include <cstdint>

namespace {

// Warmup runs in fixed steps of 1/30 second, whatever the frame's own dt.
constexpr float kWarmupStep = 1.0f / 30.0f;

// The transition length when the scene has no show time of its own.
float TransitionTimeSetting()
{
    if (g_pAppType && g_pAppType->m_pCfg)
        return g_pAppType->m_pCfg->TransitionTime;
    return 3.0f; // the settings' default
}

// A transition scene loops in the editor, and in a full-screen preview of one scene
// file named on the command line.
bool TransitionLoops()
{
    if (!g_pAppType)
        return false;
    if (g_pAppType->m_AppKind == AK_Editor)
        return true;
    return g_pAppType->m_RunMode == RM_FullScreen && g_pAppType->m_pCfg &&
           g_pAppType->m_pCfg->CommandLine.contains(QLatin1String(".zqc"), Qt::CaseSensitive);
}

// Gives the mesh data of a mesh port, or null for any other port type, so callers test both in one
// step.
CPDMesh* MeshData(CPort* port)
{
    return port->m_Type == EPT_Mesh ? static_cast<CPortMesh*>(port)->m_pData : nullptr;
}

// An input's borrowed output-data pointer is dropped, so nothing reaches the data
// of a node that is about to be deleted before the input is pulled again.
void ClearBorrowedData(CPort* input)
{
    switch (input->m_Type) {
    case EPT_Render:
        static_cast<CPortRender*>(input)->m_pData = nullptr;
        break;
    case EPT_Object:
        static_cast<CPortObject*>(input)->m_pData = nullptr;
        break;
    case EPT_Effect:
        static_cast<CPortEffect*>(input)->m_pData = nullptr;
        break;
    case EPT_Texture:
        static_cast<CPortTexture*>(input)->m_pData = nullptr;
        break;
    case EPT_Mesh:
        static_cast<CPortMesh*>(input)->m_pData = nullptr;
        break;
    default:
        break;
    }
}

} // namespace

// These license defaults are the same ones FreeGraph restores, so a freed scene reports the
// default license.
CScene::CScene() : CSceneBase(SK_Scene)
{
    m_Created.Clear();
    m_LastModified.Clear();
    m_LicenseType = QStringLiteral("CC BY-NC-SA 4.0");
    m_LicenseText = GetLicenseText(m_LicenseType);
}

// The render root is one of the nodes, so it is dropped before they are deleted; the factory
// reference is released only if AddNode took one.
CScene::~CScene()
{
    m_GoodScenes.clear();
    m_BadScenes.clear();
    m_pRenderRoot = nullptr;
    while (!m_Nodes.isEmpty())
        delete m_Nodes.takeFirst();
    if (m_pFactory)
        m_pFactory->Release();
}

// Frees the graph and resets the file's metadata, while m_File, m_ShowTime, m_SceneType and the
// factory reference are kept.
void CScene::FreeGraph()
{
    m_RenderQueue.Reset(); // its records point into the nodes
    m_pRenderRoot = nullptr;
    while (!m_Nodes.isEmpty())
        delete m_Nodes.takeFirst();
    m_GoodScenes.clear();
    m_BadScenes.clear();
    m_ParentId.clear();
    m_Author.clear();
    m_Desc.clear();
    m_Tags.clear();
    m_Created.Clear();
    m_LastModified.Clear();
    m_Version = 0;
    m_FrameInfo = CFrameInfo();
    m_WarmupTime = 0.0f;
    m_RunTime = 0.0f;
    m_Feedback = false;
    m_RelicensingPossible = false;
    m_LicenseType = QStringLiteral("CC BY-NC-SA 4.0");
    m_LicenseText = GetLicenseText(m_LicenseType);
    m_PartialRead = false;
}

// There is nothing to prepare, so this always succeeds.
bool CScene::Init()
{
    return true;
}

void CScene::Update(float dt, CRender* render)
{
    CCallStackScope scope("CScene::Update");
    if (!m_pRenderRoot)
        return;
    // Every queue the step fills (the scene's, and those of its render nodes and render
    // targets) shares one record budget: together they are what the frames draw.
    CRenderQueue::CStepScope records;

    CFrameInfo& frame = m_FrameInfo;
    frame.m_TimeScale = 1.0f;
    float x = dt;
    // Example: a transition of length 3 s with dt 0.1 gives x ≈ 0.033 and a time scale of 1/3, so
    // frame time runs from 0 to 1 over the three seconds.
    if (m_SceneType & kSceneTypeTransition) {
        const float length = m_ShowTime > 0.0f ? m_ShowTime : TransitionTimeSetting();
        if (length > 0.0f) {
            x = dt / length;
            frame.m_TimeScale = 1.0f / length;
        } else {
            // A transition of no length is over in one step (instead of time = -inf).
            x = 1.0f;
        }
        const bool looping = TransitionLoops();
        // A looping transition restarts from 0 once time has passed 1. Otherwise time is pulled
        // back so that Step, which adds x, ends exactly at 1; for example, time 0.98 with x 0.033
        // becomes 0.967.
        if (looping && frame.m_Time > 1.0f) {
            frame.m_Time = 0.0f;
            frame.m_FrameCounter = 0;
        } else if (!looping && frame.m_Time + x > 1.0f) {
            frame.m_Time = float(1.0 - double(x));
        }
    }
    // This is done here because Step clears both flags.
    if (frame.m_FirstStep || frame.m_Restart)
        frame.m_FrameCounter = 0;

    // WarmupTime comes from the scene file: the steps one update may run are bounded
    // so that no file can freeze the player.
    float warmup = m_WarmupTime;
    // A value above the limit is cut to it, NaN becomes 0, and a negative value leaves the loop
    // below unrun.
    if (!(warmup <= kMaxWarmupTime))
        warmup = warmup > kMaxWarmupTime ? kMaxWarmupTime : 0.0f; // NaN: none
    // Example: warmup 1 s, run time 0 and x 0.016 give about 30 steps of 1/30 s, if
    // kMaxWarmupSteps allows, until run time plus x reaches 1.
    for (int steps = 0; steps < kMaxWarmupSteps && warmup > m_RunTime + x; ++steps) {
        Step(kWarmupStep, true, render);
        m_RunTime += kWarmupStep;
    }
    Step(x, false, render);

    // The queue is rebuilt from the root after the last step, so Draw shows the state this update
    // reached.
    m_RenderQueue.Reset();
    if (m_pRenderRoot)
        CNode::AddToRenderQueueGuarded(m_pRenderRoot, &m_RenderQueue, m_RenderQueue.GetRootList(),
                                       nullptr);
    m_RunTime += x;
}

void CScene::Step(float dt, bool warmup, CRender* render)
{
    CFrameInfo& frame = m_FrameInfo;
    // A restart of a feedback scene also starts its run time and frame time from 0.
    if (frame.m_Restart && m_Feedback) {
        m_RunTime = 0.0f;
        frame.m_Time = 0.0f;
    }
    // UpdateOnce marks each node it reaches. Only those nodes get their port change flags cleared
    // below, so a change on a node not reached this step stays visible to the next one.
    for (CNode* node : m_Nodes)
        node->m_Updated = false;

    frame.m_pRender = render;
    // Without a render, the frame keeps its previous size and aspect ratio.
    if (render) {
        frame.m_Width = float(render->m_VirtualScreen.right - render->m_VirtualScreen.left);
        frame.m_Height = float(render->m_VirtualScreen.bottom - render->m_VirtualScreen.top);
        frame.m_AspectRatio = render->GetAspectRatio();
    }
    frame.m_Warmup = warmup;
    frame.m_Dt = dt;
    frame.m_Time += dt;

    if (m_pRenderRoot)
        CNode::UpdateOnce(m_pRenderRoot, frame.m_Time, &frame);

    // Mesh data flagged for rebuild, for example by InvalidateScene, is rebuilt after the graph
    // update and before the change flags are cleared.
    for (CNode* node : m_Nodes) {
        for (CPort* port : node->m_OutPorts) {
            CPDMesh* mesh = MeshData(port);
            if (mesh && mesh->m_Rebuild) {
                mesh->RebuildMesh();
                mesh->m_Rebuild = false;
            }
        }
    }
    for (CNode* node : m_Nodes) {
        if (!node->m_Updated)
            continue;
        for (CPort* port : node->m_InPorts)
            port->m_Changed = false;
        for (CPort* port : node->m_OutPorts)
            port->m_Changed = false;
    }

    // Kept so the next step can compare the aspect ratio with this one.
    frame.m_PrevAspectRatio = frame.m_AspectRatio;
    frame.m_FirstStep = false;
    frame.m_Restart = false;
}

void CScene::FrameFinished()
{
    for (CNode* node : m_Nodes)
        node->FrameFinished();
    // This is the only place the counter is incremented; Step never does, so warmup steps do not
    // add to it.
    ++m_FrameInfo.m_FrameCounter;
}

bool CScene::RestoreDevice(CRender* render)
{
    CCallTrace trace("CScene::RestoreDevice");
    const int device = GetRenderDeviceIndex(render);
    // The node's dirty flag for this device is cleared first. The loop stops at the first node
    // whose restore fails and returns false, leaving the nodes after it unrestored.
    for (CNode* node : m_Nodes) {
        node->ClearDeviceDirty(device);
        if (!node->RestoreDevice(render))
            return false;
        for (CPort* port : node->m_InPorts) {
            if (CPDMesh* mesh = MeshData(port))
                mesh->MeshRestoreDevice(render);
        }
    }
    return true;
}

void CScene::InvalidateDevice(CRender* render)
{
    CCallTrace trace("CScene::InvalidateDevice");
    for (CNode* node : m_Nodes) {
        node->InvalidateDevice(render);
        for (CPort* port : node->m_InPorts) {
            if (CPDMesh* mesh = MeshData(port))
                mesh->MeshInvalidateDevice(render);
        }
    }
}

void CScene::Draw(CRender* render)
{
    CCallStackScope scope("CScene::Draw");
    if (!m_pRenderRoot)
        return;
    // Dirty flags are kept per device index, so each render device resets a node once before it
    // next draws with it.
    const int device = GetRenderDeviceIndex(render);
    for (CNode* node : m_Nodes) {
        if (node->IsDeviceDirty(device)) {
            node->ClearDeviceDirty(device);
            node->ResetDevice(render);
        }
        for (CPort* port : node->m_OutPorts) {
            CPDMesh* mesh = MeshData(port);
            if (mesh && mesh->IsDeviceDirty(device)) {
                mesh->ClearDeviceDirty(device);
                mesh->MeshResetDevice(render);
            }
        }
    }
    m_RenderQueue.Draw(render);
}

// Every node is marked dirty on all devices, so the next Draw on each device resets it. Only
// MeshObject nodes have their input meshes flagged for rebuild in the next Step.
void CScene::InvalidateScene()
{
    for (CNode* node : m_Nodes) {
        node->SetAllDevicesDirty();
        if (node->GetTypeName() != QLatin1String("MeshObject"))
            continue;
        for (CPort* port : node->m_InPorts) {
            if (CPDMesh* mesh = MeshData(port))
                mesh->m_Rebuild = true;
        }
    }
}

// Returns the file name without its directory and last four characters: "scenes\Fire.zqc" gives
// "Fire", while a name of three characters or fewer is kept whole.
QString CScene::GetName() const
{
    if (m_File.isEmpty())
        return QString();
    QString name = m_File;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.size() > 3)
        name.chop(4);
    return name;
}

// Returns 0 when either scene lists the other as bad, 2 when either lists it as good, and 1
// otherwise. Bad wins over good, matching ignores case, and a layered or null scene always gives
// 1.
int CScene::GetCompatibility(CSceneBase* other)
{
    if (!other || other->m_Kind == SK_Layered)
        return 1;
    const QString otherName = other->GetName();
    const QString ownName = GetName();
    const CScene* otherScene = other->m_Kind == SK_Scene ? static_cast<CScene*>(other) : nullptr;
    if (m_BadScenes.contains(otherName, Qt::CaseInsensitive) ||
        (otherScene && otherScene->m_BadScenes.contains(ownName, Qt::CaseInsensitive)))
        return 0;
    if (m_GoodScenes.contains(otherName, Qt::CaseInsensitive) ||
        (otherScene && otherScene->m_GoodScenes.contains(ownName, Qt::CaseInsensitive)))
        return 2;
    return 1;
}

CNode* CScene::CreateNode(const QString& type)
{
    CNode* node = AddNode(type);
    if (node)
        node->SetName(MakeUniqueName(type));
    return node;
}

CNode* CScene::AddNode(const QString& type)
{
    if (!m_pFactory) {
        // The scene holds a reference on the registry while it may create nodes.
        m_pFactory = CNodeFactory::GetInstance();
        if (!m_pFactory->IsInitialised())
            m_pFactory->Init();
    }
    CNode* node = m_pFactory->CreateNode(type);
    if (!node)
        return nullptr;
    m_Nodes.append(node);
    // Only the first Screen node added becomes the render root; later Screens do not replace it.
    if (!m_pRenderRoot && node->GetTypeName() == QLatin1String("Screen"))
        m_pRenderRoot = node;
    return node;
}

// Example: with Blur1 and Blur2 taken, "Blur" gives "Blur3". Only names starting with the base can
// collide, so only those are collected.
QString CScene::MakeUniqueName(const QString& base) const
{
    // One walk of the node list instead of one per candidate.
    QSet<QString> taken;
    for (CNode* node : m_Nodes) {
        if (node->GetName().startsWith(base))
            taken.insert(node->GetName());
    }
    for (int i = 1; i <= 999; ++i) {
        const QString name = base + QString::number(i);
        if (!taken.contains(name))
            return name;
    }
    // Once 1 through 999 are taken, the base gets a random number offset by 1000; widening to 64
    // bits keeps the addition from overflowing.
    return base + QString::number(int64_t(int32_t(g_Random.Next())) + 1000);
}

CNode* CScene::FindNode(const QString& name) const
{
    for (CNode* node : m_Nodes) {
        if (node->GetName() == name)
            return node;
    }
    return nullptr;
}

bool CScene::RemoveNode(const QString& name)
{
    CNode* node = FindNode(name);
    if (!node)
        return false;
    if (node == m_pRenderRoot)
        m_pRenderRoot = nullptr;
    // Inputs fed by the node let go of its output data, then every connection into
    // and out of it is broken on both sides, and the node is deleted.
    for (CNode* other : m_Nodes) {
        if (other == node)
            continue;
        for (CPort* input : other->m_InPorts) {
            if (input->IsConnected() && input->GetSourceNode() == node)
                ClearBorrowedData(input);
        }
    }
    node->DisconnectAll();
    m_Nodes.removeOne(node);
    delete node;
    // The queue's records may point into the node: nothing is drawn from them again,
    // and nodes that keep records of their own learn of the removal.
    m_RenderQueue.Reset();
    ++m_FrameInfo.m_NodesRemoved;
    // The frame's camera may have been the removed Screen's; the next pass sets it.
    m_FrameInfo.m_pCamera = nullptr;
    return true;
}

// Parses "node.port" or "node.port.component": "Blur1.Input.x" gives the Input port of Blur1 and
// the component "x". The component is read only when asked for and only after the port is found.
CPort* CScene::FindInPort(const QString& path, QString* component) const
{
    CStringTokenizer tokens(path, QStringLiteral("."));
    QString nodeName;
    QString portName;
    tokens.NextToken(nodeName);
    tokens.NextToken(portName);
    CNode* node = FindNode(nodeName);
    if (!node)
        return nullptr;
    CPort* port = CNode::FindPort(node->m_InPorts, portName);
    if (!port)
        return nullptr;
    if (component) {
        QString piece;
        tokens.NextToken(piece);
        *component = piece;
    }
    return port;
}

CPort* CScene::FindOutPort(const QString& path) const
{
    CStringTokenizer tokens(path, QStringLiteral("."));
    QString nodeName;
    QString portName;
    tokens.NextToken(nodeName);
    tokens.NextToken(portName);
    CNode* node = FindNode(nodeName);
    return node ? CNode::FindPort(node->m_OutPorts, portName) : nullptr;
}

bool CScene::Connect(const QString& outPath, const QString& inPath)
{
    CPort* out = FindOutPort(outPath);
    CPort* in = FindInPort(inPath, nullptr);
    if (!out || !in)
        return false;
    // Ports whose types CPort::CanConnect rejects are not connected, and the result is whatever
    // LogError returns.
    if (!CPort::CanConnect(out->m_Type, in->m_Type)) {
        return CLog::LogError("Unable to created a connection between nodes of different type "
                              "%ld -> %ld",
                              long(out->m_Type), long(in->m_Type));
    }
    in->ConnectTo(out);
    // A mesh input is flagged changed on both connect and disconnect, so its node sees the new or
    // lost mesh as a change.
    if (in->m_Type == EPT_Mesh)
        in->m_Changed = true;
    return true;
}

bool CScene::Disconnect(const QString& outPath, const QString& inPath)
{
    CPort* out = FindOutPort(outPath);
    CPort* in = FindInPort(inPath, nullptr);
    if (!out || !in)
        return false;
    if (in->IsConnected())
        in->Disconnect(nullptr);
    if (in->m_Type == EPT_Mesh)
        in->m_Changed = true;
    // Returns true whenever both ports exist, even if the input was not connected.
    return true;
}

QString CScene::GenerateId()
{
    static const char kDigits[] = "1234567890abcdefghijklmnopqrstuvwxyz";
    QString id;
    for (int i = 0; i < 10; ++i) {
        // The id has up to ten characters, each from the 36 in kDigits. A position of 36, reached
        // only if RandomFloat returns 1 or more, ends the id early and leaves it shorter.
        const int position = int(RandomFloat() * 36.0f);
        if (position >= 36)
            break;
        id.append(QLatin1Char(kDigits[position]));
    }
    m_Id = id;
    return id;
}
