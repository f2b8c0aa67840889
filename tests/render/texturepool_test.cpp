// The texture manager's free lists: released textures and render targets stay pooled for
// the next request with their keys, but a scene whose sizes follow an animated value must
// not pool one object of every size it passed through. And the memory budget across a
// scene's nodes: what the manager holds, used or free, counts against it. The objects here
// hold no memory: only their sizes count.
#include "render/rendertarget.h"
#include "render/texturemanager.h"
#include "tests/render/logcapture.h"
#include "tests/support/budgetfill.h"
#include "tests/support/fakerender.h"
#include "util/memorybudget.h"
#include "util/workclock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

int g_Deleted = 0;

class CBareTexture : public CTexture {
public:
    using CTexture::CTexture;
    ~CBareTexture() override { ++g_Deleted; }
    unsigned char* Lock() override { return nullptr; }
    void Unlock(int) override {}
};

class CBareTarget : public CRenderTarget {
public:
    ~CBareTarget() override { ++g_Deleted; }
    void Begin(CRender* render) override { m_pRender = render; }
    void End() override { m_pRender = nullptr; }
};

// Every request makes a new object (the tests ask for distinct keys only) once the memory
// budget admits it, as the GL manager does.
class CBareManager : public CTextureManager {
public:
    CBareManager() : CTextureManager(nullptr) {}
    CTexturePtr GetTexture(int w, int h, int d, int format, int kind) override
    {
        if (!AdmitTexture(w, h, d, format, kind))
            return CTexturePtr();
        auto* texture = new CBareTexture(w, h, d, format, kind);
        texture->m_pManager = this;
        m_UsedTextures.append(texture);
        return MakeTextureHandle(texture);
    }
    CRenderTargetPtr GetRenderTarget(int w, int h, int colorFormat, int depthFormat,
                                     const QString& name) override
    {
        if (!AdmitRenderTarget(w, h, colorFormat, depthFormat, name))
            return CRenderTargetPtr();
        auto* target = new CBareTarget;
        target->m_pManager = this;
        target->m_Width = w;
        target->m_Height = h;
        target->m_ColorFormat = colorFormat;
        target->m_DepthFormat = depthFormat;
        target->m_Name = name;
        m_UsedRenderTargets.append(target);
        return MakeRenderTargetHandle(target);
    }
};

class TexturePoolTest : public ::testing::Test {
protected:
    void SetUp() override { g_Deleted = 0; }
    CBareManager m_Manager;
};

// A request with the keys of a free target takes it from the pool, as the GL manager's do;
// the others are made, and counted.
class CPoolingManager : public CBareManager {
public:
    CRenderTargetPtr GetRenderTarget(int w, int h, int colorFormat, int depthFormat,
                                     const QString& name) override
    {
        if (CRenderTargetPtr pooled = TakeFreeRenderTarget(w, h, colorFormat, depthFormat))
            return pooled;
        CRenderTargetPtr made = CBareManager::GetRenderTarget(w, h, colorFormat, depthFormat, name);
        m_Made += made ? 1 : 0;
        return made;
    }
    int m_Made = 0;
};

// One frame as the scene manager runs it: the frame's target for the draw, then the
// nodes' targets, which go back at the frame's end.
void RunFrame(CPoolingManager& manager, const std::vector<int>& nodeHeights)
{
    manager.BeginFrame();
    CRenderTargetPtr frame = manager.GetFrameTarget(1280, 720, TF_A8R8G8B8, TF_D24S8, "GlimraDraw");
    ASSERT_FALSE(frame.isNull());
    std::vector<CRenderTargetPtr> nodes;
    for (int height : nodeHeights) {
        nodes.push_back(manager.GetRenderTarget(4096, height, TF_A8R8G8B8, TF_D24S8, "Node"));
        ASSERT_FALSE(nodes.back().isNull());
    }
    frame.clear();
    nodes.clear();
}

// Three 4096 x 4096 targets (384 MiB with their depth, past the free lists' byte bound)
// that the nodes give back at every frame's end and ask for again in the next are made
// once, as is the frame's target. Sizes that follow an animated value still go: what a
// frame released stays for the next, and goes when that one did not ask for it again.
TEST_F(TexturePoolTest, TargetsAskedAgainInTheNextFrameAreKeptAndTheOthersGo)
{
    CPoolingManager manager;
    for (int i = 0; i < 10; ++i)
        RunFrame(manager, {4096, 4096, 4096});
    EXPECT_EQ(manager.m_Made, 4);
    EXPECT_EQ(g_Deleted, 0);
    EXPECT_EQ(manager.m_FreeRenderTargets.size(), 4);

    // A node whose height follows the time: 128 MiB a frame, one size each.
    for (int i = 1; i <= 10; ++i)
        RunFrame(manager, {4096 - i});
    EXPECT_EQ(manager.m_Made, 4 + 10);
    int64_t big = 0;
    for (const CRenderTarget* target : manager.m_FreeRenderTargets)
        big += target->m_Width == 4096 ? 1 : 0;
    // The last two frames' targets (256 MiB) and the frame's; the others went.
    EXPECT_EQ(big, 2);
    EXPECT_EQ(manager.m_FreeRenderTargets.back()->m_Height, 4086);
    EXPECT_EQ(g_Deleted, 11);

    // Past the object bound alike: 300 frames of a small target of ever-changing size.
    for (int i = 0; i < 300; ++i) {
        manager.BeginFrame();
        manager.GetRenderTarget(16, 2 + i, TF_A8R8G8B8, 0, "Animated");
    }
    EXPECT_EQ(manager.m_FreeRenderTargets.size(), CTextureManager::kMaxFreeObjects);
    EXPECT_EQ(manager.m_FreeRenderTargets.back()->m_Height, 301);
    EXPECT_EQ(manager.m_FreeRenderTargets.front()->m_Name, "GlimraDraw") << "the frame's stays";
}

// Textures count frames as targets do: what a node released in the frame before stays
// though this frame's releases pass the object bound, and goes at the first release once
// it stayed free for a whole frame.
TEST_F(TexturePoolTest, TexturesReleasedInThePreviousFrameOutliveTheTrimAsTargetsDo)
{
    auto pooledTexture = [this](int height) {
        for (const CTexture* texture : m_Manager.m_FreeTextures)
            if (texture->m_Height == height)
                return true;
        return false;
    };
    auto pooledTarget = [this](int height) {
        for (const CRenderTarget* target : m_Manager.m_FreeRenderTargets)
            if (target->m_Height == height)
                return true;
        return false;
    };
    const int released = CTextureManager::kMaxFreeObjects + 10;

    m_Manager.BeginFrame();
    m_Manager.GetTexture(8, 1000, 0, TF_R8, TT_Normal);
    m_Manager.GetRenderTarget(16, 1000, TF_A8R8G8B8, 0, "Previous");
    m_Manager.BeginFrame();
    for (int i = 0; i < released; ++i) {
        m_Manager.GetTexture(8, 2 + i, 0, TF_R8, TT_Normal);
        m_Manager.GetRenderTarget(16, 2 + i, TF_A8R8G8B8, 0, "Current");
    }
    EXPECT_TRUE(pooledTexture(1000));
    EXPECT_TRUE(pooledTarget(1000));
    EXPECT_EQ(m_Manager.m_FreeTextures.size(), released + 1);
    EXPECT_EQ(m_Manager.m_FreeRenderTargets.size(), released + 1);
    EXPECT_EQ(g_Deleted, 0);

    // A frame on, the first frame's texture and target go; the second frame's stay.
    m_Manager.BeginFrame();
    m_Manager.GetTexture(8, 999, 0, TF_R8, TT_Normal);
    m_Manager.GetRenderTarget(16, 999, TF_A8R8G8B8, 0, "Next");
    EXPECT_FALSE(pooledTexture(1000));
    EXPECT_FALSE(pooledTarget(1000));
    EXPECT_EQ(g_Deleted, 2);
    EXPECT_EQ(m_Manager.m_FreeTextures.size(), released + 1);
    EXPECT_EQ(m_Manager.m_FreeRenderTargets.size(), released + 1);
}

// The trim never deletes the frame's own targets, frames or none; they go when the
// window's size changes (DeleteFreeFrameTargets), the nodes' free targets staying.
TEST_F(TexturePoolTest, TheFramesTargetsLeaveThePoolOnlyWhenTheWindowChanges)
{
    const int64_t before = MemoryBudget::TextureBytes();
    CRenderTarget* frame =
        m_Manager.GetFrameTarget(1280, 720, TF_A8R8G8B8, TF_D24S8, "GlimraDraw").data();
    CRenderTarget* layers =
        m_Manager.GetFrameTarget(1280, 720, TF_A8R8G8B8, TF_D24S8, "PreviousLayerNode").data();
    ASSERT_TRUE(m_Manager.m_FreeRenderTargets.contains(frame));
    for (int i = 0; i < CTextureManager::kMaxFreeObjects + 10; ++i)
        m_Manager.GetRenderTarget(16, 2 + i, TF_A8R8G8B8, 0, "Target");
    EXPECT_TRUE(m_Manager.m_FreeRenderTargets.contains(frame));
    EXPECT_TRUE(m_Manager.m_FreeRenderTargets.contains(layers));
    EXPECT_EQ(m_Manager.m_FreeRenderTargets.size(), CTextureManager::kMaxFreeObjects);
    EXPECT_EQ(g_Deleted, 12);

    const int64_t held = m_Manager.HeldBytes();
    CRenderTargetPtr inUse =
        m_Manager.GetFrameTarget(640, 360, TF_A8R8G8B8, TF_D24S8, "TransitionNode");
    m_Manager.DeleteFreeFrameTargets();
    EXPECT_FALSE(m_Manager.m_FreeRenderTargets.contains(frame));
    EXPECT_FALSE(m_Manager.m_FreeRenderTargets.contains(layers));
    EXPECT_EQ(m_Manager.m_FreeRenderTargets.size(), CTextureManager::kMaxFreeObjects - 2);
    EXPECT_EQ(m_Manager.HeldBytes(), held - 2 * int64_t(1280) * 720 * 8 + int64_t(640) * 360 * 8);
    EXPECT_EQ(MemoryBudget::TextureBytes() - before, m_Manager.HeldBytes());
    EXPECT_FALSE(inUse.isNull()) << "a target in use stays";
}

// A target whose colour texture gets mip maps holds a third more: the budget counts its
// levels, from the request on and once its texture has them.
TEST_F(TexturePoolTest, TheBudgetCountsEveryMipLevelOfATarget)
{
    // 1024 x 1024 x 4 bytes and its levels down to 1 x 1: (4^10 - 1) / 3 texels of 4 bytes.
    const int64_t base = int64_t(1024) * 1024 * 4;
    const int64_t levels = (int64_t(1) << 20) / 3 * 4;
    const int64_t before = MemoryBudget::TextureBytes();
    CRenderTargetPtr plain = m_Manager.GetRenderTarget(1024, 1024, TF_A8R8G8B8, 0, "Plain");
    EXPECT_EQ(m_Manager.HeldBytes(), base);
    CRenderTargetPtr mipmapped =
        m_Manager.GetMipmappedRenderTarget(1024, 1024, TF_A8R8G8B8, 0, "Mipmapped");
    ASSERT_FALSE(mipmapped.isNull());
    EXPECT_EQ(m_Manager.HeldBytes(), 2 * base + levels);
    EXPECT_EQ(MemoryBudget::TextureBytes() - before, 2 * base + levels);

    // A colour texture that got its levels (GenerateMipmaps) counts them too.
    CBareTexture color(1024, 1024, 0, TF_A8R8G8B8, TT_RenderTarget);
    color.m_Flags = TEXF_RenderTarget | TEXF_Mipmaps;
    plain->m_pColorTexture = &color;
    EXPECT_EQ(m_Manager.HeldBytes(), 2 * base + 2 * levels);
    plain->m_pColorTexture = nullptr;

    // With room for another such target but not its levels, a request with them is refused
    // (and CouldMakeRenderTarget says so); the one without is granted.
    testbudget::CBudgetFill room(base + levels / 2);
    EXPECT_FALSE(m_Manager.CouldMakeRenderTarget(1024, 1024, TF_A8R8G8B8, 0, true));
    EXPECT_TRUE(m_Manager.GetMipmappedRenderTarget(1024, 1024, TF_A8R8G8B8, 0, "More").isNull());
    EXPECT_TRUE(m_Manager.CouldMakeRenderTarget(1024, 1024, TF_A8R8G8B8, 0));
    EXPECT_FALSE(m_Manager.GetRenderTarget(1024, 1024, TF_A8R8G8B8, 0, "More").isNull());
}

// How many times the log holds `part`.
int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

const char* const kMemoryRefusal = " refused: above the memory budget of the scene";

TEST_F(TexturePoolTest, TexturesOfEverChangingSizesKeepTheNewestUpToTheBound)
{
    const int count = CTextureManager::kMaxFreeObjects + 44;
    CTexture* last = nullptr;
    for (int i = 0; i < count; ++i) {
        CTexturePtr texture = m_Manager.GetTexture(8, 2 + i, 0, TF_R8, TT_Normal);
        last = texture.data();
    }
    EXPECT_EQ(m_Manager.m_FreeTextures.size(), CTextureManager::kMaxFreeObjects);
    EXPECT_EQ(g_Deleted, 44);
    EXPECT_EQ(m_Manager.m_FreeTextures.back(), last);
    EXPECT_EQ(m_Manager.m_FreeTextures.front()->m_Height, 2 + 44) << "the oldest went first";
}

TEST_F(TexturePoolTest, FreeTexturesStayWithinTheByteBound)
{
    struct {
        int size, depth, format, released, kept;
    } cases[] = {
        // 64 MiB each: four fit.
        {2048, 0, TF_A32R32G32B32F, 5, 4},
        // 256 MiB each: one fits; the newest stays even alone above the bound.
        {4096, 0, TF_A32R32G32B32F, 3, 1},
        {4096, 0, TF_A32R32G32B32F, 1, 1},
        // A cube map counts its six faces: 6 x 32 MiB, so one fits.
        {2048, -1, TF_A16R16G16B16F, 2, 1},
        // A volume counts its slices: 64 x 4 MiB, one fits.
        {1024, 64, TF_A8R8G8B8, 2, 1},
        // Two and one bytes a texel: 32 and 16 MiB each.
        {4096, 0, TF_R8G8, 10, 8},
        {4096, 0, TF_R8, 18, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.size << " depth " << c.depth << " format " << c.format);
        CBareManager manager;
        for (int i = 0; i < c.released; ++i)
            manager.GetTexture(c.size, c.size, c.depth, c.format, TT_Normal + i % 2);
        EXPECT_EQ(manager.m_FreeTextures.size(), c.kept);
    }
}

TEST_F(TexturePoolTest, HeldTexturesAreNeverDeleted)
{
    std::vector<CTexturePtr> held;
    for (int i = 0; i < CTextureManager::kMaxFreeObjects + 10; ++i)
        held.push_back(m_Manager.GetTexture(4, 2 + i, 0, TF_R8, TT_Normal));
    EXPECT_EQ(g_Deleted, 0);
    EXPECT_TRUE(m_Manager.m_FreeTextures.isEmpty());
    held.clear();
    EXPECT_EQ(m_Manager.m_FreeTextures.size(), CTextureManager::kMaxFreeObjects);
}

TEST_F(TexturePoolTest, RenderTargetsOfEverChangingSizesAreBoundedAlike)
{
    for (int i = 0; i < CTextureManager::kMaxFreeObjects + 10; ++i)
        m_Manager.GetRenderTarget(16, 2 + i, TF_A8R8G8B8, 0, "Target");
    EXPECT_EQ(m_Manager.m_FreeRenderTargets.size(), CTextureManager::kMaxFreeObjects);
    EXPECT_EQ(g_Deleted, 10);
    // 4096 x 4096 with a colour and a depth buffer: 128 MiB each, two fit.
    for (int i = 0; i < 3; ++i)
        m_Manager.GetRenderTarget(4096, 4096 - i, TF_A8R8G8B8, TF_D24S8, "Big");
    int64_t big = 0;
    for (const CRenderTarget* target : m_Manager.m_FreeRenderTargets)
        big += target->m_Width == 4096 ? 1 : 0;
    EXPECT_EQ(big, 2);
    EXPECT_EQ(m_Manager.m_FreeRenderTargets.back()->m_Height, 4094);
}

TEST_F(TexturePoolTest, ATargetReleasedBetweenBeginAndEndOutlivesTheTrim)
{
    testnodes::CFakeRender render;
    CRenderTarget* drawing = nullptr;
    {
        CRenderTargetPtr target = m_Manager.GetRenderTarget(64, 64, TF_A8R8G8B8, 0, "Drawing");
        drawing = target.data();
        drawing->Begin(&render);
    }
    for (int i = 0; i < CTextureManager::kMaxFreeObjects + 10; ++i)
        m_Manager.GetRenderTarget(16, 2 + i, TF_A8R8G8B8, 0, "Target");
    ASSERT_TRUE(m_Manager.m_FreeRenderTargets.contains(drawing));
    EXPECT_EQ(m_Manager.m_FreeRenderTargets.size(), CTextureManager::kMaxFreeObjects);
    EXPECT_EQ(g_Deleted, 11) << "the ones released after it went in its place";
    drawing->End();
    m_Manager.GetRenderTarget(16, 1000, TF_A8R8G8B8, 0, "Target");
    EXPECT_FALSE(m_Manager.m_FreeRenderTargets.contains(drawing)) << "the oldest once it ended";
}

// A 4096 x 4096 texture with its system-memory copy holds 128 MiB: the budget admits
// eight, and refuses the ninth with one log line, whichever node asks.
TEST_F(TexturePoolTest, TexturesPastTheMemoryBudgetAreRefusedWithOneLine)
{
    CLogCapture log;
    const int64_t before = MemoryBudget::TextureBytes();
    std::vector<CTexturePtr> held;
    int64_t heldBytes = 0;
    for (int i = 0; i < 16; ++i) {
        CTexturePtr texture = m_Manager.GetTexture(4096, 4096 - i, 0, TF_A8R8G8B8, TT_Normal);
        if (texture) {
            held.push_back(texture);
            heldBytes += int64_t(4096) * (4096 - i) * 4 * 2;
        }
    }
    EXPECT_EQ(int64_t(held.size()), kMemoryBudgetBytes / (int64_t(4096) * 4096 * 4 * 2));
    EXPECT_EQ(m_Manager.HeldBytes(), heldBytes);
    EXPECT_EQ(MemoryBudget::TextureBytes() - before, heldBytes);
    // A target counts its colour and depth buffers; the first refusal had the line.
    EXPECT_TRUE(m_Manager.GetRenderTarget(4096, 4096, TF_A8R8G8B8, TF_D24S8, "Big").isNull());
    const std::string text = log.Text();
    const std::string line =
        "Texture 4096x4088x0 A8R8G8B8 refused: above the memory budget of the scene";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("refused", first + line.size()), std::string::npos)
        << "one line only: " << text;

    // Textures the scene gave back make room again; without a copy a texture costs half.
    held.pop_back();
    held.pop_back();
    EXPECT_FALSE(m_Manager.GetTexture(4096, 4096, 0, TF_A8R8G8B8, TT_RenderTarget).isNull());
    held.clear();
    EXPECT_EQ(MemoryBudget::TextureBytes(), before + m_Manager.HeldBytes());
}

// A manager that goes while a scene still holds one of its objects (its renderer torn
// down first: the object is logged as still used) gives every byte it published back.
TEST_F(TexturePoolTest, ADestroyedManagerGivesItsBytesBack)
{
    const int64_t before = MemoryBudget::TextureBytes();
    auto* held = new CBareTexture(1024, 1024, 0, TF_A8R8G8B8, TT_Normal);
    {
        CBareManager manager;
        CTexturePtr pooled = manager.GetTexture(512, 512, 0, TF_A8R8G8B8, TT_Normal);
        ASSERT_FALSE(pooled.isNull());
        pooled.clear();
        ASSERT_TRUE(manager.AdmitTexture(1024, 1024, 0, TF_A8R8G8B8, TT_Normal));
        held->m_pManager = &manager;
        manager.m_UsedTextures.append(held);
        EXPECT_EQ(MemoryBudget::TextureBytes() - before, manager.HeldBytes());
        EXPECT_GT(manager.HeldBytes(), int64_t(1024) * 1024 * 4);
    }
    EXPECT_EQ(MemoryBudget::TextureBytes(), before);
    delete held;
}

// Free objects hold memory too: a request that does not fit beside them deletes them
// (all but the targets being drawn into) before it is refused.
TEST_F(TexturePoolTest, FreeObjectsGoBeforeARequestIsRefused)
{
    testnodes::CFakeRender render;
    CRenderTarget* drawn = nullptr;
    {
        CRenderTargetPtr target = m_Manager.GetRenderTarget(2048, 2048, TF_A8R8G8B8, 0, "Drawing");
        ASSERT_FALSE(target.isNull());
        drawn = target.data();
        drawn->Begin(&render);
    }
    std::vector<CTexturePtr> held;
    for (int i = 0; i < 7; ++i)
        held.push_back(m_Manager.GetTexture(4096, 4096 - i, 0, TF_A8R8G8B8, TT_Normal));
    CTexture* pooled = m_Manager.GetTexture(4096, 1024, 0, TF_A8R8G8B8, TT_Normal).data();
    ASSERT_TRUE(m_Manager.m_FreeTextures.contains(pooled));
    // 895 MiB held, 16 MiB in the target and 32 MiB pooled: 96 MiB more fit only without
    // the pooled texture.
    held.push_back(m_Manager.GetTexture(4096, 3072, 0, TF_A8R8G8B8, TT_Normal));
    EXPECT_FALSE(held.back().isNull());
    EXPECT_FALSE(m_Manager.m_FreeTextures.contains(pooled));
    ASSERT_TRUE(m_Manager.m_FreeRenderTargets.contains(drawn));
    // 32 MiB more fit only without the target, which is still drawn into.
    EXPECT_TRUE(m_Manager.GetTexture(4096, 1023, 0, TF_A8R8G8B8, TT_Normal).isNull());
    EXPECT_TRUE(m_Manager.m_FreeRenderTargets.contains(drawn));
    drawn->End();
    EXPECT_FALSE(m_Manager.GetTexture(4096, 1023, 0, TF_A8R8G8B8, TT_Normal).isNull());
    EXPECT_FALSE(m_Manager.m_FreeRenderTargets.contains(drawn));
}

// The frame's own targets come whatever the nodes hold, and stay pooled between frames:
// a node's request that would fit only in their room is refused, as is one that would not
// fit without every free object; such a refusal deletes nothing (the objects would only be
// made again). A node's free texture goes where that makes room. CouldMakeTexture answers
// as the requests do.
TEST_F(TexturePoolTest, TheFramesTargetsComeWhateverTheNodesHold)
{
    const int64_t frameBytes = int64_t(1280) * 720 * 8;
    const int64_t taken = kMemoryBudgetBytes - MemoryBudget::HeldBytes() - (int64_t(1) << 20);
    MemoryBudget::AddMeshBytes(taken); // 1 MiB left, far less than a frame
    EXPECT_TRUE(m_Manager.GetRenderTarget(1280, 720, TF_A8R8G8B8, TF_D24S8, "Node").isNull());
    CRenderTarget* frame = nullptr;
    {
        CRenderTargetPtr target =
            m_Manager.GetFrameTarget(1280, 720, TF_A8R8G8B8, TF_D24S8, "GlimraDraw");
        ASSERT_FALSE(target.isNull());
        frame = target.data();
    }
    ASSERT_TRUE(m_Manager.m_FreeRenderTargets.contains(frame));
    // The frame's bytes count against the budget: 1 MiB left again beside them.
    MemoryBudget::AddMeshBytes(-frameBytes);
    CTexture* pooled = m_Manager.GetTexture(256, 256, 0, TF_A8R8G8B8, TT_Normal).data();
    ASSERT_NE(pooled, nullptr);
    ASSERT_TRUE(m_Manager.m_FreeTextures.contains(pooled));

    // 2 MiB fit only without the frame's target: refused, nothing deleted.
    EXPECT_FALSE(m_Manager.CouldMakeTexture(512, 512, 0, TF_A8R8G8B8, TT_Normal));
    EXPECT_TRUE(m_Manager.GetTexture(512, 512, 0, TF_A8R8G8B8, TT_Normal).isNull());
    EXPECT_TRUE(m_Manager.m_FreeRenderTargets.contains(frame));
    EXPECT_TRUE(m_Manager.m_FreeTextures.contains(pooled));
    // A texture with the pooled one's keys comes from the pool.
    EXPECT_TRUE(m_Manager.CouldMakeTexture(256, 256, 0, TF_A8R8G8B8, TT_Normal));
    // 2 MiB fit without the pooled texture: it goes; the frame's target stays.
    MemoryBudget::AddMeshBytes(-(int64_t(1) << 20));
    EXPECT_TRUE(m_Manager.CouldMakeTexture(512, 512, 0, TF_A8R8G8B8, TT_Normal));
    const CTexturePtr made = m_Manager.GetTexture(512, 512, 0, TF_A8R8G8B8, TT_Normal);
    EXPECT_FALSE(made.isNull());
    // (The free list, not the pointer: the new texture may live where the old one did.)
    EXPECT_TRUE(m_Manager.m_FreeTextures.isEmpty());
    EXPECT_TRUE(m_Manager.m_FreeRenderTargets.contains(frame));
    MemoryBudget::AddMeshBytes(frameBytes + (int64_t(1) << 20) - taken);
}

// The manager's refusal line comes once for a stretch of refusals, however many requests
// it holds (textures and targets alike, and frame targets made meanwhile), and again at
// the first refusal after a request the budget granted. CouldMakeRenderTarget answers as
// the requests do.
TEST_F(TexturePoolTest, TheRefusalLineComesOncePerStretchOfRefusals)
{
    CLogCapture log;
    const int64_t taken = kMemoryBudgetBytes - MemoryBudget::HeldBytes() - (int64_t(1) << 20);
    MemoryBudget::AddMeshBytes(taken); // 1 MiB left
    const std::string tail = " refused: above the memory budget of the scene";
    auto lines = [&] {
        const std::string text = log.Text();
        int n = 0;
        for (size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + 1))
            ++n;
        return n;
    };
    std::vector<CRenderTargetPtr> frames;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(m_Manager.GetTexture(1024, 1024, 0, TF_A8R8G8B8, TT_Normal).isNull());
        EXPECT_TRUE(m_Manager.GetRenderTarget(1024, 1024, TF_A8R8G8B8, 0, "Node").isNull());
        frames.push_back(m_Manager.GetFrameTarget(64 + i, 64, TF_A8R8G8B8, TF_D24S8, "Frame"));
        EXPECT_FALSE(frames.back().isNull());
    }
    EXPECT_EQ(lines(), 1);
    EXPECT_TRUE(log.Contains("Texture 1024x1024x0 A8R8G8B8" + tail));
    EXPECT_FALSE(m_Manager.CouldMakeRenderTarget(1024, 1024, TF_A8R8G8B8, 0));

    // A grant ends the stretch: the next refusal starts a new one, with its line.
    CRenderTarget* small = m_Manager.GetRenderTarget(16, 16, TF_A8R8G8B8, 0, "Small").data();
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(m_Manager.m_FreeRenderTargets.contains(small));
    EXPECT_TRUE(m_Manager.CouldMakeRenderTarget(16, 16, TF_A8R8G8B8, 0)) << "pooled";
    EXPECT_EQ(lines(), 1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(m_Manager.GetRenderTarget(1024, 1024, TF_A8R8G8B8, 0, "Node").isNull());
        EXPECT_TRUE(m_Manager.GetTexture(1024, 1024, 0, TF_A8R8G8B8, TT_Normal).isNull());
    }
    EXPECT_EQ(lines(), 2);
    EXPECT_TRUE(log.Contains("Render target 'Node' 1024x1024" + tail));

    MemoryBudget::AddMeshBytes(-taken);
    EXPECT_TRUE(m_Manager.CouldMakeRenderTarget(1024, 1024, TF_A8R8G8B8, 0));
}

// The manager's own stretch, of the requests made without a requester's, ends at a grant of
// either kind: the next refusal logs again.
TEST_F(TexturePoolTest, AGrantedTextureOrTargetEndsTheManagersStretchOfRefusals)
{
    for (bool texture : {true, false}) {
        SCOPED_TRACE(texture ? "texture" : "target");
        CBareManager manager;
        CLogCapture log;
        testbudget::CBudgetFill room(int64_t(1) << 20);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(manager.GetTexture(1024, 1024, 0, TF_A8R8G8B8, TT_Normal).isNull());
        EXPECT_EQ(Count(log.Text(), kMemoryRefusal), 1);
        if (texture)
            EXPECT_FALSE(manager.GetTexture(16, 16, 0, TF_A8R8G8B8, TT_Normal).isNull());
        else
            EXPECT_FALSE(manager.GetRenderTarget(16, 16, TF_A8R8G8B8, 0, "Small").isNull());
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(manager.GetTexture(1024, 1024, 0, TF_A8R8G8B8, TT_Normal).isNull());
        EXPECT_EQ(Count(log.Text(), kMemoryRefusal), 2) << log.Text();
    }
}

// Nodes that ask at every step, each with its stretch: one refused at every step logs the
// manager's line once, though others are granted new objects in every step (their sizes
// follow the time, as its own does), and no other node's refusal or grant speaks for it.
TEST_F(TexturePoolTest, EachRequesterLogsTheMemoryLineOnceWhateverOthersAreGranted)
{
    CLogCapture log;
    testbudget::CBudgetFill room(int64_t(1) << 20);
    CRefusalStretch growing, bigTarget, bigTexture;
    for (int step = 0; step < 20; ++step) {
        WorkClock::StartPass();
        EXPECT_FALSE(m_Manager.GetRenderTargetFor(growing, 16 + step, 16, TF_A8R8G8B8, 0, "Growing")
                         .isNull());
        EXPECT_FALSE(m_Manager.GetTexture(8, 8 + step, 0, TF_A8R8G8B8, TT_Normal).isNull());
        EXPECT_TRUE(
            m_Manager.GetRenderTargetFor(bigTarget, 1024 + step, 1024, TF_A8R8G8B8, 0, "Big")
                .isNull());
        EXPECT_TRUE(
            m_Manager.GetTextureFor(bigTexture, 1024, 1024 + step, 0, TF_A8R8G8B8, TT_Normal)
                .isNull());
    }
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, kMemoryRefusal), 2) << text;
    EXPECT_EQ(Count(text, std::string("Render target 'Big' 1024x1024") + kMemoryRefusal), 1);
    EXPECT_EQ(Count(text, std::string("Texture 1024x1024x0 A8R8G8B8") + kMemoryRefusal), 1);
}

// A requester's stretch ends once a step gave it every request it made: its next refusal
// logs again. A step that granted one of its requests and refused a later one (a filter
// whose first pass comes from the pool while its second does not fit) ends nothing.
TEST_F(TexturePoolTest, ARequesterGrantedInAWholeStepLogsItsNextRefusalAgain)
{
    CLogCapture log;
    CRefusalStretch node;
    auto lines = [&] { return Count(log.Text(), kMemoryRefusal); };
    auto big = [&](int step) {
        return m_Manager.GetRenderTargetFor(node, 1024, 1024 + step, TF_A8R8G8B8, 0, "Big");
    };
    auto room = std::make_unique<testbudget::CBudgetFill>(int64_t(1) << 20);
    for (int step = 0; step < 10; ++step) {
        WorkClock::StartPass();
        EXPECT_FALSE(m_Manager.GetRenderTargetFor(node, 16, 16, TF_A8R8G8B8, 0, "Pass").isNull());
        EXPECT_TRUE(big(step).isNull());
    }
    EXPECT_EQ(lines(), 1) << "a pooled first pass ends nothing";

    room.reset();
    WorkClock::StartPass();
    EXPECT_FALSE(m_Manager.GetRenderTargetFor(node, 16, 16, TF_A8R8G8B8, 0, "Pass").isNull());
    const CRenderTargetPtr held = big(10);
    EXPECT_FALSE(held.isNull());
    room = std::make_unique<testbudget::CBudgetFill>(int64_t(1) << 20);
    for (int step = 11; step < 20; ++step) {
        WorkClock::StartPass();
        EXPECT_TRUE(big(step).isNull());
    }
    EXPECT_EQ(lines(), 2) << "granted in a whole step, the next refusal is news";
    EXPECT_EQ(Count(log.Text(), "Render target 'Big' 1024x1035" + std::string(kMemoryRefusal)), 1)
        << log.Text();
}

// A node's target requests: a request with the keys of the last refused one is not made
// while the pool could not give it, and counts as a refusal all the same. So a filter whose
// first pass comes from the pool while its second is refused logs the manager's line once,
// whether the second is asked for (its size changed) or held back.
TEST_F(TexturePoolTest, TargetRequestsHeldBackAreRefusalsOfTheirStretch)
{
    CLogCapture log;
    testbudget::CBudgetFill room(int64_t(1) << 20);
    CTargetRequests requests;
    for (int step = 0; step < 20; ++step) {
        WorkClock::StartPass();
        EXPECT_FALSE(requests.Get(&m_Manager, 16, 16, TF_A8R8G8B8, 0, "Pass").isNull());
        EXPECT_TRUE(
            requests.Get(&m_Manager, 1024, 1024 + step / 5, TF_A8R8G8B8, 0, "Pass2").isNull());
    }
    EXPECT_EQ(Count(log.Text(), kMemoryRefusal), 1) << log.Text();
}

// Mesh memory and textures share the budget: with most of it held by meshes, a texture
// that fits alone is refused.
TEST_F(TexturePoolTest, MeshMemoryCountsAgainstTheSameBudget)
{
    EXPECT_FALSE(m_Manager.GetTexture(4096, 4096, 0, TF_A8R8G8B8, TT_Normal).isNull());
    MemoryBudget::AddMeshBytes(kMemoryBudgetBytes - (int64_t(64) << 20));
    EXPECT_TRUE(m_Manager.GetTexture(4096, 4095, 0, TF_A8R8G8B8, TT_Normal).isNull());
    EXPECT_FALSE(m_Manager.GetTexture(1024, 1024, 0, TF_A8R8G8B8, TT_Normal).isNull());
    MemoryBudget::AddMeshBytes(-(kMemoryBudgetBytes - (int64_t(64) << 20)));
    EXPECT_FALSE(m_Manager.GetTexture(4096, 4095, 0, TF_A8R8G8B8, TT_Normal).isNull());
}

} // namespace
