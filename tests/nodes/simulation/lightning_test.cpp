// Lightning: point and bolt counts per detail level, repeatability, branch geometry and
// the worst-case reservation against the size budget and the memory budget.
#include "nodes/simulation/lightningnode.h"
#include "tests/nodes/simulation/simtestsupport.h"
#include "tests/render/logcapture.h"
#include "tests/support/budgetfill.h"
#include "tests/support/passclock.h"

#include <cmath>
#include <string>

using namespace simtest;
using testnodes::In;

namespace {

// The caller's holder owns the node; the returned pointer is only a typed view of it and is valid
// while the holder is.
CLightningNode* Lightning(std::unique_ptr<CNode>& node)
{
    node = Make("Lightning");
    return static_cast<CLightningNode*>(node.get());
}

// Marking the port changed makes the node read the new expression text on its next update.
void SetText(CNode* node, const QString& text)
{
    CPortString* port = In<CPortString>(node, "Expression");
    port->m_Value = text;
    port->m_Changed = true;
}

// Start (0, 1, 0), end (0, -1, 0) and seed 42, so the bolts are the same from run to run.
const char* kFixed = "startpos.x = 0; startpos.y = 1; startpos.z = 0; endpos.x = 0; "
                     "endpos.y = -1; endpos.z = 0; boltrandseed = 42;";

} // namespace

// Without branches a bolt has 2^detail + 1 points (detail 3 gives 9, detail 5 gives 33). Each bolt
// is one line, and each segment between neighbouring points is one quad. That makes quads = points
// - bolts; for example, 9 - 1 = 8 at detail 3.
TEST(Lightning, PointAndBoltCountsPerDetailLevel)
{
    struct Case {
        int detail;
        float chance;
        int points;
        int bolts;
    } cases[] = {
        {0, 0.8f, 2, 1}, {1, 0.0f, 3, 1},  {3, 0.0f, 9, 1},    {5, 0.0f, 33, 1},
        {1, 1.0f, 5, 2}, {2, 1.0f, 14, 5}, {4, 1.0f, 122, 41}, {6, 1.0f, 1094, 365},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "detail " << c.detail << " chance " << c.chance);
        std::unique_ptr<CNode> holder;
        CLightningNode* node = Lightning(holder);
        SetText(node, kFixed);
        In<CPortInt>(node, "Detail")->m_Value = c.detail;
        In<CPortFloat>(node, "BranchChance")->m_Value = c.chance;
        CStepper stepper;
        stepper.Step(node);
        EXPECT_EQ(node->m_Points.m_Count, c.points);
        EXPECT_EQ(node->m_Bolts.m_Count, c.bolts);
        EXPECT_EQ(node->m_Lines.m_Lines.m_Count, c.bolts);
        EXPECT_EQ(node->m_Lines.m_QuadCount, c.points - c.bolts);
        // The worst case fits the reservation.
        EXPECT_LE(c.points, int(CLightningNode::WorstCasePoints(1, c.detail)));
        EXPECT_LE(c.bolts, int(CLightningNode::WorstCaseBolts(1, c.detail)));
    }
}

// With the jitter at zero and a fixed seed, the points of the first update are recorded and must
// match after three more updates.
TEST(Lightning, SameSeedWithoutJitterGivesTheSameBoltEveryUpdate)
{
    std::unique_ptr<CNode> holder;
    CLightningNode* node = Lightning(holder);
    SetText(node, kFixed);
    In<CPortFloat>(node, "Jitter")->m_Value = 0.0f;
    CStepper stepper;
    stepper.Step(node);
    std::vector<float> first;
    for (int p = 0; p < node->m_Lines.m_Points.m_Count; ++p)
        first.push_back(node->m_Lines.m_Points[p].x);
    stepper.Step(node, 3);
    ASSERT_EQ(int(first.size()), node->m_Lines.m_Points.m_Count);
    for (int p = 0; p < node->m_Lines.m_Points.m_Count; ++p)
        EXPECT_EQ(node->m_Lines.m_Points[p].x, first[p]) << p;
}

// At detail 2 with no branches the main bolt has 5 points. Its ends are the start and end y of
// kFixed, and v is the fraction along the bolt: 0, 0.5 at the middle and 1.
TEST(Lightning, TheMainBoltRunsFromStartToEndWithItsFractions)
{
    std::unique_ptr<CNode> holder;
    CLightningNode* node = Lightning(holder);
    SetText(node, kFixed);
    In<CPortFloat>(node, "BranchChance")->m_Value = 0.0f;
    In<CPortInt>(node, "Detail")->m_Value = 2;
    CStepper stepper;
    stepper.Step(node);
    const auto& pts = node->m_Lines.m_Points;
    ASSERT_EQ(pts.m_Count, 5);
    EXPECT_EQ(pts[0].y, 1.0f);
    EXPECT_EQ(pts[4].y, -1.0f);
    EXPECT_FLOAT_EQ(pts[0].v, 0.0f);
    EXPECT_FLOAT_EQ(pts[2].v, 0.5f);
    EXPECT_FLOAT_EQ(pts[4].v, 1.0f);
    // Every point keeps the default width 0.01, and opaque white, since kFixed sets no colour.
    for (int p = 0; p < 5; ++p) {
        EXPECT_FLOAT_EQ(pts[p].width, 0.01f);
        EXPECT_EQ(pts[p].color, 0xFFFFFFFFu);
        // The midpoints are displaced sideways by at most 0.25 + 0.125.
        EXPECT_LT(std::fabs(pts[p].x), 0.4f);
    }
}

// At detail 1 with branch chance 1 there are two bolts. Points 0 to 2 are the main bolt and 3 to 4
// the branch, which starts at the main bolt's midpoint, point 1.
TEST(Lightning, BranchesAreThinnerAndStartAtADisplacedMidpoint)
{
    std::unique_ptr<CNode> holder;
    CLightningNode* node = Lightning(holder);
    SetText(node, kFixed);
    In<CPortFloat>(node, "BranchChance")->m_Value = 1.0f;
    In<CPortInt>(node, "Detail")->m_Value = 1;
    CStepper stepper;
    stepper.Step(node);
    ASSERT_EQ(node->m_Bolts.m_Count, 2);
    const auto& pts = node->m_Lines.m_Points;
    // Main bolt: 3 points; branch: 2 points from the main bolt's midpoint.
    EXPECT_EQ(pts[3].x, pts[1].x);
    EXPECT_EQ(pts[3].y, pts[1].y);
    EXPECT_FLOAT_EQ(pts[3].width, 0.6f * 0.01f);
    // Away from the start: about 0.75 x |N - P| below the midpoint plus the random part.
    EXPECT_LT(pts[4].y, pts[3].y);
}

// Start and end share the same x, giving a zero-length bolt; every point and all 4 vertices of
// each quad must still be finite.
TEST(Lightning, CoincidentStartAndEndGiveFinitePoints)
{
    std::unique_ptr<CNode> holder;
    CLightningNode* node = Lightning(holder);
    SetText(node, "startpos.x = 0.5; endpos.x = 0.5; boltrandseed = 3;");
    In<CPortFloat>(node, "Jitter")->m_Value = 0.0f;
    CStepper stepper;
    stepper.Step(node);
    ASSERT_GT(node->m_Lines.m_Points.m_Count, 2);
    for (int p = 0; p < node->m_Lines.m_Points.m_Count; ++p) {
        const auto& q = node->m_Lines.m_Points[p];
        ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << p;
    }
    for (int v = 0; v < 4 * node->m_Lines.m_QuadCount; ++v)
        ASSERT_TRUE(std::isfinite(node->m_Lines.m_Vertices[v].x)) << v;
}

// Numbering bolts 1 to 4, the seed is 42 for bolts 1 and 2 and 42 - 35 = 7 for bolts 3 and 4. The
// generator is reseeded only when the value changes, so bolts 2 and 4 continue the sequence and
// differ from the bolt before them.
TEST(Lightning, BoltsContinueTheSequenceAndTheSeedReseedsOnChange)
{
    std::unique_ptr<CNode> holder;
    CLightningNode* node = Lightning(holder);
    SetText(node, QString(kFixed) + " boltrandseed = 42 - 35 * floor(boltnr / 3);");
    In<CPortInt>(node, "NumBolts")->m_Value = 4;
    In<CPortFloat>(node, "Jitter")->m_Value = 0.0f;
    In<CPortFloat>(node, "BranchChance")->m_Value = 0.0f;
    CStepper stepper;
    stepper.Step(node);
    ASSERT_EQ(node->m_Bolts.m_Count, 4);
    const auto& pts = node->m_Lines.m_Points;
    const int n = 33; // points per bolt at detail 5 without branches
    // Bolt 2 continues bolt 1's sequence; bolt 3 starts afresh from seed 7 and bolt 4
    // continues it.
    EXPECT_NE(pts[16].x, pts[n + 16].x);
    EXPECT_NE(pts[2 * n + 16].x, pts[3 * n + 16].x);

    // A separate node seeded with 7 from its first bolt must match bolt 3 of the first node, which
    // shows that bolt 3 was reseeded.
    std::unique_ptr<CNode> other;
    CLightningNode* seven = Lightning(other);
    SetText(seven, QString(kFixed) + " boltrandseed = 7;");
    In<CPortFloat>(seven, "Jitter")->m_Value = 0.0f;
    In<CPortFloat>(seven, "BranchChance")->m_Value = 0.0f;
    CStepper again;
    again.Step(seven);
    EXPECT_EQ(seven->m_Lines.m_Points[16].x, pts[2 * n + 16].x);
}

// The first step uses the default expression. The unparsable text that follows leaves the point
// count of that step in place for two steps.
TEST(Lightning, ABadExpressionKeepsTheLastBolts)
{
    std::unique_ptr<CNode> holder;
    CLightningNode* node = Lightning(holder);
    CStepper stepper;
    stepper.Step(node);
    const int points = node->m_Lines.m_Points.m_Count;
    ASSERT_GT(points, 2);
    SetText(node, "startpos.x = (");
    stepper.Step(node, 2);
    EXPECT_EQ(node->m_Lines.m_Points.m_Count, points);
}

// A step whose expression work is spent before the node updates builds nothing: the
// lines of the last whole step stay, and the next step builds again.
TEST(Lightning, AStepPastThePassTimeKeepsTheLastLines)
{
    // The pass clock decides whether the expression work of the current pass is already spent.
    testclock::CPassClock clock;
    std::unique_ptr<CNode> holder;
    CLightningNode* node = Lightning(holder);
    SetText(node, QString(kFixed) + "color.r = 0.5;");
    In<CPortInt>(node, "Detail")->m_Value = 2;
    In<CPortFloat>(node, "BranchChance")->m_Value = 0.0f;
    CStepper stepper;
    stepper.Step(node);
    ASSERT_EQ(node->m_Lines.m_Lines.m_Count, 1);
    // A copy of the points, compared against after the spent pass.
    const CPodArray<SVolumeLinePoint> before = node->m_Lines.m_Points;
    const int points = before.m_Count;

    // In a spent pass, the request for three bolts is not built in either of two steps; one line
    // and the same points and colours stay.
    clock.StartSpentPass();
    In<CPortInt>(node, "NumBolts")->m_Value = 3;
    stepper.Step(node, 2);
    ASSERT_EQ(node->m_Lines.m_Lines.m_Count, 1);
    ASSERT_EQ(node->m_Lines.m_Points.m_Count, points);
    for (int i = 0; i < points; ++i) {
        EXPECT_EQ(node->m_Lines.m_Points[i].x, before[i].x) << i;
        EXPECT_EQ(node->m_Lines.m_Points[i].color, before[i].color) << i;
    }

    // In a fresh pass the node builds again and the three requested bolts appear.
    clock.StartPass();
    stepper.Step(node, 3);
    EXPECT_EQ(node->m_Lines.m_Lines.m_Count, 3);
}

// Each case asks for a reservation past the size budget: detail 15 alone (its worst case is above
// 2^24 points, as the last check shows), 10000 bolts at detail 10, and the largest int for both.
// The points of the default first step stay, and the capacity stays under 1 << 24.
TEST(Lightning, ReservationsBeyondTheBudgetAreRefusedBeforeAnyConversion)
{
    struct Case {
        int bolts;
        int detail;
    } cases[] = {{1, 15}, {10000, 10}, {2147483647, 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        std::unique_ptr<CNode> holder;
        CLightningNode* node = Lightning(holder);
        CStepper stepper;
        // A step with the defaults first, so there are points to keep.
        stepper.Step(node);
        const int points = node->m_Points.m_Count;
        In<CPortInt>(node, "NumBolts")->m_Value = c.bolts;
        In<CPortInt>(node, "Detail")->m_Value = c.detail;
        stepper.Step(node);
        EXPECT_EQ(node->m_Points.m_Count, points);
        EXPECT_LT(node->m_Points.m_Capacity, 1 << 24);
    }
    EXPECT_GT(CLightningNode::WorstCasePoints(1, 15), 16777216.0);
}

// The worst-case reservation counts against the memory budget across the scene's nodes:
// with too little room the node keeps its last bolts and logs one line however often it
// asks again; once memory is free it builds the larger bolts.
TEST(Lightning, AReservationPastTheMemoryBudgetKeepsTheLastBolts)
{
    // The log is captured to count how often the refusal line appears.
    CLogCapture log;
    std::unique_ptr<CNode> holder;
    CLightningNode* node = Lightning(holder);
    SetText(node, kFixed);
    In<CPortFloat>(node, "BranchChance")->m_Value = 0.0f;
    In<CPortInt>(node, "Detail")->m_Value = 3;
    CStepper stepper;
    stepper.Step(node);
    // Detail 3 without branches gives 2^3 + 1 = 9 points.
    ASSERT_EQ(node->m_Points.m_Count, 9);
    const std::string line =
        "Lightning: 1 bolts of detail 10 refused: above the memory budget of the scene";
    {
        // Detail 10 reserves 3^11 / 2 + 1 points: about 1.8 MB with their bolts.
        testbudget::CBudgetFill fill(int64_t(1) << 20);
        // Three steps ask for detail 10 while the fill holds memory. Each is refused, so the 9
        // points and 8 quads of detail 3 stay and the held bytes stay within the budget.
        In<CPortInt>(node, "Detail")->m_Value = 10;
        stepper.Step(node, 3);
        EXPECT_EQ(node->m_Points.m_Count, 9);
        EXPECT_EQ(node->m_Lines.m_QuadCount, 8);
        EXPECT_LE(MemoryBudget::HeldBytes(), kMemoryBudgetBytes);
    }
    // The fill left scope and released its memory; the three refusals logged the line only once.
    EXPECT_TRUE(testbudget::RefusedOnce(log.Text(), line));
    // With memory free, detail 10 is built: 2^10 + 1 = 1025 points and 1024 quads for one bolt.
    stepper.Step(node);
    EXPECT_EQ(node->m_Points.m_Count, 1025);
    EXPECT_EQ(node->m_Lines.m_QuadCount, 1024);
}
