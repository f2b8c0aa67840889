// The grass renderer: batch sizing, the index strip, straw ribbons, batched drawing,
// one simulation step (Verlet, constraints, collision) with fixed random seeds, and
// the cluster list.
#include "render/rendergrass.h"

#include "logcapture.h"
#include "queueinstances.h"
#include "render/camera.h"
#include "tests/support/fakerender.h"
#include "util/randomvector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using testnodes::CFakeIndexBuffer;
using testnodes::CFakeRender;
using testnodes::CFakeVertexBuffer;

namespace {

// A straw standing up the y axis from base (x, 0, z), segment length h, at rest.
CGrassStraw StrawAt(float x, float z, float h = 0.5f)
{
    // The rest pose puts the anchor one segment below the base and the middle and tip one and two
    // segments above it. Each previous position equals its current one, so the first Verlet step
    // sees zero velocity. m_HeightSq and m_Height2Sq are the squared rest lengths of the
    // one-segment (h) and two-segment (2h) constraints.
    CGrassStraw s;
    s.m_Anchor = {x, -h, z};
    s.m_Base = {x, 0, z};
    s.m_Middle = s.m_MiddlePrev = {x, h, z};
    s.m_Tip = s.m_TipPrev = {x, 2 * h, z};
    s.m_Side = {1, 0, 0};
    s.m_Width = 0.1f;
    s.m_Height = h;
    s.m_HeightSq = h * h;
    s.m_Height2Sq = 4 * h * h;
    s.m_Color = {1, 0.5f, 0, 1};
    return s;
}

// The count is set directly after SetCapacity, then each slot is overwritten. Straw i stands at x
// + i, so the draw test can tell batches apart by the first vertex's x.
CGrassCluster* AddStraws(CRenderGrass& grass, int n, float x = 10.0f)
{
    CGrassCluster* c = grass.AddCluster();
    c->m_Straws.SetCapacity(n);
    c->m_Straws.m_Count = n;
    for (int i = 0; i < n; ++i)
        c->m_Straws[i] = StrawAt(x + float(i), 0);
    return c;
}

void ExpectNear(const CVector3& a, const CVector3& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The two EXPECT_LE lines bound a batch at 5000 vertices (2s+2 per straw) and 5500 indices (2s+4
// per straw). For 1 segment, 916 straws give 3664 vertices and 5496 indices. For 4 segments, 458
// give 4580 and 5496. Counts of zero or below, and counts too large for even one straw (2500
// segments needs 5002 vertices), give 0. 2499 segments fits exactly one straw at 5000 vertices.
TEST(RenderGrass, StrawsPerBatchKeepBuffersSmall)
{
    struct {
        int segments, straws;
    } cases[] = {{1, 916}, {4, 458}, {0, 0}, {-3, 0}, {2500, 0}, {2499, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(CRenderGrass::StrawsPerBatch(c.segments), c.straws) << c.segments;
        if (c.straws > 0) {
            EXPECT_LE(c.straws * (2 * c.segments + 2), 5000);
            EXPECT_LE(c.straws * (2 * c.segments + 4), 5500);
        }
    }
}

TEST(RenderGrass, NoSegmentsMakesNothingAndDrawsNothing)
{
    // Both 0 and 100000 segments give zero straws per batch: RestoreDevice still returns true but
    // makes no buffer, and Draw then issues no call.
    for (int segments : {0, 100000}) {
        CFakeRender render;
        CRenderGrass grass;
        grass.m_Segments = segments;
        AddStraws(grass, 3);
        EXPECT_TRUE(grass.RestoreDevice(&render));
        EXPECT_EQ(render.m_Log.m_VertexBuffersMade + render.m_Log.m_IndexBuffersMade, 0);
        grass.Draw(&render);
        EXPECT_TRUE(render.m_Log.m_Draws.empty());
    }
}

TEST(RenderGrass, IndexStripJoinsStrawsWithDegenerateTriangles)
{
    CFakeRender render;
    CRenderGrass grass;
    grass.m_Segments = 1;
    ASSERT_TRUE(grass.RestoreDevice(&render));
    auto* ib = static_cast<CFakeIndexBuffer*>(grass.m_DeviceObjects[0].m_IndexBuffer);
    ASSERT_EQ(ib->GetCount(), 916 * 6);
    EXPECT_EQ(grass.m_DeviceObjects[0].m_VertexBuffer[2]->GetCount(), 916 * 4);
    // With one segment each straw has 4 vertices and 6 indices: its own four, then its last vertex
    // repeated and the next straw's first repeated. For example 0 1 2 3 3 4, then 4 5 6 7 7 8,
    // giving degenerate triangles that join the straws into one strip.
    const unsigned start[11] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(ib->Index(i), start[i]) << i;
    // The last straw has no successor, so its two join slots both repeat its own last vertex, 916
    // × 4 − 1.
    EXPECT_EQ(ib->Index(916 * 6 - 1), 916u * 4 - 1);
    EXPECT_EQ(ib->Index(916 * 6 - 2), 916u * 4 - 1);
    // A new segment count replaces the buffers.
    grass.m_Segments = 4;
    ASSERT_TRUE(grass.RestoreDevice(&render));
    // Restoring with a new segment count first releases the old three vertex buffers and one index
    // buffer (4), and InvalidateDevice releases the four new ones.
    EXPECT_EQ(render.m_Log.m_Released, 4);
    EXPECT_EQ(grass.m_StrawsPerBatch, 458);
    grass.InvalidateDevice(&render);
    EXPECT_EQ(render.m_Log.m_Released, 8);
}

TEST(RenderGrass, DrawsClustersInBatchesThroughRotatingBuffers)
{
    CFakeRender render;
    CRenderGrass grass;
    grass.m_Segments = 4;
    ASSERT_TRUE(grass.RestoreDevice(&render));
    // At 458 straws per batch, the 1000-straw cluster splits into 458, 458 and 84. Batches never
    // span clusters, so the 2-straw cluster gets its own draw and the empty one gets none.
    AddStraws(grass, 1000);
    grass.AddCluster(); // empty: no draw
    AddStraws(grass, 2);
    grass.Draw(&render);
    // In each entry the second field is 10 vertices per straw and the third is 12 per straw minus
    // 2. For example 84 straws give 840 and 84 × 12 − 2 = 1006.
    const std::vector<std::string> expected = {"5 4580 5494 0", "5 4580 5494 0", "5 840 1006 0",
                                               "5 20 22 0"};
    EXPECT_EQ(render.m_Log.m_Draws, expected);
    // Four batches went round the three buffers as 0, 1, 2, 0, which leaves the next batch
    // pointing at buffer 1.
    EXPECT_EQ(grass.m_CurrentBuffer, 1);
    // Batches went to buffers 0, 1, 2 and 0 again: buffer 0 now holds the last cluster.
    auto* vb = static_cast<CFakeVertexBuffer*>(grass.m_DeviceObjects[0].m_VertexBuffer[0]);
    // Vertex 0 is the tip's first edge: the straw's x plus its width scaled by m_TipWidth.
    EXPECT_FLOAT_EQ(vb->Vertices()[0].x, 10.0f + 0.1f * grass.m_TipWidth);
    auto* vb2 = static_cast<CFakeVertexBuffer*>(grass.m_DeviceObjects[0].m_VertexBuffer[2]);
    // Buffer 2 holds the third batch, which starts at straw 916 of the first cluster.
    EXPECT_FLOAT_EQ(vb2->Vertices()[0].x, 10.0f + 916.0f);
    grass.InvalidateDevice(&render);
}

TEST(RenderGrass, StrawRibbonFollowsTheBezierFromTipToBase)
{
    CFakeRender render;
    CRenderGrass grass;
    // Two segments give three rows of two vertices, running from tip (v = 0) to base (v = 1). The
    // half-width is width × m_TipWidth at the tip and the full width at the base.
    grass.m_Segments = 2;
    grass.m_TipWidth = 0.5f;
    ASSERT_TRUE(grass.RestoreDevice(&render));
    CGrassCluster* c = AddStraws(grass, 1, 0.0f);
    c->m_Straws[0].m_Middle = {0.2f, 0.5f, 0}; // bent middle
    grass.Draw(&render);
    auto* vb = static_cast<CFakeVertexBuffer*>(grass.m_DeviceObjects[0].m_VertexBuffer[0]);
    const SVertexPNTBTC* v = vb->Vertices();
    const float w = 0.1f;
    // row, plus/minus: x, y, u, v
    const float expected[6][4] = {
        {0.5f * w, 1.0f, 0, 0},
        {-0.5f * w, 1.0f, 1, 0},
        {0.25f * 0.5f * w + 0.5f * (0.2f + w) + 0.25f * w, 0.25f + 0.25f, 0, 0.5f},
        {-0.25f * 0.5f * w + 0.5f * (0.2f - w) - 0.25f * w, 0.25f + 0.25f, 1, 0.5f},
        {w, 0, 0, 1},
        {-w, 0, 1, 1},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], 1e-6f) << i;
        EXPECT_NEAR(v[i].y, expected[i][1], 1e-6f) << i;
        EXPECT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_EQ(v[i].v, expected[i][3]) << i;
        // Colour channels scale by 255 and truncate, so green 0.5 becomes 127. Normal, tangent and
        // binormal are the same fixed frame for every vertex.
        EXPECT_EQ(v[i].r, 255);
        EXPECT_EQ(v[i].g, 127);
        EXPECT_EQ(v[i].b, 0);
        EXPECT_EQ(v[i].a, 255);
        EXPECT_EQ(v[i].nz, -1.0f);
        EXPECT_EQ(v[i].tx, 1.0f);
        EXPECT_EQ(v[i].by, -1.0f);
    }
    grass.InvalidateDevice(&render);
}

TEST(RenderGrassSimulation, StrawAtRestKeepsItsShape)
{
    CRenderGrass grass;
    grass.m_Strength1 = 0.7f;
    grass.m_Strength2 = 0.3f;
    CGrassCluster* c = AddStraws(grass, 2);
    SeedRandom(1);
    grass.Update(0.02f);
    const CGrassStraw rest = StrawAt(10, 0);
    ExpectNear(c->m_Straws[0].m_Middle, rest.m_Middle, 1e-6f, "middle");
    ExpectNear(c->m_Straws[0].m_Tip, rest.m_Tip, 1e-6f, "tip");
    // Update stores each point's position from before the step as its new previous position, so
    // the previous middle equals the rest middle exactly.
    ExpectNear(c->m_Straws[0].m_MiddlePrev, rest.m_Middle, 0, "previous middle");
}

TEST(RenderGrassSimulation, FreeStrawKeepsItsDampedVelocity)
{
    CRenderGrass grass; // no forces, strengths 0
    CGrassCluster* c = AddStraws(grass, 1);
    CGrassStraw& s = c->m_Straws[0];
    s.m_MiddlePrev = s.m_Middle - CVector3{0.1f, 0, 0};
    s.m_TipPrev = s.m_Tip - CVector3{0, 0, 0.2f};
    const CVector3 m0 = s.m_Middle, t0 = s.m_Tip;
    // With zero strengths no constraint acts, and each step keeps 0.99 of the previous
    // displacement. The middle's 0.1 becomes 0.099, then 0.099 × 0.99 = 0.09801, and the tip's 0.2
    // becomes 0.198. The time step does not enter this term.
    grass.Update(0.02f);
    ExpectNear(s.m_Middle, m0 + CVector3{0.099f, 0, 0}, 1e-5f, "middle");
    ExpectNear(s.m_Tip, t0 + CVector3{0, 0, 0.198f}, 1e-5f, "tip");
    ExpectNear(s.m_MiddlePrev, m0, 0, "previous middle");
    grass.Update(0.02f);
    ExpectNear(s.m_Middle, m0 + CVector3{0.099f + 0.09801f, 0, 0}, 1e-5f, "second step");
}

TEST(RenderGrassSimulation, ForcesAndGustWithAFixedSeed)
{
    CRenderGrass grass;
    grass.m_Gravity = {0, -10, 0};
    grass.m_Wind = {1, 0, 0};
    grass.m_GustScale = {2, 0, 4};
    CGrassCluster* c = AddStraws(grass, 2);
    SeedRandom(1234);
    // Displacement is acceleration × dt², so gravity −10 at dt 0.1 moves both points by −0.1 in y.
    // Wind and the gust reach only the tip: 0.01 × (1 + 2 r.x) in x and 0.01 × 4 r.z in z.
    grass.Update(0.1f);
    // Update draws one signed random vector per straw in straw order, so reseeding reproduces each
    // straw's gust.
    SeedRandom(1234);
    for (int i = 0; i < 2; ++i) {
        CVector3 r;
        RandomSignedVector3(r);
        const CGrassStraw rest = StrawAt(10.0f + float(i), 0);
        ExpectNear(c->m_Straws[i].m_Middle, rest.m_Middle + CVector3{0, -0.1f, 0}, 1e-5f, "M");
        ExpectNear(c->m_Straws[i].m_Tip,
                   rest.m_Tip + CVector3{0.01f * (1 + 2 * r.x), -0.1f, 0.01f * 4 * r.z}, 1e-5f,
                   "T");
    }
}

TEST(RenderGrassSimulation, ConstraintsPullAStretchedStrawBack)
{
    CRenderGrass grass;
    grass.m_Strength1 = 1.0f;
    grass.m_Strength2 = 1.0f;
    CGrassCluster* c = AddStraws(grass, 1, 0.0f);
    CGrassStraw& s = c->m_Straws[0];
    s.m_Base = {5, 0, 0};
    s.m_Anchor = {5, -0.5f, 0};
    s.m_Middle = s.m_MiddlePrev = {5, 1.0f, 0}; // twice its length from the base
    s.m_Tip = s.m_TipPrev = {5, 1.5f, 0};
    // A zero time step leaves only the constraints, applied in the order base–middle,
    // anchor–middle, middle–tip, base–tip.
    grass.Update(0.0f);
    // Base to middle: f = (0.25 / (1 + 0.25) - 0.5) = -0.3, M = M - 2f (B - M) = y 0.4;
    // then anchor to middle: d = A - M = -0.9, f = (1 / (0.81 + 1) - 0.5), M -= 2f d.
    float my = 1.0f - 2 * (-0.3f) * (0 - 1.0f);
    const float f2 = 1.0f / (0.81f + 1.0f) - 0.5f;
    my = my - 2 * f2 * (-0.5f - my);
    // Middle to tip, then base to tip.
    float ty = 1.5f;
    const float d = my - ty;
    const float f3 = 0.25f / (d * d + 0.25f) - 0.5f;
    my = my + f3 * d;
    ty = ty - f3 * d;
    const float f4 = 1.0f / (ty * ty + 1.0f) - 0.5f;
    ty = ty - 2 * f4 * (0 - ty);
    EXPECT_NEAR(s.m_Middle.y, my, 1e-5f);
    EXPECT_NEAR(s.m_Tip.y, ty, 1e-5f);
}

TEST(RenderGrassSimulation, CollisionPushesPointsOntoTheSphere)
{
    struct {
        CVector3 point, expected;
    } cases[] = {
        {{0.3f, 0.4f, 0}, {0.6f, 0.8f, 0}}, // 0.5 from the centre -> 1.0
        {{0, 1.0f, 0}, {0, 1.0f, 0}},       // on the surface: left
        {{0, 0, 0}, {0, 0, 0}},             // at the centre: no direction, left
        {{0, 3.0f, 0}, {0, 3.0f, 0}},       // outside
    };
    for (const auto& c : cases) {
        CRenderGrass grass;
        CGrassCluster* cl = AddStraws(grass, 1, 0.0f);
        CGrassStraw& s = cl->m_Straws[0];
        // The base and anchor are moved far below so their constraints cannot reach the sphere.
        // The cases show a unit sphere at the origin: an inside point is scaled out to radius 1,
        // while points on or beyond the surface, or exactly at the centre, stay put.
        s.m_Anchor = s.m_Base = {0, -5, 0};
        // strengths 0: the constraints leave the points
        s.m_Middle = s.m_MiddlePrev = c.point;
        s.m_Tip = s.m_TipPrev = c.point;
        grass.Update(0.0f);
        ExpectNear(s.m_Middle, c.expected, 1e-6f, "middle");
        ExpectNear(s.m_Tip, c.expected, 1e-6f, "tip");
    }
}

TEST(RenderGrass, ClustersComeFromThePoolInListOrder)
{
    CRenderGrass grass;
    std::vector<CGrassCluster*> clusters;
    // Each AddCluster hands out an empty cluster owned by the grass and appends it at the tail.
    // Walking m_pNext then meets them in creation order, with m_pPrev linking back and null on the
    // first.
    for (int i = 0; i < 51; ++i) {
        CGrassCluster* c = grass.AddCluster();
        EXPECT_EQ(c->m_pOwner, &grass);
        EXPECT_EQ(c->m_Straws.m_Count, 0);
        clusters.push_back(c);
    }
    int i = 0;
    for (CGrassCluster* c = grass.GetFirstCluster(); c; c = c->m_pNext, ++i) {
        ASSERT_LT(i, 51);
        EXPECT_EQ(c, clusters[size_t(i)]);
        EXPECT_EQ(c->m_pPrev, i ? clusters[size_t(i - 1)] : nullptr);
    }
    EXPECT_EQ(i, 51);
    EXPECT_EQ(grass.m_Pool.GetLiveCount(), 51);
}

TEST(RenderGrass, EmptyClustersDrawNoRandomNumbers)
{
    CRenderGrass grass;
    grass.AddCluster();
    SeedRandom(99);
    // An empty cluster consumes no random numbers: the value drawn after Update matches the first
    // value drawn after reseeding.
    grass.Update(0.02f);
    const float next = g_Random.GetSignedFloat();
    SeedRandom(99);
    EXPECT_EQ(next, g_Random.GetSignedFloat());
}

TEST(RenderGrass, FailedBuffersAreReported)
{
    class CNoIndexRender : public CFakeRender {
    public:
        CIndexBuffer* CreateIndexBuffer(int, int) override { return nullptr; }
    };
    CLogCapture log;
    CNoIndexRender render;
    CRenderGrass grass;
    grass.m_Segments = 3;
    // The index buffer is made after the vertex buffers. When it fails, RestoreDevice returns
    // false and logs the failed expression with the source name. The three vertex buffers already
    // made stay until InvalidateDevice releases them.
    EXPECT_FALSE(grass.RestoreDevice(&render));
    EXPECT_TRUE(log.Contains("FAILED : \"!(dObjs->m_IndexBuffer = render->CreateIndexBuffer("
                             "triIndexSize, 0))\" in \"render\\rendergrass\"(86)"))
        << log.Text();
    grass.Draw(&render);
    EXPECT_TRUE(render.m_Log.m_Draws.empty());
    grass.InvalidateDevice(&render);
    EXPECT_EQ(render.m_Log.m_Released, 3);
}

TEST(RenderGrass, QueuesOneRecordPerInstanceWithTheEffectAsGiven)
{
    CRenderGrass grass;
    CKeyEffect effect;
    CCamera camera;
    SQueueInstances fill;
    // The grass queues one record per instance and passes the effect and camera through as given,
    // including null.
    grass.AddToRenderQueue(&fill.queue, &fill.instances, &camera, &effect);
    fill.ExpectOneRecordEach(&grass, &effect, &camera);

    // The effect is not tested here: its owner queues only with one connected.
    SQueueInstances bare;
    grass.AddToRenderQueue(&bare.queue, &bare.instances, nullptr, nullptr);
    bare.ExpectOneRecordEach(&grass, nullptr, nullptr);
}

} // namespace
