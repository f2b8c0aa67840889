#pragma once
// CMatrixTrailsNode ("MatrixTrails", group 2): columns of glyphs raining down a
// rectangle. In every column a bright head moves down one row every CharDelay seconds,
// writes a new random glyph into each row it enters and leaves a trail that fades at
// FadeSpeed; past the bottom it starts again at the top. Glyphs are cells of the glyph
// grid of the effect's texture (CharWidthTex × CharHeightTex each); all of them are one
// quad batch drawn with Effect. Draws come from the process-wide random generator. The
// cells and quads count against the memory budget across the scene's nodes
// (util/memorybudget.h). Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderquads.h"
#include "util/memorycharge.h"

#include <memory>

class CMatrixTrailsNode;
class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;

// One row of a column: brightness 0..1 and glyph (0 = empty, drawn transparent).
struct SMatrixTrailsCell {
    float m_Brightness;
    int m_Glyph;
};

class CMatrixTrailsColumn {
public:
    // Column i of the node's column count with `rows` cells: pulls CharDelay and
    // FadeSpeed at the time i / columns, then advances a random number of rows.
    void Init(CMatrixTrailsNode* node, int i, int rows);
    // Fades the cells and moves the head as the timer allows.
    void Advance(float dt);
    // Writes four vertices per row from the top, the cell (x, y)..(x + cw, y + ch) at
    // the top; returns the pointer past them.
    SVertexPNTBTC* BuildQuads(float x, float y, SVertexPNTBTC* vertices, const float* cell,
                              const float* glyph);

    std::unique_ptr<SMatrixTrailsCell[]> m_pCells; // top row first
    int m_Rows = 0;
    float m_Timer = 0.0f; // seconds until the head moves
    float m_Delay = 0.0f;
    int m_Head = 0;
    float m_FadeSpeed = 0.0f;
    CMatrixTrailsNode* m_pNode = nullptr;
    float m_Fraction = 0.0f; // i / column count

private:
    void PullTiming();
};

class CMatrixTrailsNode : public CNode, public CPDObject {
public:
    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    std::unique_ptr<CMatrixTrailsColumn[]> m_pColumns;
    int m_Columns = 0;
    int m_Rows = 0;
    CRenderQuads m_Quads;
    bool m_SizeLogged = false; // a refused size was logged (once per object)
    // The columns and their cells against the memory budget across the scene's nodes; a
    // refused layout is asked for again at every update.
    CMemoryCharge m_CellCharge;
    bool m_LayoutPending = false;
    bool m_MemoryLogged = false;

    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pObject = nullptr;
    CPortFloat* m_pCharDelay = nullptr;
    CPortFloat* m_pFadeSpeed = nullptr;
    CPortInt* m_pNumColumns = nullptr;
    CPortInt* m_pNumRows = nullptr;
    CPortColor* m_pCharCol = nullptr;
    CPortInt* m_pNumChars = nullptr;
    CPortFloat* m_pCharWidthTex = nullptr;
    CPortFloat* m_pCharHeightTex = nullptr;
    CPortFloat* m_pWidth = nullptr;
    CPortFloat* m_pHeight = nullptr;
    CPortBool* m_pAdjustForAspect = nullptr;
};
