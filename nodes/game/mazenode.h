#pragma once
// CMazeNode ("Maze", group 8): a render pass that carves a perfect maze of NumCellsX
// by NumCellsY cells, builds a wall quad for every closed side of every cell, and
// walks its own camera through the maze at eye height forever, moving from cell to
// cell (2 s a cell) and turning at corners (2 s a turn). Drawing its Render output
// draws the pass on its Render input first, then the walls with the effect on its
// Effect input, seen through the maze camera.
//
// The layout comes from the node's own generator seeded with Seed (rebuilt only when
// the cell counts change); the walk draws from the process-wide generator and does not
// repeat. Cell (c, r) is centred at (5c, 0, 5r); walls are 5 high; the eye is at y 2.5.
// Height is stored but not read. A maze whose walls exceed the size budget is refused
// (the last maze stays). Main thread only.
#include "nodes/node.h"
#include "nodes/pdrender.h"
#include "render/camera.h"
#include "render/renderquads.h"
#include "util/freelistpool.h"
#include "util/podarray.h"
#include "util/random.h"

#include <cstdint>

class CNodeInfo;
class CPortEffect;
class CPortFloat;
class CPortInt;
class CPortRender;

class CMazeNode : public CNode, public CPDRender {
public:
    // The type record, built on the first call; lives for the whole process.
    static CNodeInfo* GetNodeInfo();

    // Open sides of a cell in its grid byte (0: not visited by the carver yet).
    enum { MAZE_PlusZ = 1, MAZE_MinusZ = 2, MAZE_PlusX = 4, MAZE_MinusX = 8 };

    struct SCell : CFreeListItem<SCell> {
        int16_t col = 0;
        int16_t row = 0;
    };
    struct SCellPos {
        int col = 0;
        int row = 0;
    };

    CMazeNode();
    ~CMazeNode() override;
    bool Init() override;
    void Update(float time, CFrameInfo* frame) override;
    bool RestoreDevice(CRender* render) override;
    void InvalidateDevice(CRender* render) override;
    // Adds nothing: the maze is drawn only through its Render output.
    void AddToRenderQueue(CRenderQueue*, CRenderItemList*, CCamera*) override {}
    void Render(CRender* render) override;

    // Carves the grid with the node's generator and writes the walls.
    void Build(int columns, int rows);

    CCamera m_Camera;
    CRandom m_Random;
    CRenderQuads m_Walls;
    CPodArray<uint8_t> m_Grid; // one byte per cell, index column + row x columns
    int m_WallCount = 0;
    int m_Columns = 0; // the size last built
    int m_Rows = 0;
    int m_WalkState = 0; // 0 no maze, 1 moving, 2 turning
    float m_Progress = 0.0f;
    SCellPos m_Current;
    SCellPos m_Next;
    SCellPos m_Previous;
    bool m_HasPrevious = false;
    CVector3 m_PrevHeading = {0.0f, 0.0f, 0.0f};

private:
    void ChooseNext();
    void PlaceCamera();
    CVector3 Heading() const;

    CFreeListPool<SCell> m_CellPool;
    CPortRender* m_pRenderIn = nullptr;
    CPortInt* m_pNumCellsX = nullptr;
    CPortInt* m_pNumCellsY = nullptr;
    CPortFloat* m_pHeight = nullptr;
    CPortInt* m_pSeed = nullptr;
    CPortEffect* m_pEffect = nullptr;
    CPortRender* m_pRenderOut = nullptr;
    bool m_RefusalLogged = false;
};
