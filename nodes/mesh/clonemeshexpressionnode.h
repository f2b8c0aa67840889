#pragma once
// CCloneMeshExpressionNode ("CloneMeshExpression", group 3): a grid of NumObjectsX × Y × Z
// copies of the input, each placed, turned (degrees) and scaled by an expression that
// sees the copy's grid index (from 1). Every build starts the expression afresh (its
// variables at their defaults) and re-seeds the evaluator, so equal inputs give equal
// meshes; the text is parsed again only when it changed. A build whose evaluation
// is stopped (CExpressionEvaluator::Evaluate) gives the last whole mesh instead of the
// copies made so far; when the step's count of expression work (or an end request)
// stopped it, the output is marked changed in the next step, so that it is built again.
#include "expr/expressionevaluator.h"
#include "nodes/mesh/meshnode.h"

#include <QString>

class CPortFloat;
class CPortInt;
class CPortString;

class CCloneMeshExpressionNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortInt* m_pNumObjects[3] = {};
    CPortFloat* m_pIn[5] = {};
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortMesh* m_pMesh = nullptr;
    CExpressionEvaluator m_Evaluator;
    QString m_ParsedText;     // the text the evaluator holds
    bool m_HasParsed = false; // it holds one
    // The expression's variables.
    double m_In[5] = {};
    double m_X = 0, m_Y = 0, m_Z = 0;
    double m_NumObjects[3] = {};
    double m_Pos[3] = {};
    double m_Scale[3] = {};
    double m_Rot[3] = {};
    CPDMesh m_Scratch;
    CMesh m_Whole;                  // the last whole build
    bool m_HasWhole = false;        // m_Whole holds one
    bool m_RebuildNextStep = false; // the last build was stopped by the step's count
};
