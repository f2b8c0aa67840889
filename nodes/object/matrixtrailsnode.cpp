/*
 * Runs the MatrixTrails node. GetNodeInfo describes the ports and Init caches them. Each Update
 * first rebuilds the column layout when the aspect, the column or row count or the adjust flag
 * changed, or an earlier layout was refused. It then advances every column and writes the columns'
 * quads side by side into m_Quads. A column reads the node's m_Columns, ports and colour, so the
 * node sets m_Columns before it initialises the columns. Device and render calls go straight to
 * the quad batch.
 */
#include "nodes/object/matrixtrailsnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/random.h"
#include "util/safeint.h"
#include "util/sizebudget.h"

#include <algorithm>

CNodeInfo* CMatrixTrailsNode::GetNodeInfo()
{
    // Built once, on the first call; every later call returns the same description.
    static CNodeInfo* info = [] {
        auto* i =
            new CNodeInfo(2, "MatrixTrails", []() -> CNode* { return new CMatrixTrailsNode; });
        i->m_Desc = "Matrix trails";
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddOutPort(MakeObjectPort());
        i->AddInPort(new CPortFloat("CharDelay", "Time to wait before we add a new char", 0.03f,
                                    0.01f, 0.0f, 10000.0f));
        i->AddInPort(new CPortFloat("FadeSpeed", "How quickly the trails will fade away", 1.2f,
                                    0.01f, 0.0f, 10000.0f));
        i->AddInPort(new CPortInt("NumColumns", "Number of columns", 50, 1, 100));
        i->AddInPort(new CPortInt("NumRows", "Number of rows", 40, 1, 100));
        i->AddInPort(MakeObjectColorPort("CharCol", "Color of the trails", 0, 1, 0, 1));
        i->AddInPort(
            new CPortInt("NumChars", "Number of characters in the font texture", 32, 1, 10000));
        i->AddInPort(
            new CPortFloat("CharWidthTex", "The width of a character", 0.125f, 0.01f, 0.0f, 1.0f));
        i->AddInPort(new CPortFloat("CharHeightTex", "The height of a character", 0.1015625f, 0.01f,
                                    0.0f, 1.0f));
        i->AddInPort(new CPortFloat("Width", "Width of object", 1.0f, 0.001f, 0.001f, 10000.0f));
        i->AddInPort(new CPortFloat("Height", "Height of object", 1.0f, 0.001f, 0.001f, 10000.0f));
        i->AddInPort(new CPortBool(
            "AdjustForAspect", "Adjust the width and height depending on the screen aspect", true));
        return i;
    }();
    return info;
}

bool CMatrixTrailsNode::Init()
{
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    m_pCharDelay = static_cast<CPortFloat*>(FindInPort("CharDelay"));
    m_pFadeSpeed = static_cast<CPortFloat*>(FindInPort("FadeSpeed"));
    m_pNumColumns = static_cast<CPortInt*>(FindInPort("NumColumns"));
    m_pNumRows = static_cast<CPortInt*>(FindInPort("NumRows"));
    m_pCharCol = static_cast<CPortColor*>(FindInPort("CharCol"));
    m_pNumChars = static_cast<CPortInt*>(FindInPort("NumChars"));
    m_pCharWidthTex = static_cast<CPortFloat*>(FindInPort("CharWidthTex"));
    m_pCharHeightTex = static_cast<CPortFloat*>(FindInPort("CharHeightTex"));
    m_pWidth = static_cast<CPortFloat*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortFloat*>(FindInPort("Height"));
    m_pAdjustForAspect = static_cast<CPortBool*>(FindInPort("AdjustForAspect"));
    return true;
}

// Called at Init and each time the head wraps to the top row, so a column's delay and fade speed
// change only between passes. Pulling at the column's fraction lets an animated input vary across
// columns.
void CMatrixTrailsColumn::PullTiming()
{
    m_pNode->m_pCharDelay->Pull(m_Fraction);
    m_pNode->m_pFadeSpeed->Pull(m_Fraction);
    m_Delay = m_pNode->m_pCharDelay->m_Value;
    m_FadeSpeed = m_pNode->m_pFadeSpeed->m_Value;
}

void CMatrixTrailsColumn::Init(CMatrixTrailsNode* node, int i, int rows)
{
    m_pNode = node;
    // Needs node->m_Columns already set to the new count; for example, column 10 of 50 pulls at
    // 0.2.
    m_Fraction = float(i) / float(node->m_Columns);
    PullTiming();
    m_Timer = m_Delay;
    m_Head = 0;
    m_Rows = rows;
    m_pCells.reset(new SMatrixTrailsCell[size_t(rows)]);
    // Every cell starts with glyph 0, which BuildQuads draws transparent.
    for (int r = 0; r < rows; ++r)
        m_pCells[size_t(r)] = {1.0f, 0};
    // Each warm-up Advance(m_Delay) moves the head exactly one row, so columns start staggered:
    // with 40 rows, a draw of 0.5 gives 20 rows.
    const int k = SafeFloatToInt(g_Random.GetFloat() * float(rows));
    for (int s = 0; s < k; ++s)
        Advance(m_Delay);
}

void CMatrixTrailsColumn::Advance(float dt)
{
    for (int r = 0; r < m_Rows; ++r) {
        // Fade is linear: with FadeSpeed 1.2 and dt 0.5, a cell at 1.0 drops to 0.4.
        float b = m_pCells[size_t(r)].m_Brightness - dt * m_FadeSpeed;
        // NaN (from a connected NaN) reads as dark.
        b = b > 0.0f ? (b < 1.0f ? b : 1.0f) : 0.0f;
        m_pCells[size_t(r)].m_Brightness = b;
    }
    m_Timer -= dt;
    // After a long stall the backlog is dropped: the timer restarts somewhere in (-delay, 0], so
    // the head usually moves once instead of catching up.
    if (m_Timer < -1.0f)
        m_Timer = -g_Random.GetFloat() * m_Delay;
    // Catch-up is capped at one full pass per call, which also bounds the work when the delay is
    // 0. For example, with dt 0.1, delay 0.03 and timer 0.02, the timer drops to -0.08 and the
    // head moves three rows, ending with the timer at 0.01.
    for (int step = 0; step < m_Rows; ++step) {
        if (m_Timer > 0.0f)
            break;
        m_Timer += m_Delay;
        // Read before the head moves: it is the glyph of the cell just left, so neighbouring trail
        // glyphs differ.
        const int previous = m_pCells[size_t(m_Head)].m_Glyph;
        ++m_Head;
        if (m_Head >= m_Rows) {
            m_Head = 0;
            // A new pass starts at the top, so timing is pulled again.
            PullTiming();
        }
        const int chars = m_pNode->m_pNumChars->m_Value;
        // A draw of exactly 1.0 stays on the last glyph.
        int glyph = CRandom::ScaleToInt(g_Random.GetFloat(), chars);
        // The top row of a new pass has no neighbour to differ from. With one glyph or fewer, the
        // redraw loop could never end.
        if (m_Head != 0 && chars > 1) {
            while (glyph == previous)
                glyph = CRandom::ScaleToInt(g_Random.GetFloat(), chars);
        }
        // The entered cell is written at full brightness and starts fading on the next Advance.
        m_pCells[size_t(m_Head)] = {1.0f, glyph};
    }
}

SVertexPNTBTC* CMatrixTrailsColumn::BuildQuads(float x, float y, SVertexPNTBTC* vertices,
                                               const float* cell, const float* glyph)
{
    const float cw = cell[0], ch = cell[1];
    const float tw = glyph[0], th = glyph[1];
    // A glyph width of 0 or above 1 gives no glyphs per texture row: every glyph then
    // sits in the first column of the grid.
    int perRow = SafeFloatToInt(1.0f / tw);
    if (perRow < 1)
        perRow = 1;
    const float* col = m_pNode->m_pCharCol->m_Value;
    const CVector3 normal{0.0f, 0.0f, -1.0f};
    const CVector3 tangent{1.0f, 0.0f, 0.0f};
    const CVector3 binormal{0.0f, -1.0f, 0.0f};
    for (int r = 0; r < m_Rows; ++r) {
        const SMatrixTrailsCell& c = m_pCells[size_t(r)];
        uint32_t color = 0;
        // Empty cells get packed 0. The head gets a fixed pale colour whatever its brightness.
        // Trail cells get CharCol scaled by brightness with alpha 1.
        if (c.m_Glyph == 0)
            color = 0;
        else if (r == m_Head)
            color = ColorToPacked(0.8f, 1.0f, 0.9f, 1.0f);
        else
            color = ColorToPacked(col[0] * c.m_Brightness, col[1] * c.m_Brightness,
                                  col[2] * c.m_Brightness, 1.0f);
        // Glyphs are drawn from 0 up; a negative one (NumChars below 0 through a
        // connection) is taken as its magnitude.
        const int d = c.m_Glyph < 0 ? -(c.m_Glyph + 1) : c.m_Glyph;
        // For example, glyph 11 with 8 per row lies in texture column 3 and row 1, at u 0.375 and
        // v 0.1015625 with the default sizes.
        const float cu = float(d % perRow) * tw;
        const float cv = float(d / perRow) * th;
        // The left vertices take the glyph's right-edge u, so each glyph appears mirrored
        // horizontally.
        SetVertexPNTBTC(vertices[0], {x, y, 0.0f}, color, cu + tw, cv, normal, tangent, binormal);
        SetVertexPNTBTC(vertices[1], {x + cw, y, 0.0f}, color, cu, cv, normal, tangent, binormal);
        SetVertexPNTBTC(vertices[2], {x, y + ch, 0.0f}, color, cu + tw, cv + th, normal, tangent,
                        binormal);
        SetVertexPNTBTC(vertices[3], {x + cw, y + ch, 0.0f}, color, cu, cv + th, normal, tangent,
                        binormal);
        vertices += 4;
        // Rows go downward, so cell 0 is the top row.
        y -= ch;
    }
    return vertices;
}

void CMatrixTrailsNode::Update(float time, CFrameInfo* frame)
{
    // Without a frame, inputs are taken at the given time, the aspect counts as 1 and dt as 0.
    UpdateInputs(frame ? frame->m_Time : time);
    const float aspect = frame ? frame->m_AspectRatio : 1.0f;
    const float previousAspect = frame ? frame->m_PrevAspectRatio : 1.0f;
    const bool adjust = m_pAdjustForAspect->m_Value;
    float w = m_pWidth->m_Value, h = m_pHeight->m_Value;
    if (adjust) {
        // Only one side stretches: at aspect 1.6, a width of 1 becomes 1.6 and the height stays.
        if (aspect > 1.0f)
            w = m_pWidth->m_Value * aspect;
        else
            h = m_pHeight->m_Value / aspect;
    }

    // A refused layout sets m_LayoutPending, so the rebuild is tried again on every update until
    // it is admitted.
    if (aspect != previousAspect || m_pNumColumns->m_Changed || m_pNumRows->m_Changed ||
        m_pAdjustForAspect->m_Changed || m_LayoutPending) {
        int columns = m_pNumColumns->m_Value;
        int rows = m_pNumRows->m_Value;
        if (adjust) {
            if (aspect > 1.0f)
                columns = SafeFloatToInt(float(m_pNumColumns->m_Value) * aspect);
            else
                rows = SafeFloatToInt(float(m_pNumRows->m_Value) / aspect);
        }
        // Counts below 1 (through a connection) leave no layout: treated as 1. The grid
        // of both counts stays within the size budget or is not made.
        columns = std::max(columns, 1);
        rows = std::max(rows, 1);
        // The budget counts four vertices per glyph. A refused grid becomes 0 × 0, which still
        // replaces the old layout with an empty one that draws nothing.
        if (!FitsSizeBudget(BudgetMul(4 * int64_t(columns), rows), sizeof(SVertexPNTBTC))) {
            if (!m_SizeLogged)
                CLog::Log("MatrixTrails: %d x %d glyphs refused", columns, rows);
            m_SizeLogged = true;
            columns = 0;
            rows = 0;
        }
        // The columns with their cells and the quads they add count against the memory
        // budget across the scene's nodes together; a layout that would cross it is
        // refused as a whole (the old one stays) and asked for again at the next update.
        const int64_t cellBytes = int64_t(columns) * int64_t(sizeof(CMatrixTrailsColumn)) +
                                  int64_t(columns) * rows * int64_t(sizeof(SMatrixTrailsCell));
        // Only vertex capacity beyond the current reservation is new memory.
        const int64_t quadGrowth =
            std::max<int64_t>(0, 4 * int64_t(columns) * rows - m_Quads.m_Vertices.m_Capacity) *
            int64_t(sizeof(SVertexPNTBTC));
        m_LayoutPending = !m_CellCharge.Admits(cellBytes + quadGrowth);
        if (m_LayoutPending) {
            if (!m_MemoryLogged)
                CLog::Log("MatrixTrails: %d x %d glyphs refused: above the memory budget of the "
                          "scene",
                          columns, rows);
            m_MemoryLogged = true;
        } else {
            // The old columns are freed before the new array is made, so both never exist at once.
            m_pColumns.reset();
            m_pColumns.reset(columns > 0 ? new CMatrixTrailsColumn[size_t(columns)] : nullptr);
            // Set before the columns' Init, which divides by m_Columns.
            m_Columns = columns;
            m_Rows = rows;
            for (int i = 0; i < columns; ++i)
                m_pColumns[size_t(i)].Init(this, i, rows);
            m_CellCharge.Hold(cellBytes);
            m_Quads.Reserve(columns * rows);
            // Called after Reserve, once the quad count has changed.
            SetAllDevicesDirty();
        }
    }

    // With dt 0 the cells do not fade, and the head moves only while its timer is at or below 0.
    const float dt = frame ? frame->m_Dt : 0.0f;
    for (int i = 0; i < m_Columns; ++i)
        m_pColumns[size_t(i)].Advance(dt);

    // Quads are written only when the reservation holds all four vertices of every cell. Otherwise
    // the previous quads are left in place.
    if (m_Columns > 0 && m_Quads.m_Vertices.m_Capacity >= 4 * m_Columns * m_Rows) {
        // For example, a width of 1.6 over 80 columns gives cells 0.02 wide.
        const float cell[2] = {w / float(m_Columns), h / float(m_Rows)};
        const float glyph[2] = {m_pCharWidthTex->m_Value, m_pCharHeightTex->m_Value};
        float x = -w / 2.0f;
        // The top row's quad spans h / 2 - ch up to h / 2, and columns start at the left edge -w /
        // 2.
        const float y = h / 2.0f - cell[1];
        SVertexPNTBTC* out = m_Quads.m_Vertices.m_pItems;
        for (int i = 0; i < m_Columns; ++i) {
            out = m_pColumns[size_t(i)].BuildQuads(x, y, out, cell, glyph);
            x += cell[0];
        }
    }
    // The object port is pointed back at this node on every update.
    m_pObject->m_pData = this;
}

bool CMatrixTrailsNode::RestoreDevice(CRender* render)
{
    return m_Quads.RestoreDevice(render);
}

void CMatrixTrailsNode::InvalidateDevice(CRender* render)
{
    m_Quads.InvalidateDevice(render);
}

void CMatrixTrailsNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                         CCamera* camera)
{
    // Hands the effect's data to the quad batch, which queues the quads written by the last
    // update.
    m_Quads.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData, -1);
}
