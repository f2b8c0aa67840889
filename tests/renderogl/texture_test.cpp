// Textures, render targets and their pool, and the noise textures.
#include "glfixture.h"

#include "render/rendercontext.h"
#include "render/texturemanager.h"
#include "renderogl/noisetextures.h"
#include "renderogl/texturemanagerogl.h"
#include "renderogl/textureogl.h"
#include "util/memorybudget.h"
#include "util/noise.h"

namespace {

// Each case has a pool of its own on the suite's context: the cases count what a pool
// holds and hands out from a fresh one.
class TextureTest : public WindowedGLTest {
protected:
    // The pool is built only when the base setup went through; after a skip or a fatal failure
    // GoogleTest runs no test body, so no case ever reaches a null m_Manager.
    void SetUp() override
    {
        WindowedGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // m_Manager is a plain alias of the pool that m_Pool owns, so it is valid only between
        // SetUp and TearDown.
        m_Pool = std::make_unique<CTextureManagerOGL>(m_Render->GetRenderContext());
        m_Manager = m_Pool.get();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the pool and every texture and framebuffer
        // it holds are released before the base fixture tears down what it set up.
        m_Pool.reset();
        WindowedGLTest::TearDown();
    }
    std::unique_ptr<CTextureManagerOGL> m_Pool;
    CTextureManagerOGL* m_Manager = nullptr;
};

// Released textures go back to the pool, and a later request with the same size, format and kind
// gets the same object back, its contents untouched.
TEST_F(TextureTest, PoolHandsBackReleasedTexturesWithTheirContents)
{
    CTexturePtr a = m_Manager->GetTexture(64, 64, 0, TF_A8R8G8B8, TT_Normal);
    CTexturePtr b = m_Manager->GetTexture(64, 64, 0, TF_A8R8G8B8, TT_Normal);
    ASSERT_FALSE(a.isNull());
    // While a and b both hold a reference, the pool cannot hand out one texture twice.
    EXPECT_NE(a.data(), b.data()) << "both alive: two textures";
    CTexture* first = a.data();
    // A byte is written through Lock to mark the texture, so its return can be recognised by what
    // it holds.
    first->Lock()[0] = 42;
    // Dropping the last reference is what returns the texture to the pool.
    a.clear();
    CTexturePtr c = m_Manager->GetTexture(64, 64, 0, TF_A8R8G8B8, TT_Normal);
    EXPECT_EQ(c.data(), first);
    EXPECT_EQ(c->Lock()[0], 42) << "whatever its last user left";
    // This dynamic texture stays held. Once c is cleared, first is free again, so only a pool that
    // ignored the kind would hand first out for the next TT_Dynamic request.
    CTexturePtr dynamic = m_Manager->GetTexture(64, 64, 0, TF_A8R8G8B8, TT_Dynamic);
    c.clear();
    CTexturePtr other = m_Manager->GetTexture(64, 64, 0, TF_A8R8G8B8, TT_Dynamic);
    EXPECT_NE(other.data(), first) << "the kind is a key";
}

TEST_F(TextureTest, ShapesTargetsAndCopies)
{
    // Each row gives the requested size, the GL target expected, the bytes of the CPU-side copy
    // kept for Lock (0 when there is none) and whether mipmaps are flagged. For example, 256 wide
    // with height 0 is 1D with 256 * 4 = 1024 bytes, 8x8x8 is 3D with 2048, depth -1 selects a
    // cube map whose copy is 8 * 8 * 4 = 256, and 5x3 TF_R8 is 15 bytes at one byte a texel.
    struct {
        int w, h, d, format, kind;
        GLenum target;
        long long copyBytes; // 0: no copy
        bool mipmaps;
    } cases[] = {
        {256, 0, 0, TF_A8R8G8B8, TT_Normal, GL_TEXTURE_1D, 1024, true},
        {16, 8, 0, TF_A8R8G8B8, TT_Normal, GL_TEXTURE_2D, 512, true},
        {8, 8, 8, TF_A8R8G8B8, TT_Normal, GL_TEXTURE_3D, 2048, false},
        {8, 8, -1, TF_A8R8G8B8, TT_Normal, GL_TEXTURE_CUBE_MAP, 256, false},
        {8, 8, 4, TF_A8R8G8B8, TT_Dynamic, GL_TEXTURE_3D, 1024, false},
        {5, 3, 0, TF_R8, TT_Dynamic, GL_TEXTURE_2D, 15, false},
        {8, 8, 0, TF_A8R8G8B8, TT_RenderTarget, GL_TEXTURE_2D, 0, false},
        // One row: an image to sample is 1D, a target to draw into is a 2D picture.
        {16, 1, 0, TF_A8R8G8B8, TT_Dynamic, GL_TEXTURE_1D, 64, false},
        {7, 1, 0, TF_A8R8G8B8, TT_RenderTarget, GL_TEXTURE_2D, 0, false},
        {1, 1, 0, TF_A8R8G8B8, TT_RenderTarget, GL_TEXTURE_2D, 0, false},
    };
    for (const auto& c : cases) {
        CTexturePtr t = m_Manager->GetTexture(c.w, c.h, c.d, c.format, c.kind);
        auto* gl = static_cast<CTextureOGL*>(t.data());
        EXPECT_EQ(gl->GetTarget(), c.target) << c.w << "x" << c.h << "x" << c.d;
        // A copy exists exactly when the row expects a copy size. Render targets have none.
        EXPECT_EQ(gl->m_Data != nullptr, c.copyBytes != 0);
        if (c.copyBytes) {
            EXPECT_EQ(CTextureOGL::CopySize(c.w, c.h, c.d, c.format), c.copyBytes);
        }
        // In this table only the TT_Normal 1D and 2D rows are flagged for mipmaps. The 3D, cube,
        // dynamic and render-target rows are not.
        EXPECT_EQ((t->m_Flags & TEXF_Mipmaps) != 0, c.mipmaps);
        EXPECT_EQ((t->m_Flags & TEXF_RenderTarget) != 0, c.kind == TT_RenderTarget);
    }
}

TEST_F(TextureTest, OneByteTexelsUploadExactlyTheirCopy)
{
    // 5 x 3 single bytes: an upload of four bytes a texel would read 45 bytes past the copy.
    CTexturePtr t = m_Manager->GetTexture(5, 3, 0, TF_R8, TT_Dynamic);
    // Unlock is expected to upload the 15 bytes written here to the GL texture.
    unsigned char* p = t->Lock();
    for (int i = 0; i < 15; ++i)
        p[i] = static_cast<unsigned char>(10 * i);
    t->Unlock();
    glBindTexture(GL_TEXTURE_2D, static_cast<CTextureOGL*>(t.data())->m_Texture);
    unsigned char back[15] = {};
    // Rows are 5 bytes. With the default pack alignment of 4 each row would be padded to 8, and
    // the readback would write 8 + 8 + 5 = 21 bytes into a 15-byte buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, back);
    // The default alignment is restored so that later reads in the suite see ordinary GL state.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(back[i], 10 * i);
}

TEST_F(TextureTest, ReleasedRenderTargetIsReusedWithoutNewGLObjects)
{
    CRenderTargetPtr a = m_Manager->GetRenderTarget(128, 64, TF_A8R8G8B8, TF_D24S8, "First");
    ASSERT_FALSE(a.isNull());
    CRenderTarget* first = a.data();
    // Creations are counted from here, so any framebuffers made before this point do not affect
    // the check.
    int created = m_Manager->m_RenderTargetsCreated;
    a.clear();
    // The target is not destroyed when released. It waits on the free list.
    EXPECT_EQ(m_Manager->m_FreeRenderTargets.size(), 1);
    CRenderTargetPtr b = m_Manager->GetRenderTarget(128, 64, TF_A8R8G8B8, TF_D24S8, "Second");
    EXPECT_EQ(b.data(), first);
    EXPECT_EQ(m_Manager->m_RenderTargetsCreated, created) << "no new framebuffer";
    // Same size and colour format but no depth buffer: a different key, so a new framebuffer is
    // made.
    CRenderTargetPtr c = m_Manager->GetRenderTarget(128, 64, TF_A8R8G8B8, 0, "NoDepth");
    EXPECT_NE(c.data(), first) << "the depth format is a key";
    EXPECT_EQ(m_Manager->m_RenderTargetsCreated, created + 1);
    // Free runs while b and c are still held, and the log reports them. The reused target is
    // listed under 'Second', the name of its latest request, while its creation line carries
    // 'First'.
    m_Manager->Free();
    std::string log = Log();
    EXPECT_NE(log.find("FBO Still used: 'Second' 128x64 A8R8G8B8"), std::string::npos);
    EXPECT_NE(log.find("Create FBO: 'First' 128x64 A8R8G8B8 D24S8 OglFBOId: "), std::string::npos);
    EXPECT_NE(log.find("(InPool: 0 UsedRTs: 0)"), std::string::npos);
}

// A target's colour texture that gets its mip levels holds a third more: the memory budget
// hears of them at once, and a target handed out again keeps counting them.
TEST_F(TextureTest, MipLevelsOfATargetCountInTheMemoryBudget)
{
    // The budget is shared by the whole process, so only the change from this snapshot is
    // compared.
    const int64_t before = MemoryBudget::TextureBytes();
    CRenderTargetPtr target = m_Manager->GetRenderTarget(256, 128, TF_A8R8G8B8, 0, "Mipmapped");
    ASSERT_FALSE(target.isNull());
    // 256 * 128 * 4 = 131072 bytes for the colour texture alone, before any mip levels exist.
    const int64_t base = int64_t(256) * 128 * 4;
    EXPECT_EQ(m_Manager->HeldBytes(), base);
    // 128x64, 64x32, ..., 2x1, 1x1 texels of 4 bytes.
    const int64_t levels = (8192 + 2048 + 512 + 128 + 32 + 8 + 2 + 1) * 4;
    // Generating the levels must charge them at once, both to the pool and to the global budget.
    target->GetColorTexture()->GenerateMipmaps();
    EXPECT_EQ(m_Manager->HeldBytes(), base + levels);
    EXPECT_EQ(MemoryBudget::TextureBytes() - before, base + levels);
    target.clear();
    // The same key hands the same target back with its levels, so the held bytes neither drop nor
    // double.
    target = m_Manager->GetRenderTarget(256, 128, TF_A8R8G8B8, 0, "Again");
    EXPECT_EQ(m_Manager->HeldBytes(), base + levels);
}

// A colour texture keeps a reference to its render target. The target returns to the free list
// only when the last colour texture reference is gone as well.
TEST_F(TextureTest, ColourTextureKeepsItsTargetInUse)
{
    CRenderTargetPtr rt = m_Manager->GetRenderTarget(32, 32, TF_A8R8G8B8, 0, "Owner");
    CRenderTarget* target = rt.data();
    CTexturePtr color = rt->GetColorTexture();
    CTexturePtr again = rt->GetColorTexture();
    // Both calls return one texture object and do not create a second one.
    EXPECT_EQ(color.data(), again.data());
    again.clear();
    rt.clear();
    EXPECT_TRUE(m_Manager->m_FreeRenderTargets.isEmpty()) << "held by its colour texture";
    color.clear();
    ASSERT_EQ(m_Manager->m_FreeRenderTargets.size(), 1);
    EXPECT_EQ(m_Manager->m_FreeRenderTargets[0], target);
}

TEST_F(TextureTest, NestedTargetsRestoreFramebufferSectionsAndCamera)
{
    CCamera camera;
    camera.SetProjection(60.0f, 0.5f, 50.0f, 0);
    m_Render->SetCamera(camera);
    float windowProjection[16];
    // The window's projection and section are copied before entering any target, to compare
    // against after both targets have ended.
    std::memcpy(windowProjection, m_Render->m_Projection, sizeof(windowProjection));
    RECT section = m_Render->m_CurrentSection;

    CRenderTargetPtr a = m_Manager->GetRenderTarget(64, 64, TF_A8R8G8B8, 0, "A");
    CRenderTargetPtr b = m_Manager->GetRenderTarget(32, 16, TF_A8R8G8B8, 0, "B");
    a->Begin(m_Render.get());
    unsigned int fboA = m_Render->GetRenderContext()->m_BoundFramebuffer;
    EXPECT_NE(fboA, 0u);
    // Element 5 is the y scale. Inside a target it has the opposite sign of the window's.
    EXPECT_FLOAT_EQ(m_Render->m_Projection[5], -windowProjection[5] * 1.0f)
        << "y flips into a target";
    // Begin nests: b's state is pushed on top of a's, and End pops back to a's framebuffer and
    // width.
    b->Begin(m_Render.get());
    EXPECT_EQ(m_Render->GetWidth(), 32);
    b->End();
    EXPECT_EQ(m_Render->GetRenderContext()->m_BoundFramebuffer, fboA);
    EXPECT_EQ(m_Render->GetWidth(), 64);
    a->End();
    // After the outer End both the context's cached binding and GL itself must be back on
    // framebuffer 0.
    EXPECT_EQ(m_Render->GetRenderContext()->m_BoundFramebuffer, 0u);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(m_Render->m_CurrentSection.right, section.right);
    EXPECT_EQ(m_Render->m_CurrentSection.bottom, section.bottom);
    EXPECT_FLOAT_EQ(m_Render->GetCamera()->m_Fov, 60.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m_Render->m_Projection[i], windowProjection[i]) << i;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The viewport returns to the window's width of 1280, not a's 64.
    EXPECT_EQ(viewport[2], 1280);
}

TEST_F(TextureTest, OversizedTextureIsRefused)
{
    // 4096 * 4096 * 4096 * 4 bytes is 256 GiB, far past any copy the pool allows.
    EXPECT_TRUE(m_Manager->GetTexture(4096, 4096, 4096, TF_A8R8G8B8, TT_Normal).isNull());
    // 8192 * 8192 * 4 bytes is exactly kMaxCopyBytes, so one more column is refused.
    EXPECT_TRUE(m_Manager->GetTexture(8193, 8192, 0, TF_A8R8G8B8, TT_Dynamic).isNull());
    EXPECT_EQ(CTextureOGL::CopySize(8192, 8192, 0, TF_A8R8G8B8), CTextureManagerOGL::kMaxCopyBytes)
        << "the largest size allowed";
    EXPECT_NE(Log().find("Texture 4096x4096x4096 A8R8G8B8 refused"), std::string::npos);
}

// New textures and targets ask the memory budget across the scene's nodes; pooled ones
// cost nothing new and are still handed out.
TEST_F(TextureTest, NewObjectsPastTheMemoryBudgetAreRefused)
{
    // A texture is placed in the pool before the budget is filled, so that it can still be handed
    // out afterwards.
    CTexturePtr pooled = m_Manager->GetTexture(64, 64, 0, TF_A8R8G8B8, TT_Normal);
    CTexture* kept = pooled.data();
    pooled.clear();
    // Mesh bytes fill the budget to within 1024 bytes of its limit. A new 32x32 texture needs 4096
    // and cannot fit.
    const int64_t taken = kMemoryBudgetBytes - MemoryBudget::HeldBytes() - 1024;
    MemoryBudget::AddMeshBytes(taken);
    // A pooled texture costs nothing new and is handed out even with the budget full.
    pooled = m_Manager->GetTexture(64, 64, 0, TF_A8R8G8B8, TT_Normal);
    EXPECT_EQ(pooled.data(), kept);
    EXPECT_TRUE(m_Manager->GetTexture(32, 32, 0, TF_A8R8G8B8, TT_Normal).isNull());
    EXPECT_TRUE(m_Manager->GetRenderTarget(32, 32, TF_A8R8G8B8, 0, "Past").isNull());
    // The borrowed bytes are given back before the final checks, so the budget is back to its
    // earlier level for what follows.
    MemoryBudget::AddMeshBytes(-taken);
    EXPECT_FALSE(m_Manager->GetTexture(32, 32, 0, TF_A8R8G8B8, TT_Normal).isNull());
    EXPECT_FALSE(m_Manager->GetRenderTarget(32, 32, TF_A8R8G8B8, 0, "Within").isNull());
    EXPECT_NE(Log().find("Texture 32x32x0 A8R8G8B8 refused: above the memory budget"),
              std::string::npos);
}

TEST_F(TextureTest, EmptyRenderTargetIsRefused)
{
    // A zero width or a zero height is refused, whichever of the two is zero.
    EXPECT_TRUE(m_Manager->GetRenderTarget(0, 64, TF_A8R8G8B8, 0, "Empty").isNull());
    EXPECT_TRUE(m_Manager->GetRenderTarget(64, 0, TF_A8R8G8B8, 0, "Empty").isNull());
}

// Targets one texel high or wide (a window one pixel high draws its frame into one) are
// complete framebuffers whose colour texture holds what was drawn, over its whole area.
TEST_F(TextureTest, TargetsOneTexelHighOrWideHoldWhatIsDrawnIntoThem)
{
    struct {
        int width, height;
    } sizes[] = {{1, 1}, {2, 1}, {7, 1}, {1, 2}, {1, 7}, {3, 2}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        CRenderTargetPtr target =
            m_Manager->GetRenderTarget(size.width, size.height, TF_A8R8G8B8, TF_D24S8, "Thin");
        ASSERT_FALSE(target.isNull());
        CTexturePtr colour = target->GetColorTexture();
        // Even one row is a 2D texture for a target, since a target is drawn into as a picture.
        EXPECT_EQ(colour->GetShape(), TS_2D);
        target->Begin(m_Render.get());
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        ClearTo(1.0f, 0.5f, 0.0f);
        target->End();
        const auto* gl = static_cast<CTextureOGL*>(colour.data());
        // The buffer is prefilled with 0xA5 so that a texel the readback leaves unwritten cannot
        // pass as the drawn colour.
        std::vector<unsigned char> texels(size_t(size.width * size.height) * 4, 0xA5);
        glBindTexture(GL_TEXTURE_2D, gl->m_Texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        int other = 0;
        // A green of 0.5 may come back as 127 or 128, depending on rounding.
        for (size_t i = 0; i < texels.size(); i += 4)
            other += !(texels[i] == 255 && texels[i + 1] >= 127 && texels[i + 1] <= 128 &&
                       texels[i + 2] == 0);
        EXPECT_EQ(other, 0) << "texels not the colour drawn";
    }
}

// A filter whose source is larger than the device draws asks for its target at every frame.
TEST_F(TextureTest, ARenderTargetRefusedForItsSizeIsLoggedOnceWhileItIsAskedAgain)
{
    // Counts the occurrences of line anywhere in the log, searching again from one past each hit.
    auto count = [this](const std::string& line) {
        const std::string log = Log();
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    // Bloom is asked for on every other frame, in between Blur's requests. Neither refusal may be
    // logged again just because the other one came in between.
    for (int frame = 0; frame < 1000; ++frame) {
        EXPECT_TRUE(m_Manager->GetRenderTarget(0, 64, TF_A8R8G8B8, 0, "Blur").isNull());
        if (frame % 2 == 0) {
            EXPECT_TRUE(m_Manager->GetRenderTarget(64, 0, TF_A8R8G8B8, 0, "Bloom").isNull());
        }
    }
    EXPECT_EQ(count("Render target 'Blur' refused: size 0x64"), 1);
    EXPECT_EQ(count("Render target 'Bloom' refused: size 64x0"), 1);

    // Another size is another refusal, told once in its turn.
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_TRUE(m_Manager->GetRenderTarget(0, 32, TF_A8R8G8B8, 0, "Blur").isNull());
    // Logging is per name and size: 0x32 is told once, and 0x64 is not repeated.
    EXPECT_EQ(count("Render target 'Blur' refused: size 0x32"), 1);
    EXPECT_EQ(count("Render target 'Blur' refused: size 0x64"), 1);
}

TEST_F(TextureTest, NoiseTexturesHoldThePermutationAndTheVolume)
{
    CNoiseTextures* noise = m_Render->GetRenderContext()->m_pNoiseTextures;
    ASSERT_NE(noise, nullptr);
    const unsigned char* perm = NoisePermutationTable();
    // The 1D permutation texture repeats perm[i] in all four bytes of texel i.
    CTexturePtr p1 = noise->GetPermutation1d();
    ASSERT_FALSE(p1.isNull());
    EXPECT_EQ(p1->GetShape(), TS_1D);
    for (int i : {0, 1, 128, 255})
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(p1->Lock()[i * 4 + k], perm[i]);
    // The first two entries are fixed here, so a changed table is caught.
    EXPECT_EQ(perm[0], 151);
    EXPECT_EQ(perm[1], 160);

    CTexturePtr p2 = noise->GetPermutation2d();
    EXPECT_EQ(p2->GetShape(), TS_2D);
    // The texel at row r, column c holds perm[perm[r] + c], perm[perm[r] + c + 1], perm[perm[r +
    // 1] + c] and perm[perm[r + 1] + c + 1]. With r = c = 255 this reads perm[256] and beyond, so
    // the table has more than 256 entries.
    for (auto rc : {std::pair<int, int>{0, 0}, {17, 200}, {255, 255}}) {
        const unsigned char* t = p2->Lock() + (rc.first * 256 + rc.second) * 4;
        int a = perm[rc.first], b = perm[rc.first + 1];
        EXPECT_EQ(t[0], perm[a + rc.second]);
        EXPECT_EQ(t[1], perm[a + rc.second + 1]);
        EXPECT_EQ(t[2], perm[b + rc.second]);
        EXPECT_EQ(t[3], perm[b + rc.second + 1]);
    }

    CTexturePtr volume = noise->GetNoiseVolume();
    EXPECT_EQ(volume->GetShape(), TS_3D);
    const unsigned char* v = volume->Lock();
    int x = 5, y = 9, z = 30;
    // The volume is 32 texels on a side with x fastest, so (5, 9, 30) is texel (30 * 32 + 9) * 32
    // + 5 = 31013, at byte 124052.
    const unsigned char* texel = v + ((z * 32 + y) * 32 + x) * 4;
    float a = PerlinNoise3DPeriodic(x / 4.0f, y / 4.0f, z / 4.0f, 0);
    // Red is the noise mapped from -1..1 onto 0..1 and then to a byte.
    EXPECT_EQ(texel[0], CNoiseTextures::ToByte(a * 0.5f + 0.5f));
    EXPECT_EQ(texel[2], 127);
    EXPECT_EQ(texel[3], 255);
    // ToByte clamps to 0..255. Since 0.5 gives 127, 0.5 * 255 = 127.5 is truncated, not rounded.
    EXPECT_EQ(CNoiseTextures::ToByte(1.5f), 255);
    EXPECT_EQ(CNoiseTextures::ToByte(-0.5f), 0);
    EXPECT_EQ(CNoiseTextures::ToByte(0.5f), 127);
}

} // namespace
