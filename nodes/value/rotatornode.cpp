/*
 * Produces three rotation angles that advance with the step length. GetNodeInfo builds the X, Y
 * and Z port triples by appending the axis letter to each port name, and Init looks them up with
 * the same names. Update adds each axis's speed times dt to a running turn, then offsets the turn
 * by the start rotation.
 */
#include "nodes/value/rotatornode.h"

#include "nodes/nodeinfo.h"
#include "ports/types/portfloat.h"
#include "scene/frameinfo.h"

#include <cmath>

CNodeInfo* CRotatorNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(7, "Rotator", []() -> CNode* { return new CRotatorNode; });
        i->m_Desc = "Computes rotation values";
        const char* axes[3] = {"X", "Y", "Z"};
        for (const char* a : axes)
            i->AddInPort(new CPortFloat(QString("StartRot") + a,
                                        QString("Initial rotation along %1 axis").arg(a), 0.0f,
                                        1.0f, -1000.0f, 1000.0f));
        const float speeds[3] = {0.1f, 0.5f, 0.25f};
        for (int k = 0; k < 3; ++k)
            i->AddInPort(new CPortFloat(
                QString("RotSpeed") + axes[k],
                QString("Rotation speed along %1 axis (Rotations/minute)").arg(axes[k]), speeds[k],
                1.0f, -1000.0f, 1000.0f));
        for (const char* a : axes)
            i->AddOutPort(new CPortFloat(QString("Rot") + a,
                                         QString("Rotation along %1 axis").arg(a), 0.0f, 0.01f,
                                         0.0f, 1.0f));
        return i;
    }();
    return info;
}

bool CRotatorNode::Init()
{
    const char* axes[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k) {
        // The names are rebuilt here the same way as in GetNodeInfo, and the lookups depend on
        // both places building them identically.
        m_pStartRot[k] = static_cast<CPortFloat*>(FindInPort(QString("StartRot") + axes[k]));
        m_pRotSpeed[k] = static_cast<CPortFloat*>(FindInPort(QString("RotSpeed") + axes[k]));
        m_pRot[k] = static_cast<CPortFloat*>(FindOutPort(QString("Rot") + axes[k]));
        m_Angle[k] = 0.0f;
        m_Turn[k] = 0.0f;
    }
    m_OncePerStep = false;
    return true;
}

void CRotatorNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);
    const float dt = frame ? frame->m_Dt : 0.0f;
    for (int k = 0; k < 3; ++k) {
        // Rotations per minute become degrees as speed × dt × 6; for example, 0.5 rpm over a
        // 1-second step adds 3 degrees.
        m_Turn[k] = m_Turn[k] + m_pRotSpeed[k]->m_Value * dt * 360.0f / 60.0f;
        // fmod keeps the sign, so a negative speed drives the turn toward -360 instead of wrapping
        // it to a positive angle.
        m_Turn[k] = float(std::fmod(double(m_Turn[k]), 360.0));
        // Example: a start of 350 with a turn of 20 gives 370, which wraps to 10; a start of -10
        // with a turn of 5 gives -5.
        m_Angle[k] = float(std::fmod(double(m_pStartRot[k]->m_Value + m_Turn[k]), 360.0));
        m_pRot[k]->m_Value = m_Angle[k];
        m_pRot[k]->m_Changed = true;
    }
}
