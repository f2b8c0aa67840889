#pragma once
// CFluid2dNode ("Fluid2d", group 11): a two-dimensional liquid of NumParticles particles
// over a grid of GridCellsX by GridCellsY nodes, under gravity, pressure and soft walls,
// drawn through the point renderer (points, velocity streaks, textured quads or copies
// of the Object input).
//
// A particle-in-grid scheme with quadratic B-spline weights: each step the particles
// scatter mass, density and density gradients to the 3 x 3 grid nodes around them, a
// pressure is read back at each particle from a bicubic patch of the density field,
// pressure and wall forces go to the nodes as accelerations, and velocities travel
// particle -> grid -> particle before the particles move. At most one fixed step of
// 1/30 s runs per update; more than 0.5 s of backlog is dropped.
//
// Positions are grid units. Storage only grows; only grid nodes some stencil reaches
// are touched (the active list), so a step costs in proportion to the particle count.
// Grids and particle counts beyond the size budget are refused (the fluid keeps its
// last state). Main thread only.
#include "nodes/node.h"
#include "nodes/pdobject.h"
#include "render/renderpoints.h"
#include "util/podarray.h"

#include <cstdint>

class CNodeInfo;
class CPortBool;
class CPortColor;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortObject;
class CPortVector;

class CFluid2dNode : public CNode, public CPDObject {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    static constexpr float kStep = 0.033333335f; // seconds per simulation step

    struct SParticle {
        const float* m_pMaterial = nullptr; // the particle mass
        float x = 0.0f, y = 0.0f;           // grid units
        float u = 0.0f, v = 0.0f;           // grid units per step
        int cx = 0, cy = 0;                 // the stencil's lower-left node
        float px[3] = {}, py[3] = {};       // weights
        float gx[3] = {}, gy[3] = {};       // weight gradients
    };
    struct SGridNode {
        float m, d, gx, gy, u, v, ax, ay;
        uint8_t active;
    };

    // The density at (x, y) from the bicubic patch over the four grid nodes around it,
    // minus 1, limited to at most 2 (no lower limit). x, y inside the grid.
    static float Pressure(const SGridNode* grid, int W, int H, float x, float y);

    ~CFluid2dNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                          CCamera* camera) override;

    float m_Accumulator = 0.0f;
    float m_Mass = 1.0f;
    CPodArray<SParticle> m_Particles; // m_Count particles
    CPodArray<SGridNode> m_Grid;      // m_Count nodes, row-major, i + W * j
    CPodArray<int> m_Active;          // indexes of the nodes touched this step
    CRenderPoints m_Points;
    int m_GridW = 0; // the grid size of the last step
    int m_GridH = 0;
    int m_DrawCount = 0; // particles written in the last step
    int m_StepCount = 0; // simulation steps run

private:
    void Step(int W, int H, float aspect);
    void WriteGeometry(int W, int H, float aspect);

    CPortEffect* m_pEffect = nullptr;
    CPortInt* m_pGridCellsX = nullptr;
    CPortInt* m_pGridCellsY = nullptr;
    CPortInt* m_pNumParticles = nullptr;
    CPortColor* m_pColor = nullptr;
    CPortVector* m_pGravity = nullptr;
    CPortFloat* m_pParticleSize = nullptr;
    CPortInt* m_pPrimType = nullptr;
    CPortBool* m_pAdjustForAspect = nullptr;
    CPortObject* m_pObject = nullptr;
    CPortObject* m_pOut = nullptr;
    bool m_RefusalLogged = false;
};
