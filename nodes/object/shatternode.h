#pragma once
// CShatterNode ("Shatter", group 2): the square -3..3 (x and y, z = 0) that after a delay
// breaks into the triangles of a Delaunay triangulation, which fly apart under an
// impulse, fall under gravity with Verlet steps onto a floor at y = -3, glide back into
// place one by one and crack again with a new pattern. The crack patterns alternate, for
// all Shatter nodes of the process together, between scattered points (blasted from
// behind) and jittered rings around a random centre (struck there).
//
// The simulation runs in fixed 1/30 s steps of real time, at most one per Update. The
// pieces are drawn textured and lit from three rotating dynamic vertex buffers over one
// identity index buffer. Main thread only.
#include "nodes/node.h"
#include "nodes/object/delaunay.h"
#include "nodes/pdobject.h"
#include "util/podarray.h"

class CIndexBuffer;
class CNodeInfo;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortVector;
class CVertexBuffer;

struct CShatterVertex {
    float home[3]; // place in the unbroken square
    float cur[3];
    float prev[3]; // cur - prev is the motion of the last step
    float u, v;
};

struct CShatterPiece {
    CShatterVertex corner[3]; // A, B, C
    float rest[3];            // squared rest lengths of A-B, B-C, C-A
    float normal[3];
    float delay; // 0..1: share of RebuildTimeVar this piece waits
};

class CShatterNode : public CNode, public CPDObject {
public:
    // The device buffers go with the node (the render context is current then).
    ~CShatterNode() override;
    // Points of a pattern at most (the size budget of the pieces).
    static constexpr int kMaxPoints = 500000;
    static constexpr int kPiecesPerBatch = 1000;

    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    // Draws the pieces in batches; nothing while the buffers are missing.
    void Draw(CRender* render) override;

    // A new crack pattern and its pieces (called by Update when a cycle ends).
    void BuildPieces();

    const CPodArray<CShatterPiece>& GetPieces() const { return m_Pieces; }
    const CDelaunay& GetTriangulator() const { return m_Delaunay; }
    float GetShatterClock() const { return m_ShatterClock; }

    // The layout of the next pattern, shared by every Shatter node: -1 before the first
    // pattern of the process, then 0 (scattered) or 1 (rings).
    static int s_LayoutToggle;

private:
    void Simulate();

    CPortVector* m_pGravity = nullptr;
    CPortFloat* m_pShatterDelay = nullptr;
    CPortFloat* m_pShatterTime = nullptr;
    CPortFloat* m_pRebuildTime = nullptr;
    CPortFloat* m_pRebuildTimeVar = nullptr;
    CPortInt* m_pNumPoints = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pObject = nullptr;

    float m_StepAccumulator = 0.0f;
    float m_ShatterClock = 0.0f;
    CDelaunay m_Delaunay;
    CPodArray<CShatterPiece> m_Pieces;
    CPodArray<CVector3> m_PointList;
    int m_PiecesPerBatch = 0;
    int m_CurrentBuffer = 0;
    CVertexBuffer* m_VertexBuffer[3] = {};
    CIndexBuffer* m_IndexBuffer = nullptr;
    bool m_BudgetLogged = false;
};
