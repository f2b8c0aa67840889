// The texture manager's free lists: released textures and render targets stay pooled for
// the next request with their keys, but a scene whose sizes follow an animated value must
// not pool one object of every size it passed through. The objects here hold no memory:
// only their sizes count.
#include "render/rendertarget.h"
#include "render/texturemanager.h"
#include "tests/support/fakerender.h"

#include <gtest/gtest.h>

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

// Every request makes a new object: the tests ask for distinct keys only.
class CBareManager : public CTextureManager {
public:
    CBareManager() : CTextureManager(nullptr) {}
    CTexturePtr GetTexture(int w, int h, int d, int format, int kind) override
    {
        auto* texture = new CBareTexture(w, h, d, format, kind);
        texture->m_pManager = this;
        m_UsedTextures.append(texture);
        return MakeTextureHandle(texture);
    }
    CRenderTargetPtr GetRenderTarget(int w, int h, int colorFormat, int depthFormat,
                                     const QString& name) override
    {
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

} // namespace
