/*
 * Carves a maze and walks a camera through it, all driven by Update. Each frame Update reseeds the
 * node's generator from Seed, calls Build when a cell count has changed, advances m_Progress and
 * lets PlaceCamera move or turn the camera. Build fills m_Grid by depth-first carving, writes one
 * quad per closed cell side and picks the walk's start cell. ChooseNext then picks each following
 * cell from m_Grid, and Render draws the input pass and then the wall quads.
 */
#include "nodes/game/mazenode.h"

#include "nodes/nodeinfo.h"
#include "nodes/pdeffect.h"
#include "nodes/sizebudgetlog.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "render/render.h"
#include "scene/frameinfo.h"
#include "util/maths.h"
#include "util/matrix.h"

#include <algorithm>
#include <cmath>

namespace {

// Index d pairs bit kDirections[d] with wall row kWalls[d]. Build's wall loop relies on this
// order.
const int kDirections[4] = {CMazeNode::MAZE_PlusZ, CMazeNode::MAZE_MinusZ, CMazeNode::MAZE_PlusX,
                            CMazeNode::MAZE_MinusX};

// Any bit other than PlusZ, MinusZ and PlusX maps to PlusX.
int Opposite(int bit)
{
    switch (bit) {
    case CMazeNode::MAZE_PlusZ:
        return CMazeNode::MAZE_MinusZ;
    case CMazeNode::MAZE_MinusZ:
        return CMazeNode::MAZE_PlusZ;
    case CMazeNode::MAZE_PlusX:
        return CMazeNode::MAZE_MinusX;
    default:
        return CMazeNode::MAZE_PlusX;
    }
}

// Z bits change the row and X bits the column. Any unknown bit acts as MinusX.
void Step(int bit, int& col, int& row)
{
    switch (bit) {
    case CMazeNode::MAZE_PlusZ:
        ++row;
        break;
    case CMazeNode::MAZE_MinusZ:
        --row;
        break;
    case CMazeNode::MAZE_PlusX:
        ++col;
        break;
    default:
        --col;
        break;
    }
}

// [1, 2, 4, 8] shuffled by four swaps of two drawn indexes.
void Shuffle(int* dirs, CRandom& random)
{
    std::copy(kDirections, kDirections + 4, dirs);
    for (int k = 0; k < 4; ++k) {
        const int a = random.GetInt(4);
        const int b = random.GetInt(4);
        std::swap(dirs[a], dirs[b]);
    }
}

struct SWallRow {
    float dx, dz;     // centre offset from the cell centre (y is 2.5)
    float ex, ey, ez; // half extents
    CVector3 normal, tangent, binormal;
};

// Each wall sits 0.05 inside the cell edge (2.45 of the 2.5 half cell), and its normal points back
// into its own cell. A wall shared by two cells is therefore two quads 0.1 apart, facing away from
// each other. All walls span y 0..5.
const SWallRow kWalls[4] = {
    {0.0f, 2.45f, 2.5f, 2.5f, 0.0f, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    {0.0f, -2.45f, 2.5f, 2.5f, 0.0f, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
    {2.45f, 0.0f, 0.0f, 2.5f, 2.5f, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {-2.45f, 0.0f, 0.0f, 2.5f, 2.5f, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
};

} // namespace

CNodeInfo* CMazeNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(8, "Maze", []() -> CNode* { return new CMazeNode; });
        i->m_Desc = "Running around in a maze trying to find an exit";
        i->AddInPort(new CPortRender("Render", "Render"));
        i->AddInPort(new CPortInt("NumCellsX", "Number of cells in the X axis", 20, 5, 1000));
        i->AddInPort(new CPortInt("NumCellsY", "Number of cells in the Y axis", 20, 5, 1000));
        i->AddInPort(new CPortFloat("Height", "Height of a wall", 1.0f, 0.01f, 0.0001f, 100000.0f));
        i->AddInPort(
            new CPortInt("Seed", "Seed value to use for the pseudo randomizer", 1, 1, 100000));
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddOutPort(new CPortRender("Render", "Render"));
        return i;
    }();
    return info;
}

CMazeNode::CMazeNode() : m_CellPool(50) {}

CMazeNode::~CMazeNode()
{
    // The buffers go with the node (the render context is current on the main thread).
    m_Walls.m_DeviceObjects[0].Release();
}

bool CMazeNode::Init()
{
    m_pRenderIn = static_cast<CPortRender*>(FindInPort("Render"));
    m_pNumCellsX = static_cast<CPortInt*>(FindInPort("NumCellsX"));
    m_pNumCellsY = static_cast<CPortInt*>(FindInPort("NumCellsY"));
    m_pHeight = static_cast<CPortFloat*>(FindInPort("Height"));
    m_pSeed = static_cast<CPortInt*>(FindInPort("Seed"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pRenderOut = static_cast<CPortRender*>(FindOutPort("Render"));
    m_Camera.SetProjection(60.0f, 0.0001f, 100.0f, CAMERA_Perspective);
    m_Camera.LookAt({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    m_Walls.m_Vertices.SetCapacity(4);
    m_WallCount = 0;
    m_Progress = 0.0f;
    m_WalkState = 0;
    m_Columns = m_Rows = 0;
    return true;
}

bool CMazeNode::RestoreDevice(CRender* render)
{
    return render && m_Walls.RestoreDevice(render);
}

void CMazeNode::InvalidateDevice(CRender* render)
{
    if (render)
        m_Walls.InvalidateDevice(render);
}

void CMazeNode::Build(int columns, int rows)
{
    // Cell coordinates are 16-bit; the walls of a large maze exceed the size budget.
    const double cells = double(columns) * double(rows);
    // The budget counts 16 vertices per cell, the most that four closed sides can need, so 20 x 20
    // cells ask for 6400 vertices. On refusal nothing changes, and the previous grid, walls and
    // walk stay.
    if (columns < 1 || rows < 1 || columns > 32767 || rows > 32767 ||
        !WithinSizeBudget(cells * 16.0, double(sizeof(SVertexPNTBTC)), "Maze", m_RefusalLogged))
        return;
    m_Columns = columns;
    m_Rows = rows;
    const int count = columns * rows;
    // Every byte is cleared because 0 marks a cell the carver has not visited.
    m_Grid.SetCapacity(std::max(count, 8));
    m_Grid.m_Count = count;
    std::fill(m_Grid.m_pItems, m_Grid.m_pItems + count, uint8_t(0));

    // Depth-first carving with a stack of cells; popped cells return to the pool.
    m_CellPool.Reset();
    // The start cell gets its first bit when the carver first leaves it, and every other cell gets
    // the opposite bit on entry. A nonzero byte therefore marks a visited cell.
    SCell* top = m_CellPool.Alloc();
    top->row = int16_t(m_Random.GetInt(rows));
    top->col = int16_t(m_Random.GetInt(columns));
    while (top) {
        int dirs[4];
        Shuffle(dirs, m_Random);
        bool moved = false;
        for (int bit : dirs) {
            int col = top->col, row = top->row;
            Step(bit, col, row);
            // A neighbour is taken only if it is inside the grid and unvisited. The first such
            // side in shuffled order is opened from both cells and pushed.
            if (col < 0 || row < 0 || col >= columns || row >= rows ||
                m_Grid[col + row * columns] != 0)
                continue;
            m_Grid[top->col + top->row * columns] |= uint8_t(bit);
            m_Grid[col + row * columns] |= uint8_t(Opposite(bit));
            SCell* cell = m_CellPool.Alloc();
            cell->col = int16_t(col);
            cell->row = int16_t(row);
            cell->m_pPrev = top;
            top = cell;
            moved = true;
            break;
        }
        // With no unvisited neighbour the cell goes back to the pool. The loop ends once the start
        // cell is popped, leaving one path between any two cells.
        if (!moved) {
            SCell* below = top->m_pPrev;
            m_CellPool.Free(top);
            top = below;
        }
    }

    // One wall quad for every closed side, in the order 1, 2, 4, 8.
    int walls = 0;
    for (int k = 0; k < count; ++k)
        for (int bit : kDirections)
            walls += (m_Grid[k] & bit) ? 0 : 1;
    m_Walls.m_Vertices.SetCapacity(4 * walls);
    m_WallCount = 0;
    SVertexPNTBTC* out = m_Walls.m_Vertices.m_pItems;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const uint8_t open = m_Grid[col + row * columns];
            const float X = 5.0f * float(col), Z = 5.0f * float(row);
            for (int d = 0; d < 4; ++d) {
                // An open side gets no wall. Because d runs in kDirections order, w is the row for
                // that side.
                if (open & kDirections[d])
                    continue;
                const SWallRow& w = kWalls[d];
                const CVector3 C = {X + w.dx, 2.5f, Z + w.dz};
                const uint32_t white = 0xFFFFFFFFu;
                SetVertexPNTBTC(out[0], {C.x - w.ex, C.y + w.ey, C.z - w.ez}, white, 0.0f, 0.0f,
                                w.normal, w.tangent, w.binormal);
                SetVertexPNTBTC(out[1], {C.x - w.ex, C.y - w.ey, C.z - w.ez}, white, 0.0f, 1.0f,
                                w.normal, w.tangent, w.binormal);
                SetVertexPNTBTC(out[2], {C.x + w.ex, C.y + w.ey, C.z + w.ez}, white, 1.0f, 0.0f,
                                w.normal, w.tangent, w.binormal);
                SetVertexPNTBTC(out[3], {C.x + w.ex, C.y - w.ey, C.z + w.ez}, white, 1.0f, 1.0f,
                                w.normal, w.tangent, w.binormal);
                out += 4;
                ++m_WallCount;
            }
        }
    }
    m_Walls.m_QuadCount = m_WallCount;

    // The walk starts at a random cell of the process-wide generator.
    m_Current.row = RandomInt(rows);
    m_Current.col = RandomInt(columns);
    // Clearing m_HasPrevious lets the first choice take any open side.
    m_HasPrevious = false;
    ChooseNext();
    m_Progress = 0.0f;
    m_WalkState = 1;
}

void CMazeNode::ChooseNext()
{
    int dirs[4];
    Shuffle(dirs, g_Random);
    const uint8_t open = m_Grid[m_Current.col + m_Current.row * m_Columns];
    for (int bit : dirs) {
        int col = m_Current.col, row = m_Current.row;
        Step(bit, col, row);
        // Skipping the cell just left keeps the walk going along corridors, so it turns back only
        // at a dead end.
        if (m_HasPrevious && col == m_Previous.col && row == m_Previous.row)
            continue;
        if (col < 0 || row < 0 || col >= m_Columns || row >= m_Rows || !(open & bit))
            continue;
        m_Next = {col, row};
        return;
    }
    // A dead end turns back; a lone cell stays where it is.
    m_Next = m_HasPrevious ? m_Previous : m_Current;
}

CVector3 CMazeNode::Heading() const
{
    return Vector3Normalize(
        {5.0f * float(m_Next.col - m_Current.col), 0.0f, 5.0f * float(m_Next.row - m_Current.row)});
}

void CMazeNode::PlaceCamera()
{
    const CVector3 up = {0.0f, 1.0f, 0.0f};
    const CVector3 cur = {5.0f * float(m_Current.col), 2.5f, 5.0f * float(m_Current.row)};
    const CVector3 d = Heading();
    // While moving, the eye slides from the current cell centre towards the next one by
    // m_Progress, looking along the heading.
    if (m_WalkState == 1) {
        const CVector3 next = {5.0f * float(m_Next.col), 2.5f, 5.0f * float(m_Next.row)};
        const CVector3 eye = cur + (next - cur) * m_Progress;
        m_Camera.LookAt(eye, eye + d, up);
        // Headings are axis directions, so a dot below 0.9 means a right-angle turn (dot 0) or a
        // reversal (dot -1). In either case the turn starts from the old heading.
        if (m_Progress >= 1.0f) {
            m_Progress = 0.0f;
            m_Previous = m_Current;
            m_HasPrevious = true;
            m_Current = m_Next;
            ChooseNext();
            const CVector3 nd = Heading();
            if (double(Vector3Dot(nd, d)) < 0.9) {
                m_WalkState = 2;
                m_PrevHeading = d;
            }
        }
    } else if (m_WalkState == 2) {
        const CVector3& h = m_PrevHeading;
        const float dot = Vector3Dot(h, d);
        // Clamping keeps acos inside -1..1 when rounding pushes the dot past it.
        float a = dot <= -1.0f ? 180.0f : dot >= 1.0f ? 0.0f : std::acos(dot) * 57.29578f;
        const CVector3 p = Vector3Normalize(Vector3Cross(h, up));
        // The sign makes the turn end on d. For example, with h (0,0,1), p is (-1,0,0); for d
        // (-1,0,0) the dot is 1 and a becomes -90. At progress 1 the view is then (-1,0,0), which
        // is d.
        if (Vector3Dot(p, d) > 0.0f)
            a = -a;
        const float theta = m_Progress * a * 0.017453292f;
        const float c = std::cos(theta), s = std::sin(theta);
        const CVector3 view = {c * h.x + s * h.z, h.y, -s * h.x + c * h.z};
        m_Camera.LookAt(cur, cur + view, up);
        if (m_Progress >= 1.0f) {
            m_Progress = 0.0f;
            m_WalkState = 1;
        }
    }
}

void CMazeNode::Update(float time, CFrameInfo* frame)
{
    m_pRenderOut->m_pData = static_cast<CPDRender*>(this);
    UpdateInputs(frame ? frame->m_Time : time);
    // Reseeding every frame makes each Build depend only on Seed and the cell counts.
    m_Random.Seed(uint32_t(m_pSeed->m_Value));
    if (m_pNumCellsX->m_Changed || m_pNumCellsY->m_Changed)
        Build(m_pNumCellsX->m_Value, m_pNumCellsY->m_Value);
    m_Camera.m_Fov = 60.0f;
    // Without a frame, dt is 0 and the camera holds still. dt == dt is false only for NaN. The
    // clamp keeps progress at 1 until PlaceCamera resets it.
    const float dt = frame ? frame->m_Dt : 0.0f;
    // A step that is not a number would freeze the walk for good.
    m_Progress = std::clamp(m_Progress + 0.5f * (dt == dt ? dt : 0.0f), 0.0f, 1.0f);
    PlaceCamera();
}

void CMazeNode::Render(CRender* render)
{
    // The input pass is drawn even without an effect; only the walls need one.
    if (m_pRenderIn->m_pData)
        m_pRenderIn->m_pData->RenderGuarded(render);
    CPDEffect* effect = m_pEffect->m_pData;
    if (!effect)
        return;
    float identity[16];
    MatrixIdentity(identity);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The effect gets the render before Begin. Each pass then sets the maze camera, a white colour
    // and identity transforms before drawing every wall quad.
    effect->m_pRender = render;
    for (uintptr_t pass = effect->Begin(); pass; pass = effect->NextPass(pass)) {
        effect->BeginPass(pass);
        render->SetCamera(m_Camera);
        effect->SetColor(white);
        effect->SetTransform(0, identity);
        render->SetTransform(TS_World, identity);
        effect->Commit(render);
        m_Walls.Draw(render, m_WallCount);
        effect->EndPass(pass);
    }
    effect->End();
}
