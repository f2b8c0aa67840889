#pragma once
// CDelayedTransformNode ("DelayedTransform", group 2): NumObjects copies of its input
// object, where copy 0 follows the Delayed* inputs and Color at once and every further
// copy follows its predecessor one Delay later: every Delay seconds each copy takes over
// the target its predecessor was heading for and glides there during the next Delay
// (linear for position, scale and colour; spherical for the rotation). Copy i also gets
// the fixed offsets PosDelta × i, RotDelta × i and ScaleDelta × i. Composes only; owns
// no GPU objects. A count of 0 or below (through a connection) places nothing. Main
// thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "util/podarray.h"
#include "util/quaternion.h"
#include "util/vector.h"

class CNodeInfo;
class CPortColor;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortVector;

// One copy: current, start and target of each quantity, and the copy's local matrix.
struct SDelayedCopy {
    SDelayedCopy();

    CVector3 m_Pos[3];    // current, start, target
    CVector3 m_Scale[3];  // offsets added to the scale factor 1
    CQuaternion m_Rot[3]; // (x, y, z, w)
    float m_Color[3][4];  // RGBA
    alignas(16) float m_Matrix[16];
};

class CDelayedTransformNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    CPodArray<SDelayedCopy> m_Copies; // capacity only; the count is NumObjects
    float m_Accumulator = 0.0f;       // seconds since the last hand-over
    float m_Delay = 0.0f;             // the Delay value of the latest update
    bool m_SizeLogged = false;        // a refused size was logged (once per object)
    bool m_MemoryLogged = false;      // a growth past the memory budget was logged (once)

    // NumObjects as this node uses it: 0 below 0, never past the storage.
    int GetCopyCount() const;

private:
    CPort* m_pInObject = nullptr;
    CPortObject* m_pObject = nullptr;
    CPortInt* m_pNumObjects = nullptr;
    CPortFloat* m_pDelayPort = nullptr;
    CPortVector* m_pPosDelta = nullptr;
    CPortVector* m_pRotDelta = nullptr;
    CPortVector* m_pScaleDelta = nullptr;
    CPortVector* m_pDelayedPos = nullptr;
    CPortVector* m_pDelayedRot = nullptr;
    CPortVector* m_pDelayedScale = nullptr;
    CPortColor* m_pColor = nullptr;
};
