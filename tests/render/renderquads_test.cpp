// The quad batch: its index strip, batched drawing through three rotating vertex
// buffers, resource failures, and the thick line segments of AddLineQuads.
#include "render/renderquads.h"

#include "logcapture.h"
#include "queueinstances.h"
#include "render/camera.h"
#include "tests/support/fakerender.h"

#include <gtest/gtest.h>

#include <vector>

using testnodes::CFakeIndexBuffer;
using testnodes::CFakeRender;
using testnodes::CFakeVertexBuffer;

namespace {

// Fills quad q's four vertices with x = q so a copied batch shows where it came from.
void FillQuads(CRenderQuads& quads, int n)
{
    quads.Reserve(n);
    SVertexPNTBTC* v = quads.m_Vertices.GetData();
    for (int i = 0; i < 4 * n; ++i)
        v[i].x = float(i / 4);
}

TEST(RenderQuads, IndexStripJoinsQuadsAndStaysInsideTheBuffer)
{
    CFakeRender render;
    CRenderQuads quads;
    ASSERT_TRUE(quads.RestoreDevice(&render));
    EXPECT_EQ(render.m_Log.m_VertexBuffersMade, 3);
    EXPECT_EQ(quads.m_DeviceObjects[0].m_VertexBuffer[0]->GetCount(), 2000);
    auto* ib = static_cast<CFakeIndexBuffer*>(quads.m_DeviceObjects[0].m_IndexBuffer);
    ASSERT_EQ(ib->GetCount(), 3000);
    const unsigned firstQuads[12] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ib->Index(i), firstQuads[i]) << i;
    for (int i = 0; i < 3000; ++i)
        ASSERT_LT(ib->Index(i), 2000u) << i;
    EXPECT_EQ(ib->Index(2999), 1999u);
    // Restoring again replaces the buffers.
    ASSERT_TRUE(quads.RestoreDevice(&render));
    EXPECT_EQ(render.m_Log.m_Released, 4);
    quads.InvalidateDevice(&render);
    EXPECT_EQ(render.m_Log.m_Released, 8);
}

TEST(RenderQuads, DrawsInBatchesThroughRotatingBuffers)
{
    CFakeRender render;
    CRenderQuads quads;
    ASSERT_TRUE(quads.RestoreDevice(&render));
    FillQuads(quads, 1200);
    quads.SetDrawCount(0); // the whole quad count
    static_cast<CPDObject&>(quads).Draw(&render);
    const std::vector<std::string> expected = {"5 2000 2998 0", "5 2000 2998 0", "5 800 1198 0"};
    EXPECT_EQ(render.m_Log.m_Draws, expected);
    for (int b = 0; b < 3; ++b) {
        auto* vb = static_cast<CFakeVertexBuffer*>(quads.m_DeviceObjects[0].m_VertexBuffer[b]);
        EXPECT_EQ(vb->Vertices()[0].x, float(500 * b)) << b;
    }
    // The rotation persists: the next batch goes into the first buffer again.
    FillQuads(quads, 3);
    quads.m_Vertices.GetData()[0].x = 77.0f;
    quads.Draw(&render, 2);
    EXPECT_EQ(render.m_Log.m_Draws.back(), "5 8 10 0");
    auto* first = static_cast<CFakeVertexBuffer*>(quads.m_DeviceObjects[0].m_VertexBuffer[0]);
    EXPECT_EQ(first->Vertices()[0].x, 77.0f);
    quads.InvalidateDevice(&render);
}

// An owner that grows its batch (the Roller, as its corridor gets longer) has its
// buffers made again only at its next restore: until then the batches still fit the
// buffers it has, and after the restore they use the new size.
TEST(RenderQuads, AGrownBatchFitsTheBuffersMadeBeforeItUntilTheNextRestore)
{
    CFakeRender render;
    CRenderQuads quads;
    quads.m_RenderBufferQuads = 2;
    ASSERT_TRUE(quads.RestoreDevice(&render));
    FillQuads(quads, 5);
    quads.m_RenderBufferQuads = 50;
    quads.Draw(&render, 5);
    const std::vector<std::string> before = {"5 8 10 0", "5 8 10 0", "5 4 4 0"};
    EXPECT_EQ(render.m_Log.m_Draws, before);
    for (int b = 0; b < 3; ++b) {
        auto* vb = static_cast<CFakeVertexBuffer*>(quads.m_DeviceObjects[0].m_VertexBuffer[b]);
        EXPECT_EQ(vb->GetCount(), 8) << b;
        EXPECT_EQ(vb->Vertices()[0].x, float(2 * b)) << b;
    }
    render.m_Log.m_Draws.clear();
    ASSERT_TRUE(quads.RestoreDevice(&render));
    quads.Draw(&render, 5);
    EXPECT_EQ(render.m_Log.m_Draws, std::vector<std::string>{"5 20 28 0"});
    // Without buffers nothing is drawn, whatever the batch size says.
    quads.InvalidateDevice(&render);
    render.m_Log.m_Draws.clear();
    quads.Draw(&render, 5);
    EXPECT_TRUE(render.m_Log.m_Draws.empty());
}

TEST(RenderQuads, DrawCountsAndUnrestoredBatches)
{
    CFakeRender render;
    CRenderQuads quads;
    FillQuads(quads, 4);
    quads.Draw(&render, 0); // no buffers yet
    EXPECT_TRUE(render.m_Log.m_Draws.empty());
    ASSERT_TRUE(quads.RestoreDevice(&render));
    quads.SetDrawCount(3);
    static_cast<CPDObject&>(quads).Draw(&render);
    // An owner that claims more quads than its storage holds draws what is there.
    quads.m_QuadCount = 100;
    quads.Draw(&render, 0);
    const std::vector<std::string> expected = {"5 12 16 0", "5 16 22 0"};
    EXPECT_EQ(render.m_Log.m_Draws, expected);
    quads.InvalidateDevice(&render);
}

TEST(RenderQuads, ReserveGrowsOnlyAndRefusesHugeCounts)
{
    CLogCapture log;
    CRenderQuads quads;
    quads.Reserve(10);
    EXPECT_EQ(quads.m_Vertices.m_Capacity, 40);
    quads.Reserve(2);
    EXPECT_EQ(quads.m_QuadCount, 2);
    EXPECT_EQ(quads.m_Vertices.m_Capacity, 40);
    quads.Reserve(-5);
    EXPECT_EQ(quads.m_QuadCount, 0);
    EXPECT_TRUE(quads.Reserve(2));
    EXPECT_FALSE(quads.Reserve(0x7FFFFFFF));    // 4n would overflow
    EXPECT_FALSE(quads.Reserve((1 << 20) + 1)); // 256 bytes past 256 MiB of vertices
    EXPECT_EQ(quads.m_QuadCount, 2);
    EXPECT_EQ(quads.m_Vertices.m_Capacity, 40);
    EXPECT_TRUE(log.Contains("Quad batch of 2147483647 quads refused")) << log.Text();
    EXPECT_FALSE(log.Contains("Quad batch of 1048577")) << "one line per batch";
}

class CFailingRender : public CFakeRender {
public:
    CVertexBuffer* CreateVertexBuffer(int count, int flags, int format) override
    {
        if (m_VertexBuffersLeft-- <= 0)
            return nullptr;
        return CFakeRender::CreateVertexBuffer(count, flags, format);
    }
    CIndexBuffer* CreateIndexBuffer(int count, int flags) override
    {
        return m_IndexBufferFails ? nullptr : CFakeRender::CreateIndexBuffer(count, flags);
    }
    int m_VertexBuffersLeft = 3;
    bool m_IndexBufferFails = false;
};

TEST(RenderQuads, FailedBuffersAreReportedAndKeptUntilInvalidate)
{
    struct {
        int vertexBuffers;
        bool indexFails;
        const char* line;
        int released;
    } cases[] = {
        {1, false,
         "FAILED : \"!(dObjs->m_VertexBuffer[i] = render->CreateVertexBuffer("
         "4*m_RenderBufferQuads, VBF_DYNAMIC, VBF_PNTBTC))\" in \"render\\renderquads\"(50)",
         1},
        {3, true,
         "FAILED : \"!(dObjs->m_IndexBuffer = render->CreateIndexBuffer(6*m_RenderBufferQuads, "
         "0))\" in \"render\\renderquads\"(53)",
         3},
    };
    for (const auto& c : cases) {
        CLogCapture log;
        CFailingRender render;
        render.m_VertexBuffersLeft = c.vertexBuffers;
        render.m_IndexBufferFails = c.indexFails;
        CRenderQuads quads;
        EXPECT_FALSE(quads.RestoreDevice(&render));
        EXPECT_TRUE(log.Contains(c.line)) << log.Text();
        quads.InvalidateDevice(&render);
        EXPECT_EQ(render.m_Log.m_Released, c.released);
    }
}

TEST(RenderQuads, QueueingFixesTheDrawCountAndNeedsAnEffect)
{
    struct Case {
        int count;
        bool effect;
        int drawCount; // fixed by the call
        int records;   // queued in all, over two instances
    };
    const Case cases[] = {
        {0, true, 5, 2},  // 0: the quad count
        {-3, true, 5, 2}, // below 0 too
        {2, true, 2, 2},
        {7, true, 7, 2},  // the caller's count as given; Draw keeps inside the storage
        {2, false, 2, 0}, // no effect: the count is still fixed, nothing queued
        {0, false, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " effect " << c.effect);
        CRenderQuads quads;
        FillQuads(quads, 5);
        quads.m_DrawCount = 99;
        SQueueInstances fill;
        CKeyEffect effect;
        CCamera camera;
        quads.AddToRenderQueue(&fill.queue, &fill.instances, &camera, c.effect ? &effect : nullptr,
                               c.count);
        EXPECT_EQ(quads.m_DrawCount, c.drawCount);
        EXPECT_EQ(fill.RecordsQueued(), c.records);
        if (c.effect)
            fill.ExpectOneRecordEach(&quads, &effect, &camera);
    }
}

TEST(RenderQuads, TheFrameDrawsTheCountFixedWhenQueued)
{
    CFakeRender render;
    CRenderQuads quads;
    FillQuads(quads, 4);
    ASSERT_TRUE(quads.RestoreDevice(&render));
    SQueueInstances fill;
    CKeyEffect effect;
    quads.AddToRenderQueue(&fill.queue, &fill.instances, nullptr, &effect, 0);
    // The owner writes fewer quads after queueing; the queued record still draws four.
    quads.m_QuadCount = 1;
    CPDObject* object = fill.instances.First()->m_Children.First()->m_pObject;
    object->Draw(&render);
    const std::vector<std::string> expected = {"5 16 22 0"};
    EXPECT_EQ(render.m_Log.m_Draws, expected);
    quads.InvalidateDevice(&render);
}

TEST(AddLineQuads, WritesOneQuadOrAGridAlongTheSegment)
{
    struct {
        int across, along, vertices;
    } cases[] = {{1, 1, 4}, {0, 1, 4}, {1, 0, 4}, {3, 2, 24}, {1, 3, 12}, {0, 2, 0}, {2, -1, 0}};
    for (const auto& c : cases) {
        std::vector<SVertexPNTBTC> out(32);
        SVertexPNTBTC* end = AddLineQuads(out.data(), {0, 0, 0}, {0, 2, 0}, 1.0f, 0xFF0000FFu,
                                          c.across, c.along, 1.0f, 1.0f);
        EXPECT_EQ(end - out.data(), c.vertices) << c.across << " x " << c.along;
    }
}

TEST(AddLineQuads, QuadCornersTextureAndFrame)
{
    // Segment up the y axis, width 1: the side direction is -x, so F - h lies at x = +0.5.
    SVertexPNTBTC v[24];
    AddLineQuads(v, {0, 0, 0}, {0, 2, 0}, 1.0f, 0x80402010u, 1, 1, 2.0f, 3.0f);
    const float expected[4][4] = {// x, y, u, v
                                  {0.5f, 0, 0, 0},
                                  {0.5f, 2, 0, 3},
                                  {-0.5f, 0, 2, 0},
                                  {-0.5f, 2, 2, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], 0.002f) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
        EXPECT_EQ(v[i].r, 0x10);
        EXPECT_EQ(v[i].a, 0x80);
        EXPECT_EQ(v[i].nz, -1.0f);
        EXPECT_NEAR(v[i].tx, -1.0f, 0.002f);
        // binormal = normal x tangent, perpendicular to the side.
        EXPECT_FLOAT_EQ(v[i].bx * v[i].tx + v[i].by * v[i].ty + v[i].bz * v[i].tz, 0.0f);
    }

    // Grid of 3 across, 2 along: quad (i = 1, j = 1) is the fifth, rows run along.
    AddLineQuads(v, {0, 0, 0}, {0, 2, 0}, 1.0f, 0, 3, 2, 1.0f, 1.0f);
    const SVertexPNTBTC* q = v + 4 * 4;
    EXPECT_NEAR(q[0].x, 0.5f - 1.0f / 3.0f, 0.003f);
    EXPECT_FLOAT_EQ(q[0].y, 1.0f);
    EXPECT_FLOAT_EQ(q[1].y, 2.0f);
    EXPECT_NEAR(q[2].x, 0.5f - 2.0f / 3.0f, 0.003f);
    EXPECT_NEAR(q[3].u, 2.0f / 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(q[3].v, 1.0f);
}

} // namespace
