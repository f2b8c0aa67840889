#pragma once
// CTextEffect: the effect the Clock and TextWriter nodes draw their glyphs with, compiled
// from the Shader port's text (the Clock or TextWriter variant of the user-shader
// composition) and driven through the nodes' CPDEffect operations, which forward here.
// It owns the effect and its technique and, between Begin and End, holds the textures it
// bound.
//
// Main thread only, with the GL context current for every call but NeedsRebuild.
#include "nodes/usershadersource.h"
#include "render/fxparam.h"
#include "render/texture.h"

#include <QString>

#include <cstdint>

class CFont;
class CFx;
class CFxTechnique;
class CNodeInfo;
class CPortString;
class CPortTexture;
class CRender;

// The inputs that end the port table of both text nodes, in this order: In1, Color1,
// Color2, Color3, Shader (with the default glyph shader), Texture1 and Texture2.
void AddTextEffectInputs(CNodeInfo* info);

class CTextEffect {
public:
    CTextEffect() = default;
    ~CTextEffect() { Release(); }
    CTextEffect(const CTextEffect&) = delete;
    CTextEffect& operator=(const CTextEffect&) = delete;

    // Composes the shader text with the node's variant (GetClockShaderVariant or
    // GetTextWriterShaderVariant) and compiles it, finds the parameters and then makes the
    // font's page texture. True without an effect for an empty text (nothing is drawn);
    // false when the text does not compile or no technique validates.
    bool Restore(CRender* render, const QString& shader, const CPortTexture* texture1,
                 const CPortTexture* texture2, CFont* font, const SUserShaderVariant& variant);
    // Deletes the technique and the effect, then releases the font's page texture.
    void Invalidate(CRender* render, CFont* font);
    // Deletes the technique and the effect and drops held textures.
    void Release();

    // True when the effect must be composed again: a new shader text, a connected texture
    // input that changed, a texture of another dimension than it was declared for, or a
    // failed compile that may pass now.
    bool NeedsRebuild(const CPortString* shader, const CPortTexture* texture1,
                      const CPortTexture* texture2) const;

    // The CPDEffect operations.
    uintptr_t Begin(CRender* render, const CPortTexture* texture1, const CPortTexture* texture2,
                    int srcBlend, int dstBlend, int cullMode, CFont* font);
    void BeginPass(uintptr_t pass);
    uintptr_t NextPass(uintptr_t pass);
    void EndPass(uintptr_t pass);
    void End();
    void SetColor(const float* rgba);
    void SetTransform(const float* matrix);
    void Commit(CRender* render);

    bool HasTechnique() const { return m_pTechnique != nullptr; }
    CFx* GetFx() const { return m_pFx; }
    const QString& GetSource() const { return m_Source; }

    // Shader inputs, written by the node's Update.
    float m_Time = 0.0f;
    float m_In1[3] = {};
    float m_Color1[4] = {0, 0, 0, 1};
    float m_Color2[4] = {0, 0, 0, 1};
    float m_Color3[4] = {0, 0, 0, 1};
    float m_ItemColor[4] = {0, 0, 0, 1};
    int m_TextureDimensions[2] = {0, 0};

private:
    enum EParam {
        P_Time,
        P_In1,
        P_Color,
        P_Color1,
        P_Color2,
        P_Color3,
        P_TexFont,
        P_Tex1,
        P_Tex2,
        P_Tex1Size,
        P_Tex2Size,
        P_FastNoise,
        P_Permutation1d,
        P_Permutation2d,
        P_Count
    };

    CFx* m_pFx = nullptr;
    CFxTechnique* m_pTechnique = nullptr;
    CFxParam m_Params[P_Count];
    CTexturePtr m_Held[3];    // tex1, tex2, the font page
    QString m_Source;         // the composed text of the last Restore
    SUserShaderRetry m_Retry; // how its compile went
};
