#pragma once
// CCloneNode ("Clone", group 2): places NumClones copies of its input object. Copy i is
// the per-copy transform C(i) (RotChange × i, ScaleChange × i + 1, PosChange × i) followed
// by the base transform B (Scale, Rot, Pos; with Center the row is shifted so that its
// middle lies at Pos), coloured by Color. Composes only; owns no GPU objects. A count of
// 0 or below (through a connection) places nothing; one past the size budget is refused
// (nothing placed). Main thread only.
#include "nodes/node.h"
#include "nodes/object/clonerecord.h"
#include "nodes/pdobject.h"
#include "util/podarray.h"

class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortInt;
class CPortObject;
class CPortVector;

class CCloneNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    CPodArray<CCloneRecord> m_Records; // m_Count: copies of the last update
    bool m_SizeLogged = false;         // a refused size was logged (once per object)
    bool m_MemoryLogged = false;       // a growth past the memory budget was logged (once)

private:
    CPortInt* m_pNumClones = nullptr;
    CPortVector* m_pPos = nullptr;
    CPortVector* m_pRot = nullptr;
    CPortVector* m_pScale = nullptr;
    CPortVector* m_pPosChange = nullptr;
    CPortVector* m_pRotChange = nullptr;
    CPortVector* m_pScaleChange = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortBool* m_pCenter = nullptr;
    CPort* m_pInObject = nullptr;
    CPortObject* m_pObject = nullptr;
};
