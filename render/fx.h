#pragma once
// CFx: one compiled effect (a ".cgfx" file or effect text) with its techniques, passes and
// parameters, made through the effect manager (CFxManager::LoadEffect / ParseEffect).
//
// The world matrix m_World is the W of the matrix semantics below; a CPDEffect built on
// CFx sets it for every drawn item and then runs SetMatrixParameters, which uploads every
// float4x4 parameter whose semantic is one of these (case-sensitive, whole name):
//
//   WORLDVIEWPROJECTION  W x V x P   columns  |  WORLDTRANSPOSE                W        rows
//   WORLD                W           columns  |  VIEWTRANSPOSE                 V        rows
//   WORLDINVERSETRANSPOSE (W^-1)^T   columns  |  PROJECTIONTRANSPOSE           P        rows
//   VIEWINVERSE          V^-1        columns  |  WORLDVIEWPROJECTIONTRANSPOSE  W x V x P rows
//   VIEW                 V           columns  |  WORLDVIEWTRANSPOSE            W x V    rows
//   PROJECTION           P           columns  |  VIEWPROJECTIONTRANSPOSE       V x P    rows
//   WORLDVIEW            W x V       columns  |  VIEWPROJECTIONINVERSE         (V x P)^-1 columns
//   VIEWPROJECTION       V x P       columns  |
//
// V is the view of the renderer's current camera (CRender::GetCamera), P the renderer's
// projection (CRender::m_Projection); products are row-vector order (util/matrix.h).
// "columns" reads the 16 floats as columns (cgSetMatrixParameterfc), so a shader written
// for column vectors, mul(M, p), gets p x M; "rows" reads them as rows
// (cgSetMatrixParameterfr), for mul(p, M).
//
// The effect handle belongs to this object and dies with it; delete every CFx a caller
// owns before its manager is freed. Main thread only, with the GL context current.
#include "render/fxparam.h"
#include "render/texture.h"

#include <QString>

#include <cstdint>
#include <vector>

class CFxManager;
class CFxTechnique;
class CRender;

class CFx {
public:
    explicit CFx(CFxManager* manager);
    // Destroys the effect when there is one.
    virtual ~CFx();
    CFx(const CFx&) = delete;
    CFx& operator=(const CFx&) = delete;

    // Creates the effect from the file (an absolute path) in the manager's context; true
    // when an effect was made. A CFx that held an effect drops it first.
    virtual bool Load(const QString& path);
    // The same from effect text.
    virtual bool Parse(const QString& text);
    // A new technique (the caller owns it) for the first technique, in text order, that
    // validates on this driver; null when none does.
    virtual CFxTechnique* GetBestTechnique();
    // The named technique, validated once, as a new technique the caller owns; null when
    // the effect has none of that name.
    virtual CFxTechnique* GetTechnique(const char* name);
    // The named effect parameter; the handle is null when no program of the effect uses a
    // parameter of that name.
    virtual CFxParam GetParameter(const char* name);
    // The texture a sampler parameter reads (a null handle: none).
    virtual void SetSampler(CFxParam param, CTexturePtr texture) = 0;
    // Uploads the matrix of the parameter's semantic (table above); a parameter that is
    // not float4x4 or has another semantic is left alone.
    virtual void SetMatrixBySemantic(CFxParam param, CRender* render);

    // Per drawn item and pass: every matrix parameter of the table, from m_World and the
    // renderer's camera and projection. The parameters were found when the effect was
    // made, so this computes only the products they need and uploads them; it compiles,
    // allocates and compares no names.
    void SetMatrixParameters(CRender* render);

    // The row of the table for a semantic; -1 when it is none of them.
    static int FindMatrixSemantic(const char* semantic);
    static constexpr int kMatrixSemanticCount = 15;
    static const char* const s_MatrixSemanticNames[kMatrixSemanticCount];

    float m_World[16];
    CFxManager* m_pFxManager;
    CGeffect m_Effect = nullptr;

private:
    struct SMatrixParam {
        CGparameter param;
        int semantic;
    };
    // The effect's float4x4 parameters with a semantic of the table, in parameter order.
    void CollectMatrixParameters();
    void DestroyEffect();

    std::vector<SMatrixParam> m_MatrixParams;
    uint32_t m_NeededMatrices = 0; // bit set of the matrix kinds the parameters read
};
