#pragma once
// CPoissonSolverNode ("PoissonSolver", group 4): solves A x = b over the texels of a
// texture by Jacobi iteration on the GPU each time a consumer asks for the result: b is
// the RightHandSide texture, x starts from InitalGuess (or zero) and every iteration is
// one pass of "nodedata/ps_jacobi.cgfx" into a pooled target of b's size and format.
// Nothing is kept between requests. Main thread only.
#include "nodes/node.h"
#include "nodes/pdtexture.h"
#include "render/fxparam.h"
#include "render/fxtechnique.h"
#include "render/texturemanager.h"

class CFx;
class CNodeInfo;
class CPortFloat;
class CPortInt;
class CPortTexture;

class CPoissonSolverNode : public CNode, public CPDTexture {
public:
    static CNodeInfo* GetNodeInfo();
    static constexpr int kMaxIterations = 10000;

    ~CPoissonSolverNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override {}
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    CTexturePtr GetTexture(CRender* render) override;

    int GetLastPassCount() const { return m_LastPassCount; }

private:
    CPortFloat* m_pAlpha = nullptr;
    CPortFloat* m_pBeta = nullptr;
    CPortInt* m_pIterations = nullptr;
    CPortTexture* m_pRightHandSide = nullptr;
    CPortTexture* m_pInitialGuess = nullptr;
    CPortTexture* m_pOutput = nullptr;

    CFx* m_pFx = nullptr; // borrowed
    CFxTechnique* m_pTechnique = nullptr;
    CFxPass m_MainPass;
    CFxParam m_PrevSolution, m_Rhs, m_TexSize, m_AlphaParam, m_BetaParam;
    int m_LastPassCount = 0;
    CTargetRequests m_Targets;
};
