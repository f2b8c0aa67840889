#pragma once
// CCloneMeshExpressionNode ("CloneMeshExpression", group 3): a grid of NumObjectsX × Y × Z
// copies of the input, each placed, turned (degrees) and scaled by an expression that
// sees the copy's grid index (from 1). The expression is parsed and the evaluator
// re-seeded at every build, so equal inputs give equal meshes.
#include "expr/expressionevaluator.h"
#include "nodes/mesh/meshnode.h"

class CPortFloat;
class CPortInt;
class CPortString;

class CCloneMeshExpressionNode : public CMeshNode {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    bool CreateMesh(CPDMesh* target) override;

private:
    CPortInt* m_pNumObjects[3] = {};
    CPortFloat* m_pIn[5] = {};
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortMesh* m_pMesh = nullptr;
    CExpressionEvaluator m_Evaluator;
    // The expression's variables.
    double m_In[5] = {};
    double m_X = 0, m_Y = 0, m_Z = 0;
    double m_NumObjects[3] = {};
    double m_Pos[3] = {};
    double m_Scale[3] = {};
    double m_Rot[3] = {};
    CPDMesh m_Scratch;
};
