#pragma once
// CStarfieldNode ("Starfield", group 11): a flight through a box of stars. Every star
// moves against Dir at constant speed; one that leaves the box through a face comes
// back through the opposite face with new colours. A star's colour blends from its
// start colour at the box's edge to its end colour at the centre, where the viewer is.
// Drawn through the point renderer as points, short streaks, textured quads or
// copies of the object on the Object input.
//
// Star positions are box units ([-1, 1] on each axis), scaled by SpaceSize when
// drawn. Stars are created from the process-wide generator and never removed.
// Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderpoints.h"
#include "util/colour.h"
#include "util/podarray.h"
#include "util/vector.h"

class CNodeInfo;
class CPortColor;
class CPortEffect;
class CPortInt;
class CPortObject;
class CPortVector;

class CStarfieldNode : public CNode, public CPDObject {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    struct SStar {
        CVector3 m_Pos = {0.0f, 0.0f, 0.0f};
        CColor m_Color = {0.0f, 0.0f, 0.0f, 1.0f};
        CColor m_PrevColor = {0.0f, 0.0f, 0.0f, 1.0f};
        CColor m_StartColor = {0.0f, 0.0f, 0.0f, 1.0f};
        CColor m_EndColor = {0.0f, 0.0f, 0.0f, 1.0f};
    };

    ~CStarfieldNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    CPodArray<SStar> m_Stars; // m_Count stars exist
    CRenderPoints m_Points;
    int m_DrawCount = 0; // stars written in the last update

private:
    void NewColours(SStar& star);

    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pObject = nullptr;
    CPortInt* m_pNumStars = nullptr;
    CPortVector* m_pDir = nullptr;
    CPortVector* m_pCamRot = nullptr;
    CPortVector* m_pSpaceSize = nullptr;
    CPortColor* m_pStartColMin = nullptr;
    CPortColor* m_pStartColMax = nullptr;
    CPortColor* m_pEndColMin = nullptr;
    CPortColor* m_pEndColMax = nullptr;
    CPortVector* m_pStarSize = nullptr;
    CPortInt* m_pPrimType = nullptr;
    CPortObject* m_pOut = nullptr;
    bool m_RefusalLogged = false;
};
