/*
 * Implements the base node: cloning a type's port prototypes into a node, the guarded update with
 * its per-pass count of repeated updates, connection handling and the XML form of the input ports.
 * UpdateOnce in the header reaches UpdateNow, which runs Update under the update walk's mark and
 * then resets the GPU objects when the current device's dirty bit is set. MayUpdateAgain keeps
 * file-level counters keyed on the work clock's pass number, so the count refills whenever the
 * pass changes. Deserialize reads the name and the Port children back into the ports that
 * CreatePorts already cloned.
 */
#include "nodes/node.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/renderdevice.h"
#include "ports/types/portrect.h"
#include "scene/frameinfo.h"
#include "util/workclock.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

CNode::CNode() = default;

CNode::~CNode()
{
    DisconnectAll();
    ClearPortList(m_OutPorts);
    ClearPortList(m_InPorts);
}

void CNode::Update(float, CFrameInfo*) {}

bool CNode::RestoreDevice(CRender*)
{
    return true;
}

void CNode::InvalidateDevice(CRender*) {}

bool CNode::ResetDevice(CRender* render)
{
    InvalidateDevice(render);
    RestoreDevice(render);
    return true;
}

void CNode::AddToRenderQueue(CRenderQueue*, CRenderItemList*, CCamera*) {}

void CNode::CreatePorts(CNodeInfo* info)
{
    // The record is stored even when null; then both port lists stay empty and GetTypeName returns
    // an empty QString.
    m_pInfo = info;
    if (!info)
        return;
    auto cloneInto = [this](const CPortList& prototypes, CPortList& ports) {
        ports.reserve(prototypes.size());
        for (const CPort* prototype : prototypes) {
            CPort* port = CPort::Clone(prototype);
            // A prototype that fails to clone is skipped, so a node's list can be shorter than its
            // record's and positions need not match; lookups go by name.
            if (!port)
                continue;
            port->m_pOwner = this;
            // Rectangle ports receive the owner through CPortRect::SetOwner as well as through the
            // plain field.
            if (port->m_Type == EPT_Rect)
                static_cast<CPortRect*>(port)->SetOwner(this);
            ports.push_back(port);
        }
    };
    cloneInto(info->m_InPorts, m_InPorts);
    cloneInto(info->m_OutPorts, m_OutPorts);
}

CPort* CNode::FindPort(const CPortList& list, const QString& name)
{
    // Linear scan in list order, so with duplicate names the earlier port always wins.
    for (CPort* port : list) {
        if (port->m_Name == name)
            return port;
    }
    return nullptr;
}

namespace {

// The count of repeated updates left in the pass it belongs to; negative once a repeat
// was refused in it.
int64_t s_RepeatsPerPass = CNode::kRepeatedUpdatesPerPass;
unsigned s_RepeatPass = 0;
int64_t s_RepeatsLeft = CNode::kRepeatedUpdatesPerPass;
// The last pass in which a repeat was refused, if any.
bool s_RepeatRefused = false;
unsigned s_RefusedPass = 0;

} // namespace

bool CNode::MayUpdateAgain()
{
    // Asked at every repeated pull: a load, a compare and a decrement while the pass's
    // count lasts.
    const unsigned pass = WorkClock::PassCount();
    // Passes are compared only for equality, so a wrapped pass counter still refills the count.
    if (pass != s_RepeatPass) {
        s_RepeatPass = pass;
        s_RepeatsLeft = s_RepeatsPerPass;
    }
    // With a count of 3, the first three repeated pulls of a pass return true; the fourth is
    // refused and may log, and later ones are refused without logging.
    if (s_RepeatsLeft > 0) {
        --s_RepeatsLeft;
        return true;
    }
    // With no pass under way a spent count does not limit: the result is true and the counter is
    // not touched.
    if (!WorkClock::HasPass())
        return true;
    // Only the first refusal of a pass finds zero here; setting -1 keeps later refusals in the
    // same pass from logging again or moving the refused-pass marker.
    if (s_RepeatsLeft == 0) {
        s_RepeatsLeft = -1;
        // Logs on the first refusal ever, or when more than kQuietPasses passes have gone by since
        // the last refused pass: refusals in passes 100 and 130 log once, then one in pass 200
        // logs again (200 - 130 = 70 > 60). The unsigned subtraction stays right across a wrap of
        // the pass number.
        if (!s_RepeatRefused || pass - s_RefusedPass > kQuietPasses)
            CLog::Log("Nodes updated at every pull were pulled again more than %lld times in "
                      "one pass: the rest of the pass reads their outputs as they stand",
                      static_cast<long long>(s_RepeatsPerPass));
        s_RepeatRefused = true;
        s_RefusedPass = pass;
    }
    return false;
}

void CNode::SetRepeatedUpdatesForTesting(int64_t count)
{
    // Zero or a negative count restores the built-in default.
    s_RepeatsPerPass = count > 0 ? count : kRepeatedUpdatesPerPass;
    s_RepeatPass = WorkClock::PassCount();
    s_RepeatsLeft = s_RepeatsPerPass;
    s_RepeatRefused = false;
}

void CNode::UpdateNow(float time, CFrameInfo* frame)
{
    // A node reached again through its own inputs while it updates (a cycle made
    // only of nodes updated on every pull) would otherwise recurse without end.
    if (!EnterWalk(WALK_Update))
        return;
    // Keeps whether the flag was already set, so Update can tell a later pull in the same pass
    // from the first one.
    m_UpdatedBefore = m_Updated;
    m_Updated = true;
    Update(time, frame);
    LeaveWalk(WALK_Update);

    CRender* render = frame ? frame->m_pRender : nullptr;
    // The device index is masked to 0..31 to fit the 32-bit mask, so device indices 32 apart share
    // one bit.
    const uint32_t bit = uint32_t(1) << (GetRenderDeviceIndex(render) & 31);
    if (m_DeviceDirty & bit) {
        // The bit is cleared before the reset, so one dirtying leads to exactly one ResetDevice.
        m_DeviceDirty &= ~bit;
        ResetDevice(render);
    }
}

bool CNode::UpdateInputs(float time)
{
    bool changed = false;
    for (CPort* port : m_InPorts) {
        port->Pull(time);
        // Uses |= rather than a short-circuit test, so every input is pulled even after a change
        // has been found.
        changed |= port->m_Changed;
    }
    return changed;
}

bool CNode::Connect(const QString& inputName, CNode* source, const QString& outputName)
{
    const QByteArray in = inputName.toUtf8();
    const QByteArray out = outputName.toUtf8();
    // LogError's return value becomes the result of Connect.
    if (!source)
        return CLog::LogError("Connection node is null (%s -> %s)", in.constData(),
                              out.constData());
    CPort* input = FindInPort(inputName);
    if (!input)
        return CLog::LogError("Unknown in port (%s -> %s)", in.constData(), out.constData());
    CPort* output = source->FindOutPort(outputName);
    if (!output)
        return CLog::LogError("Unknown out port (%s -> %s)", in.constData(), out.constData());
    input->ConnectTo(output);
    return true;
}

void CNode::DisconnectFrom(CNode* other)
{
    for (CPort* input : m_InPorts) {
        // A connection is matched by the owner of the source port, so every link from any output
        // of other is broken.
        if (input->IsConnected() && input->GetSource()->m_pOwner == other)
            input->Disconnect(nullptr);
        if (input->m_Type != EPT_Rect)
            continue;
        // The sub-ports of a rectangle have connections of their own.
        for (int i = 0; i < input->m_SubPortCount; ++i) {
            CPort* sub = input->GetSubPortByIndex(i);
            if (sub && sub->IsConnected() && sub->GetSource()->m_pOwner == other)
                sub->Disconnect(nullptr);
        }
    }
}

void CNode::DisconnectAll()
{
    // Unlike DisconnectFrom, the sub-ports of every port type are visited here, not only those of
    // rectangles.
    for (CPortList* list : {&m_InPorts, &m_OutPorts}) {
        for (CPort* port : *list) {
            port->DisconnectAll();
            for (int i = 0; i < port->m_SubPortCount; ++i) {
                if (CPort* sub = port->GetSubPortByIndex(i))
                    sub->DisconnectAll();
            }
        }
    }
}

QString CNode::GetTypeName() const
{
    return m_pInfo ? m_pInfo->m_Type : QString();
}

void CNode::Serialize(QXmlStreamWriter* writer)
{
    writer->writeStartElement(QStringLiteral("Node"));
    writer->writeAttribute(QStringLiteral("Type"), GetTypeName());
    writer->writeAttribute(QStringLiteral("Name"), m_Name);
    WritePorts(m_InPorts, writer);
    writer->writeEndElement();
}

bool CNode::Deserialize(QXmlStreamReader* reader)
{
    m_Name = reader->attributes().value(QStringLiteral("Name")).toString();
    return ReadPorts(m_InPorts, reader);
}

void CNode::WritePorts(const CPortList& list, QXmlStreamWriter* writer)
{
    for (CPort* port : list) {
        switch (port->m_Type) {
        // Render, object, effect, texture and mesh ports carry no stored value, so they are never
        // written.
        case EPT_Render:
        case EPT_Object:
        case EPT_Effect:
        case EPT_Texture:
        case EPT_Mesh:
            continue;
        default:
            break;
        }
        writer->writeStartElement(QStringLiteral("Port"));
        writer->writeAttribute(QStringLiteral("Id"), port->m_Name);
        // false asks for the value form; the type listing in CNodeFactory::WriteNodeTypes passes
        // true to get port definitions.
        port->Serialize(writer, false);
        writer->writeEndElement();
    }
}

bool CNode::ReadPorts(const CPortList& list, QXmlStreamReader* reader)
{
    while (reader->readNextStartElement()) {
        // Children other than Port are skipped whole, including everything nested in them.
        if (reader->name() != QLatin1String("Port")) {
            reader->skipCurrentElement();
            continue;
        }
        const QString id = reader->attributes().value(QStringLiteral("Id")).toString();
        // A Port whose Id names no port in the list is not read, and the skip below consumes it.
        if (CPort* port = FindPort(list, id))
            port->Deserialize(reader);
        // A port reads from the start tag and may finish on the end tag; the rest
        // of the element is skipped unless it already was.
        if (reader->isStartElement())
            reader->skipCurrentElement();
    }
    // The result is always false, whatever was read; Deserialize passes it on unchanged.
    return false;
}
