#pragma once
// CRibbonsNode ("Ribbons", group 2): NumRibbons camera-facing bands that trail behind
// moving heads. EvaluationsPerSec times a second (at most once per update) a user
// expression is evaluated once per ribbon and gives its head's position, width and
// colour, the newest point of that ribbon's history of NumPoints + 1 points. The bands
// are drawn by a volume-line trail set with Effect.
//
// The text is parsed when the Expression port changes; while the evaluator is invalid
// the ribbons keep their last geometry. A ribbon count of 0 or below gives no ribbons,
// and ribbons × points past the size budget are refused (the trails stay as they were).
// Main thread only.
#include "expr/expressionevaluator.h"
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/rendervolumelines.h"

class CNodeInfo;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortString;

class CRibbonsNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();
    static const char* const kDefaultExpression;

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    const CExpressionEvaluator& GetEvaluator() const { return m_Evaluator; }
    double GetPermRand() const { return m_PermRand; }

    CVolumeLineTrails m_Trails;
    float m_Accumulator = 0.0f; // seconds since the last evaluation pass

private:
    CPortInt* m_pNumRibbons = nullptr;
    CPortInt* m_pNumPoints = nullptr;
    CPortFloat* m_pEvaluationsPerSec = nullptr;
    CPortFloat* m_pIn[5] = {};
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pObject = nullptr;

    CExpressionEvaluator m_Evaluator;
    double m_DeltaTime = 0.0;
    double m_SceneTime = 0.0;
    double m_Perm = 0.0;
    double m_PermRand = 0.0;
    double m_RibbonNr = 0.0;
    double m_NumRibbons = 0.0;
    double m_In[5] = {};
    double m_Time = 0.0;
    double m_Aspect = 0.0;
    double m_Pos[3] = {};
    double m_Width = 0.0;
    double m_Col[4] = {};
};
