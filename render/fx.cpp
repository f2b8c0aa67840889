/*
 * Binds an effect's float4x4 parameters to world, view and projection matrices by semantic name.
 * When an effect is made, CollectMatrixParameters walks its parameters once, keeps those whose
 * semantic matches a table row and ORs each row's matrix kind into a bit set. SetMatrixParameters
 * then builds one CMatrixSet from that set and uploads every kept parameter. kSemanticRows and
 * s_MatrixSemanticNames are parallel arrays: the index FindMatrixSemantic returns picks the row.
 */
#include "render/fx.h"

#include "render/camera.h"
#include "render/fxmanager.h"
#include "render/fxtechnique.h"
#include "render/render.h"
#include "util/matrix.h"

#include <cstring>

namespace {

// The matrices the semantics read; bit i of a needed set is kind i.
enum EMatrixKind {
    // Each value is also a bit index in a needed set; nine kinds fit in the low bits of a
    // uint32_t.
    MK_World,
    MK_View,
    MK_Projection,
    MK_WorldView,
    MK_ViewProjection,
    MK_WorldViewProjection,
    MK_WorldInverseTranspose,
    MK_ViewInverse,
    MK_ViewProjectionInverse,
    MK_Count
};

// Example: name index 8, WORLDTRANSPOSE, maps to {MK_World, true}, so W itself is uploaded by rows
// rather than as a transposed copy.
struct SSemanticRow {
    EMatrixKind kind;
    bool rows; // uploaded row by row (cgSetMatrixParameterfr), else by columns
};

// In the order of CFx::s_MatrixSemanticNames: the first match wins.
const SSemanticRow kSemanticRows[CFx::kMatrixSemanticCount] = {
    {MK_WorldViewProjection, false},
    {MK_World, false},
    {MK_WorldInverseTranspose, false},
    {MK_ViewInverse, false},
    {MK_View, false},
    {MK_Projection, false},
    {MK_WorldView, false},
    {MK_ViewProjection, false},
    {MK_World, true},
    {MK_View, true},
    {MK_Projection, true},
    {MK_WorldViewProjection, true},
    {MK_WorldView, true},
    {MK_ViewProjection, true},
    {MK_ViewProjectionInverse, false},
};

constexpr uint32_t Bit(EMatrixKind kind)
{
    return 1u << kind;
}

// The products and inverses of one draw item, each computed only when asked for.
class CMatrixSet {
public:
    // Holds pointers, not copies, to the world matrix, the camera's view and the renderer's
    // projection, so a set is built and used within one call; kinds that were not computed stay
    // null.
    CMatrixSet(const float* world, CRender* render, uint32_t needed)
    {
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const CCamera* camera = render->GetCamera();
        m_Matrix[MK_World] = world;
        m_Matrix[MK_View] = camera ? camera->m_View : kIdentity;
        m_Matrix[MK_Projection] = render->m_Projection;
        // What the wanted products are built from.
        if (needed & Bit(MK_WorldViewProjection))
            needed |= Bit(MK_WorldView);
        if (needed & Bit(MK_ViewProjectionInverse))
            needed |= Bit(MK_ViewProjection);
        if (needed & Bit(MK_WorldView))
            Multiply(MK_WorldView, MK_World, MK_View);
        if (needed & Bit(MK_ViewProjection))
            Multiply(MK_ViewProjection, MK_View, MK_Projection);
        if (needed & Bit(MK_WorldViewProjection))
            Multiply(MK_WorldViewProjection, MK_WorldView, MK_Projection);
        if (needed & Bit(MK_WorldInverseTranspose)) {
            Invert(MK_WorldInverseTranspose, MK_World);
            MatrixTranspose(m_Storage[MK_WorldInverseTranspose]);
        }
        if (needed & Bit(MK_ViewInverse))
            Invert(MK_ViewInverse, MK_View);
        if (needed & Bit(MK_ViewProjectionInverse))
            Invert(MK_ViewProjectionInverse, MK_ViewProjection);
    }

    const float* Get(EMatrixKind kind) const { return m_Matrix[kind]; }

private:
    void Multiply(EMatrixKind out, EMatrixKind a, EMatrixKind b)
    {
        MatrixMultiply(m_Storage[out], m_Matrix[a], m_Matrix[b]);
        // The kind now points at its storage slot, so later steps read the result through m_Matrix
        // just like the inputs.
        m_Matrix[out] = m_Storage[out];
    }
    void Invert(EMatrixKind out, EMatrixKind in)
    {
        MatrixInverse(m_Storage[out], m_Matrix[in]);
        m_Matrix[out] = m_Storage[out];
    }

    const float* m_Matrix[MK_Count] = {};
    float m_Storage[MK_Count][16];
};

void Upload(CGparameter param, const SSemanticRow& row, const CMatrixSet& matrices)
{
    if (row.rows)
        cgSetMatrixParameterfr(param, matrices.Get(row.kind));
    else
        cgSetMatrixParameterfc(param, matrices.Get(row.kind));
}

} // namespace

const char* const CFx::s_MatrixSemanticNames[CFx::kMatrixSemanticCount] = {
    "WORLDVIEWPROJECTION",
    "WORLD",
    "WORLDINVERSETRANSPOSE",
    "VIEWINVERSE",
    "VIEW",
    "PROJECTION",
    "WORLDVIEW",
    "VIEWPROJECTION",
    "WORLDTRANSPOSE",
    "VIEWTRANSPOSE",
    "PROJECTIONTRANSPOSE",
    "WORLDVIEWPROJECTIONTRANSPOSE",
    "WORLDVIEWTRANSPOSE",
    "VIEWPROJECTIONTRANSPOSE",
    "VIEWPROJECTIONINVERSE",
};

CFx::CFx(CFxManager* manager) : m_pFxManager(manager)
{
    // The world matrix starts as the identity, so an item drawn before anything sets it gets W =
    // I.
    MatrixIdentity(m_World);
}

CFx::~CFx()
{
    DestroyEffect();
}

void CFx::DestroyEffect()
{
    if (m_Effect)
        cgDestroyEffect(m_Effect);
    // The parameter list and bit set are cleared too, since their handles belonged to the
    // destroyed effect.
    m_Effect = nullptr;
    m_MatrixParams.clear();
    m_NeededMatrices = 0;
}

bool CFx::Load(const QString& path)
{
    DestroyEffect();
    m_Effect =
        cgCreateEffectFromFile(m_pFxManager->m_Context, path.toLocal8Bit().constData(), nullptr);
    // Runs even when creation failed; it then finds no effect and leaves the list empty, so
    // SetMatrixParameters does nothing.
    CollectMatrixParameters();
    return m_Effect != nullptr;
}

bool CFx::Parse(const QString& text)
{
    DestroyEffect();
    m_Effect = cgCreateEffect(m_pFxManager->m_Context, text.toUtf8().constData(), nullptr);
    CollectMatrixParameters();
    return m_Effect != nullptr;
}

CFxTechnique* CFx::GetBestTechnique()
{
    if (!m_Effect)
        return nullptr;
    // A new CFxTechnique is made on every call, so two calls give two objects to delete.
    for (CGtechnique t = cgGetFirstTechnique(m_Effect); t; t = cgGetNextTechnique(t)) {
        if (cgValidateTechnique(t))
            return new CFxTechnique(this, t);
    }
    return nullptr;
}

CFxTechnique* CFx::GetTechnique(const char* name)
{
    if (!m_Effect)
        return nullptr;
    CGtechnique t = cgGetNamedTechnique(m_Effect, name);
    if (!t)
        return nullptr;
    cgValidateTechnique(t); // compiles its programs now; an invalid one still comes back
    return new CFxTechnique(this, t);
}

CFxParam CFx::GetParameter(const char* name)
{
    if (!m_Effect)
        return CFxParam();
    return CFxParam(cgGetNamedEffectParameter(m_Effect, name));
}

int CFx::FindMatrixSemantic(const char* semantic)
{
    if (!semantic)
        return -1;
    for (int i = 0; i < kMatrixSemanticCount; ++i) {
        if (std::strcmp(semantic, s_MatrixSemanticNames[i]) == 0)
            return i;
    }
    return -1;
}

void CFx::SetMatrixBySemantic(CFxParam param, CRender* render)
{
    if (!render || param.GetType() != CG_FLOAT4x4)
        return;
    const int semantic = FindMatrixSemantic(param.GetSemantic());
    if (semantic < 0)
        return;
    const SSemanticRow& row = kSemanticRows[semantic];
    // A set that holds only this row's kind computes just what that one matrix needs.
    CMatrixSet matrices(m_World, render, Bit(row.kind));
    Upload(param.m_Param, row, matrices);
}

void CFx::CollectMatrixParameters()
{
    m_MatrixParams.clear();
    m_NeededMatrices = 0;
    if (!m_Effect)
        return;
    for (CGparameter p = cgGetFirstEffectParameter(m_Effect); p; p = cgGetNextParameter(p)) {
        if (cgGetParameterNamedType(p) != CG_FLOAT4x4)
            continue;
        const int semantic = FindMatrixSemantic(cgGetParameterSemantic(p));
        if (semantic < 0)
            continue;
        // Semantics that read one kind, such as WORLD and WORLDTRANSPOSE, set the same bit, so
        // that matrix is made once and uploaded twice.
        m_MatrixParams.push_back({p, semantic});
        m_NeededMatrices |= Bit(kSemanticRows[semantic].kind);
    }
}

void CFx::SetMatrixParameters(CRender* render)
{
    if (m_MatrixParams.empty() || !render)
        return;
    // One set serves all the parameters, so each product or inverse is computed at most once per
    // call.
    CMatrixSet matrices(m_World, render, m_NeededMatrices);
    for (const SMatrixParam& p : m_MatrixParams)
        Upload(p.param, kSemanticRows[p.semantic], matrices);
}
