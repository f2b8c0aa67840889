#pragma once
// CExpressionNode ("Expression", group 7): up to three float outputs (out1..out3)
// computed from five float inputs (in1..in5) by a user expression, with time,
// scenetime, deltatime, aspect, perm and permrand as further variables and the
// program's expression functions available.
//
// The text is parsed when the Expression port changes; a text that fails to parse
// or to evaluate logs one line and the outputs are 0 until the text changes. An
// evaluation stopped by its budget or by the update step's expression work (see
// CExpressionEvaluator::Evaluate) leaves the outputs as they were.
// Updated on every pull, so a consumer pulling it at a local time gets the
// expression at that time.
#include "expr/expressionevaluator.h"
#include "nodes/node.h"

class CNodeInfo;
class CPortFloat;
class CPortInt;
class CPortString;

class CExpressionNode : public CNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;

    const CExpressionEvaluator& GetEvaluator() const { return m_Evaluator; }
    double GetPermRand() const { return m_PermRandValue; }

private:
    CPortFloat* m_pIn[5] = {};
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortFloat* m_pOut[3] = {};

    CExpressionEvaluator m_Evaluator;
    // The expression's variables, bound into the evaluator's value list.
    double m_Perm = 0.0;
    double m_PermRand = 0.0;
    double m_Out[3] = {};
    double m_Time = 0.0;
    double m_DeltaTime = 0.0;
    double m_SceneTime = 0.0;
    double m_In[5] = {};
    double m_PermRandValue = 0.0; // drawn in Init, kept for the node's life
    double m_Aspect = 0.0;
};
