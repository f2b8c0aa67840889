#pragma once
// CMetaballsNode ("Metaballs", group 2): balls wandering inside the cube -1..1 towards
// random targets, drawn as the iso-surface of their summed inverse-square field. Every
// Draw polygonises the surface anew with marching cubes on an N^3 grid, visiting only
// the cells the surface passes through (a walk from each ball across the faces the
// surface crosses), into small rotating dynamic buffers that are drawn whenever full.
//
// The grids hold (N+1)^3 entries each; a GridSize whose grids would pass the size budget,
// or the memory budget across the scene's nodes, is refused (one log line for each
// budget) and the previous grids stay; a refused size is asked for again at every update
// until it is built or the port changes. Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "util/memorycharge.h"
#include "util/podarray.h"

#include <vector>

class CIndexBuffer;
class CNodeInfo;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CVertexBuffer;

struct CMetaball {
    float pos[3];
    float vel[3];
    float target[3];
    float timer; // seconds until a new target
    float strength;
};

class CMetaballsNode : public CNode, public CPDObject {
public:
    // The device buffers go with the node (the render context is current then).
    ~CMetaballsNode() override;
    static constexpr int kMaxVertices = 3000;
    static constexpr int kMaxIndices = 3000;
    // Grid entries at most, (N+1)^3.
    static constexpr long long kMaxGridEntries = 1LL << 24;
    // Bytes of the three grids per grid point: a float value and two byte flags.
    static constexpr int kGridBytesPerEntry = int(sizeof(float)) + 2;

    static CNodeInfo* GetNodeInfo();

    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;
    // Polygonises and draws; nothing while the buffers are missing.
    void Draw(CRender* render) override;

    // False (grids unchanged) when (n+1)^3 passes the size budget, n < 1, or the grids
    // would cross the memory budget.
    bool SetGridSize(int n);
    float GetFieldValue(const float* p) const;

    int GetGridSize() const { return m_GridSize; }
    int GetBallCount() const { return m_BallCount; }
    CMetaball* GetBalls() { return m_Balls.m_pItems; }
    float GetIsoLevel() const { return m_IsoLevel; }

private:
    float GetCornerValue(int x, int y, int z);
    void CalcNormal(const float* p, float* normal) const;
    int PolygonizeCell(int x, int y, int z);
    void AddNeighbours(int cubeCase, int x, int y, int z);
    void PushCell(int x, int y, int z);
    bool LockBatch();
    void FlushBatch(CRender* render);
    int Index(int x, int y, int z) const { return x + m_Stride * (y + m_Stride * z); }

    CPortInt* m_pNumBalls = nullptr;
    CPortInt* m_pGridSize = nullptr;
    CPortFloat* m_pThreshold = nullptr;
    CPortFloat* m_pSpeed = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortObject* m_pObject = nullptr;

    CPodArray<CMetaball> m_Balls;
    CPodArray<int> m_Stack; // x, y, z per queued cell
    float m_IsoLevel = 20.0f;
    int m_CurrentBuffer = 0;
    int m_BallCount = 0;
    int m_StackCount = 0;
    int m_GridSize = 0;
    int m_Stride = 1; // N + 1
    float m_CellSize = 1.0f;
    std::vector<float> m_CornerValues;
    std::vector<unsigned char> m_CornerCached;
    std::vector<unsigned char> m_CellStates; // 0 untouched, 1 polygonised, 2 queued
    unsigned char m_FaceTable[256] = {};
    int m_VertexCount = 0;
    int m_IndexCount = 0;
    unsigned char* m_pLockedVertices = nullptr;
    uint16_t* m_pLockedIndices = nullptr;
    CVertexBuffer* m_VertexBuffer[3] = {};
    CIndexBuffer* m_IndexBuffer[3] = {};
    CMemoryCharge m_GridCharge; // the three grids
    bool m_BudgetLogged = false;
    bool m_MemoryLogged = false;
};
