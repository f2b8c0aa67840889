#pragma once
// CRotatorNode ("Rotator", group 7): three angles in degrees (each in -360..360,
// exclusive) that start at StartRot and turn at RotSpeed rotations per minute.
//
// It advances by the step length (the frame's dt) on every run of Update and is
// updated on every pull, so a Rotator pulled several times in one step advances
// several times; scenes are made with that behaviour. The time argument is used
// only to pull the inputs. The turns start at 0 in Init and are never reset.
#include "nodes/node.h"

class CNodeInfo;
class CPortFloat;

class CRotatorNode : public CNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

private:
    CPortFloat* m_pStartRot[3] = {};
    CPortFloat* m_pRotSpeed[3] = {};
    CPortFloat* m_pRot[3] = {};
    float m_Angle[3] = {}; // degrees, output
    float m_Turn[3] = {};  // degrees turned so far, kept in -360..360
};
