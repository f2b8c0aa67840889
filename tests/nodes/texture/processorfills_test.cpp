// The processor fills of a step (NoiseTexture, Gradient, RandomTexture, TuringPattern) as
// a scene's step runs them: the same steps make the same textures however slow the
// machine seems, and a texture the memory budget refused comes once memory is free. So do
// the render targets that filter and render-to-texture nodes ask for at every frame.
#include "fillcount.h"
#include "memtextures.h"

#include "nodes/texture/expressiontexturenode.h"
#include "nodes/texture/gradientnode.h"
#include "nodes/texture/noisetexturenode.h"
#include "nodes/texture/randomtexturenode.h"
#include "nodes/texture/rendertotexturenode.h"
#include "nodes/texture/shaderinputs.h"
#include "nodes/texture/turingpatternnode.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portstring.h"
#include "ports/types/portvector.h"
#include "tests/nodes/nodemaker.h"
#include "tests/render/logcapture.h"
#include "tests/support/budgetfill.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace testnodes;
using namespace testtextures;

namespace {

double s_Now = 0.0;
double s_SecondsPerReading = 0.0;
double TickingNow()
{
    s_Now += s_SecondsPerReading;
    return s_Now;
}

CPDTexture* Texture(CNode* node)
{
    return dynamic_cast<CPDTexture*>(node);
}

void SetInt(CNode* node, const char* name, int value)
{
    In<CPortInt>(node, name)->m_Value = value;
    In<CPortInt>(node, name)->m_Changed = true;
}

// Every texture of every step, per node (empty while a node has none).
using Frames = std::vector<std::vector<std::vector<unsigned char>>>;

// Eight steps of 1/30 s of five fills whose inputs follow the time, on a clock that moves
// secondsPerReading on every reading. The step's count is 2^20 units: the four small
// fills (0.7M units together) fit it, the last noise (1.6M) goes on over several.
Frames RunSteps(double secondsPerReading)
{
    s_Now = 0.0;
    s_SecondsPerReading = secondsPerReading;
    WorkClock::SetNowForTesting(TickingNow);
    CFillCount count(int64_t(1) << 20, int64_t(1) << 14);
    SetRowJobThreadLimit(0);
    CMemRender render;
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Dt = 1.0f / 30.0f;

    std::vector<std::unique_ptr<CNode>> nodes;
    nodes.push_back(MakeNodeOf(CNoiseTextureNode::GetNodeInfo()));
    nodes.push_back(MakeNodeOf(CGradientNode::GetNodeInfo()));
    nodes.push_back(MakeNodeOf(CRandomTextureNode::GetNodeInfo()));
    nodes.push_back(MakeNodeOf(CTuringPatternNode::GetNodeInfo()));
    nodes.push_back(MakeNodeOf(CNoiseTextureNode::GetNodeInfo()));
    CNode* noise = nodes[0].get();
    CNode* gradient = nodes[1].get();
    CNode* random = nodes[2].get();
    CNode* bigNoise = nodes[4].get();
    for (CNode* n : {noise, bigNoise}) {
        const int size = n == noise ? 64 : 128;
        SetInt(n, "Width", size);
        SetInt(n, "Height", size);
        for (const char* kind : {"NoiseR", "NoiseG", "NoiseB", "NoiseA"})
            SetInt(n, kind, 12); // fractal sum 6
    }
    SetInt(gradient, "Width", 256);
    SetInt(gradient, "Height", 256);
    SetInt(gradient, "GradientType", 2);
    SetInt(random, "Width", 64);
    SetInt(random, "Height", 64);
    SetInt(nodes[3].get(), "Width", 64);
    SetInt(nodes[3].get(), "Height", 64);

    Frames frames(nodes.size());
    for (int step = 0; step < 8; ++step) {
        const float time = float(step + 1) / 30.0f;
        for (CNode* n : {noise, bigNoise}) {
            In<CPortVector>(n, "Offset")->m_Value[0] = time * 0.5f;
            In<CPortVector>(n, "Offset")->m_Changed = true;
        }
        SetFloat(gradient, "Angle", time * 90.0f);
        In<CPortFloat>(gradient, "Angle")->m_Changed = true;
        SetInt(random, "Seed", step + 1);
        WorkClock::StartPass();
        for (auto& n : nodes) {
            RunPass(n.get(), time, &frame);
            EndPass(n.get());
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            CMemTexture* t = Mem(Texture(nodes[i].get())->GetTexture(&render));
            frames[i].push_back(t ? t->m_Bytes : std::vector<unsigned char>());
        }
    }
    WorkClock::SetNowForTesting(nullptr);
    return frames;
}

TEST(ProcessorFillsTest, TheSameStepsMakeTheSameTexturesOnAFastAndASlowClock)
{
    const Frames fast = RunSteps(1e-4);
    const Frames slow = RunSteps(1e-2);
    const char* names[] = {"noise", "gradient", "random", "turing", "big noise"};
    for (size_t i = 0; i < fast.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(fast[i].size(), slow[i].size());
        for (size_t step = 0; step < fast[i].size(); ++step)
            EXPECT_TRUE(fast[i][step] == slow[i][step]) << "step " << step;
    }
    // The small fills are whole in the first step. The big noise needs more than a step's
    // count: they take turns with it, so none goes two steps without a new texture. The big
    // noise shows its first texture after a few steps and keeps it while the next one is
    // under way.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        for (size_t step = 0; step < fast[i].size(); ++step) {
            EXPECT_FALSE(fast[i][step].empty()) << "step " << step;
            if (step > 1) {
                EXPECT_FALSE(fast[i][step] == fast[i][step - 1] &&
                             fast[i][step - 1] == fast[i][step - 2])
                    << "step " << step;
            }
        }
    }
    const auto& big = fast[4];
    EXPECT_TRUE(big[0].empty());
    EXPECT_FALSE(big.back().empty());
    int changes = 0;
    for (size_t step = 1; step < big.size(); ++step)
        changes += big[step] != big[step - 1] ? 1 : 0;
    EXPECT_GE(changes, 1);
    EXPECT_LT(changes, int(big.size()) - 1);
}

namespace {

// The nodes whose one texture is a fill of their inputs.
struct SFillNode {
    const char* name;
    CNodeInfo* info;
};
std::vector<SFillNode> FillNodes()
{
    return {{"NoiseTexture", CNoiseTextureNode::GetNodeInfo()},
            {"Gradient", CGradientNode::GetNodeInfo()},
            {"RandomTexture", CRandomTextureNode::GetNodeInfo()}};
}

// A 64x32 fill node on a renderer of its own, stepped as a scene steps it.
struct SFillRun {
    explicit SFillRun(CNodeInfo* info) : node(MakeNodeOf(info))
    {
        frame.m_pRender = &render;
        SetInt(node.get(), "Width", 64);
        SetInt(node.get(), "Height", 32);
    }
    void Step()
    {
        WorkClock::StartPass();
        RunPass(node.get(), 0.0f, &frame);
        EndPass(node.get());
    }
    CMemTexture* Made() { return Mem(Texture(node.get())->GetTexture(&render)); }
    size_t Requests() const { return render.m_pManager->m_Requests.size(); }

    CMemRender render;
    CFrameInfo frame;
    std::unique_ptr<CNode> node;
};

} // namespace

// While the memory budget has no room for a node's texture, the node asks for it once, logs
// one line, and then neither asks nor fills in the steps after, though its inputs change in
// every step; once memory is given back, the next step asks again and the texture comes,
// with the texels a node that never met the refusal makes.
TEST(ProcessorFillsTest, ATextureTheMemoryBudgetRefusedIsAskedForAgainOnlyOnceMemoryIsFree)
{
    std::vector<SFillNode> nodes = FillNodes();
    nodes.push_back({"TuringPattern", CTuringPatternNode::GetNodeInfo()});
    nodes.push_back({"ExpressionTexture", CExpressionTextureNode::GetNodeInfo()});
    for (const SFillNode& c : nodes) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        SFillRun run(c.info);
        run.frame.m_Dt = 0.05f; // a Turing pattern's simulation step in every update
        run.render.m_pManager->m_Budgeted = true;
        testbudget::CBudgetFill room(1024); // less than the 64x32 texture and its copy
        run.Step();
        EXPECT_EQ(run.Made(), nullptr);
        const size_t requests = run.Requests();
        EXPECT_GE(requests, 1u);
        const std::string first = log.Text();
        const size_t failed = first.find("FAILED : ");
        EXPECT_NE(failed, std::string::npos) << first;
        EXPECT_EQ(first.find("FAILED : ", failed + 1), std::string::npos) << "one line: " << first;
        for (int i = 0; i < 30; ++i) {
            SetInt(run.node.get(), "Width", 64); // an input change in every step
            run.Step();
        }
        EXPECT_EQ(run.Requests(), requests) << "asked again while nothing was freed";
        EXPECT_EQ(run.Made(), nullptr);
        EXPECT_EQ(log.Text(), first) << "no line after the first step's";

        room.Give();
        CMemTexture* texture = nullptr;
        for (int i = 0; i < 4 && !texture; ++i) {
            run.Step();
            texture = run.Made();
        }
        ASSERT_NE(texture, nullptr) << "no input changed, yet the texture comes";
        if (c.info == CTuringPatternNode::GetNodeInfo())
            continue; // its texture shows a simulation that went on meanwhile
        SFillRun fresh(c.info);
        fresh.Step();
        ASSERT_NE(fresh.Made(), nullptr);
        EXPECT_TRUE(texture->m_Bytes == fresh.Made()->m_Bytes);

        // Then nothing more is asked while the inputs stay.
        const size_t after = run.Requests();
        run.Step();
        run.Step();
        EXPECT_EQ(run.Requests(), after);
    }
}

// The render targets asked for at every frame: a filter's passes (Blur, Bloom, Streak,
// PoissonSolver, CopyTexture take theirs through GetFilterTarget) and a render-to-texture
// node's. Once the memory budget refused one, it is not asked for again while nothing was
// freed, though the passes before it still come from the pool at every frame; the node's
// line and the manager's come once; the first frame after memory is given back has it.
TEST(ProcessorFillsTest, ARenderTargetTheMemoryBudgetRefusedIsAskedForAgainOnlyOnceMemoryIsFree)
{
    {
        SCOPED_TRACE("filter passes");
        CLogCapture log;
        CMemRender render;
        CMemTextureManager* manager = render.m_pManager;
        manager->m_Budgeted = true;
        testbudget::CBudgetFill room(1024); // an 8x8 pass fits, a 64x32 one does not
        CTargetRequests requests;
        auto frame = [&] {
            CRenderTargetPtr small = GetFilterTarget(&render, 8, 8, TF_A8R8G8B8, "Pass", &requests);
            EXPECT_FALSE(small.isNull());
            return GetFilterTarget(&render, 64, 32, TF_A8R8G8B8, "Pass2", &requests);
        };
        EXPECT_TRUE(frame().isNull());
        const int asked = manager->m_TargetRequests;
        EXPECT_EQ(asked, 2);
        const std::string first = log.Text();
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE(frame().isNull());
        EXPECT_EQ(manager->m_TargetRequests, asked + 30) << "only the pass that fits is asked";
        EXPECT_EQ(log.Text(), first) << "no line after the first frame's";
        EXPECT_NE(first.find("Pass2: no render target of 64x32"), std::string::npos) << first;
        EXPECT_NE(first.find("Render target 'Pass2' 64x32 refused: above the memory budget"),
                  std::string::npos)
            << first;

        room.Give();
        EXPECT_FALSE(frame().isNull());
        EXPECT_FALSE(frame().isNull()) << "then from the pool";
        EXPECT_EQ(manager->m_TargetRequests, asked + 34);
    }
    {
        SCOPED_TRACE("render to texture");
        CLogCapture log;
        CMemRender render;
        CMemTextureManager* manager = render.m_pManager;
        manager->m_Budgeted = true;
        CFrameInfo frame;
        frame.m_pRender = &render;
        frame.m_Width = 64;
        frame.m_Height = 32;
        std::unique_ptr<CNode> node = MakeNodeOf(CRenderToTextureNode::GetNodeInfo());
        auto* rtt = static_cast<CRenderToTextureNode*>(node.get());
        auto step = [&] {
            RunPass(node.get(), 0.0f, &frame);
            const bool shown = !rtt->GetRecord(rtt->GetCurrentIndex()).m_Target.isNull();
            node->FrameFinished();
            EndPass(node.get());
            return shown;
        };
        testbudget::CBudgetFill room(1024); // less than the 64x32 target and its depth
        EXPECT_FALSE(step());
        const int asked = manager->m_TargetRequests;
        EXPECT_GE(asked, 1);
        const std::string first = log.Text();
        EXPECT_NE(first.find("RenderToTextureNode1: no render target of 64x32"), std::string::npos)
            << first;
        for (int i = 0; i < 30; ++i)
            EXPECT_FALSE(step());
        EXPECT_EQ(manager->m_TargetRequests, asked) << "asked again while nothing was freed";
        EXPECT_EQ(log.Text(), first) << "no line after the first frame's";

        room.Give();
        EXPECT_TRUE(step());
        EXPECT_TRUE(step()) << "then from the pool at every frame";
    }
}

// The draw restores the device once after a scene's first step has made its textures.
// A texture whole for its inputs stays: filled again there, the fill took the step's count
// from the next input change's, which then showed a step late.
TEST(ProcessorFillsTest, ARestoreKeepsATextureWholeForItsInputsAndRefillsALostOne)
{
    CFillCount count(int64_t(1) << 20, int64_t(1) << 14);
    for (const SFillNode& c : FillNodes()) {
        SCOPED_TRACE(c.name);
        SFillRun run(c.info);
        run.Step();
        CMemTexture* made = run.Made();
        ASSERT_NE(made, nullptr);
        const std::vector<unsigned char> bytes = made->m_Bytes;
        const size_t requests = run.Requests();

        ASSERT_TRUE(run.node->RestoreDevice(&run.render));
        EXPECT_EQ(run.Made(), made);
        EXPECT_EQ(made->m_Uploads, 1);
        EXPECT_EQ(run.Requests(), requests);

        // A lost device's texture is filled again, the same.
        run.node->InvalidateDevice(&run.render);
        EXPECT_EQ(run.Made(), nullptr);
        WorkClock::StartPass();
        ASSERT_TRUE(run.node->RestoreDevice(&run.render));
        CMemTexture* again = run.Made();
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->m_Bytes == bytes);
    }
}

// A Turing pattern refused its texture (at its first step, when the device came back, or
// when a texture it had was restored without being released first, as the draw restores
// every device after a scene's first step) asks again at each simulation step, with one
// log line for the run of refusals, and shows its grid once the pool gives one.
TEST(ProcessorFillsTest, ATuringPatternRefusedItsTextureAsksAgainAtEachStep)
{
    CMemRender render;
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Dt = 0.05f; // a simulation step in every update
    std::unique_ptr<CNode> node = MakeNodeOf(CTuringPatternNode::GetNodeInfo());
    SetInt(node.get(), "Width", 16);
    SetInt(node.get(), "Height", 16);
    auto* turing = static_cast<CTuringPatternNode*>(node.get());
    const auto step = [&] {
        WorkClock::StartPass();
        RunPass(node.get(), 0.0f, &frame);
        EndPass(node.get());
    };
    enum { FROM_THE_START, AFTER_A_DEVICE_LOSS, RESTORED_WITHOUT_A_LOSS };
    for (int how : {FROM_THE_START, AFTER_A_DEVICE_LOSS, RESTORED_WITHOUT_A_LOSS}) {
        SCOPED_TRACE(how == FROM_THE_START        ? "from the start"
                     : how == AFTER_A_DEVICE_LOSS ? "after a device loss"
                                                  : "restored without a loss");
        if (how == AFTER_A_DEVICE_LOSS) {
            node->InvalidateDevice(&render);
            node->SetAllDevicesDirty();
        }
        render.m_pManager->m_Fail = true;
        CLogCapture log;
        if (how == RESTORED_WITHOUT_A_LOSS) {
            ASSERT_NE(turing->GetTexture(&render), nullptr);
            EXPECT_FALSE(node->RestoreDevice(&render));
            EXPECT_EQ(turing->GetTexture(&render), nullptr);
        }
        for (int i = 0; i < 3; ++i) {
            const size_t requests = render.m_pManager->m_Requests.size();
            step();
            EXPECT_EQ(render.m_pManager->m_Requests.size(), requests + 1) << "asked again";
            EXPECT_EQ(turing->GetTexture(&render), nullptr);
        }
        const std::string text = log.Text();
        EXPECT_NE(text.find("turingpattern"), std::string::npos);
        EXPECT_EQ(text.find("turingpattern"), text.rfind("turingpattern")) << "one line";
        render.m_pManager->m_Fail = false;
        step();
        CMemTexture* texture = Mem(turing->GetTexture(&render));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->m_Width, 16);
    }
}

} // namespace

namespace {

// The log lines of a text.
int Lines(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

// A scene whose textures the memory budget refuses in part, its inputs following the time:
// sixteen noises and eight expression textures, with room for about half of them (the sizes
// are small so that a test can run a long stretch of steps). The refused nodes log their
// line once and then wait without a request, a fill or a line; those that fit go on
// changing. Over a minute of steps the log keeps nearly all of its room (a run writes at
// most 1251 lines), and once memory is given back every node shows its texture.
TEST(ProcessorFillsTest, ALongRunPastTheMemoryBudgetKeepsTheLogsRoom)
{
    constexpr int kSteps = 1800; // a minute at 30 steps a second
    CFillCount count(int64_t(1) << 24, int64_t(1) << 14);
    CLogCapture log;
    CMemRender render;
    render.m_pManager->m_Budgeted = true;
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Dt = 1.0f / 30.0f;
    std::vector<std::unique_ptr<CNode>> nodes;
    for (int i = 0; i < 16; ++i) {
        nodes.push_back(MakeNodeOf(CNoiseTextureNode::GetNodeInfo()));
        SetInt(nodes.back().get(), "Width", 8);
        SetInt(nodes.back().get(), "Height", 8);
    }
    for (int i = 0; i < 8; ++i) {
        nodes.push_back(MakeNodeOf(CExpressionTextureNode::GetNodeInfo()));
        SetInt(nodes.back().get(), "Width", 16);
        SetInt(nodes.back().get(), "Height", 16);
        In<CPortString>(nodes.back().get(), "Expression")
            ->SetValueString("col.r = x + in1; col.g = y; col.a = 1");
    }
    // A noise holds 512 bytes (texels and copy), an expression texture 2 KiB and 2 more
    // while it fills the next: 40 KiB in all.
    testbudget::CBudgetFill room(20 << 10);
    const auto step = [&](int i) {
        const float t = float(i) / 30.0f;
        WorkClock::StartPass();
        for (const auto& node : nodes) {
            if (node->FindInPort("Offset")) {
                In<CPortVector>(node.get(), "Offset")->m_Value[0] = t;
                In<CPortVector>(node.get(), "Offset")->m_Changed = true;
            } else {
                In<CPortFloat>(node.get(), "In1")->m_Value = t;
                In<CPortFloat>(node.get(), "In1")->m_Changed = true;
            }
            RunPass(node.get(), t, &frame);
        }
        for (const auto& node : nodes)
            EndPass(node.get());
    };
    const auto shown = [&](size_t n) { return Mem(Texture(nodes[n].get())->GetTexture(&render)); };

    for (int i = 0; i < 30; ++i)
        step(i);
    const std::string first = log.Text();
    std::vector<unsigned char> before;
    int changes = 0;
    for (int i = 30; i < kSteps; ++i) {
        step(i);
        if (i % 100 == 0 && shown(0)) {
            changes += shown(0)->m_Bytes != before ? 1 : 0;
            before = shown(0)->m_Bytes;
        }
    }
    const std::string text = log.Text();
    EXPECT_EQ(text, first) << "no line after the first second";
    EXPECT_LE(Lines(text), 2 * int(nodes.size()) + 1) << text;
    int empty = 0;
    for (size_t n = 0; n < nodes.size(); ++n)
        empty += shown(n) ? 0 : 1;
    EXPECT_GE(empty, 1) << "the budget refused some";
    EXPECT_LT(empty, int(nodes.size())) << "those that fit show";
    EXPECT_GE(Lines(text) - 1, empty) << "a line for each refused node: " << text;
    EXPECT_GE(changes, 16) << "the first noise follows the time";

    room.Give();
    for (int i = kSteps; i < kSteps + 4; ++i)
        step(i);
    for (size_t n = 0; n < nodes.size(); ++n)
        EXPECT_NE(shown(n), nullptr) << "node " << n << " shows once memory is free";
}

// A scene whose render-to-texture nodes hold the memory budget, scaled down: five take
// targets of the frame's size, one whose width follows the time is granted a new target in
// every step, and two wide ones whose width follows the time too are refused in every step.
// Each refused node logs its own line and the manager's once, though another node is
// granted in every step between their refusals and their sizes never repeat.
TEST(ProcessorFillsTest, RenderTargetsRefusedAtEveryStepLogOnceWhileOthersAreGranted)
{
    CLogCapture log;
    CMemRender render;
    render.m_pManager->m_Budgeted = true;
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Width = 64;
    frame.m_Height = 32;
    std::vector<std::unique_ptr<CNode>> holders, wide;
    for (int i = 0; i < 5; ++i)
        holders.push_back(MakeNodeOf(CRenderToTextureNode::GetNodeInfo()));
    std::unique_ptr<CNode> growing = MakeNodeOf(CRenderToTextureNode::GetNodeInfo());
    for (int i = 0; i < 2; ++i)
        wide.push_back(MakeNodeOf(CRenderToTextureNode::GetNodeInfo()));
    for (CNode* node : {growing.get(), wide[0].get(), wide[1].get()}) {
        SetInt(node, "Width", -1);
        SetInt(node, "Height", -1);
        SetInt(node, "HeightCustom", node == growing.get() ? 2 : 64);
    }
    const auto run = [&](CNode* node) {
        RunPass(node, 0.0f, &frame);
        auto* rtt = static_cast<CRenderToTextureNode*>(node);
        const bool shown = !rtt->GetRecord(rtt->GetCurrentIndex()).m_Target.isNull();
        node->FrameFinished();
        EndPass(node);
        return shown;
    };
    // A 64x32 target and its depth take 16 KiB: room for the five and a few small ones.
    testbudget::CBudgetFill room(5 * (16 << 10) + (4 << 10));
    for (int step = 0; step < 30; ++step) {
        WorkClock::StartPass();
        SetInt(growing.get(), "WidthCustom", 4 + step);
        for (const auto& node : wide)
            SetInt(node.get(), "WidthCustom", 1000 + step);
        // (A node's first step ends with its device restored, which drops its target.)
        const bool first = step == 0;
        for (const auto& node : holders)
            EXPECT_TRUE(run(node.get()) || first);
        EXPECT_TRUE(run(growing.get()) || first) << "step " << step;
        for (const auto& node : wide)
            EXPECT_FALSE(run(node.get())) << "step " << step;
    }
    const std::string text = log.Text();
    auto count = [&](const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("refused: above the memory budget of the scene"), 2) << text;
    EXPECT_EQ(count("Render target 'RenderToTextureNode1' 1000x64 refused"), 2) << text;
    EXPECT_EQ(count("RenderToTextureNode1: no render target of 1000x64"), 2) << text;
}
