// Asteroids: the level, splitting into fragments, the ship, the level timer.
#include "nodes/game/asteroidsnode.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "tests/render/logcapture.h"
#include "tests/support/budgetfill.h"
#include "util/memorybudget.h"
#include "util/random.h"

#include <cmath>
#include <string>

using namespace simtest;
using testnodes::In;

namespace {

CAsteroidsNode* Asteroids(std::unique_ptr<CNode>& node, int asteroids, int fragments)
{
    SeedRandom(uint32_t(asteroids * 1000 + fragments)); // the same game in every run
    node = Make("Asteroids");
    In<CPortInt>(node.get(), "NumAsteroids")->m_Value = asteroids;
    In<CPortInt>(node.get(), "NumFragments")->m_Value = fragments;
    return static_cast<CAsteroidsNode*>(node.get());
}

int Count(const CAsteroidsNode* node, int state, int fragment = -1)
{
    int n = 0;
    for (int k = 0; k < node->m_RecordCount; ++k) {
        const auto& a = node->m_pAsteroids[k];
        if (a.state == state && (fragment < 0 || a.fragment == fragment))
            ++n;
    }
    return n;
}

// A bullet that hits asteroid k in the next update: the asteroid stands still in a
// place of the field where no other flying asteroid comes near, and the ship holds its
// fire for that update.
void AimAt(CAsteroidsNode* node, int k)
{
    auto& a = node->m_pAsteroids[k];
    a.vx = a.vy = 0.0f;
    float bestX = 0.5f, bestY = 0.5f, bestGap = -1.0f;
    for (float y = 0.1f; y < 0.95f; y += 0.1f) {
        for (float x = 0.1f; x < 0.95f; x += 0.1f) {
            float gap = 1e9f;
            for (int r = 0; r < node->m_RecordCount; ++r) {
                const auto& o = node->m_pAsteroids[r];
                if (r != k && o.state == CAsteroidsNode::AST_Flying)
                    gap = std::min(gap, std::hypot(o.x - x, o.y - y));
            }
            if (gap > bestGap) {
                bestGap = gap;
                bestX = x;
                bestY = y;
            }
        }
    }
    a.x = bestX;
    a.y = bestY;
    a.state = CAsteroidsNode::AST_Flying; // even if the ship's own shot got it first
    node->m_Ship.cooldown = 1.0f;
    for (auto& other : node->m_Bullets)
        other.alive = 0;
    auto& b = node->m_Bullets[0];
    b.alive = 1;
    b.x = a.x - 0.001f;
    b.y = a.y;
    b.vx = 0.03f;
    b.vy = 0.0f;
}

} // namespace

TEST(Asteroids, FirstUpdateMakesTheRecordsAndStartsALevel)
{
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 10, 3);
    CStepper stepper;
    stepper.Step(node);
    EXPECT_EQ(node->m_RecordCount, 30);
    // Ten large asteroids (one may have burst at once under the ship's first shot).
    EXPECT_EQ(Count(node, CAsteroidsNode::AST_Flying, 0) +
                  Count(node, CAsteroidsNode::AST_Exploding),
              10);
    EXPECT_EQ(node->m_Lines.m_RenderBufferLines, 30 * 30 + 14);
    int bullets = 0;
    for (const auto& b : node->m_Bullets)
        bullets += b.alive;
    const int shown = node->m_RecordCount - Count(node, CAsteroidsNode::AST_Free);
    EXPECT_EQ(node->m_Lines.m_LineCount, 4 + bullets + shown * 30);
    for (int k = 0; k < 10; ++k) {
        const auto& a = node->m_pAsteroids[k];
        EXPECT_GE(a.radius, 0.025f);
        EXPECT_LE(a.radius, 0.035f);
        EXPECT_GE(a.vx * a.vx + a.vy * a.vy, 0.0001f * 0.99f);
        // Each edge starts where the one before ends; edge 0 closes the outline.
        for (int i = 0; i < CAsteroidsNode::kEdges; ++i) {
            const auto& e = a.edges[i];
            const auto& prev = a.edges[(i + CAsteroidsNode::kEdges - 1) % CAsteroidsNode::kEdges];
            EXPECT_EQ(e.sx, prev.ex);
            EXPECT_EQ(e.sy, prev.ey);
        }
    }
    // The ship sits in the middle 60 % of the field.
    EXPECT_GE(node->m_Ship.x, 0.2f);
    EXPECT_LE(node->m_Ship.x, 0.8f);
}

TEST(Asteroids, AHitLargeAsteroidSplitsIntoNumFragments)
{
    struct Case {
        int asteroids, fragments, expected;
    } cases[] = {{10, 3, 3}, {2, 5, 5}, {1, 1, 0}, {3, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asteroids << " x " << c.fragments);
        std::unique_ptr<CNode> holder;
        CAsteroidsNode* node = Asteroids(holder, c.asteroids, c.fragments);
        CStepper stepper(0.01f);
        stepper.Step(node);
        AimAt(node, 0);
        stepper.Step(node);
        EXPECT_EQ(node->m_pAsteroids[0].state, CAsteroidsNode::AST_Exploding);
        EXPECT_EQ(Count(node, CAsteroidsNode::AST_Flying, 1), c.expected);
        EXPECT_EQ(node->m_Bullets[0].alive, 0);
        EXPECT_EQ(node->m_Ship.jumpTimer, 0.0f);
        for (int k = 0; k < node->m_RecordCount; ++k) {
            const auto& a = node->m_pAsteroids[k];
            if (a.fragment && a.state == CAsteroidsNode::AST_Flying) {
                EXPECT_EQ(a.radius, 0.015f);
                EXPECT_LE(std::fabs(a.x - node->m_pAsteroids[0].x), 0.9f * 0.035f + 1e-4f);
            }
        }
        // A fragment hit splits no further.
        for (int k = 0; k < node->m_RecordCount; ++k) {
            if (node->m_pAsteroids[k].fragment &&
                node->m_pAsteroids[k].state == CAsteroidsNode::AST_Flying) {
                const int before = Count(node, CAsteroidsNode::AST_Flying);
                AimAt(node, k);
                stepper.Step(node);
                EXPECT_EQ(Count(node, CAsteroidsNode::AST_Flying), before - 1);
                break;
            }
        }
    }
}

TEST(Asteroids, TwoBulletsInOneAsteroidBurstItOnce)
{
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 10, 3);
    CStepper stepper(0.01f);
    stepper.Step(node);
    AimAt(node, 0);
    node->m_Bullets[1] = node->m_Bullets[0];
    stepper.Step(node);
    EXPECT_EQ(node->m_pAsteroids[0].state, CAsteroidsNode::AST_Exploding);
    // One burst: NumFragments fragments (the second bullet may hit one of them).
    EXPECT_EQ(Count(node, CAsteroidsNode::AST_Flying, 1) +
                  Count(node, CAsteroidsNode::AST_Exploding, 1),
              3);
}

TEST(Asteroids, AnAsteroidPastAnEdgeComesBackAtTheOtherOneItsSizeAway)
{
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 1, 1);
    CStepper stepper(0.01f);
    stepper.Step(node);
    auto& a = node->m_pAsteroids[0];
    const float r = a.radius, W = node->m_W, H = node->m_H;
    struct Case {
        float x, y;   // where it stands (still)
        float wx, wy; // where it stands after the update
    } cases[] = {
        {W + r / 2 + 0.01f, H / 2, r / 2 + 0.01f - r, H / 2},
        {-r / 2 - 0.01f, H / 2, W + r - r / 2 - 0.01f, H / 2},
        {W / 2, H + r / 2 + 0.01f, W / 2, r / 2 + 0.01f - r},
        {W / 2, -r / 2 - 0.01f, W / 2, H + r - r / 2 - 0.01f},
        {W + r / 4, H / 2, W + r / 4, H / 2}, // partly inside: stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
        a.state = CAsteroidsNode::AST_Flying;
        a.vx = a.vy = 0.0f;
        a.x = c.x;
        a.y = c.y;
        node->m_Ship.cooldown = 1.0f; // holds its fire
        stepper.Step(node);
        EXPECT_NEAR(a.x, c.wx, 1e-5f);
        EXPECT_NEAR(a.y, c.wy, 1e-5f);
    }
}

TEST(Asteroids, AnEmptyFieldAfterTheExplosionStartsANewLevel)
{
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 1, 1);
    CStepper stepper(0.1f);
    stepper.Step(node);
    AimAt(node, 0);
    stepper.Step(node);
    ASSERT_EQ(node->m_pAsteroids[0].state, CAsteroidsNode::AST_Exploding);
    // The explosion lasts 2 s (20 or 21 updates of 0.1 s with rounding).
    int updates = 0;
    while (node->m_pAsteroids[0].state == CAsteroidsNode::AST_Exploding && updates < 30) {
        stepper.Step(node);
        ++updates;
    }
    EXPECT_GE(updates, 20);
    EXPECT_LE(updates, 21);
    EXPECT_EQ(node->m_pAsteroids[0].state, CAsteroidsNode::AST_Free);
    node->m_Ship.cooldown = 10.0f; // no shot at the new asteroid in this update
    stepper.Step(node);
    EXPECT_EQ(node->m_pAsteroids[0].state, CAsteroidsNode::AST_Flying);
    EXPECT_LT(node->m_LevelTimer, 0.5f);
}

TEST(Asteroids, WithTwoOrFewerLeftTheLevelTimeRunsThreeTimesAsFast)
{
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 2, 1);
    In<CPortFloat>(node, "LevelTime")->m_Value = 3.0f;
    CStepper stepper(0.1f);
    stepper.Step(node);
    EXPECT_NEAR(node->m_LevelTimer, 0.0f, 1e-6f); // reset at the first update
    stepper.Step(node, 5);
    EXPECT_NEAR(node->m_LevelTimer, 1.5f, 1e-4f);
    stepper.Step(node, 5); // 3.0 reached: the next update resets
    stepper.Step(node);
    EXPECT_LT(node->m_LevelTimer, 0.5f);
}

TEST(Asteroids, NoTimeAndNoChangeDoesNothingAtAll)
{
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 4, 2);
    CStepper stepper(0.0f);
    // The first update resets the level, which marks the level time as not processed:
    // the second runs too.
    stepper.Step(node, 2);
    auto* out = static_cast<CPortObject*>(node->FindOutPort("Object"));
    out->m_pData = nullptr;
    const float x = node->m_pAsteroids[0].x;
    stepper.Step(node, 3);
    EXPECT_EQ(out->m_pData, nullptr);
    EXPECT_EQ(node->m_pAsteroids[0].x, x);
}

TEST(Asteroids, AspectWidensTheFieldAndAChangeOfAspectResetsTheLevel)
{
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 4, 2);
    CStepper wide(0.1f, 2.0f);
    wide.Step(node);
    EXPECT_FLOAT_EQ(node->m_W, 2.0f);
    EXPECT_FLOAT_EQ(node->m_H, 1.0f);
    wide.Step(node, 5);
    ASSERT_GT(node->m_LevelTimer, 0.4f);
    wide.m_Frame.m_AspectRatio = 0.5f;
    wide.Step(node);
    EXPECT_FLOAT_EQ(node->m_W, 1.0f);
    EXPECT_FLOAT_EQ(node->m_H, 2.0f);
    EXPECT_LT(node->m_LevelTimer, 0.2f);
}

TEST(Asteroids, TheShipAimsAndShootsNearTargetsOnly)
{
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 1, 1);
    CStepper stepper(1.0f / 30.0f);
    stepper.Step(node);
    auto& a = node->m_pAsteroids[0];
    // A still target 0.3 below (or above) the ship: the nose must turn to it and fire.
    const bool below = node->m_Ship.y > 0.5f;
    node->m_Ship.heading = below ? 40.0f : 140.0f;
    node->m_Ship.cooldown = 0.0f;
    for (auto& b : node->m_Bullets)
        b.alive = 0; // shots at the asteroid's first place
    int fired = -1;
    float dx = 0.0f, dy = 0.0f;
    a.state = CAsteroidsNode::AST_Flying; // even if the first update's shot got it
    for (int s = 0; s < 60 && fired < 0; ++s) {
        a.vx = a.vy = 0.0f;
        a.x = node->m_Ship.x;
        a.y = node->m_Ship.y + (below ? -0.3f : 0.3f);
        dx = a.x - node->m_Ship.x;
        dy = a.y - node->m_Ship.y;
        stepper.Step(node);
        for (int b = 0; b < CAsteroidsNode::kBullets; ++b)
            if (node->m_Bullets[b].alive)
                fired = b;
    }
    ASSERT_GE(fired, 0);
    // The shot flies at speed 1 towards the target, and the gun cools down.
    const auto& shot = node->m_Bullets[fired];
    EXPECT_NEAR(std::hypot(shot.vx, shot.vy), 1.0f, 1e-5f);
    EXPECT_GT((shot.vx * dx + shot.vy * dy) / 0.3f, 0.99f);
    EXPECT_GT(node->m_Ship.cooldown, 0.0f);
    EXPECT_LE(node->m_Ship.cooldown, 0.25f - 1.0f / 30.0f + 1e-6f);

    // A still target 0.55 away (diagonally, towards the middle of the field): the nose
    // turns to it and the gun goes through its cool-downs, but no shot flies.
    for (auto& b : node->m_Bullets)
        b.alive = 0;
    a.state = CAsteroidsNode::AST_Flying;
    const float sx = node->m_Ship.x < node->m_W / 2 ? 1.0f : -1.0f;
    const float sy = node->m_Ship.y < node->m_H / 2 ? 1.0f : -1.0f;
    const float side = 0.55f / std::sqrt(2.0f);
    bool aimed = false;
    for (int s = 0; s < 90; ++s) {
        a.vx = a.vy = 0.0f;
        a.x = node->m_Ship.x + sx * side;
        a.y = node->m_Ship.y + sy * side;
        stepper.Step(node);
        for (int b = 0; b < CAsteroidsNode::kBullets; ++b)
            EXPECT_EQ(node->m_Bullets[b].alive, 0) << s;
        // The nose points at -(sin, cos) of the heading.
        const float h = node->m_Ship.heading * 0.017453292f;
        aimed = aimed || -(std::sin(h) * sx + std::cos(h) * sy) / std::sqrt(2.0f) > 0.999f;
    }
    EXPECT_TRUE(aimed);
}

TEST(Asteroids, RecordCountsBeyondTheBudgetAreRefused)
{
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 5, 2);
    CStepper stepper;
    stepper.Step(node);
    In<CPortInt>(node, "NumAsteroids")->m_Value = 100000;
    In<CPortInt>(node, "NumFragments")->m_Value = 100000;
    In<CPortInt>(node, "NumAsteroids")->m_Changed = true;
    stepper.Step(node, 2);
    EXPECT_EQ(node->m_RecordCount, 10);
    EXPECT_EQ(node->m_Asteroids, 5);
    EXPECT_EQ(node->m_Fragments, 2);
}

// The records count against the memory budget across the scene's nodes: records that
// would cross it are refused with one line however often they are asked for again, the
// game goes on with the old ones, and the new ones are made once memory is free.
TEST(Asteroids, RecordsPastTheMemoryBudgetWaitForMemory)
{
    CLogCapture log;
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 5, 2);
    CStepper stepper;
    stepper.Step(node);
    const std::string line =
        "Asteroids: 100 x 50 asteroids refused: above the memory budget of the scene";
    {
        // 5000 records and their outlines: some MB.
        testbudget::CBudgetFill fill(int64_t(1) << 20);
        In<CPortInt>(node, "NumAsteroids")->m_Value = 100;
        In<CPortInt>(node, "NumFragments")->m_Value = 50;
        In<CPortInt>(node, "NumAsteroids")->m_Changed = true;
        stepper.Step(node, 3);
        EXPECT_EQ(node->m_RecordCount, 10);
        EXPECT_LE(MemoryBudget::HeldBytes(), kMemoryBudgetBytes);
    }
    EXPECT_TRUE(testbudget::RefusedOnce(log.Text(), line));
    stepper.Step(node);
    EXPECT_EQ(node->m_RecordCount, 5000);
    EXPECT_EQ(node->m_Asteroids, 100);
}

// The records count against the memory budget while the node holds them: a change of
// the counts moves what the scene holds by the records' own bytes (beside the growth of
// the line batch), and the node gives all of it back when it goes.
TEST(Asteroids, RecordsCountAsHeldAndAreGivenBack)
{
    const int64_t before = MemoryBudget::PoolBytes();
    std::unique_ptr<CNode> holder;
    CAsteroidsNode* node = Asteroids(holder, 5, 2);
    CStepper stepper;
    stepper.Step(node);
    ASSERT_EQ(node->m_RecordCount, 10);
    const int64_t record = int64_t(sizeof(CAsteroidsNode::SAsteroid));
    auto lineBytes = [&] {
        return int64_t(node->m_Lines.m_Points.m_Capacity) * int64_t(sizeof(SLinePoint));
    };
    auto setCounts = [&](int asteroids, int fragments) {
        In<CPortInt>(node, "NumAsteroids")->m_Value = asteroids;
        In<CPortInt>(node, "NumFragments")->m_Value = fragments;
        In<CPortInt>(node, "NumAsteroids")->m_Changed = true;
        stepper.Step(node);
    };
    struct SChange {
        int asteroids, fragments;
    };
    // Up to 5000 records (some MB), down to 6, up to 400.
    for (const SChange& c : {SChange{100, 50}, SChange{3, 2}, SChange{20, 20}}) {
        SCOPED_TRACE(c.asteroids * c.fragments);
        const int64_t held = MemoryBudget::PoolBytes();
        const int64_t lines = lineBytes();
        const int64_t records = node->m_RecordCount;
        setCounts(c.asteroids, c.fragments);
        ASSERT_EQ(node->m_RecordCount, c.asteroids * c.fragments);
        EXPECT_EQ(MemoryBudget::PoolBytes() - held,
                  (node->m_RecordCount - records) * record + lineBytes() - lines);
    }
    holder.reset();
    EXPECT_EQ(MemoryBudget::PoolBytes(), before);
}
