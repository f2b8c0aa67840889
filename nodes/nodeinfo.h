#pragma once
// CNodeInfo: the registered description of a node type: its factory, group, type
// name, description and port prototypes. Records built by the type builders carry
// the built-in flag and live for the whole process.
#include "ports/port.h"

#include <QString>

class CNode;

using NodeFactoryFn = CNode* (*)();

class CNodeInfo {
public:
    CNodeInfo(int group, const QString& type, NodeFactoryFn factory);
    // Deletes the output prototypes, then the input prototypes.
    ~CNodeInfo();
    CNodeInfo(const CNodeInfo&) = delete;
    CNodeInfo& operator=(const CNodeInfo&) = delete;

    // Flags the prototype as an input (output), appends it and takes ownership;
    // returns the same pointer so builders can keep configuring it.
    template <class TPort> TPort* AddInPort(TPort* port)
    {
        AddPort(port, true);
        return port;
    }
    template <class TPort> TPort* AddOutPort(TPort* port)
    {
        AddPort(port, false);
        return port;
    }

    NodeFactoryFn m_Factory;
    int m_Group;    // 1..12: the category the type is listed under
    QString m_Type; // unique, case-sensitive
    QString m_Desc;
    CPortList m_InPorts;   // owned prototypes
    CPortList m_OutPorts;  // owned prototypes
    bool m_BuiltIn = true; // the registry never frees a built-in record

private:
    void AddPort(CPort* port, bool input);
};
