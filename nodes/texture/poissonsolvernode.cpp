/*
 * Solves A x = b on the GPU by repeated passes of a Jacobi effect, computed anew each time a
 * consumer calls GetTexture rather than in Update. Update publishes the node itself as the output
 * texture and marks devices dirty when either texture input changes. RestoreDevice loads the
 * effect and looks up its sampler and constant parameters. GetTexture loads them itself if needed,
 * then alternates pooled render targets sized from b, feeding each pass's result into the next.
 */
#include "nodes/texture/poissonsolvernode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/texture/shaderinputs.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "render/camera.h"
#include "render/fx.h"
#include "render/fxmanager.h"
#include "render/render.h"
#include "render/rendercontext.h"
#include "render/texturemanager.h"

CNodeInfo* CPoissonSolverNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(4, "PoissonSolver", []() -> CNode* { return new CPoissonSolverNode; });
        i->m_Desc = "Solves poisson's equation in the form Ax=b.";
        i->AddInPort(new CPortFloat("Alpha", "Alpha", 1.0f, 0.001f, -1000.0f, 1000.0f));
        i->AddInPort(new CPortFloat("Beta", "Beta", 0.25f, 0.001f, -1000.0f, 1000.0f));
        i->AddInPort(new CPortInt("Iterations",
                                  "The number of iterations to do to try to solve the system", 20,
                                  1, kMaxIterations));
        i->AddInPort(new CPortTexture("RightHandSide", "The b in the Ax=b equation"));
        i->AddInPort(new CPortTexture("InitalGuess",
                                      "The inital guess (x) at the unknowns that we solve for in "
                                      "the Ax=b equation."));
        i->AddOutPort(new CPortTexture("Texture", "Texture"));
        return i;
    }();
    return info;
}

CPoissonSolverNode::~CPoissonSolverNode()
{
    // Only the technique is owned here; m_pFx is borrowed and not freed.
    delete m_pTechnique;
}

bool CPoissonSolverNode::Init()
{
    m_pAlpha = static_cast<CPortFloat*>(FindInPort("Alpha"));
    m_pBeta = static_cast<CPortFloat*>(FindInPort("Beta"));
    m_pIterations = static_cast<CPortInt*>(FindInPort("Iterations"));
    m_pRightHandSide = static_cast<CPortTexture*>(FindInPort("RightHandSide"));
    m_pInitialGuess = static_cast<CPortTexture*>(FindInPort("InitalGuess"));
    m_pOutput = static_cast<CPortTexture*>(FindOutPort("Texture"));
    m_pFx = nullptr;
    m_pTechnique = nullptr;
    m_Textures[0].reset();
    return true;
}

void CPoissonSolverNode::Update(float time, CFrameInfo*)
{
    // Published before the inputs are pulled, so consumers reach this node's GetTexture whatever
    // the inputs hold.
    m_pOutput->Publish(this);
    UpdateInputs(time);
    if (m_pRightHandSide->m_Changed || m_pInitialGuess->m_Changed)
        SetAllDevicesDirty();
}

bool CPoissonSolverNode::RestoreDevice(CRender* render)
{
    CCallTrace trace("CPoissonSolverNode::RestoreDevice");
    CRenderContext* context = render ? render->GetRenderContext() : nullptr;
    if (!context || !context->m_pFxManager)
        return false;
    // On failure no parameter is looked up and false is returned.
    if (!LoadFilterEffect(context->m_pFxManager, "nodedata/ps_jacobi.cgfx", &m_pFx, &m_pTechnique))
        return false;
    m_PrevSolution = m_pFx->GetParameter("prevSolutionSampler");
    m_Rhs = m_pFx->GetParameter("rhsSampler");
    m_TexSize = m_pFx->GetParameter("gTexSize");
    m_AlphaParam = m_pFx->GetParameter("gAlpha");
    m_BetaParam = m_pFx->GetParameter("gBeta");
    m_MainPass = m_pTechnique->GetPass("MainPass");
    return true;
}

void CPoissonSolverNode::InvalidateDevice(CRender*)
{
    CCallTrace trace("CPoissonSolverNode::InvalidateDevice");
    delete m_pTechnique;
    m_pTechnique = nullptr;
}

CTexturePtr CPoissonSolverNode::GetTexture(CRender* render)
{
    // Counts the passes drawn by this request only; it stays 0 when any early return fires before
    // the loop.
    m_LastPassCount = 0;
    if (!m_pRightHandSide->IsConnected())
        return CTexturePtr();
    CTexturePtr b = GetInputTexture(m_pRightHandSide, render);
    if (!b)
        return CTexturePtr();
    const int w = b->m_Width;
    const int h = b->m_Height;
    const int format = b->m_Format;
    // Loads the effect on first use, so a solve works even when no device restore ran before it.
    if (!m_pFx)
        RestoreDevice(render);
    // Never draw through an effect that did not load.
    if (!m_pFx || !m_PrevSolution.IsValid())
        return CTexturePtr();

    const CCamera camera = MakeFullscreenCamera();
    SetFullscreenPassStates(render);

    // Without an initial guess, x starts from a target of b's size and format cleared to zero.
    CTexturePtr current = GetInputTexture(m_pInitialGuess, render);
    if (!current) {
        CRenderTargetPtr zero =
            GetFilterTarget(render, w, h, format, "PoissonSolverNode", &m_Targets);
        if (!zero)
            return CTexturePtr();
        zero->Begin(render);
        const float clear[4] = {0, 0, 0, 0};
        render->Clear(clear, 1.0f, CF_Color | CF_Depth);
        zero->End();
        current = zero->GetColorTexture();
    }

    // Clamped again because m_Value is read directly; a count of 0 or less draws no pass and
    // returns the initial guess.
    int iterations = m_pIterations->m_Value;
    if (iterations > kMaxIterations)
        iterations = kMaxIterations;
    const float alpha = m_pAlpha->m_Value;
    const float beta = m_pBeta->m_Value;
    // One texel step in texture coordinates: for b of 256x128 this is {1/256, 1/128} =
    // {0.00390625, 0.0078125}.
    const float texel[2] = {1.0f / float(w), 1.0f / float(h)};
    CRenderTargetPtr previous;
    for (int i = 0; i < iterations; ++i) {
        CRenderTargetPtr target =
            GetFilterTarget(render, w, h, format, "PoissonSolverNodeIt", &m_Targets);
        if (!target)
            return CTexturePtr();
        // previous is let go only after the next target is in hand, so the target holding
        // current's texture is still held while the pool is asked for a new one.
        previous.reset();
        target->Begin(render);
        render->SetCamera(camera);
        m_pFx->SetSampler(m_PrevSolution, current);
        if (m_Rhs.IsValid())
            m_pFx->SetSampler(m_Rhs, b);
        if (m_TexSize.IsValid())
            m_TexSize.SetFloat2(texel);
        if (m_AlphaParam.IsValid())
            m_AlphaParam.SetFloat(alpha);
        if (m_BetaParam.IsValid())
            m_BetaParam.SetFloat(beta);
        DrawFullscreenPass(render, m_pFx, m_MainPass);
        target->End();
        current = target->GetColorTexture();
        previous = target;
        // With Iterations 20 a full solve leaves m_LastPassCount at 20; a failed target request
        // returns empty mid-way, leaving the count of passes drawn so far.
        ++m_LastPassCount;
    }
    return current;
}
