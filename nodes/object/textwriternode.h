#pragma once
// CTextWriterNode ("TextWriter", group 2): lines of bitmap-font text typed character by
// character; while a character is young a user expression moves, turns, scales and
// colours it (per glyph, through the font's glyph callback). When everything is written
// the writer starts over after a delay. The glyphs are drawn with the node's own effect,
// composed from its Shader port (CTextEffect); the node is that effect (CPDEffect).
//
// Text is 8-bit: characters outside Latin-1 become '?'. Main thread only.
#include "expr/expressionevaluator.h"
#include "nodes/node.h"
#include "nodes/object/texteffect.h"
#include "nodes/pdeffect.h"
#include "nodes/pdobject.h"
#include "render/font.h"
#include "util/podarray.h"

#include <cstdint>

class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortString;
class CPortTexture;
class CPortVector;

struct CTextWriterChar {
    float age = 0.0f; // seconds since the glyph counted as written
    float pos[3] = {};
    float halfWidth = 0.0f, halfHeight = 0.0f;
    uint32_t color = 0;
    float rot[3] = {}; // degrees
    bool frozen = false;
};

class CTextWriterNode : public CNode, public CPDObject, public CPDEffect {
public:
    static CNodeInfo* GetNodeInfo();

    ~CTextWriterNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    uintptr_t Begin() override;
    void BeginPass(uintptr_t pass) override { m_Effect.BeginPass(pass); }
    uintptr_t NextPass(uintptr_t pass) override { return m_Effect.NextPass(pass); }
    void EndPass(uintptr_t pass) override { m_Effect.EndPass(pass); }
    void End() override { m_Effect.End(); }
    void SetColor(const float* rgba) override { m_Effect.SetColor(rgba); }
    void SetTransform(int, const float* matrix) override { m_Effect.SetTransform(matrix); }
    void Commit(CRender* render) override { m_Effect.Commit(render); }

    void ResetWriter();

    float GetWritten() const { return m_Written; }
    const CFont& GetFont() const { return m_Font; }
    const CTextEffect& GetEffect() const { return m_Effect; }
    const CPodArray<CTextWriterChar>& GetChars() const { return m_Chars; }
    const CExpressionEvaluator& GetEvaluator() const { return m_Evaluator; }

private:
    static SVertexPNTBTC* LayoutGlyph(void* user, SVertexPNTBTC* vertex, int index, int reserved,
                                      CVector3* position, float width, float height,
                                      float* uvTopLeft, float* uvBottomRight);
    SVertexPNTBTC* Layout(SVertexPNTBTC* vertex, int k, const CVector3& position, float width,
                          float height, const float* uvTopLeft, const float* uvBottomRight);
    // The text's length, or 0 (one log line the first time) when its characters' states
    // and quads would not fit the size budget: the writer then writes nothing.
    int TextLength();

    CPortInt* m_pTextAlign = nullptr;
    CPortVector* m_pPos = nullptr;
    CPortBool* m_pUseCharsPerSec = nullptr;
    CPortFloat* m_pCharsPerSec = nullptr;
    CPortFloat* m_pCharExpressionTime = nullptr;
    CPortFloat* m_pResetDelay = nullptr;
    CPortString* m_pTextLines = nullptr;
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortInt* m_pSrcBlend = nullptr;
    CPortInt* m_pDstBlend = nullptr;
    CPortInt* m_pCullMode = nullptr;
    CPortVector* m_pIn1 = nullptr;
    CPortColor* m_pColor1 = nullptr;
    CPortColor* m_pColor2 = nullptr;
    CPortColor* m_pColor3 = nullptr;
    CPortString* m_pShader = nullptr;
    CPortTexture* m_pTexture1 = nullptr;
    CPortTexture* m_pTexture2 = nullptr;
    CPortObject* m_pObject = nullptr;

    double m_PosX = 0, m_PosY = 0, m_PosZ = 0, m_RotX = 0, m_RotY = 0, m_RotZ = 0;
    double m_ColR = 0, m_ColG = 0, m_ColB = 0, m_ColA = 0;
    double m_CharNr = 0, m_NumChars = 0, m_LineNr = 0, m_NumLines = 0, m_Time = 0, m_Age = 0;
    bool m_SizeLogged = false;   // a refused text length was logged (once per object)
    bool m_MemoryLogged = false; // a growth past the memory budget was logged (once)
    double m_PermRand = 0, m_Width = 0, m_Height = 0;

    float m_Accumulator = 0.0f;
    float m_Written = 0.0f;
    bool m_Stopped = false; // an evaluation of this step's layout was stopped
    float m_ResetStart = 0.0f;
    CPodArray<CTextWriterChar> m_Chars; // m_Count records
    CExpressionEvaluator m_Evaluator;
    CFont m_Font;
    CTextEffect m_Effect;
};
