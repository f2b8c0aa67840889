/*
 * Implements the Voronoi node. Each Update runs the user expression once per site to move it,
 * rebuilds the diagram through CVoronoi over the square -1..1, and fills the border layer (lines
 * or width quads) and the point layer from the edge records and the sites. Draw turns the same
 * records into filled cell triangles at render time. It writes them into the three vertex buffers
 * that RestoreDevice creates next to a shared index buffer. Draw and AddToRenderQueue read the
 * output left by the last Update, indexing m_Sites by each record's site.
 */
#include "nodes/object/voronoinode.h"

#include "app/log.h"
#include "nodes/object/objectports.h"
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/vertexbuffer.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace objectports;

namespace {

// Packs an r, g, b, a float colour, as stored in a site's cell, line or point array, into the
// 32-bit vertex colour.
uint32_t Pack(const float* c)
{
    return ColorToPacked(c[0], c[1], c[2], c[3]);
}

// One frame shared by every generated quad and cell vertex, all of which lie in planes of constant
// z.
const CVector3 kNormal = {0, 0, -1};
const CVector3 kTangent = {1, 0, 0};
const CVector3 kBinormal = {0, -1, 0};

} // namespace

CNodeInfo* CVoronoiNode::GetNodeInfo()
{
    // The static's initializer runs once, on the first call, so every node of this type shares one
    // CNodeInfo.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Voronoi", []() -> CNode* { return new CVoronoiNode; });
        i->m_Desc = "Calculates a 2d voronoi diagram. Ports marked as 'local' are locally "
                    "evaluated with a time value going from 0.0 to 1.0 depeding on the index of "
                    "the point";
        AddInt(i, "NumPoints", "Number of points/sites", 20, 2, 10000);
        AddFloat(i, "LineWidth", "Width of the lines", 0, 0, 10, 0.001f);
        AddFloat(i, "PointSize", "Size of points", 0, 0, 100, 0.001f);
        AddColor(i, "LineColor", "Line color (Local)", 0.5f, 0.6f, 0.7f, 1);
        AddColor(i, "PointColor", "Point/site color (Local)", 0.8f, 0.9f, 1, 1);
        AddColor(i, "CellColor", "Color of the cell (Local)", 0.6f, 0.7f, 0.8f, 1);
        AddInt(i, "RandomSeed", "Random seed to be used by the rand() and srand() functions", 1, 1,
               100000);
        // The default text sets pos.x and pos.y from the sine and cosine of pointnr plus scaled
        // time, each times r1.
        i->AddInPort(new CPortString(
            "Expression",
            "Evaluates points using an expression. Inputs are time,pointnr,numpoints. Inputs & "
            "outputs are vel.x,vel.y,pos.x,pos.y. Please see the website for detailed "
            "description of this port. Some of the allowed values are abs, mod, min, max, sqrt, "
            "sin, cos, tan, atan, log, lb, exp, ceil, floor, deg, rad, if, select, equal, above, "
            "below, clip, clamp, and, or, not.",
            "r1 = rand(pointnr)*95;\r\npos.x=sin(pointnr+time*0.2)*r1;\r\n"
            "pos.y=cos(pointnr+time*0.1)*r1;"));
        i->AddInPort(
            new CPortEffect("PointEffect", "Effect applied to the points (also known as sites)"));
        i->AddInPort(new CPortEffect("LineEffect", "Effect applied to the lines"));
        i->AddInPort(new CPortEffect("CellEffect", "Effect applied to the inside of the cells"));
        AddObjectOutput(i);
        return i;
    }();
    return info;
}

// Caches the port pointers by name and binds the evaluator's variables to member doubles, so each
// Evaluate call reads and writes those doubles directly.
bool CVoronoiNode::Init()
{
    m_pNumPoints = static_cast<CPortInt*>(FindInPort("NumPoints"));
    m_pLineWidth = static_cast<CPortFloat*>(FindInPort("LineWidth"));
    m_pPointSize = static_cast<CPortFloat*>(FindInPort("PointSize"));
    m_pLineColor = static_cast<CPortColor*>(FindInPort("LineColor"));
    m_pPointColor = static_cast<CPortColor*>(FindInPort("PointColor"));
    m_pCellColor = static_cast<CPortColor*>(FindInPort("CellColor"));
    m_pRandomSeed = static_cast<CPortInt*>(FindInPort("RandomSeed"));
    m_pExpression = static_cast<CPortString*>(FindInPort("Expression"));
    m_pPointEffect = static_cast<CPortEffect*>(FindInPort("PointEffect"));
    m_pLineEffect = static_cast<CPortEffect*>(FindInPort("LineEffect"));
    m_pCellEffect = static_cast<CPortEffect*>(FindInPort("CellEffect"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    m_Evaluator.AddVariable("pointnr", &m_PointNr);
    m_Evaluator.AddVariable("numpoints", &m_NumPoints);
    m_Evaluator.AddVariable("time", &m_Time);
    m_Evaluator.AddVariable("pos.x", &m_PosX);
    m_Evaluator.AddVariable("pos.y", &m_PosY);
    m_Evaluator.AddVariable("vel.x", &m_VelX);
    m_Evaluator.AddVariable("vel.y", &m_VelY);
    m_Evaluator.AddVariable("col.r", &m_ColR);
    m_Evaluator.AddVariable("col.g", &m_ColG);
    m_Evaluator.AddVariable("col.b", &m_ColB);
    m_Evaluator.AddVariable("col.a", &m_ColA);
    m_Evaluator.Init();
    m_Evaluator.SetOwnerName(&m_Name);
    // Device objects start absent, and Draw checks m_IndexBuffer and m_TrianglesPerBatch, so
    // nothing is drawn until RestoreDevice succeeds.
    for (CVertexBuffer*& vb : m_VertexBuffer)
        vb = nullptr;
    m_IndexBuffer = nullptr;
    m_TrianglesPerBatch = 0;
    m_CurrentBuffer = 0;
    return true;
}

void CVoronoiNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);
    // Parsing only on a change keeps the compiled expression across steps. A failed parse leaves
    // m_Valid false, and the return below then skips the whole step, keeping the previous diagram.
    if (m_pExpression->m_Changed)
        m_Evaluator.Parse(m_pExpression->GetValue());
    if (!m_Evaluator.m_Valid)
        return;
    // Without frame info, velocities do not move the sites.
    const float dt = frame ? frame->m_Dt : 0.0f;

    // Counts from a connection are not clamped; the budget and 0 bound them here.
    const int n = std::clamp(m_pNumPoints->m_Value, 0, CVoronoi::kMaxSites);
    // Growing the count seeds only the new slots, starting at the current count. Shrinking only
    // lowers m_Count, so slots dropped and later regained get fresh random positions.
    if (n > m_Sites.m_Count) {
        m_Sites.SetCapacity(n);
        for (int i = m_Sites.m_Count; i < n; ++i) {
            CVoronoiSite& s = m_Sites[i];
            s = CVoronoiSite();
            // y is drawn before x, and that order decides which random value each coordinate
            // takes.
            s.y = RandomSignedFloat();
            s.x = RandomSignedFloat();
        }
        m_Sites.m_Count = n;
        m_Points.SetMode(2, n);
        SetAllDevicesDirty();
    } else {
        m_Sites.m_Count = n;
    }

    m_Time = time;
    m_NumPoints = n;
    // The seed is set again every step before the loop, so the expression's random numbers start
    // from the same seed each step.
    m_Evaluator.SetRandomSeed(uint32_t(m_pRandomSeed->m_Value));
    // An evaluation stopped by its budget or by the step's expression work ends the
    // loop: the sites not reached stay where they were.
    for (int i = 0; i < n && m_Evaluator.m_Valid; ++i) {
        CVoronoiSite& s = m_Sites[i];
        // One site has no index range: its local time is 0.
        const float t = n > 1 ? float(i) / float(n - 1) : 0.0f;
        // Each colour port is pulled at t before the evaluation. For example, with n = 5, site 2
        // pulls its colours at 2 / 4 = 0.5.
        m_pLineColor->Pull(t);
        m_pPointColor->Pull(t);
        m_pCellColor->Pull(t);
        m_PointNr = i;
        // The site's current position and velocity are the expression's inputs, so an expression
        // that leaves pos.x unassigned keeps the position.
        m_PosX = s.x;
        m_PosY = s.y;
        m_VelX = s.vx;
        m_VelY = s.vy;
        m_Evaluator.Evaluate();
        if (m_Evaluator.IsStopped())
            break;
        s.x = float(m_PosX);
        s.y = float(m_PosY);
        s.vx = float(m_VelX);
        s.vy = float(m_VelY);
        // Velocity is integrated after the expression. A site with vel.x = 2 at dt = 0.016 moves
        // 0.032 to the right of whatever pos.x the expression set.
        s.x += s.vx * dt;
        s.y += s.vy * dt;
        // The pulled colours are stored in the site, to be packed later by the line, point and
        // cell layers.
        std::memcpy(s.line, m_pLineColor->m_Value, sizeof(s.line));
        std::memcpy(s.point, m_pPointColor->m_Value, sizeof(s.point));
        std::memcpy(s.cell, m_pCellColor->m_Value, sizeof(s.cell));
    }

    // m_Sites is passed as raw records, since CVoronoiSite is 64 bytes with x and y first,
    // matching kSiteStride. The diagram is clipped to the square -1..1 and drops edges between
    // sites closer than 0.001.
    m_Voronoi.GenerateVoronoi(m_Sites.m_pItems, n, -1.0f, 1.0f, -1.0f, 1.0f, 0.001f);
    const int edges = m_Voronoi.GetEdgeCount();
    const CVoronoiEdge* records = m_Voronoi.GetEdges();

    if (m_pLineEffect->IsConnected()) {
        // A batch refused by the size budget draws no borders this step (Reserve logged
        // it) rather than borders of older sites.
        if (std::fabs(m_pLineWidth->m_Value) <= 0.00001f) {
            if (!m_Lines.Reserve(edges))
                m_Lines.m_LineCount = 0;
            // Each record becomes one line from its start to its end, coloured by the line colour
            // of the site on its left. Both records of a shared edge are written, each in its own
            // site's colour.
            for (int i = 0; i < m_Lines.m_LineCount; ++i) {
                const CVoronoiEdge& e = records[i];
                const uint32_t color = Pack(m_Sites[e.site].line);
                m_Lines.m_Points[2 * i] = {e.x1, e.y1, 0.0f, color};
                m_Lines.m_Points[2 * i + 1] = {e.x2, e.y2, 0.0f, color};
            }
        } else {
            if (!m_Quads.Reserve(edges))
                m_Quads.m_QuadCount = 0;
            // Quads are filled only when the reservation holds one quad per record; after a
            // refusal the count stays 0.
            if (m_Quads.m_QuadCount == edges) {
                SVertexPNTBTC* v = m_Quads.m_Vertices.GetData();
                const float half = m_pLineWidth->m_Value * 0.5f;
                for (int i = 0; i < edges; ++i) {
                    const CVoronoiEdge& e = records[i];
                    const uint32_t color = Pack(m_Sites[e.site].line);
                    const float dx = e.x2 - e.x1, dy = e.y2 - e.y1;
                    // The offset is the edge direction turned a quarter left and scaled to half
                    // the width. For an edge from (0,0) to (1,0) with width 0.2, half is 0.1, dx =
                    // 1 and dy = 0, so hx = 0 and hy ≈ 0.1 (FastInvSqrt is approximate), and the
                    // quad spans y -0.1 to 0.1.
                    const float inv = FastInvSqrt(dx * dx + dy * dy) * half;
                    const float hx = -dy * inv, hy = dx * inv;
                    // v[0] and v[1] lie on one side and v[2] and v[3] on the other, with u across
                    // the width and v along the edge. z -0.001 separates the borders from the
                    // cells drawn at z 0.
                    SetVertexPNTBTC(v[0], {e.x1 - hx, e.y1 - hy, -0.001f}, color, 0, 0, kNormal,
                                    kTangent, kBinormal);
                    SetVertexPNTBTC(v[1], {e.x2 - hx, e.y2 - hy, -0.001f}, color, 0, 1, kNormal,
                                    kTangent, kBinormal);
                    SetVertexPNTBTC(v[2], {e.x1 + hx, e.y1 + hy, -0.001f}, color, 1, 0, kNormal,
                                    kTangent, kBinormal);
                    SetVertexPNTBTC(v[3], {e.x2 + hx, e.y2 + hy, -0.001f}, color, 1, 1, kNormal,
                                    kTangent, kBinormal);
                    v += 4;
                }
            }
        }
    }

    if (m_pPointEffect->IsConnected() && std::fabs(m_pPointSize->m_Value) > 0.00001f) {
        // The point data is sized in 28-byte records, one per site.
        if (m_Points.m_PointData.m_Capacity < n * 28)
            m_Points.SetMode(2, n);
        SSizedPoint* points = m_Points.SizedPoints();
        const float size = m_pPointSize->m_Value;
        // Never more records than the point data holds (the memory budget may refuse it).
        const int room = std::min(n, m_Points.m_PointData.m_Capacity / 28);
        for (int i = 0; i < room; ++i) {
            const CVoronoiSite& s = m_Sites[i];
            // Each point gets its position, its packed point colour and the same size in all three
            // size fields.
            points[i] = {s.x, s.y, -0.001f, Pack(s.point), size, size, size};
        }
    }
    // Publishes the node itself as the Object output's data each step.
    m_pObject->m_pData = static_cast<CPDObject*>(this);
}

bool CVoronoiNode::RestoreDevice(CRender* render)
{
    InvalidateDevice(render); // a second restore must not lose the first buffers
    if (!m_Lines.RestoreDevice(render) || !m_Quads.RestoreDevice(render) ||
        !m_Points.RestoreDevice(render))
        return false;
    // The batch size is set only after the line, quad and point layers have restored, so Draw
    // stays idle after a failure there.
    m_TrianglesPerBatch = kTrianglesPerBatch;
    for (int i = 0; i < 3; ++i) {
        // Creates three vertex buffers of 3000 vertices, each holding one batch of 1000 triangles;
        // Draw rotates through them.
        if (!(m_VertexBuffer[i] =
                  render->CreateVertexBuffer(kBufferVertices, VBF_DYNAMIC, VBF_PNTBTC))) {
            CLog::Log("FAILED : \"%s\" in \"%s\"(%ld)",
                      "!(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer(triVBufSize, "
                      "VBF_DYNAMIC, VBF_PNTBTC))",
                      "nodes\\object\\voronoi", long(__LINE__));
            return false;
        }
    }
    if (!(m_IndexBuffer = render->CreateIndexBuffer(kBufferVertices, 0))) {
        CLog::Log("FAILED : \"%s\" in \"%s\"(%ld)",
                  "!(dObjs->m_IndexBuffer = render->CreateIndexBuffer(triIndexSize, 0))",
                  "nodes\\object\\voronoi", long(__LINE__));
        return false;
    }
    // The indices are the identity 0..2999, so each indexed triangle list draws vertices in buffer
    // order, and 2999 fits in 16 bits.
    if (auto* indices = static_cast<uint16_t*>(m_IndexBuffer->Lock())) {
        for (int i = 0; i < kBufferVertices; ++i)
            indices[i] = uint16_t(i);
        m_IndexBuffer->Unlock();
    }
    m_CurrentBuffer = 0;
    return true;
}

CVoronoiNode::~CVoronoiNode()
{
    m_Lines.InvalidateDevice(nullptr);  // needs no renderer
    m_Points.InvalidateDevice(nullptr); // needs no renderer
    m_Quads.m_DeviceObjects[0].Release();
    for (CVertexBuffer* vb : m_VertexBuffer) {
        if (vb)
            vb->Release();
    }
    if (m_IndexBuffer)
        m_IndexBuffer->Release();
}

// Releases every device object and nulls its pointer, so a repeated call, or the destructor, finds
// nothing left to release.
void CVoronoiNode::InvalidateDevice(CRender* render)
{
    m_Lines.InvalidateDevice(render);
    m_Quads.InvalidateDevice(render);
    m_Points.InvalidateDevice(render);
    for (CVertexBuffer*& vb : m_VertexBuffer) {
        if (vb)
            vb->Release();
        vb = nullptr;
    }
    if (m_IndexBuffer)
        m_IndexBuffer->Release();
    m_IndexBuffer = nullptr;
}

void CVoronoiNode::Draw(CRender* render)
{
    if (!m_IndexBuffer || m_TrianglesPerBatch <= 0)
        return;
    // Each edge record gives one triangle of its site's cell: the site, then the record's start
    // and end.
    const int edges = m_Voronoi.GetEdgeCount();
    const CVoronoiEdge* records = m_Voronoi.GetEdges();
    // Records are drawn in batches of m_TrianglesPerBatch. For example, 2500 records give batches
    // of 1000, 1000 and 500, each written into the next buffer in rotation.
    for (int first = 0; first < edges; first += m_TrianglesPerBatch) {
        CVertexBuffer* vb = m_VertexBuffer[m_CurrentBuffer];
        if (!vb)
            return;
        const int count = std::min(m_TrianglesPerBatch, edges - first);
        auto* v = static_cast<SVertexPNTBTC*>(vb->Lock());
        if (!v)
            return;
        for (int i = 0; i < count; ++i) {
            const CVoronoiEdge& e = records[first + i];
            const CVoronoiSite& s = m_Sites[e.site];
            const uint32_t color = Pack(s.cell);
            // The site gets u 0.5 at v 0, and the edge ends get u 0 and 1 at v 1. Because the site
            // lies left of each record, the triangles wind counter-clockwise in x, y.
            SetVertexPNTBTC(*v++, {s.x, s.y, 0}, color, 0.5f, 0, kNormal, kTangent, kBinormal);
            SetVertexPNTBTC(*v++, {e.x1, e.y1, 0}, color, 0, 1, kNormal, kTangent, kBinormal);
            SetVertexPNTBTC(*v++, {e.x2, e.y2, 0}, color, 1, 1, kNormal, kTangent, kBinormal);
        }
        vb->Unlock();
        render->SetIndexBuffer(m_IndexBuffer);
        render->SetVertexBuffer(vb);
        render->DrawIndexedPrimitive(PT_TriangleList, 3 * count, count, 0);
        // m_CurrentBuffer carries over between batches and between Draw calls.
        m_CurrentBuffer = (m_CurrentBuffer + 1) % 3;
    }
}

void CVoronoiNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                    CCamera* camera)
{
    // Cells are queued with the cell effect's data without the connection check the other two
    // layers make.
    QueueDrawingRecords(queue, instances, camera, m_pCellEffect->m_pData,
                        static_cast<CPDObject*>(this));
    if (m_pLineEffect->IsConnected()) {
        // Uses the same width test as Update, so the border layer queued is the one Update filled.
        if (std::fabs(m_pLineWidth->m_Value) <= 0.00001f)
            m_Lines.AddToRenderQueue(queue, instances, camera, m_pLineEffect->m_pData);
        else
            m_Quads.AddToRenderQueue(queue, instances, camera, m_pLineEffect->m_pData, -1);
    }
    // Uses the same condition as Update's point fill, passing the current site count.
    if (m_pPointEffect->IsConnected() && std::fabs(m_pPointSize->m_Value) > 0.00001f)
        m_Points.AddToRenderQueue(queue, instances, camera, m_pPointEffect->m_pData, nullptr,
                                  m_Sites.m_Count);
}
