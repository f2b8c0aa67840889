/*
 * Implements the base port: default text and serialization behaviour, cloning by type number, the
 * two-sided connection lists, type compatibility and the common first step of pulling. Connections
 * are kept on both ends. An input holds its source first in its list, and the source lists the
 * input, so ConnectTo, DisconnectAll and the destructor edit both lists. Clone switches on the
 * type number to reach the matching subclass copy constructor. PullSource is where each subclass
 * Pull starts, so the source's node is updated before its value is read.
 */
#include "ports/port.h"

#include "nodes/node.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portrect.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"

#include <QXmlStreamWriter>

namespace {
// Indexed by EPortType, so the order must follow the enum; EPT_Count sizes it at 13 names.
const char* const kTypeNames[EPT_Count] = {"None",   "Bool",    "Int",    "Float",  "Color",
                                           "String", "Rect",    "Render", "Vector", "Object",
                                           "Effect", "Texture", "Mesh"};
}

CPort::CPort(EPortType type, const QString& name, const QString& description)
    : m_Type(type), m_Name(name), m_Desc(description)
{
}

CPort::CPort(const CPort& other)
    : m_Type(other.m_Type), m_Name(other.m_Name), m_Desc(other.m_Desc), m_pOwner(other.m_pOwner),
      m_Input(other.m_Input), m_Changed(true), m_SubPortCount(other.m_SubPortCount)
{
}

CPort::~CPort()
{
    DisconnectAll();
}

// The base has no components: sub-port lookups give null, and component text falls back to the
// whole value.
CPort* CPort::GetSubPort(const QString&)
{
    return nullptr;
}

CPort* CPort::GetSubPortByIndex(int)
{
    return nullptr;
}

QString CPort::GetComponentString(const QString&)
{
    return GetValueString();
}

QString CPort::GetValueString()
{
    return QStringLiteral("<Missing>");
}

void CPort::SetComponentString(const QString&, const QString& text)
{
    SetValueString(text);
}

// Ignores the text; value port classes replace it.
void CPort::SetValueString(const QString&) {}

void CPort::Serialize(QXmlStreamWriter* writer, bool withDefinition)
{
    // Without the definition the base writes nothing; value subclasses add their value after
    // calling it.
    if (!withDefinition)
        return;
    writer->writeAttribute(QStringLiteral("Type"), QLatin1String(GetTypeName(m_Type)));
    writer->writeAttribute(QStringLiteral("Name"), m_Name);
    writer->writeAttribute(QStringLiteral("Desc"), m_Desc);
    writer->writeAttribute(QStringLiteral("Input"), QLatin1String(m_Input ? "1" : "0"));
}

void CPort::Deserialize(QXmlStreamReader*) {}

// Each case relies on m_Type naming the prototype's class, as the subclass constructors set it.
CPort* CPort::Clone(const CPort* prototype)
{
    if (!prototype)
        return nullptr;
    switch (prototype->m_Type) {
    case EPT_Bool:
        return new CPortBool(*static_cast<const CPortBool*>(prototype));
    case EPT_Int:
        return new CPortInt(*static_cast<const CPortInt*>(prototype));
    case EPT_Float:
        return new CPortFloat(*static_cast<const CPortFloat*>(prototype));
    case EPT_Color:
        return new CPortColor(*static_cast<const CPortColor*>(prototype));
    case EPT_String:
        return new CPortString(*static_cast<const CPortString*>(prototype));
    case EPT_Rect:
        return new CPortRect(*static_cast<const CPortRect*>(prototype));
    case EPT_Render:
        return new CPortRender(*static_cast<const CPortRender*>(prototype));
    case EPT_Vector:
        return new CPortVector(*static_cast<const CPortVector*>(prototype));
    case EPT_Object:
        return new CPortObject(*static_cast<const CPortObject*>(prototype));
    case EPT_Effect:
        return new CPortEffect(*static_cast<const CPortEffect*>(prototype));
    case EPT_Texture:
        return new CPortTexture(*static_cast<const CPortTexture*>(prototype));
    case EPT_Mesh:
        return new CPortMesh(*static_cast<const CPortMesh*>(prototype));
    // EPT_None and any number outside the enum give null.
    default:
        return nullptr;
    }
}

void CPort::ConnectTo(CPort* source)
{
    // An input keeps one source: the old source first loses this input from its list, then this
    // list is cleared.
    if (!m_Connections.isEmpty()) {
        m_Connections.constFirst()->m_Connections.removeAll(this);
        m_Connections.clear();
    }
    // With null the call only disconnects.
    if (!source)
        return;
    // Links both ends, so one output can feed many inputs, each listing it as its source.
    m_Connections.append(source);
    source->m_Connections.append(this);
}

void CPort::Disconnect(CPort* other)
{
    if (m_Connections.isEmpty())
        return;
    // With a given port, only this side's list is edited; the other port's list is left as it is.
    if (other) {
        m_Connections.removeAll(other);
        return;
    }
    // With null, the first connection is broken on both sides, and every other entry is dropped
    // from this side only.
    m_Connections.constFirst()->m_Connections.removeAll(this);
    m_Connections.clear();
}

void CPort::DisconnectAll()
{
    // Taking from the front and then removing every remaining copy of other handles a port listed
    // more than once; each pass shrinks the list, so the loop ends.
    while (!m_Connections.isEmpty()) {
        CPort* other = m_Connections.takeFirst();
        other->m_Connections.removeAll(this);
        m_Connections.removeAll(other);
    }
}

CNode* CPort::GetSourceNode() const
{
    // For an input the first connection is its source; for an output this gives the owner of the
    // first input it feeds.
    return m_Connections.isEmpty() ? nullptr : m_Connections.constFirst()->m_pOwner;
}

bool CPort::CanConnect(int outputType, int inputType)
{
    auto numeric = [](int type) {
        return type == EPT_Bool || type == EPT_Int || type == EPT_Float;
    };
    // EPT_None and out-of-range numbers never connect, even to themselves. For example, Int to
    // Float passes, Color to Color passes and Color to Float fails.
    if (outputType <= EPT_None || outputType >= EPT_Count || inputType <= EPT_None ||
        inputType >= EPT_Count)
        return false;
    return outputType == inputType || (numeric(outputType) && numeric(inputType));
}

const char* CPort::GetTypeName(int type)
{
    return type >= 0 && type < EPT_Count ? kTypeNames[type] : nullptr;
}

CPort* CPort::PullSource(float time)
{
    if (m_Connections.isEmpty())
        return nullptr;
    CPort* source = m_Connections.constFirst();
    // A source without an owner is read as it stands, without an update; the pulling node's frame
    // is passed, null when this port has no owner.
    if (source->m_pOwner)
        CNode::UpdateOnce(source->m_pOwner, time, m_pOwner ? m_pOwner->m_pFrame : nullptr);
    // Only raises the flag; nothing here clears it.
    if (source->m_Changed)
        m_Changed = true;
    return source;
}

void ClearPortList(CPortList& list)
{
    // Deletes through the virtual destructor, so each port also leaves its connections' lists.
    for (CPort* port : list)
        delete port;
    list.clear();
}
