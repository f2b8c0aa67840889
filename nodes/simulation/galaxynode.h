#pragma once
// CGalaxyNode ("Galaxy", group 11): a spiral galaxy of NumStars stars drawn as textured
// point quads. Every star runs around its own ellipse; the ellipses share one axis ratio
// and are turned further the larger they are, so the crowding of stars along them forms
// spiral arms. Stars are placed (from the process-wide generator) when NumStars
// changes and afterwards only move along their ellipses, by Speed radians per update.
//
// Color and SizeVar are stored but not drawn: every star has the colour
// (0.5, 0.6, 0.9, 1) and the size Size. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderpoints.h"
#include "util/colour.h"
#include "util/podarray.h"

class CNodeInfo;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;

class CGalaxyNode : public CNode, public CPDObject {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    struct SStar {
        float m_Angle = 0.0f; // radians
        float m_Radius = 0.0f;
        CColor m_Color = {0.0f, 0.0f, 0.0f, 1.0f};
    };

    ~CGalaxyNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    CPodArray<SStar> m_Stars; // m_Count stars placed
    CRenderPoints m_Points;
    int m_DrawCount = 0; // stars written in the last update

private:
    CPortEffect* m_pEffect = nullptr;
    CPortInt* m_pNumStars = nullptr;
    CPortFloat* m_pGalaxyRadius = nullptr;
    CPortFloat* m_pSpeed = nullptr;
    CPortFloat* m_pEllipseRatio = nullptr;
    CPortFloat* m_pTwisting = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortFloat* m_pSize = nullptr;
    CPortFloat* m_pSizeVar = nullptr;
    CPortObject* m_pOut = nullptr;
    bool m_RefusalLogged = false;
};
