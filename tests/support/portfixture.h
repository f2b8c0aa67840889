#pragma once
// Two bare nodes to hang ports on: outputs on the source, inputs on the sink.
#include "nodes/node.h"
#include "scene/frameinfo.h"

namespace testnodes {

struct CPortFixture {
    CNode m_Source;
    CNode m_Sink;
    CFrameInfo m_Frame;

    template <class TPort> TPort* AddOut(TPort* port)
    {
        port->m_pOwner = &m_Source;
        port->m_Input = false;
        m_Source.m_OutPorts.push_back(port);
        return port;
    }
    template <class TPort> TPort* AddIn(TPort* port)
    {
        port->m_pOwner = &m_Sink;
        port->m_Input = true;
        m_Sink.m_InPorts.push_back(port);
        m_Sink.m_pFrame = &m_Frame;
        return port;
    }
    // Starts a new evaluation pass for both nodes.
    void NewPass()
    {
        m_Source.m_Updated = false;
        m_Sink.m_Updated = false;
    }
};

} // namespace testnodes
