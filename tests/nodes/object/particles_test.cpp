// The Particles node: emission counts for rates and steps, pool growth and its cap,
// emission shapes and directions, the simulation pass and the point records.
#include "nodes/object/particlesnode.h"

#include "render/camera.h"
#include "tests/nodes/nodemaker.h"
#include "tests/render/logcapture.h"
#include "tests/support/budgetfill.h"
#include "tests/support/fakerender.h"
#include "util/noise.h"
#include "util/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace testnodes;

namespace {

class ParticlesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (m_Node)
            m_Node->InvalidateDevice(&m_Render);
    }
    void SetUp() override
    {
        TearDown();
        SeedRandom(1234);
        m_Node = MakeNodeOf(CParticlesNode::GetNodeInfo());
        m_P = static_cast<CParticlesNode*>(m_Node.get());
        m_Frame = CFrameInfo();
        m_Frame.m_AspectRatio = 1.0f;
        m_Frame.m_pRender = &m_Render;
        m_Frame.m_pCamera = &m_Camera;
    }
    // One simulated step of length dt followed by the end of a frame.
    void Step(float dt, bool frameFinished = true)
    {
        m_Frame.m_Dt = dt;
        m_Frame.m_Time += dt;
        RunPass(m_Node.get(), m_Frame.m_Time, &m_Frame);
        EndPass(m_Node.get());
        if (frameFinished)
            m_Node->FrameFinished();
    }
    void Set(const char* name, float v) { SetFloat(m_Node.get(), name, v); }
    void SetInt(const char* name, int v) { In<CPortInt>(m_Node.get(), name)->m_Value = v; }
    void SetVec(const char* name, float x, float y, float z)
    {
        float* v = In<CPortVector>(m_Node.get(), name)->m_Value;
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
    // Particles that stand still and live long.
    void Still()
    {
        Set("Speed", 0);
        Set("SpeedVar", 0);
        SetVec("Gravity", 0, 0, 0);
        Set("TimeToLive", 1000);
        Set("TimeToLiveVar", 0);
    }
    std::unique_ptr<CNode> m_Node;
    CParticlesNode* m_P = nullptr;
    CFrameInfo m_Frame;
    testnodes::CFakeRender m_Render;
    CCamera m_Camera;
};

TEST_F(ParticlesTest, EmissionCountsFollowRateAndSteps)
{
    struct SCase {
        int rate;
        float dt;
        float timeScale;
        int steps;
        int alive;
    };
    // 10 a second at 60 steps a second: one every 6 steps here (float sums may need 7;
    // the remainder is dropped).
    const SCase cases[] = {{30, 1.0f / 30, 1, 30, 30}, {100, 0.1f, 1, 5, 50},
                           {10, 1.0f / 60, 1, 60, 10}, {0, 0.1f, 1, 10, 0},
                           {100, 0.1f, 0, 10, 0},      {7, 0.5f, 2, 3, 21}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.rate);
        SetUp();
        Still();
        SetInt("ParticlesPerSec", c.rate);
        Set("TimeScale", c.timeScale);
        for (int i = 0; i < c.steps; ++i)
            Step(c.dt);
        EXPECT_EQ(m_P->GetAliveCount(), c.alive);
        if (c.alive == 0) {
            EXPECT_EQ(m_P->GetPool().m_Count, 0) << "no emission, no pool";
        }
    }
}

TEST_F(ParticlesTest, SecondStepBeforeAFrameDoesNothing)
{
    Still();
    SetInt("ParticlesPerSec", 30);
    Step(1.0f / 30, false);
    Step(1.0f / 30, false);
    EXPECT_EQ(m_P->GetAliveCount(), 1);
    m_Node->FrameFinished();
    Step(1.0f / 30);
    EXPECT_EQ(m_P->GetAliveCount(), 2);
}

TEST_F(ParticlesTest, PoolGrowsForOneStepAndIsCappedByTheBudget)
{
    Still();
    SetInt("ParticlesPerSec", 100);
    Set("TimeToLive", 2);
    Set("TimeToLiveVar", 0);
    Step(0.1f);
    // life 2 s: room for 100 x 2 = 200 particles, 10 of them used.
    EXPECT_EQ(m_P->GetPool().m_Count, 200);
    EXPECT_EQ(m_P->GetFreeCount(), 190);

    SetUp();
    Still();
    m_P->m_PoolLimit = 64;
    SetInt("ParticlesPerSec", 1000000);
    Step(1.0f);
    EXPECT_EQ(m_P->GetPool().m_Count, 64) << "a refused growth keeps the cap";
    EXPECT_EQ(m_P->GetAliveCount(), 64) << "emission stops at the full pool";
    Step(1.0f);
    EXPECT_EQ(m_P->GetPool().m_Count, 64);
    EXPECT_EQ(m_P->GetAliveCount(), 64);
}

// A rate and a life whose pool passes the size budget log one line for the node: the
// pool's. Trails without segments ask for nothing beside the capped pool (the memory
// left fits the pool and its records only), and trails whose points would pass the size
// budget are refused under that same line.
TEST_F(ParticlesTest, APoolOverTheSizeBudgetLogsOneLine)
{
    struct SCase {
        int segments;
        bool tightMemory;
    };
    const SCase cases[] = {{0, true}, {0, false}, {1000, false}};
    constexpr int kLimit = 10000;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.segments);
        SetUp();
        CLogCapture log;
        m_P->m_PoolLimit = kLimit;
        SetInt("ParticlesPerSec", 1000000);
        Set("TimeToLive", 10000);
        SetInt("TrailsSegments", c.segments);
        {
            const int64_t room = int64_t(kLimit) * int64_t(sizeof(CParticle)) +
                                 int64_t(kLimit) * CRenderPoints::GetRecordSize(2) + (32 << 10);
            std::unique_ptr<testbudget::CBudgetFill> fill;
            if (c.tightMemory)
                fill = std::make_unique<testbudget::CBudgetFill>(room);
            for (int i = 0; i < 3; ++i)
                Step(1.0f / 30);
            EXPECT_EQ(m_P->GetPool().m_Count, kLimit);
            EXPECT_GT(m_P->GetAliveCount(), 0);
        }
        const std::string text = log.Text();
        const size_t first = text.find("refused");
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("refused", first + 1), std::string::npos) << "one line: " << text;
        EXPECT_NE(text.find("Particles: pool of 2147483647 particles refused, kept at 10000"),
                  std::string::npos)
            << text;
    }
}

TEST_F(ParticlesTest, ParticlesSpreadAlongTheEmitterPath)
{
    Still();
    SetInt("ParticlesPerSec", 0);
    SetInt("EmitterType", 3); // a point
    Step(1.0f);               // accumulates one second, emits nothing
    SetVec("EmitterPos", 1, 0, 0);
    SetInt("ParticlesPerSec", 4);
    Set("VelocityFromMotion", 1);
    Set("TimeScale", 0); // a step of length 0: no emitter velocity
    Step(0.5f);
    ASSERT_EQ(m_P->GetAliveCount(), 4);
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        const CParticle& p = m_P->GetPool()[i];
        EXPECT_FLOAT_EQ(p.m_Pos[0], expected[i]);
        for (float v : p.m_Vel)
            EXPECT_EQ(v, 0.0f) << "finite, zero emitter velocity";
    }
}

TEST_F(ParticlesTest, ShapesAndDirections)
{
    struct SCase {
        const char* name;
        int type;
        float w, h, dp, rad;
        int directionMode;
        float spreadMin, spreadMax;
    };
    const SCase cases[] = {
        {"line along x", 2, 2, 0, 0, 0, 2, 0, 0}, {"sphere radius 0", 1, 1, 1, 1, 0, 2, 0, 0},
        {"cylinder", 3, 1, 1, 1, 1, 2, 0, 0},     {"uniform by spread", 1, 1, 1, 1, 0, 4, 0, 180},
        {"box", 2, 2, 4, 6, 0, 3, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Still();
        Set("Speed", 2);
        SetInt("ParticlesPerSec", 200);
        SetInt("EmitterType", c.type);
        Set("EmitterWidth", c.w);
        Set("EmitterHeight", c.h);
        Set("EmitterDepth", c.dp);
        Set("EmitterRadius", c.rad);
        SetInt("DirectionMode", c.directionMode);
        Set("SpreadMin", c.spreadMin);
        Set("SpreadMax", c.spreadMax);
        Set("TimeScale", 0); // d = 0: positions and velocities as emitted
        m_P->Emit(0.0f, m_P->GetEmitterState(), c.type, 1); // grows nothing: empty pool
        // Emit through a step: accumulate first, then emit with d = 0.
        Set("TimeScale", 1);
        SetInt("ParticlesPerSec", 0);
        Step(1.0f);
        SetInt("ParticlesPerSec", 200);
        Set("TimeScale", 0);
        Step(1.0f);
        ASSERT_EQ(m_P->GetAliveCount(), 200);
        int backwards = 0;
        for (int i = 0; i < 200; ++i) {
            const CParticle& p = m_P->GetPool()[i];
            const float speed = std::sqrt(p.m_Vel[0] * p.m_Vel[0] + p.m_Vel[1] * p.m_Vel[1] +
                                          p.m_Vel[2] * p.m_Vel[2]);
            EXPECT_NEAR(speed, 2.0f, 1e-4f);
            if (c.type == 2 && c.h == 0) {
                EXPECT_LE(std::fabs(p.m_Pos[0]), 1.0f);
                EXPECT_EQ(p.m_Pos[1], 0.0f);
                EXPECT_EQ(p.m_Pos[2], 0.0f);
            } else if (c.type == 2) {
                EXPECT_LE(std::fabs(p.m_Pos[0]), 1.0f);
                EXPECT_LE(std::fabs(p.m_Pos[1]), 2.0f);
                EXPECT_LE(std::fabs(p.m_Pos[2]), 3.0f);
            } else {
                EXPECT_EQ(p.m_Pos[0], 0.0f);
                EXPECT_EQ(p.m_Pos[1], 0.0f);
                EXPECT_EQ(p.m_Pos[2], 0.0f);
            }
            if (c.directionMode == 2) {
                EXPECT_NEAR(p.m_Vel[1], 2.0f, 1e-5f) << "straight up";
            }
            if (c.directionMode == 3 && p.m_Vel[1] < 0)
                ++backwards;
        }
        if (c.directionMode == 3) {
            EXPECT_GT(backwards, 60);
            EXPECT_LT(backwards, 140);
        }
    }
}

TEST_F(ParticlesTest, FloorBouncesWithSevenTenthsOfTheSpeed)
{
    Still();
    SetInt("EmitterType", 3);
    SetVec("EmitterPos", 0, 0.05f, 0);
    SetInt("ParticlesPerSec", 1);
    In<CPortBool>(m_Node.get(), "Floor")->m_Value = true;
    Step(1.0f); // one particle at y = 0.05, resting
    ASSERT_EQ(m_P->GetAliveCount(), 1);
    SetInt("ParticlesPerSec", 0);
    SetVec("Gravity", 0, -1.0f, 0);
    Step(1.0f); // v = -1, y = 0.05 - 1 < 0: lifted to 0, v = 0.7
    const CParticle& p = m_P->GetPool()[0];
    EXPECT_EQ(p.m_Pos[1], 0.0f);
    EXPECT_FLOAT_EQ(p.m_Vel[1], 0.7f);
}

TEST_F(ParticlesTest, RecordsFollowThePrimitiveType)
{
    struct SCase {
        int mode;
        int bytes;
    };
    const SCase cases[] = {{0, 16}, {1, 32}, {2, 28}, {3, 28}, {4, 28}, {5, 20}, {9, 16}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mode);
        SetUp();
        Still();
        SetInt("EmitterType", 3);
        SetVec("EmitterPos", 1, 2, 3);
        Set("Size", 0.5f);
        Set("SizeVar", 0);
        SetInt("PrimType", c.mode);
        SetInt("ParticlesPerSec", 30);
        Step(1.0f / 30);
        Step(1.0f / 30);
        ASSERT_EQ(m_P->GetAliveCount(), 2);
        const CRenderPoints& points = m_P->GetPoints();
        EXPECT_EQ(points.m_Mode, c.mode);
        EXPECT_EQ(CRenderPoints::GetRecordSize(c.mode), c.bytes);
        const unsigned char* data = points.m_PointData.m_pItems;
        float rec[8];
        std::memcpy(rec, data + c.bytes, size_t(c.bytes)); // the second record
        EXPECT_EQ(rec[0], 1.0f);
        EXPECT_EQ(rec[1], 2.0f);
        EXPECT_EQ(rec[2], 3.0f);
        uint32_t color;
        std::memcpy(&color, &rec[3], 4);
        // Colour (0.7, 0.8, 0.9, 1) over a zero base: 0xFFE5CCB2.
        EXPECT_EQ(color, 0xFFE5CCB2u);
        if (c.bytes == 28) {
            EXPECT_EQ(rec[4], 0.5f);
            EXPECT_EQ(rec[6], 0.5f);
        }
        if (c.bytes == 20) {
            EXPECT_EQ(rec[4], 0.5f);
        }
    }
}

TEST_F(ParticlesTest, WarmupStepsLeaveTheRecords)
{
    Still();
    SetInt("EmitterType", 3);
    SetInt("ParticlesPerSec", 30);
    SetInt("PrimType", 0);
    Step(1.0f / 30);
    float before[4];
    std::memcpy(before, m_P->GetPoints().m_PointData.m_pItems, 16);
    SetVec("EmitterPos", 5, 5, 5);
    m_Frame.m_Warmup = true;
    Step(1.0f / 30);
    EXPECT_EQ(m_P->GetAliveCount(), 2);
    EXPECT_EQ(std::memcmp(before, m_P->GetPoints().m_PointData.m_pItems, 16), 0);
}

TEST_F(ParticlesTest, TrailsFollowTheParticles)
{
    Still();
    Set("Speed", 1);
    SetInt("EmitterType", 3);
    SetInt("DirectionMode", 2);
    Set("SpreadMax", 0);
    SetInt("ParticlesPerSec", 10);
    SetInt("TrailsSegments", 4);
    Set("TrailsSegmentsPerSec", 10);
    for (int i = 0; i < 10; ++i)
        Step(0.1f);
    const CVolumeLineTrails& trails = m_P->GetTrails();
    ASSERT_GE(trails.m_TrailCount, 1);
    EXPECT_EQ(trails.m_RingSize, 5);
    // The first particle has had a point added at every step: the ring is full.
    EXPECT_EQ(const_cast<CVolumeLineTrails&>(trails).GetTrail(0)->m_PointCount, 5);
}

} // namespace

// Air drag takes k·d of the velocity after gravity: v = (v + g d)(1 - k d).
TEST_F(ParticlesTest, DragDampsTheVelocityAfterGravity)
{
    struct SCase {
        float k, d;
        float v; // y velocity after one step from rest under g = (0, -1, 0)
    };
    const SCase cases[] = {{0.0f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.375f}, {1.0f, 0.25f, -0.1875f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.k);
        SetUp();
        Still();
        SetInt("EmitterType", 3);
        SetVec("EmitterPos", 0, 2, 0);
        SetInt("ParticlesPerSec", 1);
        Step(1.0f); // one particle at rest at y = 2
        ASSERT_EQ(m_P->GetAliveCount(), 1);
        SetInt("ParticlesPerSec", 0);
        SetVec("Gravity", 0, -1, 0);
        Set("SpeedDamping", c.k);
        Step(c.d);
        const CParticle& p = m_P->GetPool()[0];
        EXPECT_FLOAT_EQ(p.m_Vel[1], c.v);
        EXPECT_FLOAT_EQ(p.m_Pos[1], 2.0f + c.v * c.d);
        EXPECT_EQ(p.m_Vel[0], 0.0f);
    }
}

// The flow field is the curl of the potential (N(P + (10,0,0)), N(P + (0,10,0)),
// N(P + (0,0,10))) by central differences, P = offset + scale · position.
TEST_F(ParticlesTest, FlowFieldPushesAlongTheCurlOfTheNoise)
{
    Still();
    SetInt("EmitterType", 3);
    SetVec("EmitterPos", 0.3f, 0.7f, -0.4f);
    SetInt("ParticlesPerSec", 1);
    Step(1.0f);
    ASSERT_EQ(m_P->GetAliveCount(), 1);
    const CParticle& p = m_P->GetPool()[0];
    const float base = p.m_Size;
    SetInt("ParticlesPerSec", 0);
    In<CPortBool>(m_Node.get(), "FlowField")->m_Value = true;
    Set("FlowFieldScale", 2.0f);
    Set("FlowFieldVelStrength", 0.5f);
    Set("FlowFieldSizeStrength", 3.0f);
    SetVec("FlowFieldOffset", 0.25f, 1.5f, 0.5f);
    const float x = 0.25f + 2.0f * 0.3f, y = 1.5f + 2.0f * 0.7f, z = 0.5f + 2.0f * -0.4f;
    const float e = 0.001f;
    auto N = [](float a, float b, float c) { return PerlinNoise3D(a, b, c); };
    // d(Nz)/dy - d(Ny)/dz, d(Nx)/dz - d(Nz)/dx, d(Ny)/dx - d(Nx)/dy, each difference over
    // 2e = 0.002.
    const float curl[3] = {
        (N(x, y + e, z + 10) - N(x, y - e, z + 10)) - (N(x, y + 10, z + e) - N(x, y + 10, z - e)),
        (N(x + 10, y, z + e) - N(x + 10, y, z - e)) - (N(x + e, y, z + 10) - N(x - e, y, z + 10)),
        (N(x + e, y + 10, z) - N(x - e, y + 10, z)) - (N(x + 10, y + e, z) - N(x + 10, y - e, z))};
    const float d = 0.5f;
    Step(d);
    for (int k = 0; k < 3; ++k) {
        const float v = curl[k] / 0.002f * 0.5f * d;
        ASSERT_GT(std::fabs(v), 1e-3f) << k << ": a flat spot shows no sign";
        EXPECT_NEAR(p.m_Vel[k], v, std::fabs(v) * 1e-3f) << k;
    }
    EXPECT_FLOAT_EQ(p.m_Size, base + 0.25f * 3.0f) << "the offset's x, not a noise value";
}

// Free slots are found with a wrapping cursor: once the end of the pool is reached, the
// slots freed at its start are used again instead of the emission stopping.
TEST_F(ParticlesTest, FreedSlotsBeforeTheCursorAreReused)
{
    Still();
    SetInt("EmitterType", 3);
    Set("TimeToLive", 1);
    SetInt("ParticlesPerSec", 4);
    for (int s = 1; s <= 8; ++s) {
        Step(0.5f); // two particles a step, each living two steps
        EXPECT_EQ(m_P->GetPool().m_Count, 4) << s;
        EXPECT_EQ(m_P->GetAliveCount(), 2) << s;
    }
}
