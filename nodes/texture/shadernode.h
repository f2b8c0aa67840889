#pragma once
// CShaderNode ("Shader", group 5): compiles the Cg text of its Shader port (composed by
// BuildUserShaderSource) into an effect and lends it to the object nodes that take its
// Effect output; the render queue then drives it through the CPDEffect operations.
// Inputs (vectors, colours, time) may be rewritten by a preprocessing expression first.
//
// The effect is rebuilt in the update step in which the text, a texture input or a
// connected texture's dimension count changes. A text that fails to compile logs the
// effect manager's error and draws nothing until it changes. An update whose expression
// was stopped (the step's count of expression work spent, an end request, or the text's
// own budget) hands the shader the values of the expression's last whole evaluation,
// not the raw port values. Main thread only.
#include "expr/expressionevaluator.h"
#include "nodes/node.h"
#include "nodes/pdeffect.h"
#include "nodes/usershadersource.h"
#include "render/fxparam.h"
#include "render/texture.h"

class CFx;
class CFxTechnique;
class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortEffect;
class CPortInt;
class CPortString;
class CPortTexture;
class CPortVector;

class CShaderNode : public CNode, public CPDEffect {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();
    // The Shader port's default text.
    static const char* const s_DefaultShader;

    CShaderNode();
    ~CShaderNode() override;

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    // A rebuild whose composed text equals the one compiled keeps the effect (a texture
    // input that changed but declares the same sampler costs no compile); otherwise
    // InvalidateDevice and RestoreDevice. True.
    bool ResetDevice(CRender* render) override;

    uintptr_t Begin() override;
    void BeginPass(uintptr_t pass) override;
    uintptr_t NextPass(uintptr_t pass) override;
    void EndPass(uintptr_t pass) override;
    void End() override;
    void SetColor(const float* rgba) override;
    void SetTransform(int kind, const float* matrix) override;
    void Commit(CRender* render) override;

    // Parameter handles, in the order RestoreDevice fetches them.
    enum EParam {
        P_ZNear,
        P_ZFar,
        P_Time,
        P_FrameNr,
        P_In1,
        P_In2,
        P_In3,
        P_Color,
        P_Color1,
        P_Color2,
        P_Tex1Size,
        P_Tex2Size,
        P_Tex3Size,
        P_Tex1,
        P_Tex2,
        P_Tex3,
        P_TargetSize,
        P_FastNoise,
        P_Permutation1d,
        P_Permutation2d,
        P_Count
    };

    CFx* GetEffect() const { return m_pFx; }
    CFxTechnique* GetTechnique() const { return m_pTechnique; }
    // How often a composed text was handed to the compiler (kept effects do not count).
    int GetCompileCount() const { return m_CompileCount; }
    const CFxParam& GetParam(int i) const { return m_Params[i]; }
    int GetSetMask() const { return m_SetMask; }
    int GetClearMask() const { return m_ClearMask; }
    int GetRecordedDimension(int input) const { return m_Dimensions[input]; }
    const float* GetIn(int i) const { return m_In[i]; }
    const float* GetColorInput(int i) const { return m_Colors[i]; }
    float GetTime() const { return m_Time; }
    float GetFrameNr() const { return m_FrameNr; }
    double GetPerm() const { return m_Perm; }
    double GetPermRand() const { return m_PermRandValue; }

private:
    CPortBool* m_pDepthTest = nullptr;
    CPortBool* m_pDepthWrite = nullptr;
    CPortInt* m_pSrcBlend = nullptr;
    CPortInt* m_pDstBlend = nullptr;
    CPortInt* m_pCullMode = nullptr;
    CPortVector* m_pIn[3] = {};
    CPortColor* m_pColor[2] = {};
    CPortString* m_pShader = nullptr;
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortTexture* m_pTexture[3] = {};
    CPortEffect* m_pEffect = nullptr;

    CFx* m_pFx = nullptr;                 // owned
    CFxTechnique* m_pTechnique = nullptr; // owned
    CFxParam m_Params[P_Count];
    CTexturePtr m_Held[3];                       // between Begin and End
    int m_Dimensions[3] = {};                    // of the last composition; 0 unconnected
    QString m_Composed;                          // the text the effect was compiled from
    SUserShaderTexture m_ShaderTextures[3] = {}; // tex1..tex3 with their ports
    int m_CompileCount = 0;                      // texts handed to the compiler
    SUserShaderRetry m_CompileRetry;             // how the last one went

    float m_In[3][3] = {};
    float m_Colors[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    float m_Time = 0.0f;
    // What the expression's last whole evaluation gave (m_HasExpressed once there was one).
    float m_ExpressedIn[3][3] = {};
    float m_ExpressedColors[2][4] = {};
    float m_ExpressedTime = 0.0f;
    bool m_HasExpressed = false;
    float m_FrameNr = 0.0f;
    float m_ItemColor[4] = {0, 0, 0, 1};
    int m_SetMask = 0;
    int m_ClearMask = 0;

    CExpressionEvaluator m_Evaluator;
    double m_VarIn[3][3] = {};
    double m_VarColor[2][4] = {};
    double m_VarTime = 0.0;
    double m_VarSceneTime = 0.0;
    double m_VarDeltaTime = 0.0;
    double m_VarAspect = 0.0;
    double m_Perm = 0.0;
    double m_PermRand = 0.0;
    double m_PermRandValue = 0.0; // drawn in Init
};
