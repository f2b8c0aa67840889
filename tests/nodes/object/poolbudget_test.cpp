// The node pools against the memory budget across a scene's nodes: with the budget all
// but full, a pool whose growth would cross it is refused with one line of its own, however
// often the node asks again, and keeps what it had; a pool that fits counts while the node
// holds it and is given back when the node goes.
#include "nodes/object/cloneexpressionnode.h"
#include "nodes/object/clonenode.h"
#include "nodes/object/delayedtransformnode.h"
#include "nodes/object/linebouncenode.h"
#include "nodes/object/linesnode.h"
#include "nodes/object/matrixtrailsnode.h"
#include "nodes/object/metaballsnode.h"
#include "nodes/object/particlesnode.h"
#include "tests/nodes/nodemaker.h"
#include "tests/render/logcapture.h"
#include "tests/support/budgetfill.h"
#include "tests/support/fakerender.h"
#include "util/memorybudget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace testnodes;

namespace {

using testbudget::CBudgetFill;

struct SPoolCase {
    const char* kind;
    CNodeInfo* (*info)();
    // Sets the ports so that the node's next update asks for some MiB of pool.
    std::function<void(CNode*)> ask;
    // The bytes of the pool's blocks.
    std::function<int64_t(CNode*)> poolBytes;
    const char* line; // logged at the first refusal
};

template <class T> int64_t Bytes(const CPodArray<T>& a)
{
    return int64_t(a.m_Capacity) * int64_t(sizeof(T));
}

void SetInt(CNode* node, const char* name, int value)
{
    In<CPortInt>(node, name)->m_Value = value;
    In<CPortInt>(node, name)->m_Changed = true;
}

const SPoolCase kCases[] = {
    {"particles", &CParticlesNode::GetNodeInfo,
     [](CNode* n) {
         // 10^5 particles live at once: 10 MB of pool and 1.6 MB of point records, ten
         // times the room a refusal leaves (a larger pool takes the same path, but its
         // particles are set up and updated one by one, seconds under the sanitizers).
         SetInt(n, "ParticlesPerSec", 10000);
         SetFloat(n, "TimeToLive", 10);
         SetFloat(n, "TimeToLiveVar", 0);
     },
     [](CNode* n) {
         auto* p = static_cast<CParticlesNode*>(n);
         return Bytes(p->GetPool()) + Bytes(p->GetPoints().m_PointData);
     },
     "Particles: pool of 100000 particles refused: above the memory budget of the scene"},
    {"clone records", &CCloneNode::GetNodeInfo, [](CNode* n) { SetInt(n, "NumClones", 100000); },
     [](CNode* n) { return Bytes(static_cast<CCloneNode*>(n)->m_Records); },
     "Clone: 100000 clones refused: above the memory budget of the scene"},
    {"clone expression records", &CCloneExpressionNode::GetNodeInfo,
     [](CNode* n) {
         SetInt(n, "NumObjectsX", 100);
         SetInt(n, "NumObjectsY", 100);
         // 3 * 10^4 clones: 2.4 MB in each of the two record arrays, past the room a
         // refusal leaves; each clone evaluates the expression.
         SetInt(n, "NumObjectsZ", 3);
         In<CPortBool>(n, "AdjustForAspect")->m_Value = false;
     },
     [](CNode* n) {
         auto* c = static_cast<CCloneExpressionNode*>(n);
         return Bytes(c->m_Records) + Bytes(c->m_Building);
     },
     "CloneExpression: 100 x 100 x 3 clones refused: above the memory budget of the scene"},
    {"delayed transforms", &CDelayedTransformNode::GetNodeInfo,
     [](CNode* n) { SetInt(n, "NumObjects", 100000); },
     [](CNode* n) { return Bytes(static_cast<CDelayedTransformNode*>(n)->m_Copies); },
     "DelayedTransform: 100000 objects refused: above the memory budget of the scene"},
    {"line records", &CLinesNode::GetNodeInfo, [](CNode* n) { SetFloat(n, "LinesPerSec", 100000); },
     [](CNode* n) { return Bytes(static_cast<CLinesNode*>(n)->m_Records); },
     "Lines: 200000 lines refused: above the memory budget of the scene"},
    {"bouncing lines", &CLineBounceNode::GetNodeInfo,
     [](CNode* n) { SetInt(n, "NumObjects", 10000); },
     [](CNode* n) { return Bytes(static_cast<CLineBounceNode*>(n)->m_Objects); },
     "LineBounce: 10000 objects refused: above the memory budget of the scene"},
    {"glyph cells and quads", &CMatrixTrailsNode::GetNodeInfo,
     [](CNode* n) {
         SetInt(n, "NumColumns", 100);
         SetInt(n, "NumRows", 100);
     },
     [](CNode* n) {
         auto* m = static_cast<CMatrixTrailsNode*>(n);
         return Bytes(m->m_Quads.m_Vertices) + m->m_CellCharge.Bytes();
     },
     "MatrixTrails: 100 x 100 glyphs refused: above the memory budget of the scene"},
    {"metaball grids", &CMetaballsNode::GetNodeInfo, [](CNode* n) { SetInt(n, "GridSize", 100); },
     [](CNode* n) {
         const int64_t side = static_cast<CMetaballsNode*>(n)->GetGridSize() + 1;
         return side > 1 ? side * side * side * CMetaballsNode::kGridBytesPerEntry : 0;
     },
     "Metaballs: grid size 100 refused: above the memory budget of the scene"},
};

class PoolBudgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A steady window: a node lays out again only for its own reasons (a changed
        // aspect would rebuild a layout at every step and hide a request never made again).
        m_Frame.m_AspectRatio = m_Frame.m_PrevAspectRatio = 1.0f;
        m_Frame.m_pRender = &m_Render;
    }
    // The node's device objects go before it does.
    void Drop(std::unique_ptr<CNode>& node)
    {
        node->InvalidateDevice(&m_Render);
        node.reset();
    }
    // Two updates of a tenth of a second, each followed by the end of its frame.
    void Steps(CNode* node)
    {
        for (int i = 0; i < 2; ++i) {
            m_Frame.m_Dt = 0.1f;
            m_Frame.m_Time += 0.1f;
            RunPass(node, m_Frame.m_Time, &m_Frame);
            EndPass(node);
            node->FrameFinished();
        }
    }
    CFrameInfo m_Frame;
    testnodes::CFakeRender m_Render;
};

TEST_F(PoolBudgetTest, GrowthPastTheMemoryBudgetIsRefusedWithOneLinePerPool)
{
    for (const SPoolCase& c : kCases) {
        SCOPED_TRACE(c.kind);
        CLogCapture log;
        std::unique_ptr<CNode> node = MakeNodeOf(c.info());
        {
            CBudgetFill fill(1 << 20);
            c.ask(node.get());
            Steps(node.get());
            EXPECT_LT(c.poolBytes(node.get()), int64_t(1) << 20) << "nothing past the room left";
        }
        const std::string text = log.Text();
        const size_t first = text.find(c.line);
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("refused", first + std::strlen(c.line)), std::string::npos)
            << "one line: " << text;

        // With the budget free again the same node grows its pool.
        Steps(node.get());
        EXPECT_GT(c.poolBytes(node.get()), int64_t(1) << 20);
        Drop(node);
    }
}

// A pool refused while another node holds the memory is asked for again, with no port
// changed, and grows as soon as that node goes, though the budget is otherwise still full.
TEST_F(PoolBudgetTest, ARefusedPoolGrowsOnceAnotherNodeFreesItsBytes)
{
    // A metaball grid of 25 MB, more than any of the pools asks for.
    const int holderGrid = 160;
    const int64_t holderBytes = int64_t(holderGrid + 1) * (holderGrid + 1) * (holderGrid + 1) *
                                CMetaballsNode::kGridBytesPerEntry;
    for (const SPoolCase& c : kCases) {
        SCOPED_TRACE(c.kind);
        CLogCapture log;
        CBudgetFill fill((int64_t(1) << 20) + holderBytes);
        std::unique_ptr<CNode> holder = MakeNodeOf(CMetaballsNode::GetNodeInfo());
        SetInt(holder.get(), "GridSize", holderGrid);
        Steps(holder.get());
        ASSERT_EQ(static_cast<CMetaballsNode*>(holder.get())->GetGridSize(), holderGrid);

        std::unique_ptr<CNode> node = MakeNodeOf(c.info());
        c.ask(node.get());
        Steps(node.get());
        ASSERT_LT(c.poolBytes(node.get()), int64_t(1) << 20);
        ASSERT_NE(log.Text().find(c.line), std::string::npos) << log.Text();

        Drop(holder);
        Steps(node.get());
        EXPECT_GT(c.poolBytes(node.get()), int64_t(1) << 20);
        EXPECT_LE(MemoryBudget::HeldBytes(), kMemoryBudgetBytes);
        Drop(node);
    }
}

// A LineBounce refused by the budget asks again at every update until its polylines are
// granted, and then stops asking: from there its points fly on from where they are, each
// moved by its velocity, instead of starting again from new random places at every
// update.
TEST_F(PoolBudgetTest, ALineBounceStopsAskingOnceItsLinesAreGranted)
{
    CLogCapture log;
    std::unique_ptr<CNode> node = MakeNodeOf(CLineBounceNode::GetNodeInfo());
    auto* bounce = static_cast<CLineBounceNode*>(node.get());
    {
        CBudgetFill fill(1 << 20);
        SetInt(node.get(), "NumObjects", 10000);
        Steps(node.get());
        ASSERT_EQ(bounce->m_ObjectCount, 0);
        ASSERT_NE(log.Text().find("LineBounce: 10000 objects refused"), std::string::npos);
    }
    Steps(node.get());
    ASSERT_EQ(bounce->m_ObjectCount, 10000);
    const int points = bounce->m_PointCount;
    ASSERT_EQ(points, 5);

    for (int update = 0; update < 3; ++update) {
        SCOPED_TRACE("update " + std::to_string(update + 1) + " after the grant");
        std::vector<CLineBounceObject> before(bounce->m_Objects.m_pItems,
                                              bounce->m_Objects.m_pItems + 10000);
        m_Frame.m_Dt = 0.1f;
        m_Frame.m_Time += 0.1f;
        RunPass(node.get(), m_Frame.m_Time, &m_Frame);
        EndPass(node.get());
        node->FrameFinished();
        ASSERT_EQ(bounce->m_ObjectCount, 10000);
        int moved = 0;
        for (int o = 0; o < 10000; ++o) {
            for (int j = 0; j < points; ++j) {
                const float* was = before[size_t(o)].m_Points[j];
                const float* now = bounce->m_Objects[o].m_Points[j];
                // A bounce turns the velocity; the point then moves by the new one.
                bool followed = true;
                for (int a = 0; a < 3; ++a)
                    followed = followed && std::fabs(now[a] - (was[a] + now[3 + a] * 0.1f)) < 1e-4f;
                moved += followed ? 1 : 0;
            }
        }
        EXPECT_EQ(moved, 10000 * points) << "points that moved on from where they were";
    }
    Drop(node);
}

TEST_F(PoolBudgetTest, PoolsCountWhileHeldAndAreGivenBackWithTheNode)
{
    for (const SPoolCase& c : kCases) {
        SCOPED_TRACE(c.kind);
        const int64_t before = MemoryBudget::PoolBytes();
        std::unique_ptr<CNode> node = MakeNodeOf(c.info());
        c.ask(node.get());
        Steps(node.get());
        const int64_t pool = c.poolBytes(node.get());
        ASSERT_GT(pool, int64_t(1) << 20);
        EXPECT_GE(MemoryBudget::PoolBytes() - before, pool);
        Drop(node);
        EXPECT_EQ(MemoryBudget::PoolBytes(), before);
    }
}

} // namespace
