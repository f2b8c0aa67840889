#pragma once
// CExpressionTextureNode ("ExpressionTexture", group 4): a 1D, 2D or 3D texture whose
// texels are computed by the user's expression, once per texel, from x, y, z (0..1),
// the size, In1..In5 and the time, into col.r, col.g, col.b and col.a. Rebuilt in the
// step an input changes while the expression is valid. Main thread only: the
// expression keeps state from texel to texel (perm, its own variables, rand()), so
// the texels are computed in order.
#include "expr/expressionevaluator.h"
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "nodes/texture/texturesize.h"

class CNodeInfo;
class CPortFloat;
class CPortInt;
class CPortString;
class CPortTexture;

class CExpressionTextureNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();

    CExpressionTextureNode();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;

    // Evaluates the expression for every texel of a w x h x d texture (h and d at
    // least 1) into texels, after re-seeding its random generator.
    void Fill(unsigned char* texels, int w, int h, int d, uint32_t seed);

    bool IsExpressionValid() const { return m_Evaluator.m_Valid; }
    double GetPerm() const { return m_Perm; }
    double GetPermRand() const { return m_PermRand; }

private:
    CPortInt* m_pWidth = nullptr;
    CPortInt* m_pHeight = nullptr;
    CPortInt* m_pDepth = nullptr;
    CPortFloat* m_pIn[5] = {};
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortTexture* m_pTexture = nullptr;

    CExpressionEvaluator m_Evaluator;
    double m_X = 0.0, m_Y = 0.0, m_Z = 0.0;
    double m_Width = 0.0, m_Height = 0.0, m_Depth = 0.0;
    double m_Perm = 0.0;
    double m_PermRand = 0.0;
    double m_In[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    double m_Time = 1.0;
    double m_Col[4] = {0.0, 0.0, 0.0, 0.0};
    CTextureBudget m_Budget;
};
