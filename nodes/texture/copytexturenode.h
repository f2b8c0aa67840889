#pragma once
// CCopyTextureNode ("CopyTexture", group 4): draws its Texture input (and up to two more
// textures) through an author's shader (composed by BuildUserShaderSource, CopyTexture
// variant) into a pooled target of a fraction of the input's size. The first consumer
// asking in a frame makes it draw; later requests of the frame get the same texture;
// FrameFinished drops it. With the default text it is a scaled copy. Main thread only.
#include "nodes/node.h"
#include "nodes/pdeffect.h"
#include "nodes/pdtexture.h"
#include "nodes/usershadersource.h"
#include "render/fxparam.h"
#include "render/rendertarget.h"
#include "render/texturemanager.h"

class CFx;
class CFxTechnique;
class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortInt;
class CPortString;
class CPortTexture;
class CPortVector;
class CVertexBuffer;

class CCopyTextureNode : public CNode, public CPDTexture, public CPDEffect {
public:
    static CNodeInfo* GetNodeInfo();
    static const char* const s_DefaultShader;

    ~CCopyTextureNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    void FrameFinished() override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    CTexturePtr GetTexture(CRender* render) override;

    // The effect interface is carried by no port: nothing to draw.
    uintptr_t Begin() override { return 0; }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override {}
    void SetColor(const float*) override {}
    void SetTransform(int, const float*) override {}
    void Commit(CRender*) override {}

    CFx* GetEffect() const { return m_pFx; }
    CFxTechnique* GetTechnique() const { return m_pTechnique; }
    int GetDrawCount() const { return m_DrawCount; }

private:
    enum EParam {
        P_Time,
        P_In1,
        P_In2,
        P_In3,
        P_Color1,
        P_Color2,
        P_Tex1Size,
        P_Tex2Size,
        P_Tex3Size,
        P_Tex1,
        P_Tex2,
        P_Tex3,
        P_FastNoise,
        P_Permutation1d,
        P_Permutation2d,
        P_Count
    };
    struct SDeviceObjects {
        CVertexBuffer* m_VertexBuffer = nullptr;
    };

    CPortInt* m_pTextureSize = nullptr;
    CPortBool* m_pCreateMipMaps = nullptr;
    CPortVector* m_pIn[3] = {};
    CPortColor* m_pColor[2] = {};
    CPortString* m_pShader = nullptr;
    CPortTexture* m_pTexture[3] = {};
    CPortTexture* m_pOutput = nullptr;

    CFx* m_pFx = nullptr;                 // owned
    CFxTechnique* m_pTechnique = nullptr; // owned
    CFxParam m_Params[P_Count];
    float m_In[3][3] = {};
    float m_Colors[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    float m_Time = 0.0f;
    int m_Dimensions[2] = {};        // Texture2 and Texture3 at the last composition
    SUserShaderRetry m_CompileRetry; // how the last compile went
    CRenderTargetPtr m_Target;       // this frame's, once drawn
    SDeviceObjects m_DeviceObjects[1];
    int m_DrawCount = 0;
    CTargetRequests m_Targets;
};
