// ExpressionTexture: one evaluation per texel, shapes, perm, invalid expressions and
// the size budget.
#include "memtextures.h"

#include "nodes/texture/expressiontexturenode.h"
#include "ports/portdata.h"
#include "tests/nodes/nodemaker.h"
#include "tests/render/logcapture.h"
#include "tests/support/budgetfill.h"
#include "tests/support/passclock.h"
#include "util/colour.h"
#include "util/memorybudget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

using namespace testnodes;
using namespace testtextures;

namespace {

uint32_t UnitToByteForTest(float v)
{
    return v >= 1 ? 255u : v <= 0 ? 0u : uint32_t(v * 255.0f);
}

class ExpressionTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Node = MakeNodeOf(CExpressionTextureNode::GetNodeInfo());
        m_Frame.m_pRender = &m_Render;
    }
    void SetInt(const char* port, int value)
    {
        In<CPortInt>(m_Node.get(), port)->m_Value = value;
        In<CPortInt>(m_Node.get(), port)->m_Changed = true;
    }
    void SetText(const char* text)
    {
        In<CPortString>(m_Node.get(), "Expression")->m_Value = text;
        In<CPortString>(m_Node.get(), "Expression")->m_Changed = true;
    }
    void Step(float time = 0.0f)
    {
        RunPass(m_Node.get(), time, &m_Frame);
        EndPass(m_Node.get());
    }
    CMemTexture* Texture() { return Mem(Node()->GetTexture(&m_Render)); }
    CExpressionTextureNode* Node() { return static_cast<CExpressionTextureNode*>(m_Node.get()); }

    CMemRender m_Render;
    CFrameInfo m_Frame;
    std::unique_ptr<CNode> m_Node;
};

TEST_F(ExpressionTextureTest, CoordinatesPerTexel)
{
    SetInt("Width", 256);
    SetInt("Height", 256);
    SetText("col.r = x; col.g = y; col.b = 0; col.a = 1");
    Step();
    CMemTexture* t = Texture();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->TexelCount(), 65536);
    for (int row = 0; row < 256; ++row)
        for (int i = 0; i < 256; ++i) {
            const uint32_t r = uint32_t(255 * i / 256), g = uint32_t(255 * row / 256);
            ASSERT_EQ(t->Texel(row * 256 + i), r | g << 8 | 0xFF000000u) << i << "," << row;
        }
    EXPECT_EQ(Node()->m_Dimensions, 2);
    EXPECT_EQ(Node()->m_Flags, 8);
}

TEST_F(ExpressionTextureTest, ShapesSizesInputsAndClamping)
{
    struct {
        int w, h, d;
        int dims, flags;
        int64_t texels;
    } cases[] = {{8, 1, 4, 1, 8, 8},
                 {4, 2, 1, 2, 8, 8},
                 {2, 3, 2, 3, 0, 12},
                 // A height of 0 from a connection counts as 1: a 1D texture, filled as one.
                 {5, 0, 4, 1, 8, 5}};
    In<CPortFloat>(m_Node.get(), "In2")->m_Value = 0.5f;
    SetText("col.r = z * 2; col.g = in2 + time; col.b = (width + height + depth) / 255; "
            "col.a = -3");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.d);
        SetInt("Width", c.w);
        SetInt("Height", c.h);
        SetInt("Depth", c.d);
        Step(0.25f);
        CMemTexture* t = Texture();
        ASSERT_EQ(t->TexelCount(), c.texels);
        EXPECT_EQ(Node()->m_Dimensions, c.dims);
        EXPECT_EQ(Node()->m_Flags, c.flags);
        const uint32_t b = UnitToByteForTest(float(c.w + c.h + c.d) / 255.0f);
        for (int64_t i = 0; i < c.texels; ++i) {
            const int slice = c.dims == 3 ? int(i / (c.w * c.h)) : 0;
            const uint32_t r = PackColorRGBA32(float(slice) / float(c.d) * 2.0f, 0, 0, 0);
            ASSERT_EQ(t->Texel(i), r | (uint32_t(0.75f * 255.0f) << 8) | b << 16) << i;
        }
    }
}

TEST_F(ExpressionTextureTest, OutputsStartAtZeroForEveryTexel)
{
    SetInt("Width", 4);
    SetText("col.g = col.r; col.r = 1");
    Step();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Texture()->Texel(i), 0xFFu) << i;
}

TEST_F(ExpressionTextureTest, PermCarriesAcrossTexelsAndRebuilds)
{
    SetInt("Width", 4);
    SetText("perm = perm + 1; col.r = perm / 255");
    Step();
    EXPECT_EQ(Node()->GetPerm(), 4.0);
    EXPECT_EQ(Texture()->Texel(3), UnitToByteForTest(float(4.0 / 255.0)));
    In<CPortFloat>(m_Node.get(), "In1")->m_Value = 1.0f;
    In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
    Step();
    EXPECT_EQ(Node()->GetPerm(), 8.0);
    EXPECT_EQ(Texture()->Texel(0), UnitToByteForTest(float(5.0 / 255.0)));
    // A new text keeps perm and permrand.
    const double permRand = Node()->GetPermRand();
    EXPECT_GE(permRand, 0.0);
    EXPECT_LE(permRand, 1.0);
    SetText("perm = perm + 2; col.r = perm / 255");
    Step();
    EXPECT_EQ(Node()->GetPerm(), 16.0);
    EXPECT_EQ(Node()->GetPermRand(), permRand);
}

TEST_F(ExpressionTextureTest, RandomSeedRepeatsTheSequence)
{
    SetInt("Width", 16);
    SetText("col.r = rand()");
    Step();
    const std::vector<unsigned char> first = Texture()->m_Bytes;
    In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
    Step();
    EXPECT_EQ(Texture()->m_Bytes, first);
    SetInt("RandomSeed", 7);
    Step();
    EXPECT_NE(Texture()->m_Bytes, first);
}

TEST_F(ExpressionTextureTest, DefaultTextAndInvalidTexts)
{
    CLogCapture log;
    // The default names outputs this node does not have: every texel is 0.
    Step();
    CMemTexture* t = Texture();
    ASSERT_NE(t, nullptr);
    for (int64_t i = 0; i < t->TexelCount(); ++i)
        ASSERT_EQ(t->Texel(i), 0u);
    EXPECT_TRUE(Node()->IsExpressionValid()) << "out.r and the rest become its own variables";
    EXPECT_EQ(Node()->m_Dimensions, 1);
    SetText("col.r = 1; col.a = 1");
    Step();
    const std::vector<unsigned char> good = Texture()->m_Bytes;
    EXPECT_EQ(Texture()->Texel(0), 0xFF0000FFu);
    SetText("col.r = (");
    Step();
    EXPECT_FALSE(Node()->IsExpressionValid());
    SetInt("Width", 8); // while invalid, input changes do not rebuild
    Step();
    EXPECT_EQ(Texture()->m_Bytes, good);
    EXPECT_EQ(Texture()->TexelCount(), 256);
}

TEST_F(ExpressionTextureTest, VolumesAboveTheBudgetAreRefused)
{
    CLogCapture log;
    SetText("col.r = 1");
    SetInt("Width", 4096);
    SetInt("Height", 4096);
    SetInt("Depth", 4096);
    Step();
    EXPECT_EQ(Texture(), nullptr);
    EXPECT_TRUE(m_Render.m_pManager->m_Requests.empty());
    EXPECT_TRUE(log.Contains("ExpressionTexture: texture of 4096x4096x4096 texels refused"))
        << log.Text();
    SetInt("Depth", 1);
    SetInt("Width", 16);
    SetInt("Height", 16);
    Step();
    EXPECT_NE(Texture(), nullptr) << "a later size inside the budget builds again";
}

QString NestedLengths(int depth)
{
    QString text = "1,0";
    for (int i = 0; i < depth; ++i)
        text = "length(" + text + "),0";
    text.chop(2);
    return text;
}

// Every texel has a budget of its own: 2048 texels of about eight thousand node
// evaluations each (over one and a half times what one budget allows) fill whole.
TEST_F(ExpressionTextureTest, EveryTexelHasABudgetOfItsOwn)
{
    CLogCapture log;
    In<CPortString>(m_Node.get(), "Expression")->m_Value =
        "col.r = " + NestedLengths(12) + "; col.a = x";
    In<CPortString>(m_Node.get(), "Expression")->m_Changed = true;
    SetInt("Width", 64);
    SetInt("Height", 32);
    Step();
    CMemTexture* t = Texture();
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 64 * 32; ++i)
        ASSERT_EQ(t->Texel(i) & 0xFFu, 0xFFu) << i;
    EXPECT_EQ(t->Texel(64 * 32 - 1) >> 24, UnitToByteForTest(63.0f / 64.0f));
    EXPECT_FALSE(log.Contains("Expression aborted")) << log.Text();
}

// A texel whose text spends its own budget cuts the fill: one line, the texture before
// stays, and the node works on: the next change of an input fills afresh.
TEST_F(ExpressionTextureTest, ATexelPastItsBudgetCutsTheFillAndTheNodeWorksOn)
{
    CLogCapture log;
    SetInt("Width", 16);
    SetText("col.g = 1; col.a = 1");
    Step();
    const std::vector<unsigned char> before = Texture()->m_Bytes;
    In<CPortString>(m_Node.get(), "Expression")->m_Value =
        "col.a = 1; col.r = if(in1, " + NestedLengths(26) + ", in2)";
    In<CPortString>(m_Node.get(), "Expression")->m_Changed = true;
    SetFloat(m_Node.get(), "In1", 1.0f);
    Step();
    EXPECT_EQ(Texture()->m_Bytes, before);
    EXPECT_FALSE(Node()->IsFilling());
    EXPECT_TRUE(Node()->IsExpressionValid());
    const std::string lines = log.Text();
    const size_t first = lines.find("Expression aborted");
    ASSERT_NE(first, std::string::npos) << lines;
    EXPECT_EQ(lines.find("Expression aborted", first + 1), std::string::npos) << lines;

    SetFloat(m_Node.get(), "In1", 0.0f);
    SetFloat(m_Node.get(), "In2", 1.0f);
    In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
    Step();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Texture()->Texel(i), 0xFF0000FFu) << i;
}

// A texture that the memory budget refused is asked for again once the memory is free
// (the scene that held it left the screen), without asking the manager in every step
// while it is not.
TEST_F(ExpressionTextureTest, ATextureTheMemoryBudgetRefusedIsAskedForAgainOnceItFits)
{
    CLogCapture log;
    SetInt("Width", 64);
    SetInt("Height", 64);
    SetText("col.r = x; col.a = 1");
    MemoryBudget::AddTextureBytes(kMemoryBudgetBytes);
    m_Render.m_pManager->m_Fail = true; // as the texture manager refuses past the budget
    Step();
    EXPECT_EQ(Texture(), nullptr);
    const size_t requests = m_Render.m_pManager->m_Requests.size();
    EXPECT_EQ(requests, 1u);
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(m_Render.m_pManager->m_Requests.size(), requests) << "no request while full";

    MemoryBudget::AddTextureBytes(-kMemoryBudgetBytes);
    m_Render.m_pManager->m_Fail = false;
    Step();
    ASSERT_NE(Texture(), nullptr) << "no input changed, yet the texture comes";
    EXPECT_EQ(Texture()->Texel(64 * 64 - 1), UnitToByteForTest(63.0f / 64.0f) | 0xFF000000u);
    Step();
    EXPECT_EQ(m_Render.m_pManager->m_Requests.size(), requests + 1);
}

// How many times the log holds `part`.
int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A refusal by the memory budget logs the node's line and the manager's once for the
// stretch of refusals, however many input changes ask again; a refusal after the node was
// granted its texture is news again, with both lines.
TEST_F(ExpressionTextureTest, ARefusalAfterAGrantLogsItsLinesAgain)
{
    CLogCapture log;
    m_Render.m_pManager->m_Budgeted = true;
    SetInt("Width", 64);
    SetInt("Height", 64);
    SetText("col.r = x + in1; col.a = 1");
    const auto step = [&](float in1) {
        WorkClock::StartPass();
        In<CPortFloat>(m_Node.get(), "In1")->m_Value = in1;
        In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
        Step();
    };
    const auto lines = [&](const char* part) { return Count(log.Text(), part); };
    const char* const failed = "FAILED : ";
    const char* const memory = "refused: above the memory budget of the scene";

    // 1 KiB of room: less than the texture and its copy.
    auto room = std::make_unique<testbudget::CBudgetFill>(1024);
    for (int i = 0; i < 5; ++i)
        step(float(i));
    EXPECT_EQ(Texture(), nullptr);
    EXPECT_EQ(lines(failed), 1) << log.Text();
    EXPECT_EQ(lines(memory), 1) << log.Text();

    room.reset();
    step(5.0f);
    ASSERT_NE(Texture(), nullptr);
    CMemTexture* granted = Texture();

    room = std::make_unique<testbudget::CBudgetFill>(1024);
    for (int i = 6; i < 11; ++i)
        step(float(i));
    EXPECT_EQ(Texture(), granted) << "the last texture stays";
    EXPECT_EQ(lines(failed), 2) << log.Text();
    EXPECT_EQ(lines(memory), 2) << log.Text();
}

// A request refused for another reason than memory (the manager fails it; the size is
// above the single-request budget) is asked again at the next input change, but its stretch
// of refusals logs one line, however many steps change an input.
TEST_F(ExpressionTextureTest, ARefusalOfAnotherKindLogsOncePerStretch)
{
    struct {
        const char* name;
        int width, height, depth;
        bool fail;
        int requests; // made over the ten steps
    } cases[] = {
        {"the manager fails", 64, 64, 1, true, 10},
        {"above the size budget", 4096, 4096, 4096, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp(); // a node of its own
        CLogCapture log;
        const size_t before = m_Render.m_pManager->m_Requests.size();
        m_Render.m_pManager->m_Fail = c.fail;
        SetInt("Width", c.width);
        SetInt("Height", c.height);
        SetInt("Depth", c.depth);
        SetText("col.r = x + in1; col.a = 1");
        for (int i = 0; i < 10; ++i) {
            WorkClock::StartPass();
            In<CPortFloat>(m_Node.get(), "In1")->m_Value = float(i);
            In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
            Step();
        }
        EXPECT_EQ(Texture(), nullptr);
        EXPECT_EQ(int(m_Render.m_pManager->m_Requests.size() - before), c.requests);
        const std::string text = log.Text();
        EXPECT_EQ(Count(text, "FAILED : ") + Count(text, "refused"), 1) << text;
        m_Render.m_pManager->m_Fail = false;
    }
}

// A device lost and restored fills the texture again, although no input changed.
TEST_F(ExpressionTextureTest, ARestoredDeviceFillsTheTextureAgain)
{
    SetInt("Width", 16);
    SetInt("Height", 16);
    SetText("perm = perm + 1; col.r = x; col.g = y; col.a = 1");
    Step();
    const std::vector<unsigned char> before = Texture()->m_Bytes;
    Node()->InvalidateDevice(&m_Render);
    EXPECT_EQ(Texture(), nullptr);
    Node()->RestoreDevice(&m_Render);
    Step();
    ASSERT_NE(Texture(), nullptr);
    EXPECT_EQ(Texture()->m_Bytes, before);
}

class ExpressionTextureStepsTest : public ExpressionTextureTest {
protected:
    void SetUp() override
    {
        ExpressionTextureTest::SetUp();
        SetInt("Width", 64);
        SetInt("Height", 64);
        m_Clock.WithoutShares();
    }
    void TearDown() override { WorkClock::ClearEndRequest(); }
    // Starts an update step whose count of the fills leaves m_Share node evaluations (the
    // whole count when 0).
    void StartStep()
    {
        WorkClock::StartPass();
        if (m_Share > 0)
            m_Clock.SpendExpressionWork(FillLeft() - m_Share, CBoundedExpression::COUNT_Fills);
    }
    static int64_t FillLeft()
    {
        return CBoundedExpression::GetStepLeft(CBoundedExpression::COUNT_Fills);
    }
    // Update steps until the fill under way is done; their number.
    int StepsUntilFilled()
    {
        int steps = 0;
        do {
            StartStep();
            Step();
            ++steps;
        } while (Node()->IsFilling() && steps < 1000);
        return steps;
    }
    // What a w x h fill of the text gives in one go, on a node of its own.
    std::vector<unsigned char> Reference(const char* text, float in1, int w = 64, int h = 64)
    {
        WorkClock::StartPass();
        CMemRender render; // outlives the node, whose texture returns to its pool
        std::unique_ptr<CNode> node = MakeNodeOf(CExpressionTextureNode::GetNodeInfo());
        In<CPortInt>(node.get(), "Width")->m_Value = w;
        In<CPortInt>(node.get(), "Height")->m_Value = h;
        In<CPortString>(node.get(), "Expression")->m_Value = text;
        In<CPortFloat>(node.get(), "In1")->m_Value = in1;
        CFrameInfo frame;
        frame.m_pRender = &render;
        RunPass(node.get(), 0.0f, &frame);
        return Mem(static_cast<CExpressionTextureNode*>(node.get())->GetTexture(&render))->m_Bytes;
    }

    testclock::CPassClock m_Clock;
    int64_t m_Share = 0;
};

// A fill that the step's count cannot hold goes on in the next steps at the texel where
// it stopped (coordinates, perm and the random sequence go on as in one go: no texel is
// begun twice), and the texture before stays the output until it is done. The number of
// steps is the count's, whatever the clock reads.
TEST_F(ExpressionTextureStepsTest, AFillGoesOnOverStepsKeepingTheTextureBefore)
{
    const char* text = "perm = perm + 1; col.r = x; col.g = y; col.b = rand(); "
                       "col.a = perm / 4096 + in1";
    SetText("col.g = 1");
    StepsUntilFilled();
    const std::vector<unsigned char> before = Texture()->m_Bytes;

    // About fifty texels a step, on a clock that races.
    m_Clock.SetTick(100.0);
    const std::vector<unsigned char> whole = Reference(text, 0.0f);
    const int64_t perTexel = (CBoundedExpression::kFillEvaluations - FillLeft()) / (64 * 64);
    ASSERT_GT(perTexel, 0);
    SetText(text);
    m_Share = 50 * perTexel;
    StartStep();
    Step();
    ASSERT_TRUE(Node()->IsFilling());
    EXPECT_EQ(Texture()->m_Bytes, before);
    const int steps = 1 + StepsUntilFilled();
    EXPECT_EQ(steps, (64 * 64 + 49) / 50);
    EXPECT_FALSE(Node()->IsFilling());
    EXPECT_EQ(Texture()->m_Bytes, whole);
    m_Clock.SetTick(0.0);
}

// Inputs that change during a fill start the next fill once it is done; a new text
// starts afresh at once: no texel of the published texture comes from the old text.
TEST_F(ExpressionTextureStepsTest, ChangesDuringAFillFillNextANewTextAtOnce)
{
    const char* text = "col.r = x; col.g = in1; col.a = 1";
    SetText(text);
    m_Share = 500;
    StartStep();
    Step();
    ASSERT_TRUE(Node()->IsFilling());
    SetFloat(m_Node.get(), "In1", 0.5f);
    In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
    StepsUntilFilled();
    EXPECT_EQ(Texture()->m_Bytes, Reference(text, 0.0f)) << "the fill under way ends first";
    StepsUntilFilled();
    EXPECT_EQ(Texture()->m_Bytes, Reference(text, 0.5f));

    const char* other = "col.b = y; col.a = 1";
    SetInt("Width", 32); // a fill with the first text begins...
    StartStep();
    Step();
    ASSERT_TRUE(Node()->IsFilling());
    SetText(other); // ...and a new text replaces it
    StepsUntilFilled();
    EXPECT_EQ(Texture()->TexelCount(), 32 * 64);
    EXPECT_EQ(Texture()->m_Bytes, Reference(other, 0.5f, 32));
}

// Once the fills' common count of a step is spent, an ExpressionTexture still fills on its
// own share of the step, the fills' one (kFillShare node evaluations, sixteen times an
// ordinary expression's), as many texels as it holds: a texture that the costly fills
// beside it leave nothing of the count goes on at that pace, the same on every machine.
TEST_F(ExpressionTextureStepsTest, AFillGoesOnOnTheFillsShareOnceTheCountIsSpent)
{
    CBoundedExpression::SetSharesForTesting(true);
    SetInt("Width", 512);
    SetInt("Height", 512);
    const int texels = 512 * 512;
    // Every texel costs the same: no branch and no loop.
    const char* text = "col.r = x; col.g = y * in1; col.b = x * y + in1; col.a = 1";
    SetText(text);
    // The first fill has the whole count: it tells what a texel costs.
    ASSERT_EQ(StepsUntilFilled(), 1);
    const int64_t perTexel = (CBoundedExpression::kFillEvaluations - FillLeft()) / texels;
    ASSERT_GT(perTexel, 0);
    ASSERT_EQ(perTexel * texels, CBoundedExpression::kFillEvaluations - FillLeft());
    const int64_t perStep = CBoundedExpression::kFillShare / perTexel;
    ASSERT_LT(perStep, texels) << "the texture takes more than a share";

    SetFloat(m_Node.get(), "In1", 0.5f);
    In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
    int steps = 0;
    do {
        WorkClock::StartPass();
        m_Clock.SpendExpressionWork(FillLeft(), CBoundedExpression::COUNT_Fills);
        Step();
        ++steps;
    } while (Node()->IsFilling() && steps < 1000);
    EXPECT_EQ(steps, int((texels + perStep - 1) / perStep));
    EXPECT_EQ(Texture()->m_Bytes, Reference(text, 0.5f, 512, 512));
}

// An end request stops a fill between two texels; it goes on in the next step.
TEST_F(ExpressionTextureStepsTest, AnEndRequestStopsTheFillBetweenTexels)
{
    CLogCapture log;
    const char* text = "perm = perm + 1; col.r = rand(); col.g = perm / 4096; col.a = 1";
    SetText(text);
    WorkClock::RequestEnd();
    StartStep();
    Step();
    EXPECT_TRUE(Node()->IsFilling());
    WorkClock::ClearEndRequest();
    StepsUntilFilled();
    EXPECT_EQ(Texture()->m_Bytes, Reference(text, 0.0f));
    EXPECT_FALSE(log.Contains("Expressions used up")) << log.Text();
}

// A fill dropped part-way (a new text, a lost device) leaves no trace: perm and the
// text's own variables go back to what they were before it, so the fill that follows
// gives the texture and the values of a run without the dropped one.
TEST_F(ExpressionTextureStepsTest, AFillDroppedPartWayLeavesNoTrace)
{
    const char* first = "perm = perm + 1; k = k + 2; col.r = mod(k, 256) / 255; "
                        "col.g = mod(perm, 256) / 255; col.b = in1; col.a = 1";
    const char* second = "perm = perm + 3; col.r = mod(perm, 256) / 255; col.a = 1";
    enum EDrop { DROP_None, DROP_NewText, DROP_LostDevice };
    const auto run = [&](EDrop drop) {
        m_Node = MakeNodeOf(CExpressionTextureNode::GetNodeInfo());
        SetInt("Width", 64);
        SetInt("Height", 64);
        SetText(first);
        m_Share = 0;
        StepsUntilFilled();
        if (drop != DROP_None) {
            // A fill with a new In1 begins and stops part-way...
            SetFloat(m_Node.get(), "In1", 0.5f);
            In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
            m_Share = 1000;
            StartStep();
            Step();
            EXPECT_TRUE(Node()->IsFilling());
            m_Share = 0;
            // ...and is dropped.
            if (drop == DROP_LostDevice) {
                Node()->InvalidateDevice(&m_Render);
                SetFloat(m_Node.get(), "In1", 0.0f);
                Node()->RestoreDevice(&m_Render);
            }
        }
        if (drop != DROP_LostDevice)
            SetText(second);
        StepsUntilFilled();
        EXPECT_FALSE(Node()->IsFilling());
        return std::make_pair(Texture()->m_Bytes, Node()->GetPerm());
    };
    const auto newText = run(DROP_NewText);
    EXPECT_EQ(newText, run(DROP_None));
    EXPECT_EQ(newText.second, 4096.0 + 3 * 4096.0);

    // The device lost part-way: the fill that follows is the first text's second fill.
    const auto lostDevice = run(DROP_LostDevice);
    m_Node = MakeNodeOf(CExpressionTextureNode::GetNodeInfo());
    SetInt("Width", 64);
    SetInt("Height", 64);
    SetText(first);
    StepsUntilFilled();
    In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
    StepsUntilFilled();
    EXPECT_EQ(lostDevice, std::make_pair(Texture()->m_Bytes, Node()->GetPerm()));
    EXPECT_EQ(lostDevice.second, 2 * 4096.0);
}

// A fill cut part-way by a texel past its own budget leaves no trace either: perm and the
// text's own variables go back to what they were before it, so the next fill gives the
// texture and the values of a run without the cut one.
TEST_F(ExpressionTextureStepsTest, AFillCutByATexelPastItsBudgetLeavesNoTrace)
{
    CLogCapture log;
    // Past its budget in the upper half of the texture while In1 is 1.
    const QString text = "perm = perm + 1; k = k + 2; col.r = mod(k, 256) / 255; "
                         "col.g = mod(perm, 256) / 255; col.a = 1; "
                         "col.b = if(in1 * above(y, 0.5), " +
                         NestedLengths(26) + ", 0)";
    const auto run = [&](bool cut) {
        m_Node = MakeNodeOf(CExpressionTextureNode::GetNodeInfo());
        SetInt("Width", 64);
        SetInt("Height", 64);
        In<CPortString>(m_Node.get(), "Expression")->m_Value = text;
        In<CPortString>(m_Node.get(), "Expression")->m_Changed = true;
        StepsUntilFilled();
        if (cut) {
            SetFloat(m_Node.get(), "In1", 1.0f);
            In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
            StartStep();
            Step();
            EXPECT_FALSE(Node()->IsFilling()) << "cut";
            EXPECT_EQ(Node()->GetPerm(), 4096.0);
        }
        SetFloat(m_Node.get(), "In1", 0.0f);
        In<CPortFloat>(m_Node.get(), "In1")->m_Changed = true;
        StepsUntilFilled();
        return std::make_pair(Texture()->m_Bytes, Node()->GetPerm());
    };
    const auto cut = run(true);
    EXPECT_TRUE(log.Contains("Expression aborted")) << log.Text();
    EXPECT_EQ(cut, run(false));
    EXPECT_EQ(cut.second, 2 * 4096.0);
}

} // namespace
