#pragma once
// CClockNode ("Clock", group 2): the computer's local time as one line of bitmap-font text
// (22:31, 22:31:42, 10:31 PM or 10:31:42 PM), centred on the object's origin and drawn
// with the node's own effect composed from its Shader port (CTextEffect); the node is
// that effect (CPDEffect). Main thread only.
#include "nodes/node.h"
#include "nodes/object/texteffect.h"
#include "nodes/pdeffect.h"
#include "nodes/pdobject.h"
#include "render/font.h"

#include <QString>
#include <QTime>

class CNodeInfo;
class CPortColor;
class CPortInt;
class CPortObject;
class CPortString;
class CPortTexture;
class CPortVector;

class CClockNode : public CNode, public CPDObject, public CPDEffect {
public:
    static CNodeInfo* GetNodeInfo();

    // The text of a time in a DigitalFormat (0 "22:31", 1 "22:31:42", 2 "10:31 PM",
    // 3 "10:31:42 PM"; any other value as 1).
    static QString FormatTime(int format, int hour, int minute, int second);
    // The font file of a Font value (0 "Normal", anything else "Digital Led"), relative
    // to the application folder, and its glyph scale factor.
    static const char* FontFile(int font);
    static float FontScale(int font);

    ~CClockNode() override;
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

    const QString& GetText() const { return m_Text; }
    const CFont& GetFont() const { return m_Font; }
    const CTextEffect& GetEffect() const { return m_Effect; }

    QTime m_TimeOverride; // tests: used instead of the clock when valid

private:
    CPortInt* m_pSrcBlend = nullptr;
    CPortInt* m_pDstBlend = nullptr;
    CPortInt* m_pCullMode = nullptr;
    CPortInt* m_pDigitalFormat = nullptr;
    CPortInt* m_pFont = nullptr;
    CPortVector* m_pIn1 = nullptr;
    CPortColor* m_pColor1 = nullptr;
    CPortColor* m_pColor2 = nullptr;
    CPortColor* m_pColor3 = nullptr;
    CPortString* m_pShader = nullptr;
    CPortTexture* m_pTexture1 = nullptr;
    CPortTexture* m_pTexture2 = nullptr;
    CPortObject* m_pObject = nullptr;

    CFont m_Font;
    CTextEffect m_Effect;
    QString m_Text;
};
