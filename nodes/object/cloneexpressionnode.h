#pragma once
// CCloneExpressionNode ("CloneExpression", group 2): a grid of NumObjectsX × NumObjectsY
// × NumObjectsZ clones (X or Y widened by the aspect ratio with AdjustForAspect), each
// placed and coloured by a user expression evaluated per clone and step. The clones
// instance the object on the Object input (each clone becomes a parent record for it)
// or, with nothing connected there, are drawn by the node itself as unit squares in the
// clone's x/y plane with Effect, up to 600 squares per strip draw through three dynamic
// vertex buffers in rotation.
//
// The text is parsed when the Expression port changes; while the evaluator is invalid
// the node does nothing (a node whose first parse fails has no output). Counts of 0 or
// below give no clones; a grid past the size budget is refused (no clones, one log
// line). An update whose evaluation is stopped (CExpressionEvaluator::Evaluate) keeps
// the clones of the last whole one. Main thread only.
#include "expr/expressionevaluator.h"
#include "nodes/node.h"
#include "nodes/object/clonerecord.h"
#include "nodes/pdobject.h"
#include "render/batchdeviceobjects.h"
#include "util/podarray.h"

class CNodeInfo;
class CPortBool;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortString;

class CCloneExpressionNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();
    static const char* const kDefaultExpression;

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    void Draw(CRender* render) override;

    const CExpressionEvaluator& GetEvaluator() const { return m_Evaluator; }

    CPodArray<CCloneRecord> m_Records;  // m_Count: clones of the last update
    CPodArray<CCloneRecord> m_Building; // the clones of the update under way
    int m_RenderBufferQuads = 600;      // squares per draw
    int m_CurrentBuffer = 0;            // vertex buffer filled next, 0..2
    SBatchDeviceObjects m_DeviceObjects;
    bool m_SizeLogged = false;   // a refused size was logged (once per object)
    bool m_MemoryLogged = false; // a growth past the memory budget was logged (once)

private:
    CPortInt* m_pNumObjects[3] = {};
    CPortBool* m_pAdjustForAspect = nullptr;
    CPortBool* m_pCenter = nullptr;
    CPortFloat* m_pIn[5] = {};
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pInObject = nullptr;
    CPortObject* m_pObject = nullptr;

    CExpressionEvaluator m_Evaluator;
    double m_Index[3] = {};      // x, y, z
    double m_NumObjects[3] = {}; // numobjectsx/y/z
    double m_Aspect = 0.0;
    double m_In[5] = {};
    double m_Time = 0.0;
    double m_Pos[3] = {};
    double m_Rot[3] = {};
    double m_Scale[3] = {};
    double m_Col[4] = {};
};
