/*
 * Tests the batched line, point and volume-line renderers and the trail builder against a
 * recording renderer that logs each draw as a text event naming the buffers vb0..vb2 and ib. Each
 * test restores device objects, fills data, then draws directly or through a render queue, and
 * checks the event strings and the vertices written. Draws rotate through three vertex buffers,
 * and the current buffer carries over from one draw to the next. Queueing tests check which calls
 * need an effect and that records copy the parent's matrix and colour. CFailingRender injects
 * buffer-creation failures to check what a failed restore keeps.
 */
#include "render/renderlines.h"
#include "render/renderpoints.h"
#include "render/renderqueue.h"
#include "render/rendervolumelines.h"

#include "nodes/node.h"
#include "tests/render/recordingrender.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rendertest;

namespace {

// Remembers the object's three vertex buffers so the draws name them vb0..vb2.
void WatchBuffers(CRecordingRender& render, const SBatchDeviceObjects& objects)
{
    // The recording renderer names a buffer by its position in m_Buffers. Call this after each
    // RestoreDevice, because restoring makes new buffers.
    render.m_Buffers.assign(objects.m_VertexBuffer, objects.m_VertexBuffer + 3);
}

const SVertexPNTBTC* Vertices(CVertexBuffer* buffer)
{
    // The cast holds only for buffers made by the fake or recording renderer.
    return static_cast<testnodes::CFakeVertexBuffer*>(buffer)->Vertices();
}

// A node that queues one drawing record below every instance it receives.
class CInstancedNode : public CNode {
public:
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera) override
    {
        // Counts calls so tests can check how often a queuing object asks this node. The node
        // queues a record of its own object beneath each instance it is given.
        ++m_Calls;
        QueueDrawingRecords(queue, instances, camera, m_pEffect, &m_Object);
    }
    CPDEffect* m_pEffect = nullptr;
    CPDObject m_Object;
    int m_Calls = 0;
};

} // namespace

TEST(RenderLinesTest, BatchesOfAThousandRotateThroughTheThreeBuffers)
{
    Events events;
    CRecordingRender render(&events);
    CRenderLines lines;
    ASSERT_TRUE(lines.RestoreDevice(&render));
    EXPECT_EQ(render.m_Log.m_VertexBuffersMade, 3);
    // 2000 vertices per buffer is 1000 two-vertex lines per batch.
    EXPECT_EQ(lines.m_DeviceObjects.m_VertexBuffer[0]->GetCount(), 2000);
    EXPECT_EQ(lines.m_DeviceObjects.m_VertexBuffer[0]->GetFormat(), VBF_PNTBTC);
    WatchBuffers(render, lines.m_DeviceObjects);

    // Reserve counts lines, so 2500 lines fill 5000 points.
    lines.Reserve(2500);
    for (int i = 0; i < 5000; ++i)
        lines.m_Points[i] = {float(i), 0.0f, 0.0f, 0xFF000000u | uint32_t(i & 0xFF)};

    lines.Draw(&render, 0); // 0: the line count
    // 2500 lines split 1000, 1000 and 500 across vb0, vb1 and vb2.
    EXPECT_EQ(events, (Events{"prim 2 0 1000 vb0", "prim 2 0 1000 vb1", "prim 2 0 500 vb2"}));
    // The third batch starts at line 2000, in the third buffer, with the fixed frame.
    const SVertexPNTBTC& v = Vertices(lines.m_DeviceObjects.m_VertexBuffer[2])[1];
    EXPECT_EQ(v.x, 4001.0f);
    EXPECT_EQ(v.r, 4001 & 0xFF);
    EXPECT_EQ(v.a, 0xFF);
    EXPECT_EQ(v.u, 1.0f);
    EXPECT_EQ(v.v, 0.5f);
    EXPECT_EQ(v.nz, -1.0f);
    EXPECT_EQ(v.tx, 1.0f);
    EXPECT_EQ(v.by, -1.0f);
    EXPECT_EQ(Vertices(lines.m_DeviceObjects.m_VertexBuffer[2])[0].u, 0.0f);

    // The rotation carries over to the next draw.
    events.clear();
    // The previous draw ended on vb2, so this one starts on vb0.
    lines.Draw(&render, 1500);
    EXPECT_EQ(events, (Events{"prim 2 0 1000 vb0", "prim 2 0 500 vb1"}));
    events.clear();
    lines.Draw(&render, 1);
    EXPECT_EQ(events, (Events{"prim 2 0 1 vb2"}));

    lines.InvalidateDevice(&render);
    EXPECT_EQ(render.m_Log.m_Released, 3);
    EXPECT_EQ(lines.m_DeviceObjects.m_VertexBuffer[0], nullptr);
}

TEST(RenderLinesTest, QueueingFixesTheDrawCountAndNeedsAnEffect)
{
    Events events;
    CRecordingRender render(&events);
    CRecordingEffect effect("E", 1, &events);
    CCamera camera;
    CRenderQueue queue;
    queue.Reset();
    CRenderItem* root = queue.GetRootItem();
    root->m_Matrix[12] = 9.0f;
    root->m_Color[2] = 0.5f;

    CRenderLines lines;
    lines.Reserve(3);
    // Without an effect, queueing only fixes m_DrawCount to the reserved 3 lines and adds no
    // record.
    lines.AddToRenderQueue(&queue, queue.GetRootList(), &camera, nullptr);
    EXPECT_EQ(lines.m_DrawCount, 3);
    EXPECT_TRUE(root->m_Children.IsEmpty());

    lines.AddToRenderQueue(&queue, queue.GetRootList(), &camera, &effect);
    ASSERT_EQ(root->m_Children.Count(), 1);
    CRenderItem* item = root->m_Children.First();
    EXPECT_EQ(item->m_pObject, &lines);
    EXPECT_EQ(item->m_pEffect, &effect);
    EXPECT_EQ(item->m_pCamera, &camera);
    // The record copies the parent's matrix and colour, which the commit event later reports.
    EXPECT_EQ(item->m_Matrix[12], 9.0f);
    EXPECT_EQ(item->m_Color[2], 0.5f);

    // The node changes its line count after queueing: the frame draws what was queued.
    ASSERT_TRUE(lines.RestoreDevice(&render));
    WatchBuffers(render, lines.m_DeviceObjects);
    lines.m_LineCount = 1;
    // The draw uses m_DrawCount (3) fixed at queueing, not the changed m_LineCount.
    queue.Draw(&render);
    EXPECT_EQ(events, (Events{"E begin", "E pass1", "camera 45", "E commit red0 x9",
                              "prim 2 0 3 vb0", "E end", "camera 45"}));
    lines.InvalidateDevice(&render);
}

TEST(RenderPointsTest, BatchesPerMode)
{
    struct Case {
        int mode;
        int count;
        int format; // of the vertex buffers, 0 for none
        int vertices;
        Events draws;
    };
    const Case cases[] = {
        {0, 10001, VBF_PC, 10000, {"prim 1 0 10000 vb0", "prim 1 0 1 vb1"}},
        {1, 5001, VBF_PC, 10000, {"prim 2 0 5000 vb0", "prim 2 0 1 vb1"}},
        {5, 3, VBF_PCS, 10000, {"prim 6 0 3 vb0"}},
        // Strips stop at the last quad's own vertices: 6n - 4 triangles.
        {2, 601, VBF_PNTBTC, 2400, {"indexed 5 2400 3596 0 vb0 ib", "indexed 5 4 2 0 vb1 ib"}},
        {3, 201, VBF_PNTBTC, 2400, {"indexed 5 2400 3596 0 vb0 ib", "indexed 5 12 14 0 vb1 ib"}},
        {4, 10, 0, 0, {}},
        {9, 10, VBF_PC, 10000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Events events;
        CRecordingRender render(&events);
        CRenderPoints points;
        points.SetMode(c.mode, c.count);
        // Capacity is the count times the mode's record size.
        EXPECT_EQ(points.m_PointData.m_Capacity, c.count * CRenderPoints::GetRecordSize(c.mode));
        ASSERT_TRUE(points.RestoreDevice(&render));
        const SBatchDeviceObjects& objects = points.m_DeviceObjects;
        if (c.format) {
            ASSERT_NE(objects.m_VertexBuffer[2], nullptr);
            EXPECT_EQ(objects.m_VertexBuffer[2]->GetFormat(), c.format);
            EXPECT_EQ(objects.m_VertexBuffer[2]->GetCount(), c.vertices);
        } else {
            EXPECT_EQ(render.m_Log.m_VertexBuffersMade, 0);
        }
        // An index buffer is made only for modes that draw quads.
        EXPECT_EQ(objects.m_IndexBuffer != nullptr, CRenderPoints::DrawsQuads(c.mode));
        WatchBuffers(render, objects);
        CRenderQueue queue;
        queue.Reset();
        points.AddToRenderQueue(&queue, queue.GetRootList(), nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(points.m_DrawCount, c.count);
        points.Draw(&render);
        EXPECT_EQ(events, c.draws);
        points.InvalidateDevice(&render);
        // Every buffer made is released exactly once.
        EXPECT_EQ(render.m_Log.m_Released,
                  render.m_Log.m_VertexBuffersMade + render.m_Log.m_IndexBuffersMade);
    }
}

TEST(RenderPointsTest, IndexPatternsJoinQuadsIntoOneStrip)
{
    Events events;
    CRecordingRender render(&events);
    CRenderPoints points;
    points.SetMode(2, 1);
    ASSERT_TRUE(points.RestoreDevice(&render));
    auto* indices = static_cast<testnodes::CFakeIndexBuffer*>(points.m_DeviceObjects.m_IndexBuffer);
    ASSERT_EQ(indices->GetCount(), 3600);
    // Each quad's 6 indices are its 4 vertices, its last repeated, and the next quad's first. 600
    // quads give 3600.
    const unsigned expected[12] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(indices->Index(i), expected[i]) << i;
    // The final join names vertex 2400, one past the batch. Draws stop at 6n − 4 indices and never
    // read it.
    EXPECT_EQ(indices->Index(3599), 2400u); // the last join, never drawn
    points.InvalidateDevice(&render);

    CRenderVolumeLines volume;
    ASSERT_TRUE(volume.RestoreDevice(&render));
    auto* vindices =
        static_cast<testnodes::CFakeIndexBuffer*>(volume.m_DeviceObjects.m_IndexBuffer);
    ASSERT_EQ(vindices->GetCount(), 6000);
    // Volume lines swap each quad's second and third vertex in the same join pattern. 1000 quads
    // take 6000 indices and 4000 vertices.
    const unsigned vexpected[12] = {0, 2, 1, 3, 3, 4, 4, 6, 5, 7, 7, 8};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(vindices->Index(i), vexpected[i]) << i;
    EXPECT_EQ(volume.m_DeviceObjects.m_VertexBuffer[0]->GetCount(), 4000);
    volume.InvalidateDevice(&render);
}

TEST(RenderPointsTest, FacingQuadsUseTheCameraAxesAndTheNormalFactor)
{
    Events events;
    CRecordingRender render(&events);
    CRenderPoints points;
    points.SetMode(2, 1);
    // The record's three trailing floats are half-extents along x, y and z; a facing quad uses the
    // first two: ±0.5 in x and ±0.25 in y around (1, 2, 3).
    points.SizedPoints()[0] = {1.0f, 2.0f, 3.0f, 0x80402010u, 0.5f, 0.25f, 2.0f};
    ASSERT_TRUE(points.RestoreDevice(&render));
    CRenderQueue queue;
    queue.Reset();
    points.AddToRenderQueue(&queue, queue.GetRootList(), nullptr, nullptr, nullptr, 0);

    // Identity world and view: right +x, up +y, forward +z.
    struct Case {
        float factor;
        float nx0, ny0, nz0; // corner 0's normal
    };
    const float d = 1.0f / std::sqrt(3.0f);
    for (const Case& c :
         {Case{0.0f, 0.0f, 0.0f, -1.0f}, Case{1.0f, -std::sqrt(0.5f), -std::sqrt(0.5f), 0.0f},
          Case{0.5f, -d, -d, -d}}) {
        SCOPED_TRACE(c.factor);
        points.m_NormalFactor = c.factor;
        // Draw advances m_CurrentBuffer, so the buffer it writes is read before the call.
        const int current = points.m_CurrentBuffer;
        points.Draw(&render);
        const SVertexPNTBTC* v = Vertices(points.m_DeviceObjects.m_VertexBuffer[current]);
        // Corners in strip order: (-R-U), (R-U), (U-R), (R+U), each scaled by the size.
        const float expected[4][4] = {
            {0.5f, 1.75f, 0, 0}, {1.5f, 1.75f, 1, 0}, {0.5f, 2.25f, 0, 1}, {1.5f, 2.25f, 1, 1}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(v[k].x, expected[k][0]) << k;
            EXPECT_FLOAT_EQ(v[k].y, expected[k][1]) << k;
            EXPECT_FLOAT_EQ(v[k].z, 3.0f) << k;
            EXPECT_EQ(v[k].u, expected[k][2]) << k;
            EXPECT_EQ(v[k].v, expected[k][3]) << k;
            // r takes the colour's low byte (0x10) and a its high byte (0x80).
            EXPECT_EQ(v[k].r, 0x10);
            EXPECT_EQ(v[k].a, 0x80);
            EXPECT_EQ(v[k].tx, 1.0f);
            EXPECT_EQ(v[k].by, -1.0f);
        }
        EXPECT_NEAR(v[0].nx, c.nx0, 1e-6);
        EXPECT_NEAR(v[0].ny, c.ny0, 1e-6);
        EXPECT_NEAR(v[0].nz, c.nz0, 1e-6);
        // Corner 3 mirrors corner 0 across the view axis.
        EXPECT_NEAR(v[3].nx, -c.nx0, 1e-6);
        EXPECT_NEAR(v[3].nz, c.nz0, 1e-6);
    }
    points.InvalidateDevice(&render);
}

TEST(RenderPointsTest, CrossedQuadsLieInTheThreeAxisPlanes)
{
    Events events;
    CRecordingRender render(&events);
    CRenderPoints points;
    points.SetMode(3, 1);
    points.SizedPoints()[0] = {10.0f, 20.0f, 30.0f, 0xFFFFFFFFu, 1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(points.RestoreDevice(&render));
    // m_DrawCount is set directly instead of by queueing.
    points.m_DrawCount = 1;
    points.Draw(&render);
    const SVertexPNTBTC* v = Vertices(points.m_DeviceObjects.m_VertexBuffer[0]);
    // The three quads lie in the xy, xz and yz planes at half-extents 1, 2 and 3. For example the
    // first spans x 9..11 and y 18..22 at z 30.
    const float expected[12][3] = {{9, 22, 30},  {9, 18, 30},  {11, 22, 30}, {11, 18, 30},
                                   {9, 20, 33},  {9, 20, 27},  {11, 20, 33}, {11, 20, 27},
                                   {10, 18, 33}, {10, 18, 27}, {10, 22, 33}, {10, 22, 27}};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(v[k].x, expected[k][0]) << k;
        EXPECT_EQ(v[k].y, expected[k][1]) << k;
        EXPECT_EQ(v[k].z, expected[k][2]) << k;
        // Within each quad, u follows bit 0 and v follows bit 1 of the corner number.
        EXPECT_EQ(v[k].u, float(k & 1)) << k;
        EXPECT_EQ(v[k].v, float((k >> 1) & 1)) << k;
        EXPECT_EQ(v[k].nx, 0.0f);
    }
    points.InvalidateDevice(&render);
}

TEST(RenderPointsTest, AnInputObjectIsQueuedOncePerPointInsteadOfQuads)
{
    Events events;
    CRecordingRender render(&events);
    CRecordingEffect effect("E", 1, &events);
    CRenderQueue queue;
    queue.Reset();
    CRenderItem* root = queue.GetRootItem();
    root->m_Color[0] = 0.5f;
    root->m_Color[1] = 1.0f;
    root->m_Color[2] = 1.0f;
    root->m_Color[3] = 1.0f;
    root->m_Matrix[12] = 100.0f; // the instance is moved by 100 along x

    CInstancedNode node;
    node.m_pEffect = &effect;
    CRenderPoints points;
    points.SetMode(4, 3);
    for (int i = 0; i < 3; ++i)
        points.SizedPoints()[i] = {float(i), 0.0f, 0.0f, 0xFF0000FFu, 2.0f, 2.0f, 2.0f};
    // A null effect does not stop the object's instances.
    points.AddToRenderQueue(&queue, queue.GetRootList(), nullptr, nullptr, &node, 2);
    EXPECT_EQ(node.m_Calls, 1);
    ASSERT_EQ(root->m_Children.Count(), 2); // two composing records, in point order
    int i = 0;
    for (CRenderItem* composer : root->m_Children) {
        EXPECT_EQ(composer->m_pEffect, nullptr);
        // Each composer scales by the point size and adds the point's x to the parent's
        // translation of 100.
        EXPECT_EQ(composer->m_Matrix[0], 2.0f);
        EXPECT_EQ(composer->m_Matrix[12], float(i) + 100.0f);
        // Colours multiply. Red is the point's low byte, 0xFF, i.e. 1.0, times the parent's 0.5,
        // giving 0.5; blue is byte 0x00, giving 0.
        EXPECT_FLOAT_EQ(composer->m_Color[0], 0.5f);
        EXPECT_FLOAT_EQ(composer->m_Color[2], 0.0f);
        ASSERT_EQ(composer->m_Children.Count(), 1);
        // The node was called once, yet its record sits under every composer.
        EXPECT_EQ(composer->m_Children.First()->m_pObject, &node.m_Object);
        ++i;
    }
    // Modes without instancing queue nothing for an input object.
    CRenderQueue other;
    other.Reset();
    points.SetMode(0, 3);
    points.AddToRenderQueue(&other, other.GetRootList(), nullptr, &effect, &node, 0);
    EXPECT_TRUE(other.GetRootItem()->m_Children.IsEmpty());
    EXPECT_EQ(node.m_Calls, 1);
}

namespace {

// A renderer whose n-th vertex buffer (or index buffer, n = -1) cannot be made.
class CFailingRender : public CRecordingRender {
public:
    // m_Made counts every vertex-buffer attempt, so failAt n fails the attempt numbered n from
    // zero. A negative failAt lets every vertex buffer succeed and fails the index buffer.
    CFailingRender(Events* events, int failAt) : CRecordingRender(events), m_FailAt(failAt) {}
    CVertexBuffer* CreateVertexBuffer(int count, int flags, int format) override
    {
        if (m_Made++ == m_FailAt)
            return nullptr;
        return CRecordingRender::CreateVertexBuffer(count, flags, format);
    }
    CIndexBuffer* CreateIndexBuffer(int count, int flags) override
    {
        if (m_FailAt < 0)
            return nullptr;
        return CRecordingRender::CreateIndexBuffer(count, flags);
    }
    int m_FailAt;
    int m_Made = 0;
};

} // namespace

TEST(BatchRendererDeviceTest, AFailedRestoreKeepsWhatWasMadeUntilInvalidate)
{
    struct Case {
        int failAt;
        int made;
    };
    // Restore stops at the first failure, so the index buffer is never tried after a vertex buffer
    // fails. Failing at 0 keeps none, at 2 keeps two, and an index failure keeps all three.
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{-1, 3}}) {
        SCOPED_TRACE(c.failAt);
        Events events;
        CFailingRender render(&events, c.failAt);
        CRenderVolumeLines volume;
        EXPECT_FALSE(volume.RestoreDevice(&render));
        int kept = 0;
        for (CVertexBuffer* buffer : volume.m_DeviceObjects.m_VertexBuffer)
            kept += buffer != nullptr;
        EXPECT_EQ(kept, c.made);
        EXPECT_EQ(volume.m_DeviceObjects.m_IndexBuffer, nullptr);
        volume.InvalidateDevice(&render);
        EXPECT_EQ(render.m_Log.m_Released, c.made);
    }
    Events events;
    CFailingRender render(&events, 1);
    CRenderLines lines;
    // Lines stop after their one successful buffer, and invalidating releases just that one.
    EXPECT_FALSE(lines.RestoreDevice(&render));
    lines.InvalidateDevice(&render);
    EXPECT_EQ(render.m_Log.m_Released, 1);
}

TEST(RenderVolumeLinesTest, PolylinesBecomeCameraFacingQuads)
{
    CCamera camera; // at the origin looking down +z with +y up
    CRenderVolumeLines volume;
    volume.Reserve(2, 5);
    // A line of three points along +x at z = 10, widths 2, 4, 6.
    SVolumeLinePoint* p = volume.AddLine(3, 0.75f);
    for (int k = 0; k < 3; ++k)
        p[k] = {float(k), 0.0f, 10.0f, 0xFF00FF00u, 2.0f * float(k + 1), float(k) / 2.0f};
    // A line of two points.
    SVolumeLinePoint* q = volume.AddLine(2, 1.0f);
    q[0] = {0.0f, 5.0f, 10.0f, 0u, 2.0f, 0.0f};
    q[1] = {0.0f, 6.0f, 10.0f, 0u, 2.0f, 1.0f};
    EXPECT_EQ(volume.m_Points.m_Count, 5);
    EXPECT_EQ(volume.m_Lines.m_Count, 2);
    volume.BuildGeometry(&camera);
    // Each quad has four vertices, so an interior point is written twice: as the end of one quad
    // and the start of the next.
    ASSERT_EQ(volume.m_QuadCount, 3); // m - 1 per line

    const SVertexPNTBTC* v = volume.m_Vertices.m_pItems;
    // Side = forward × direction = (0, 0, 1) × (1, 0, 0) = (0, 1, 0): the ribbon spans y.
    struct Expect {
        int index;
        float x, y, u, tv;
    };
    const Expect expected[] = {
        {0, 0, -1, 0, 0},    {1, 0, 1, 0.75f, 0},    {2, 1, -2, 0, 0.5f}, {3, 1, 2, 0.75f, 0.5f},
        {4, 1, -2, 0, 0.5f}, {5, 1, 2, 0.75f, 0.5f}, // the interior point again
        {6, 2, -3, 0, 1},    {7, 2, 3, 0.75f, 1},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.index);
        EXPECT_NEAR(v[e.index].x, e.x, 1e-5);
        EXPECT_NEAR(v[e.index].y, e.y, 1e-2); // fast inverse square root
        EXPECT_EQ(v[e.index].z, 10.0f);
        EXPECT_EQ(v[e.index].u, e.u);
        EXPECT_EQ(v[e.index].v, e.tv);
        EXPECT_EQ(v[e.index].g, 0xFF);
    }
    // Normal: towards the eye; binormal of the first point: eye × side.
    EXPECT_NEAR(v[0].nz, -1.0f, 2e-3);
    EXPECT_NEAR(v[0].bx, 1.0f, 2e-3);
    // The second line's quad: side (0, 0, 1) × (0, 1, 0) = (-1, 0, 0).
    EXPECT_NEAR(v[8].x, 1.0f, 1e-2);
    EXPECT_NEAR(v[9].x, -1.0f, 1e-2);
    EXPECT_EQ(v[9].u, 1.0f);

    // A segment seen end-on: later points switch to the normalised eye × forward.
    volume.Clear();
    SVolumeLinePoint* r = volume.AddLine(2, 1.0f);
    r[0] = {3.0f, 0.0f, 10.0f, 0u, 2.0f, 0.0f};
    r[1] = {3.0f, 0.0f, 20.0f, 0u, 2.0f, 1.0f};
    volume.BuildGeometry(&camera);
    ASSERT_EQ(volume.m_QuadCount, 1);
    // The first point's side vector is zero, so both its vertices sit on the centre. The second
    // point falls back to eye × forward and gets its full width of 2.
    EXPECT_NEAR(v[0].x, 3.0f, 1e-5); // F × d is zero: no width at the first point
    EXPECT_NEAR(v[1].y, 0.0f, 1e-5);
    EXPECT_GT(std::fabs(v[3].y - v[2].y), 1.9f); // full width at the second
}

TEST(RenderVolumeLinesTest, DrawsInBatchesOfAThousandQuads)
{
    Events events;
    CRecordingRender render(&events);
    CCamera camera;
    CRenderVolumeLines volume;
    volume.Reserve(1, 1502);
    SVolumeLinePoint* p = volume.AddLine(1502, 1.0f);
    for (int k = 0; k < 1502; ++k)
        p[k] = {float(k), 0.0f, 10.0f, 0u, 1.0f, 0.0f};
    volume.BuildGeometry(&camera);
    // 1502 points make 1501 quads. Batches of 1000 give 4000 vertices and 6 × 1000 − 4 = 5996
    // indices, then 501 quads give 2004 and 3002.
    ASSERT_EQ(volume.m_QuadCount, 1501);
    ASSERT_TRUE(volume.RestoreDevice(&render));
    WatchBuffers(render, volume.m_DeviceObjects);
    volume.Draw(&render);
    EXPECT_EQ(events, (Events{"indexed 5 4000 5996 0 vb0 ib", "indexed 5 2004 3002 0 vb1 ib"}));
    // The second batch starts with quad 1000, whose first point lies at x = 1000.
    EXPECT_EQ(Vertices(volume.m_DeviceObjects.m_VertexBuffer[1])[0].x, 1000.0f);

    // Queued only with an effect.
    CRenderQueue queue;
    queue.Reset();
    volume.AddToRenderQueue(&queue, queue.GetRootList(), &camera, nullptr);
    EXPECT_TRUE(queue.GetRootItem()->m_Children.IsEmpty());
    CRecordingEffect effect("E", 1, &events);
    volume.AddToRenderQueue(&queue, queue.GetRootList(), &camera, &effect);
    EXPECT_EQ(queue.GetRootItem()->m_Children.First()->m_pObject, &volume);
    volume.InvalidateDevice(&render);
}

TEST(VolumeLineTrailsTest, RingsKeepTheNewestPointsOldestFirst)
{
    CCamera camera;
    CVolumeLineTrails trails;
    // A ring holds one more point than asked for: 3 gives 4, and 5 gives 6.
    ASSERT_TRUE(trails.SetNumTrails(3, 3)); // rings of 4
    // Trail 0: six points written, the ring keeps 3, 4, 5, 6. Trail 1: one point only.
    // Trail 2: two points.
    for (int i = 1; i <= 6; ++i) {
        STrailPoint* p = trails.GetTrail(0)->AddPoint();
        *p = STrailPoint{float(i), 0.0f, 10.0f, 1.0f, 0.5f, 0.0f, 2.0f, 1.0f};
        // AddPoint returns the newest slot, which GetLastPoint then reports.
        EXPECT_EQ(trails.GetTrail(0)->GetLastPoint(), p);
    }
    EXPECT_EQ(trails.GetTrail(0)->m_PointCount, 4);
    trails.GetTrail(1)->AddPoint()->x = 100.0f;
    for (int i = 0; i < 2; ++i)
        *trails.GetTrail(2)->AddPoint() = STrailPoint{0.0f, float(i), 10.0f, 0, 0, 0, 1, 1};
    // BuildTrails skips trails with fewer than two points and lays the others out back to back,
    // each as a [m_First, m_End) range of points.
    trails.BuildTrails(&camera);

    const CRenderVolumeLines& lines = trails.m_Lines;
    ASSERT_EQ(lines.m_Lines.m_Count, 2); // the one-point trail is skipped
    EXPECT_EQ(lines.m_Lines[0].m_First, 0);
    EXPECT_EQ(lines.m_Lines[0].m_End, 4);
    EXPECT_EQ(lines.m_Lines[1].m_First, 4);
    EXPECT_EQ(lines.m_Lines[1].m_End, 6);
    // v runs evenly from 1 at the oldest point to 0 at the newest, over count − 1 steps.
    const float expectedV[4] = {1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(lines.m_Points[k].x, float(k + 3)) << k;
        EXPECT_NEAR(lines.m_Points[k].v, expectedV[k], 1e-6) << k;
        EXPECT_EQ(lines.m_Points[k].color, 0xFF007FFFu) << k; // r 1, g 0.5 -> 127, a 2 clamped
    }
    EXPECT_EQ(lines.m_Points[4].y, 0.0f);
    EXPECT_EQ(lines.m_Points[5].v, 0.0f);
    // Three quads from the four-point trail plus one from the two-point trail.
    EXPECT_EQ(lines.m_QuadCount, 4);

    // The same ring size keeps the points; a new one empties every trail.
    trails.SetNumTrails(4, 3);
    EXPECT_EQ(trails.GetTrail(0)->m_PointCount, 4);
    EXPECT_EQ(trails.GetTrail(3)->m_PointCount, 0);
    EXPECT_EQ(trails.GetTrail(3)->GetLastPoint(), nullptr);
    trails.SetNumTrails(4, 5);
    EXPECT_EQ(trails.GetTrail(0)->m_PointCount, 0);
    EXPECT_EQ(trails.GetTrail(0)->m_RingSize, 6);

    // With no trail of two points the quads built last stay.
    trails.BuildTrails(&camera);
    EXPECT_EQ(lines.m_QuadCount, 4);
}

// Queueing needs both trails and an effect, and the record points at the internal line renderer
// rather than the trails object.
TEST(VolumeLineTrailsTest, QueuedOnlyWithTrailsAndAnEffect)
{
    Events events;
    CRecordingEffect effect("E", 1, &events);
    CRenderQueue queue;
    queue.Reset();
    CVolumeLineTrails trails;
    trails.AddToRenderQueue(&queue, queue.GetRootList(), nullptr, &effect);
    EXPECT_TRUE(queue.GetRootItem()->m_Children.IsEmpty());
    trails.SetNumTrails(2, 4);
    trails.AddToRenderQueue(&queue, queue.GetRootList(), nullptr, nullptr);
    EXPECT_TRUE(queue.GetRootItem()->m_Children.IsEmpty());
    trails.AddToRenderQueue(&queue, queue.GetRootList(), nullptr, &effect);
    ASSERT_EQ(queue.GetRootItem()->m_Children.Count(), 1);
    EXPECT_EQ(queue.GetRootItem()->m_Children.First()->m_pObject, &trails.m_Lines);
}
