/*
 * Builds type records and gives each port prototype, together with its sub-ports, the direction it
 * is added with before the record takes ownership of it.
 */
#include "nodes/nodeinfo.h"

CNodeInfo::CNodeInfo(int group, const QString& type, NodeFactoryFn factory)
    : m_Factory(factory), m_Group(group), m_Type(type)
{
}

CNodeInfo::~CNodeInfo()
{
    ClearPortList(m_OutPorts);
    ClearPortList(m_InPorts);
}

void CNodeInfo::AddPort(CPort* port, bool input)
{
    if (!port)
        return;
    port->m_Input = input;
    for (int i = 0; i < port->m_SubPortCount; ++i) {
        if (CPort* sub = port->GetSubPortByIndex(i))
            sub->m_Input = input;
    }
    (input ? m_InPorts : m_OutPorts).push_back(port);
}
