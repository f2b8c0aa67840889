#pragma once
// Test support for node types: a node made from its type record as the factory
// makes it, and access to its ports by name.
#include "nodes/node.h"
#include "nodes/nodeinfo.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"
#include "scene/frameinfo.h"

#include <gtest/gtest.h>
#include <memory>

namespace testnodes {

// A node of the type: factory, ports cloned from the record, Init.
inline std::unique_ptr<CNode> MakeNodeOf(CNodeInfo* info)
{
    std::unique_ptr<CNode> node(info->m_Factory());
    node->CreatePorts(info);
    node->Init();
    return node;
}

template <class TPort> TPort* In(CNode* node, const char* name)
{
    CPort* port = node->FindInPort(name);
    EXPECT_NE(port, nullptr) << name;
    return static_cast<TPort*>(port);
}

template <class TPort> TPort* Out(CNode* node, const char* name)
{
    CPort* port = node->FindOutPort(name);
    EXPECT_NE(port, nullptr) << name;
    return static_cast<TPort*>(port);
}

inline void SetFloat(CNode* node, const char* name, float value)
{
    In<CPortFloat>(node, name)->m_Value = value;
}

inline float OutFloat(CNode* node, const char* name)
{
    return Out<CPortFloat>(node, name)->m_Value;
}

// One update as a pull with this time would run it (the node is marked not yet
// updated in this pass first).
inline void RunPass(CNode* node, float time, CFrameInfo* frame)
{
    node->m_Updated = false;
    CNode::UpdateOnce(node, time, frame);
}

// The end of a pass as the scene ends it: every port's changed flag cleared.
inline void EndPass(CNode* node)
{
    for (CPort* port : node->m_InPorts)
        port->m_Changed = false;
    for (CPort* port : node->m_OutPorts)
        port->m_Changed = false;
}

} // namespace testnodes
