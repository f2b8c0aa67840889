#pragma once
// CVoronoiNode ("Voronoi", group 2): the Voronoi diagram of moving sites in the square
// -1..1 (z = 0). A user expression moves every site once per step; the three colour
// ports are pulled per site at its index fraction (0..1). Three layers, each drawn only
// when its effect is connected: filled cells (fans from each site over its edges, through
// three rotating buffers), the cell borders (thin lines, or quads with a width) and the
// sites as camera-facing points.
//
// A parse or evaluation error freezes the node until the expression changes. The site
// count is capped by the size budget (CVoronoi::kMaxSites). Main thread only.
#include "expr/expressionevaluator.h"
#include "nodes/node.h"
#include "nodes/object/voronoi.h"
#include "nodes/pdobject.h"
#include "render/renderlines.h"
#include "render/renderpoints.h"
#include "render/renderquads.h"
#include "util/podarray.h"

class CIndexBuffer;
class CNodeInfo;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortString;
class CVertexBuffer;

struct CVoronoiSite {
    float x = 0, y = 0;
    float vx = 0, vy = 0;
    float cell[4] = {0, 0, 0, 1};
    float line[4] = {0, 0, 0, 1};
    float point[4] = {0, 0, 0, 1};
};
static_assert(sizeof(CVoronoiSite) == CVoronoi::kSiteStride, "sites are 64-byte records");

class CVoronoiNode : public CNode, public CPDObject {
public:
    // The device buffers go with the node (the render context is current then).
    ~CVoronoiNode() override;
    static constexpr int kBufferVertices = 3000;
    static constexpr int kTrianglesPerBatch = 1000;

    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    // Draws the cells; nothing while the buffers are missing.
    void Draw(CRender* render) override;

    const CPodArray<CVoronoiSite>& GetSites() const { return m_Sites; }
    const CVoronoi& GetVoronoi() const { return m_Voronoi; }
    const CRenderLines& GetLines() const { return m_Lines; }
    const CRenderQuads& GetQuads() const { return m_Quads; }
    const CRenderPoints& GetPoints() const { return m_Points; }
    const CExpressionEvaluator& GetEvaluator() const { return m_Evaluator; }

private:
    CPortInt* m_pNumPoints = nullptr;
    CPortFloat* m_pLineWidth = nullptr;
    CPortFloat* m_pPointSize = nullptr;
    CPortColor* m_pLineColor = nullptr;
    CPortColor* m_pPointColor = nullptr;
    CPortColor* m_pCellColor = nullptr;
    CPortInt* m_pRandomSeed = nullptr;
    CPortString* m_pExpression = nullptr;
    CPortEffect* m_pPointEffect = nullptr;
    CPortEffect* m_pLineEffect = nullptr;
    CPortEffect* m_pCellEffect = nullptr;
    CPortObject* m_pObject = nullptr;

    CExpressionEvaluator m_Evaluator;
    double m_PointNr = 0, m_NumPoints = 0, m_Time = 0;
    double m_PosX = 0, m_PosY = 0, m_VelX = 0, m_VelY = 0;
    double m_ColR = 0, m_ColG = 0, m_ColB = 0, m_ColA = 0;
    CVoronoi m_Voronoi;
    CPodArray<CVoronoiSite> m_Sites; // m_Count sites in use
    CRenderPoints m_Points;
    CRenderLines m_Lines;
    CRenderQuads m_Quads;
    int m_TrianglesPerBatch = 0;
    int m_CurrentBuffer = 0;
    CVertexBuffer* m_VertexBuffer[3] = {};
    CIndexBuffer* m_IndexBuffer = nullptr;
};
