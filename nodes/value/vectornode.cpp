/*
 * Defines the Vector node. Its type record declares three float inputs, x, y and z, and one vector
 * output. Init caches those ports by name, and Update pulls the inputs and copies them into the
 * output's three components each time it runs. Init must run before Update, because Update
 * dereferences the cached port pointers.
 */
#include "nodes/value/vectornode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "ports/types/portvector.h"

CNodeInfo* CVectorNode::GetNodeInfo()
{
    // The lambda runs once, on the first call, through a function-local static. Every later call
    // returns the same record, which is never freed.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(10, "Vector", []() -> CNode* { return new CVectorNode; });
        i->m_Desc = "Combines a x, y and z component to a 3d vector";
        i->AddInPort(new CPortFloat("x", "The x component", 0.0f, 0.01f, -1000000.0f, 1000000.0f));
        i->AddInPort(new CPortFloat("y", "The y component", 0.0f, 0.01f, -1000000.0f, 1000000.0f));
        i->AddInPort(new CPortFloat("z", "The z component", 0.0f, 0.01f, -1000000.0f, 1000000.0f));
        const float value[3] = {0, 0, 0};
        const float step[3] = {0.1f, 0.1f, 0.1f};
        const float lo[3] = {-10000, -10000, -10000};
        const float hi[3] = {10000, 10000, 10000};
        i->AddOutPort(new CPortVector("Vector", "Vector", value, step, lo, hi));
        return i;
    }();
    return info;
}

bool CVectorNode::Init()
{
    // The names must match those given in GetNodeInfo. The static_cast relies on each found port
    // having the type declared there.
    m_pX = static_cast<CPortFloat*>(FindInPort("x"));
    m_pY = static_cast<CPortFloat*>(FindInPort("y"));
    m_pZ = static_cast<CPortFloat*>(FindInPort("z"));
    m_pVector = static_cast<CPortVector*>(FindOutPort("Vector"));
    m_OncePerStep = false;
    return true;
}

void CVectorNode::Update(float time, CFrameInfo*)
{
    // z first: a Rotator feeding all three advances once per pull, and scenes are
    // made with the angles it gives in this order.
    m_pZ->Pull(time);
    m_pY->Pull(time);
    m_pX->Pull(time);
    m_pVector->m_Value[0] = m_pX->m_Value;
    m_pVector->m_Value[1] = m_pY->m_Value;
    m_pVector->m_Value[2] = m_pZ->m_Value;
    m_pVector->m_Changed = true;
}
