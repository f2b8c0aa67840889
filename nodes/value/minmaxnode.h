#pragma once
// CMinMaxNode ("MinMax", group 7): a float that wanders between Min and Max. It
// holds a value for a delay, then glides to a newly picked value over an
// interpolation time, then holds again; the next value, delay and interpolation
// time are each picked by a mode (EMinMaxMode).
//
// Updated at most once per step; it advances by the frame's dt whatever time it is
// pulled with, and pulls its inputs with its own elapsed time in the current state.
#include "nodes/node.h"

class CNodeInfo;
class CPortFloat;
class CPortInt;

enum EMinMaxMode {
    MMM_None = 0,
    MMM_Rand = 1,
    MMM_RandShortestDist = 2,
    MMM_LoopUp = 3,
    MMM_LoopDown = 4,
    MMM_PingPong = 5,
};

// Wraps *current into minimum..maximum, then writes the next value by mode into
// *result (a mode outside 0..5 writes nothing). current and result may be the same
// float. An empty range (minimum == maximum) wraps to minimum.
void PickInRange(float minimum, float* current, float* result, float maximum, int mode);

class CMinMaxNode : public CNode {
public:
    enum EState { MMS_Moving = 1, MMS_Holding = 2 };

    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

    int m_State = MMS_Holding;
    float m_Delay = 0.0f;      // seconds of the current hold
    float m_TimeSource = 0.0f; // wrapped and (mode None) returned by the duration pick
    float m_Elapsed = 0.0f;    // seconds in the current state
    float m_Duration = 0.0f;   // seconds of the current move
    float m_Target = 0.0f;     // value the move ends at
    float m_Current = 0.0f;    // value the move starts from; the value held
    bool m_First = true;       // until the first value has been picked

private:
    CPortFloat* m_pMin = nullptr;
    CPortFloat* m_pMax = nullptr;
    CPortInt* m_pMode = nullptr;
    CPortFloat* m_pDelayMin = nullptr;
    CPortFloat* m_pDelayMax = nullptr;
    CPortInt* m_pDelayMode = nullptr;
    CPortFloat* m_pITimeMin = nullptr;
    CPortFloat* m_pITimeMax = nullptr;
    CPortInt* m_pITimeMode = nullptr;
    CPortFloat* m_pValue = nullptr;
};
