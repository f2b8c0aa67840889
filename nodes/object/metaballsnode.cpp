/*
 * Animates metaballs inside the cube -1..1 and, on every Draw, extracts their iso-surface by
 * marching cubes into three rotating pairs of dynamic vertex and index buffers. Update reads the
 * ports, resizes the grids through SetGridSize, adds or drops balls and steps their motion. Draw
 * clears the per-frame grids, then walks from each ball down to the surface and across the cells
 * it crosses; PolygonizeCell samples cached corner values and appends vertices and indices to the
 * locked batch. LockBatch and FlushBatch bracket each batch, and RestoreDevice and
 * InvalidateDevice create and release the buffers Draw needs.
 */
#include "nodes/object/metaballsnode.h"

#include "app/log.h"
#include "nodes/object/metaballtables.h"
#include "nodes/object/objectports.h"
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/renderlines.h"
#include "render/vertexbuffer.h"
#include "scene/frameinfo.h"
#include "util/randomvector.h"
#include "util/safeint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace objectports;

namespace {

// Vertex layout written into the locked buffers: position, normal, texture coordinates and a
// packed colour, sized to match the VBF_PNTC format the buffers are created with.
struct SVertexPNTC {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    uint32_t color;
};
static_assert(sizeof(SVertexPNTC) == 36, "VBF_PNTC is 36 bytes");

} // namespace

CNodeInfo* CMetaballsNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Metaballs", []() -> CNode* { return new CMetaballsNode; });
        i->m_Desc = "Draws metaballs";
        AddInt(i, "NumBalls", "Number of metaballs", 10, 1, 1000);
        AddInt(i, "GridSize",
               "Size of the grid subdivision. Higher value will be smoother but slower", 50, 2,
               10000);
        AddFloat(i, "Threshold", "At what energy threshold we will create the hull of the balls",
                 100, 0, 100000, 1);
        AddFloat(i, "Speed", "Speed of ball movement", 0.1f, 0, 10000, 0.001f);
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        AddObjectOutput(i);
        return i;
    }();
    return info;
}

// Builds the face table once per node and resets buffers, counters and batch pointers; the grids
// stay empty (grid size 0) until Update calls SetGridSize, so Draw does nothing before then.
bool CMetaballsNode::Init()
{
    BuildMetaballCaseTable(m_FaceTable);
    for (int i = 0; i < 3; ++i) {
        m_VertexBuffer[i] = nullptr;
        m_IndexBuffer[i] = nullptr;
    }
    m_CurrentBuffer = 0;
    m_BallCount = 0;
    m_GridSize = 0;
    m_StackCount = 0;
    m_VertexCount = m_IndexCount = 0;
    m_pLockedVertices = nullptr;
    m_pLockedIndices = nullptr;
    m_Stack.SetCapacity(1024);
    m_pNumBalls = static_cast<CPortInt*>(FindInPort("NumBalls"));
    m_pGridSize = static_cast<CPortInt*>(FindInPort("GridSize"));
    m_pThreshold = static_cast<CPortFloat*>(FindInPort("Threshold"));
    m_pSpeed = static_cast<CPortFloat*>(FindInPort("Speed"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    return true;
}

bool CMetaballsNode::SetGridSize(int n)
{
    // Worked limits: n = 50 gives 51^3 = 132651 entries, 795906 bytes at six bytes each; n = 255
    // gives 256^3 = 2^24 entries, exactly kMaxGridEntries, the largest size admitted; n = 256 is
    // refused.
    const long long side = (long long)n + 1;
    // side <= 2^21 keeps the cube inside 64 bits.
    if (n < 1 || side > (1LL << 21) || side * side * side > kMaxGridEntries) {
        // The flag stays set once raised, so only the first refusal of each kind is logged and a
        // size retried at every update does not repeat the line.
        if (!m_BudgetLogged)
            CLog::Log("Metaballs: grid size %d refused (at most %lld grid points)", n,
                      kMaxGridEntries);
        m_BudgetLogged = true;
        return false;
    }
    const size_t entries = size_t(side * side * side);
    const int64_t bytes = int64_t(entries) * kGridBytesPerEntry;
    if (!m_GridCharge.Admits(bytes)) {
        if (!m_MemoryLogged)
            CLog::Log("Metaballs: grid size %d refused: above the memory budget of the scene", n);
        m_MemoryLogged = true;
        return false;
    }
    // An n-cell side has n + 1 corner points, hence the stride; cells span 2 / n so the grid
    // covers -1..1 (n = 50 gives 0.04).
    m_GridSize = n;
    m_Stride = n + 1;
    m_CellSize = 2.0f / float(n);
    // The old grids go before the new ones are made: the budget admitted one set.
    std::vector<float>().swap(m_CornerValues);
    std::vector<unsigned char>().swap(m_CornerCached);
    std::vector<unsigned char>().swap(m_CellStates);
    m_CornerValues.assign(entries, 0.0f);
    m_CornerCached.assign(entries, 0);
    m_CellStates.assign(entries, 0);
    m_GridCharge.Hold(bytes);
    return true;
}

void CMetaballsNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);
    const float dt = frame ? frame->m_Dt : 0.0f;
    // Held at 20 or above, so the iso level is always above the zero that GetCornerValue gives
    // boundary corners and the outer grid layer always counts as outside.
    m_IsoLevel = std::max(m_pThreshold->m_Value, 20.0f);
    const float speed = m_pSpeed->m_Value;
    // A size refused before is asked for again until it fits (memory given back by other
    // nodes) or the port asks for another.
    if (m_pGridSize->m_Changed || m_pGridSize->m_Value != m_GridSize)
        SetGridSize(m_pGridSize->m_Value);
    if (m_pNumBalls->m_Changed) {
        // Clamped to 0..2^20. Only balls past the current count get new random positions,
        // velocities and targets; lowering the count keeps the dropped balls in the array (m_Count
        // never shrinks), and raising it again re-randomises them.
        const int n = std::clamp(m_pNumBalls->m_Value, 0, 1 << 20);
        if (n > m_Balls.m_Capacity)
            m_Balls.SetCapacity(n);
        for (int i = m_BallCount; i < n; ++i) {
            CMetaball& b = m_Balls[i];
            CVector3 v;
            RandomSignedVector3(v);
            b.pos[0] = v.x * 0.5f, b.pos[1] = v.y * 0.5f, b.pos[2] = v.z * 0.5f;
            RandomSignedVector3(v);
            b.vel[0] = v.x * 0.5f, b.vel[1] = v.y * 0.5f, b.vel[2] = v.z * 0.5f;
            RandomSignedVector3(v);
            b.target[0] = v.x * 0.5f, b.target[1] = v.y * 0.5f, b.target[2] = v.z * 0.5f;
            b.timer = RandomFloat();
            b.strength = 1.0f;
        }
        m_BallCount = n;
        m_Balls.m_Count = std::max(m_Balls.m_Count, n);
    }
    // Balls are held between the first and last interior grid points (N = 50: -0.96..0.96), so the
    // surface they make stays off the outer layer.
    const float lo = m_CellSize - 1.0f, hi = 1.0f - m_CellSize;
    for (int i = 0; i < m_BallCount; ++i) {
        CMetaball& b = m_Balls[i];
        for (int k = 0; k < 3; ++k)
            b.pos[k] += b.vel[k] * dt;
        b.timer -= dt;
        // When the timer runs out the ball gets a new random target and a new random delay.
        if (b.timer < 0.0f) {
            b.timer = RandomFloat();
            CVector3 v;
            RandomSignedVector3(v);
            b.target[0] = v.x * 0.5f, b.target[1] = v.y * 0.5f, b.target[2] = v.z * 0.5f;
        }
        const float d[3] = {b.target[0] - b.pos[0], b.target[1] - b.pos[1], b.target[2] - b.pos[2]};
        // The inverse square root turns the offset to the target into a unit direction, so
        // steering adds speed * dt towards the target whatever the distance.
        const float inv = FastInvSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k)
            b.vel[k] += d[k] * inv * speed * dt;
        const float v2 = b.vel[0] * b.vel[0] + b.vel[1] * b.vel[1] + b.vel[2] * b.vel[2];
        // Speeds above 0.2 (0.04 is its square) are scaled back to exactly 0.2: velocity (0.3,
        // 0.4, 0) of length 0.5 becomes (0.12, 0.16, 0).
        if (v2 > 0.04f) {
            const float s = 0.2f / std::sqrt(v2);
            for (float& v : b.vel)
                v *= s;
        }
        // A wall clamps that coordinate and stops motion along that axis only.
        for (int k = 0; k < 3; ++k) {
            if (b.pos[k] < lo) {
                b.pos[k] = lo;
                b.vel[k] = 0.0f;
            }
            if (b.pos[k] > hi) {
                b.pos[k] = hi;
                b.vel[k] = 0.0f;
            }
        }
    }
    m_pObject->m_pData = static_cast<CPDObject*>(this);
}

// Sum over the active balls of strength divided by squared distance; the squared distance is
// floored at 0.0001, so a point at a ball's centre adds strength * 10000 instead of dividing by
// zero.
float CMetaballsNode::GetFieldValue(const float* p) const
{
    float sum = 0.0f;
    for (int i = 0; i < m_BallCount; ++i) {
        const CMetaball& b = m_Balls[i];
        const float dx = p[0] - b.pos[0], dy = p[1] - b.pos[1], dz = p[2] - b.pos[2];
        sum += b.strength / std::max(dx * dx + dy * dy + dz * dz, 0.0001f);
    }
    return sum;
}

// Cached per Draw (Draw clears m_CornerCached), so each corner shared by up to eight cells is
// evaluated once. Corners on the grid's outer faces are fixed at 0 and never evaluated.
float CMetaballsNode::GetCornerValue(int x, int y, int z)
{
    const int i = Index(x, y, z);
    if (m_CornerCached[size_t(i)])
        return m_CornerValues[size_t(i)];
    float value = 0.0f;
    const int n = m_GridSize;
    if (x != 0 && y != 0 && z != 0 && x != n && y != n && z != n) {
        const float cs = m_CellSize;
        // Grid point k maps to k * cellSize - 1: point 0 is -1 and point N is +1.
        const float p[3] = {x * cs - 1.0f, y * cs - 1.0f, z * cs - 1.0f};
        value = GetFieldValue(p);
    }
    m_CornerValues[size_t(i)] = value;
    m_CornerCached[size_t(i)] = 1;
    return value;
}

// Each ball adds 2 * strength * d / r^4, the negative gradient of strength / r^2, so the normal
// points where the field falls, away from the balls and out of the surface; the sum is then
// normalised.
void CMetaballsNode::CalcNormal(const float* p, float* normal) const
{
    float g[3] = {0, 0, 0};
    for (int i = 0; i < m_BallCount; ++i) {
        const CMetaball& b = m_Balls[i];
        const float d[3] = {p[0] - b.pos[0], p[1] - b.pos[1], p[2] - b.pos[2]};
        const float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int k = 0; k < 3; ++k)
            g[k] += 2.0f * b.strength * d[k] / (r2 * r2);
    }
    const float inv = FastInvSqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    for (int k = 0; k < 3; ++k)
        normal[k] = g[k] * inv;
}

// Queues only an untouched cell (state 0) and marks it 2, so several crossed faces leading to the
// same cell push it once; PolygonizeCell later marks it 1.
void CMetaballsNode::PushCell(int x, int y, int z)
{
    const int i = Index(x, y, z);
    if (m_CellStates[size_t(i)] != 0)
        return;
    // Grows so at least three more ints fit, to twice the ints in use or more.
    if (m_Stack.m_Capacity <= 3 * (m_StackCount + 1))
        m_Stack.SetCapacity(std::max(6 * m_StackCount, 3 * (m_StackCount + 1) + 3));
    int* top = m_Stack.ElementAt(3 * m_StackCount + 2) - 2;
    top[0] = x;
    top[1] = y;
    top[2] = z;
    m_CellStates[size_t(i)] = 2;
    ++m_StackCount;
}

void CMetaballsNode::AddNeighbours(int cubeCase, int x, int y, int z)
{
    // Face bit f selects the neighbour across that face, in the order +x, -x, +y, -y, +z, -z; only
    // faces the surface crosses lead to cells it continues into.
    const unsigned char faces = m_FaceTable[cubeCase];
    // The outer grid layer is always outside, so no crossed face leads off the grid; the
    // bounds are checked anyway.
    const int last = m_GridSize - 1;
    if ((faces & 1) && x < last)
        PushCell(x + 1, y, z);
    if ((faces & 2) && x > 0)
        PushCell(x - 1, y, z);
    if ((faces & 4) && y < last)
        PushCell(x, y + 1, z);
    if ((faces & 8) && y > 0)
        PushCell(x, y - 1, z);
    if ((faces & 16) && z < last)
        PushCell(x, y, z + 1);
    if ((faces & 32) && z > 0)
        PushCell(x, y, z - 1);
}

// Returns the cell's case, bit c set when corner c is above the iso level: 255 is wholly inside, 0
// wholly outside. Vertices are shared within the cell through edgeVertex; a neighbouring cell
// makes its own vertex on a shared edge.
int CMetaballsNode::PolygonizeCell(int x, int y, int z)
{
    float values[8];
    int cubeCase = 0;
    for (int c = 0; c < 8; ++c) {
        const int* o = g_MetaballCornerOffsets[c];
        values[c] = GetCornerValue(x + o[0], y + o[1], z + o[2]);
        if (values[c] > m_IsoLevel)
            cubeCase |= 1 << c;
    }
    const float cs = m_CellSize;
    const float origin[3] = {x * cs - 1.0f, y * cs - 1.0f, z * cs - 1.0f};
    int edgeVertex[12];
    for (int& e : edgeVertex)
        e = -1;
    const signed char* tris = GetMetaballTriangleTable()[cubeCase];
    auto* vertices = reinterpret_cast<SVertexPNTC*>(m_pLockedVertices);
    for (int k = 0; tris[k] != -1; ++k) {
        const int e = tris[k];
        if (edgeVertex[e] < 0) {
            const int a = g_MetaballEdgeCorners[e][0], b = g_MetaballEdgeCorners[e][1];
            // Linear interpolation along the edge: corner values 10 and 30 with iso level 20 give
            // t = 0.5, the edge midpoint. A crossed edge has one corner above the level and one
            // not, so the two values differ.
            const float t = (m_IsoLevel - values[a]) / (values[b] - values[a]);
            const int* oa = g_MetaballCornerOffsets[a];
            const int* ob = g_MetaballCornerOffsets[b];
            float p[3];
            for (int j = 0; j < 3; ++j)
                p[j] = (oa[j] * (1.0f - t) + ob[j] * t) * cs + origin[j];
            float n[3];
            CalcNormal(p, n);
            if (vertices)
                vertices[m_VertexCount] = {p[0],
                                           p[1],
                                           p[2],
                                           n[0],
                                           n[1],
                                           n[2],
                                           0.5f + 0.5f * n[0],
                                           0.5f - 0.5f * n[1],
                                           0xFFFFFFFFu};
            edgeVertex[e] = m_VertexCount++;
        }
        // Table triangles (a, b, c) are stored as (a, c, b).
        const int i = m_IndexCount;
        // Within each group of three the second index goes one slot on and the third one slot
        // back: i = 4 writes slot 5 and i = 5 writes slot 4, reversing the table's winding.
        const int slot = i + (i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : -1));
        if (m_pLockedIndices)
            m_pLockedIndices[slot] = uint16_t(edgeVertex[e]);
        ++m_IndexCount;
    }
    // Marked polygonised so the column descent in Draw stops here and PushCell never queues the
    // cell again.
    m_CellStates[size_t(Index(x, y, z))] = 1;
    return cubeCase;
}

// Locks the current pair and restarts both counts; true only when both locks give memory.
bool CMetaballsNode::LockBatch()
{
    CVertexBuffer* vb = m_VertexBuffer[m_CurrentBuffer];
    CIndexBuffer* ib = m_IndexBuffer[m_CurrentBuffer];
    m_VertexCount = m_IndexCount = 0;
    m_pLockedVertices = vb ? static_cast<unsigned char*>(vb->Lock()) : nullptr;
    m_pLockedIndices = ib ? static_cast<uint16_t*>(ib->Lock()) : nullptr;
    return m_pLockedVertices && m_pLockedIndices;
}

// Unlocks whatever was locked, draws only when both buffers were locked and hold data, and moves
// to the next of the three pairs only after a draw, so consecutive drawn batches use different
// pairs.
void CMetaballsNode::FlushBatch(CRender* render)
{
    CVertexBuffer* vb = m_VertexBuffer[m_CurrentBuffer];
    CIndexBuffer* ib = m_IndexBuffer[m_CurrentBuffer];
    if (m_pLockedVertices)
        vb->Unlock();
    if (m_pLockedIndices)
        ib->Unlock();
    const bool locked = m_pLockedVertices && m_pLockedIndices;
    m_pLockedVertices = nullptr;
    m_pLockedIndices = nullptr;
    if (locked && m_VertexCount > 0 && m_IndexCount > 0) {
        render->SetVertexBuffer(vb);
        render->SetIndexBuffer(ib);
        render->DrawIndexedPrimitive(PT_TriangleList, m_VertexCount, m_IndexCount / 3, 0);
        m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
    }
    m_VertexCount = m_IndexCount = 0;
}

// Needs a built grid and all six buffers; a failed lock still goes through FlushBatch so that
// whichever buffer did lock is unlocked.
void CMetaballsNode::Draw(CRender* render)
{
    if (m_GridSize < 1)
        return;
    for (int i = 0; i < 3; ++i)
        if (!m_VertexBuffer[i] || !m_IndexBuffer[i])
            return;
    if (!LockBatch()) {
        FlushBatch(render);
        return;
    }
    // Corner cache and cell states are per frame; clearing them makes moved balls be sampled
    // afresh.
    std::fill(m_CornerCached.begin(), m_CornerCached.end(), 0);
    std::fill(m_CellStates.begin(), m_CellStates.end(), 0);
    m_StackCount = 0;
    const float cs = m_CellSize;
    const int last = m_GridSize - 1;
    auto cellOf = [&](float v) {
        // Maps a coordinate in -1..1 to a cell: (v + 1) / cellSize plus a half, clamped to 0..N-1
        // (N = 50, v = 0 gives 25.5 before conversion).
        return std::clamp(SafeFloatToInt((v + 1.0f) / cs + 0.5f), 0, last);
    };
    auto polygonize = [&](int x, int y, int z) {
        const int cubeCase = PolygonizeCell(x, y, z);
        // A cell adds at most 15 indices and no more new vertices than indices, so flushing once
        // 2970 is reached keeps every batch within the 3000 entries of kMaxIndices and
        // kMaxVertices.
        if (m_IndexCount >= 2970) {
            FlushBatch(render);
            LockBatch();
        }
        return cubeCase;
    };
    for (int b = 0; b < m_BallCount; ++b) {
        const CMetaball& ball = m_Balls[b];
        int x = cellOf(ball.pos[0]), y = cellOf(ball.pos[1]), z = cellOf(ball.pos[2]);
        // Down the column until a cell that is not wholly inside; a cell an earlier walk
        // has done ends this ball's turn.
        int cubeCase = 0;
        bool walk = false;
        // Case 255 continues the descent; any other case, including 0 for a cell wholly outside,
        // starts the walk (case 0 crosses no face, so it pushes nothing). Running past z = 0 gives
        // up on this ball.
        while (z >= 0 && m_CellStates[size_t(Index(x, y, z))] != 1) {
            cubeCase = polygonize(x, y, z);
            if (cubeCase != 255) {
                walk = true;
                break;
            }
            --z;
        }
        if (!walk)
            continue;
        AddNeighbours(cubeCase, x, y, z);
        // Depth-first over crossed faces: each popped cell is polygonised and its crossed
        // neighbours pushed until this connected piece of surface is done.
        while (m_StackCount > 0) {
            --m_StackCount;
            const int* cell = &m_Stack[3 * m_StackCount];
            const int cx = cell[0], cy = cell[1], cz = cell[2];
            AddNeighbours(polygonize(cx, cy, cz), cx, cy, cz);
        }
    }
    FlushBatch(render);
}

bool CMetaballsNode::RestoreDevice(CRender* render)
{
    InvalidateDevice(render); // a second restore must not lose the first buffers
    // All three pairs are needed; after a failure the pairs already made stay held and Draw keeps
    // returning early while any is missing.
    for (int i = 0; i < 3; ++i) {
        if (!(m_VertexBuffer[i] =
                  render->CreateVertexBuffer(kMaxVertices, VBF_DYNAMIC, VBF_PNTC))) {
            CLog::Log("FAILED : \"%s\" in \"%s\"(%ld)",
                      "!(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer(MAX_VERTICES, "
                      "VBF_DYNAMIC, VBF_PNTC))",
                      "nodes\\object\\metaballs", long(__LINE__));
            return false;
        }
        if (!(m_IndexBuffer[i] = render->CreateIndexBuffer(kMaxIndices, IBF_DYNAMIC))) {
            CLog::Log("FAILED : \"%s\" in \"%s\"(%ld)",
                      "!(dObjs->m_IndexBuffer[i] = render->CreateIndexBuffer(MAX_INDICES, "
                      "IBF_DYNAMIC))",
                      "nodes\\object\\metaballs", long(__LINE__));
            return false;
        }
    }
    return true;
}

CMetaballsNode::~CMetaballsNode()
{
    InvalidateDevice(nullptr);
}

void CMetaballsNode::InvalidateDevice(CRender*)
{
    // Pointers are cleared after release, so a second call finds nulls and releases nothing.
    for (int i = 0; i < 3; ++i) {
        if (m_VertexBuffer[i])
            m_VertexBuffer[i]->Release();
        if (m_IndexBuffer[i])
            m_IndexBuffer[i]->Release();
        m_VertexBuffer[i] = nullptr;
        m_IndexBuffer[i] = nullptr;
    }
}

void CMetaballsNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                      CCamera* camera)
{
    // Without effect data nothing is queued.
    if (!m_pEffect->m_pData)
        return;
    QueueDrawingRecords(queue, instances, camera, m_pEffect->m_pData,
                        static_cast<CPDObject*>(this));
}
