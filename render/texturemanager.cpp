/*
 * Pools the manager's textures and render targets, keeps the memory budget told what they hold,
 * and logs budget refusals. A handle's last drop calls ReleaseTexture or ReleaseRenderTarget,
 * which put the object on its free list and trim it; a new object is made only after AdmitTexture
 * or AdmitRenderTarget gets a yes from FitsMemoryBudget, which may first delete the deletable free
 * objects. The byte helpers below are summed by HeldBytes and published as the change from
 * m_PublishedBytes, so the budget's total follows the manager's. m_FrameRequest, m_MipmapRequest
 * and m_pRequester are set only around a nested GetRenderTarget or GetTexture call, so the Admit
 * methods know what kind of request is running.
 */
#include "render/texturemanager.h"

#include "app/log.h"
#include "util/memorybudget.h"

#include <QByteArray>

// Any value not listed, TF_Unknown included, gives "Unknown".
const char* GetTextureFormatName(int format)
{
    switch (format) {
    case TF_A8R8G8B8:
        return "A8R8G8B8";
    case TF_R8G8:
        return "R8G8";
    case TF_R8:
        return "R8";
    case TF_A32R32G32B32F:
        return "A32R32G32B32F";
    case TF_A16R16G16B16F:
        return "A16R16G16B16F";
    case TF_R11G11B10F:
        return "R11G11B10F";
    case TF_D24:
        return "D24";
    case TF_D24S8:
        return "D24S8";
    default:
        return "Unknown";
    }
}

// Free leaves the used objects counted in m_PublishedBytes, so subtracting it here takes
// everything this manager added back out of the budget.
CTextureManager::~CTextureManager()
{
    Free();
    MemoryBudget::AddTextureBytes(-m_PublishedBytes);
    m_PublishedBytes = 0;
}

// Only traces the call; it always succeeds.
bool CTextureManager::Init()
{
    CCallTrace trace("CTextureManager::Init");
    return true;
}

namespace {
// Any other format counts 4 bytes: A8R8G8B8, R11G11B10F, D24, D24S8 and unknown values.
int64_t BytesPerTexel(int format)
{
    switch (format) {
    case TF_R8:
        return 1;
    case TF_R8G8:
        return 2;
    case TF_A16R16G16B16F:
        return 8;
    case TF_A32R32G32B32F:
        return 16;
    default:
        return 4;
    }
}

// A size below 2 counts as one texel, so a 1D texture's height 0 or a 2D texture's depth 0 does
// not zero the product.
int64_t Extent(int size)
{
    return size > 1 ? size : 1;
}

// Texels of one image of the shape (one face of a cube map).
int64_t ImageTexels(int width, int height, int depth)
{
    // Uses the same shape rule as CTexture; for example 256x256 with depth 0 is 2D with 65536
    // texels, and a 64x64 cube map (depth -1) has 4096 texels per face.
    int64_t texels = Extent(width);
    switch (CTexture::ShapeOf(width, height, depth)) {
    case TS_1D:
        break;
    case TS_2D:
    case TS_Cube:
        texels = BudgetMul(texels, Extent(height));
        break;
    case TS_3D:
        texels = BudgetMul(texels, BudgetMul(Extent(height), Extent(depth)));
        break;
    }
    return texels;
}

int64_t TextureBytes(int width, int height, int depth, int format)
{
    // A cube map counts six faces: a 64x64 A8R8G8B8 cube is 4096 * 6 * 4 = 98304 bytes.
    const int64_t faces = CTexture::ShapeOf(width, height, depth) == TS_Cube ? 6 : 1;
    return BudgetMul(BudgetMul(ImageTexels(width, height, depth), faces), BytesPerTexel(format));
}

int64_t TextureBytes(const CTexture* texture)
{
    return TextureBytes(texture->m_Width, texture->m_Height, texture->m_Depth, texture->m_Format);
}

// A texture's texels and, for the kinds that keep one, its system-memory copy: one image
// (one face of a cube map) of four bytes a texel, one for TF_R8.
int64_t TextureMemoryBytes(int width, int height, int depth, int format, int kind)
{
    // Only one image of the copy is counted, so a cube map's copy is one face. Example: a 256x256
    // A8R8G8B8 TT_Normal texture holds 262144 + 262144 = 524288 bytes.
    int64_t bytes = TextureBytes(width, height, depth, format);
    if (kind != TT_RenderTarget)
        bytes =
            BudgetAdd(bytes, BudgetMul(ImageTexels(width, height, depth), format == TF_R8 ? 1 : 4));
    return bytes;
}

int64_t RenderTargetBytes(int width, int height, int colorFormat, int depthFormat)
{
    // Any depth format counts 4 bytes a texel. For example, 1920x1080 A8R8G8B8 with D24S8 holds
    // 2073600 * (4 + 4) = 16588800 bytes.
    const int64_t depth = depthFormat > 0 ? 4 : 0;
    return BudgetMul(BudgetMul(Extent(width), Extent(height)), BytesPerTexel(colorFormat) + depth);
}

// The levels below the first of a mipmapped colour texture: about a third of its bytes.
int64_t MipLevelBytes(int width, int height, int colorFormat)
{
    // Each pass halves both sides, rounding down and stopping at 1, and adds that level; the first
    // level is not counted. A 4x4 texture adds 2x2 + 1x1 = 5 texels; a 4x1 one adds 2 + 1 = 3.
    int64_t texels = 0;
    for (int64_t w = Extent(width), h = Extent(height); w > 1 || h > 1;) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        texels = BudgetAdd(texels, BudgetMul(w, h));
    }
    return BudgetMul(texels, BytesPerTexel(colorFormat));
}

bool HasMipLevels(const CRenderTarget* target)
{
    // Set by GetMipmappedRenderTarget, or because the colour texture carries TEXF_Mipmaps.
    return target->m_Mipmaps ||
           (target->m_pColorTexture && (target->m_pColorTexture->m_Flags & TEXF_Mipmaps));
}

int64_t RenderTargetBytes(const CRenderTarget* target)
{
    const int64_t bytes = RenderTargetBytes(target->m_Width, target->m_Height,
                                            target->m_ColorFormat, target->m_DepthFormat);
    if (!HasMipLevels(target))
        return bytes;
    return BudgetAdd(bytes,
                     MipLevelBytes(target->m_Width, target->m_Height, target->m_ColorFormat));
}

int64_t TextureMemoryBytes(const CTexture* texture)
{
    return TextureMemoryBytes(texture->m_Width, texture->m_Height, texture->m_Depth,
                              texture->m_Format, texture->m_Kind);
}

// Calls the texture's virtual Free before deleting it; render targets are deleted without such a
// call.
void DeleteObject(CTexture* texture)
{
    texture->Free();
    delete texture;
}

void DeleteObject(CRenderTarget* target)
{
    delete target;
}

// A target released between its Begin and End is still drawn into: its End comes.
bool IsDrawnInto(const CRenderTarget* target)
{
    return target->m_pRender != nullptr;
}

// A free object whose room a node's request may take.
bool IsDeletable(const CRenderTarget* target)
{
    // A target drawn into, or one of the frame's, is kept even when room is needed.
    return !IsDrawnInto(target) && !target->m_ForFrame;
}

int64_t FreeBytes(const CTexture* texture)
{
    return TextureBytes(texture);
}

int64_t FreeBytes(const CRenderTarget* target)
{
    return RenderTargetBytes(target);
}

} // namespace

bool CTextureManager::Spared(const CTexture* texture) const
{
    // With m_Frame at 5, a texture released in frame 4 or 5 is spared and one released in frame 3
    // may go. At m_Frame 0 (no frames yet) nothing is spared, so a release trims at once.
    return m_Frame > 0 && texture->m_ReleasedFrame >= m_Frame - 1;
}

bool CTextureManager::Spared(const CRenderTarget* target) const
{
    // A target drawn into, or one of the frame's, is spared before any frame too.
    return IsDrawnInto(target) || target->m_ForFrame ||
           (m_Frame > 0 && target->m_ReleasedFrame >= m_Frame - 1);
}

// Trims at each release: the oldest free objects (the front of the list) go while the list
// is over either bound, all but the newest one and the spared ones.
template <typename T> void CTextureManager::Pool(QList<T*>& free, T* object)
{
    // The stamp comes before the append, and appending at the back keeps each free list oldest
    // first.
    object->m_ReleasedFrame = m_Frame;
    free.append(object);
    int64_t bytes = 0;
    for (const T* o : free)
        bytes += FreeBytes(o);
    int i = 0;
    // The test i + 1 < size never reaches the object just appended. Spared objects are stepped
    // over, so the loop stops when only spared ones and the newest remain, even while still over a
    // bound. Example: 257 free, none spared, bytes under the bound: index 0 goes, 256 remain, the
    // loop ends.
    while (i + 1 < free.size() && (free.size() > kMaxFreeObjects || bytes > kMaxFreeBytes)) {
        T* oldest = free[i];
        if (Spared(oldest)) {
            ++i;
            continue;
        }
        free.removeAt(i);
        bytes -= FreeBytes(oldest);
        DeleteObject(oldest);
    }
    // Moving an object from used to free does not change the held bytes; only the deletions above
    // do.
    PublishHeldBytes();
}

void CTextureManager::ReleaseTexture(CTexture* texture)
{
    // A colour texture with an owning target is not pooled by itself, and a texture not on the
    // used list is left as it is, so a second release does nothing.
    if (!texture || !texture->m_Owner.isNull())
        return;
    if (!m_UsedTextures.removeOne(texture))
        return;
    Pool(m_FreeTextures, texture);
}

void CTextureManager::ReleaseRenderTarget(CRenderTarget* target)
{
    // A target not on the used list is ignored, as with textures.
    if (!target || !m_UsedRenderTargets.removeOne(target))
        return;
    Pool(m_FreeRenderTargets, target);
}

void CTextureManager::DeleteFreeFrameTargets()
{
    bool deleted = false;
    // Walking from the back lets takeAt remove entries without shifting the ones still to be
    // visited.
    for (int i = m_FreeRenderTargets.size() - 1; i >= 0; --i) {
        CRenderTarget* target = m_FreeRenderTargets[i];
        if (target->m_ForFrame && !IsDrawnInto(target)) {
            DeleteObject(m_FreeRenderTargets.takeAt(i));
            deleted = true;
        }
    }
    if (deleted)
        PublishHeldBytes();
}

int64_t CTextureManager::HeldBytes() const
{
    int64_t bytes = 0;
    // Used and free objects both count, and textures include their system-memory copy.
    for (const QList<CTexture*>* list : {&m_UsedTextures, &m_FreeTextures})
        for (const CTexture* texture : *list)
            bytes = BudgetAdd(bytes, TextureMemoryBytes(texture));
    for (const QList<CRenderTarget*>* list : {&m_UsedRenderTargets, &m_FreeRenderTargets})
        for (const CRenderTarget* target : *list)
            bytes = BudgetAdd(bytes, RenderTargetBytes(target));
    return bytes;
}

void CTextureManager::PublishHeldBytes(int64_t pending)
{
    // Example: with 100 published, 80 held now and 30 pending, the budget gets +10 and 110 is
    // recorded.
    const int64_t held = BudgetAdd(HeldBytes(), pending);
    MemoryBudget::AddTextureBytes(held - m_PublishedBytes);
    m_PublishedBytes = held;
}

void CTextureManager::DeleteFreeObjects()
{
    // Every free texture goes, but only the deletable targets; both lists are walked from the back
    // because of takeAt.
    for (int i = m_FreeTextures.size() - 1; i >= 0; --i)
        DeleteObject(m_FreeTextures.takeAt(i));
    for (int i = m_FreeRenderTargets.size() - 1; i >= 0; --i) {
        if (IsDeletable(m_FreeRenderTargets[i]))
            DeleteObject(m_FreeRenderTargets.takeAt(i));
    }
}

// Counts exactly what DeleteFreeObjects would delete, with the textures' copies.
int64_t CTextureManager::DeletableFreeBytes() const
{
    int64_t bytes = 0;
    for (const CTexture* texture : m_FreeTextures)
        bytes = BudgetAdd(bytes, TextureMemoryBytes(texture));
    for (const CRenderTarget* target : m_FreeRenderTargets) {
        if (IsDeletable(target))
            bytes = BudgetAdd(bytes, RenderTargetBytes(target));
    }
    return bytes;
}

bool CTextureManager::FitsMemoryBudget(int64_t bytes)
{
    // Publishing first lets the budget judge against what is held now.
    PublishHeldBytes();
    if (MemoryBudget::Admits(bytes))
        return true;
    // Free objects deleted for a request that is refused all the same would only be made
    // again by their next user: in every frame, where that is the frame's own target.
    const bool fits = MemoryBudget::Admits(bytes, DeletableFreeBytes());
    if (fits || m_FrameRequest) {
        DeleteFreeObjects();
        PublishHeldBytes();
    }
    // The frame is drawn whatever the nodes hold: its targets are few and of the window's
    // size, and the nodes' requests see them in what is held.
    return fits || m_FrameRequest;
}

// A pooled object with the same keys costs nothing new, so it answers yes without asking the
// budget.
bool CTextureManager::CouldMakeTexture(int width, int height, int depth, int format, int kind) const
{
    for (const CTexture* t : m_FreeTextures) {
        if (t->m_Width == width && t->m_Height == height && t->m_Depth == depth &&
            t->m_Format == format && t->m_Kind == kind)
            return true;
    }
    return MemoryBudget::Admits(TextureMemoryBytes(width, height, depth, format, kind),
                                DeletableFreeBytes());
}

bool CTextureManager::CouldMakeRenderTarget(int width, int height, int colorFormat, int depthFormat,
                                            bool mipmaps) const
{
    // A pooled target with the same four keys answers yes; otherwise its bytes, with the mip
    // levels when asked, are checked as AdmitRenderTarget checks them.
    for (const CRenderTarget* t : m_FreeRenderTargets) {
        if (t->m_Width == width && t->m_Height == height && t->m_ColorFormat == colorFormat &&
            t->m_DepthFormat == depthFormat)
            return true;
    }
    int64_t bytes = RenderTargetBytes(width, height, colorFormat, depthFormat);
    if (mipmaps)
        bytes = BudgetAdd(bytes, MipLevelBytes(width, height, colorFormat));
    return MemoryBudget::Admits(bytes, DeletableFreeBytes());
}

CRenderTargetPtr CTargetRequests::Get(CTextureManager* manager, int width, int height,
                                      int colorFormat, int depthFormat, const QString& name,
                                      bool mipmaps)
{
    if (!manager)
        return CRenderTargetPtr();
    // Only a request with the same keys as the last refusal is held back. For example, after
    // 4096x4096 was refused, the same request next frame returns null at once until
    // CouldMakeRenderTarget says yes, while the stretch notes another refusal.
    const bool refusedBefore = m_Refused && width == m_Width && height == m_Height &&
                               colorFormat == m_ColorFormat && depthFormat == m_DepthFormat;
    if (refusedBefore &&
        !manager->CouldMakeRenderTarget(width, height, colorFormat, depthFormat, mipmaps)) {
        m_Refusals.NoteRefused();
        return CRenderTargetPtr();
    }
    CRenderTargetPtr target = manager->GetRenderTargetFor(m_Refusals, width, height, colorFormat,
                                                          depthFormat, name, mipmaps);
    // A refusal stores its keys; a grant clears them only when it was the refused request itself,
    // so grants of other sizes leave the refusal standing.
    if (!target) {
        m_Refused = true;
        m_Width = width;
        m_Height = height;
        m_ColorFormat = colorFormat;
        m_DepthFormat = depthFormat;
    } else if (refusedBefore) {
        m_Refused = false;
    }
    return target;
}

CRenderTargetPtr CTextureManager::GetMipmappedRenderTarget(int width, int height, int colorFormat,
                                                           int depthFormat, const QString& name)
{
    // The flag is on only for the nested call, so AdmitRenderTarget adds the mip levels to its
    // bytes.
    m_MipmapRequest = true;
    CRenderTargetPtr target = GetRenderTarget(width, height, colorFormat, depthFormat, name);
    m_MipmapRequest = false;
    // A pooled target may come back without m_Mipmaps; once set, HasMipLevels counts the levels,
    // so the held bytes grew and are published again.
    if (target && !target->m_Mipmaps) {
        target->m_Mipmaps = true;
        PublishHeldBytes();
    }
    return target;
}

CRenderTargetPtr CTextureManager::GetFrameTarget(int width, int height, int colorFormat,
                                                 int depthFormat, const QString& name)
{
    // While the flag is on, FitsMemoryBudget admits the request whatever the nodes hold and
    // AdmitRenderTarget keeps m_MemoryLogged as it is.
    m_FrameRequest = true;
    CRenderTargetPtr target = GetRenderTarget(width, height, colorFormat, depthFormat, name);
    m_FrameRequest = false;
    // m_ForFrame makes the trim, DeleteFreeObjects and DeletableFreeBytes pass over the target
    // once it is free again.
    if (target)
        target->m_ForFrame = true;
    return target;
}

CTexturePtr CTextureManager::GetTextureFor(CRefusalStretch& requester, int width, int height,
                                           int depth, int format, int kind)
{
    // While the pointer is set, TakeRefusalLine asks this requester's stretch whether a line is
    // due.
    m_pRequester = &requester;
    CTexturePtr texture = GetTexture(width, height, depth, format, kind);
    m_pRequester = nullptr;
    if (texture)
        requester.NoteGranted();
    else
        requester.NoteRefused();
    return texture;
}

CRenderTargetPtr CTextureManager::GetRenderTargetFor(CRefusalStretch& requester, int width,
                                                     int height, int colorFormat, int depthFormat,
                                                     const QString& name, bool mipmaps)
{
    m_pRequester = &requester;
    CRenderTargetPtr target =
        mipmaps ? GetMipmappedRenderTarget(width, height, colorFormat, depthFormat, name)
                : GetRenderTarget(width, height, colorFormat, depthFormat, name);
    m_pRequester = nullptr;
    if (target)
        requester.NoteGranted();
    else
        requester.NoteRefused();
    return target;
}

bool CTextureManager::TakeRefusalLine(CRefusalStretch::ELine line, bool& managerLogged)
{
    // Without a requester, a line is due only while managerLogged is false; setting it mutes
    // further lines until an admitted request that is not a frame request clears m_MemoryLogged.
    if (m_pRequester)
        return m_pRequester->TakeLine(line);
    const bool due = !managerLogged;
    managerLogged = true;
    return due;
}

bool CTextureManager::AdmitTexture(int width, int height, int depth, int format, int kind)
{
    // Counts the texels and any system-memory copy; PublishHeldBytes(bytes) tells the budget about
    // the new object before it is made.
    const int64_t bytes = TextureMemoryBytes(width, height, depth, format, kind);
    if (FitsMemoryBudget(bytes)) {
        PublishHeldBytes(bytes);
        // A grant ends the manager's stretch of refusals: the next refusal is news again.
        // The frame's targets are granted whatever the budget says, so theirs tells nothing.
        if (!m_FrameRequest)
            m_MemoryLogged = false;
        return true;
    }
    if (TakeRefusalLine(CRefusalStretch::LINE_Memory, m_MemoryLogged))
        CLog::Log("Texture %dx%dx%d %s refused: above the memory budget of the scene", width,
                  height, depth, GetTextureFormatName(format));
    return false;
}

bool CTextureManager::AdmitRenderTarget(int width, int height, int colorFormat, int depthFormat,
                                        const QString& name)
{
    // Mip levels are counted only inside GetMipmappedRenderTarget.
    int64_t bytes = RenderTargetBytes(width, height, colorFormat, depthFormat);
    if (m_MipmapRequest)
        bytes = BudgetAdd(bytes, MipLevelBytes(width, height, colorFormat));
    if (FitsMemoryBudget(bytes)) {
        PublishHeldBytes(bytes);
        if (!m_FrameRequest)
            m_MemoryLogged = false;
        return true;
    }
    if (TakeRefusalLine(CRefusalStretch::LINE_Memory, m_MemoryLogged))
        CLog::Log("Render target '%s' %dx%d refused: above the memory budget of the scene",
                  name.toLocal8Bit().constData(), width, height);
    return false;
}

void CTextureManager::Free()
{
    CCallTrace trace("CTextureManager::Free");
    // Each target still on the used list is logged; it stays on the list and is not deleted here.
    for (CRenderTarget* rt : m_UsedRenderTargets)
        CLog::Log("%s", QString("FBO Still used: '%1' %2x%3 %4")
                            .arg(rt->m_Name)
                            .arg(rt->m_Width)
                            .arg(rt->m_Height)
                            .arg(GetTextureFormatName(rt->m_ColorFormat))
                            .toLocal8Bit()
                            .constData());
    CLog::Log("Freeing RTs: %ld Textures: %ld", static_cast<long>(m_FreeRenderTargets.size()),
              static_cast<long>(m_FreeTextures.size()));
    // Free targets are deleted directly; textures go through DeleteObject so their Free runs.
    while (!m_FreeRenderTargets.isEmpty())
        delete m_FreeRenderTargets.takeFirst();
    // The GL names go too: Free runs while the context is still current.
    while (!m_FreeTextures.isEmpty())
        DeleteObject(m_FreeTextures.takeFirst());
    // The used objects stay counted after this publish; the destructor takes them back out.
    PublishHeldBytes();
}

CTexturePtr CTextureManager::TakeFreeTexture(int width, int height, int depth, int format, int kind)
{
    // The first match in list order is taken, which is the oldest free one with those keys.
    for (int i = 0; i < m_FreeTextures.size(); ++i) {
        CTexture* t = m_FreeTextures[i];
        if (t->m_Width == width && t->m_Height == height && t->m_Depth == depth &&
            t->m_Format == format && t->m_Kind == kind) {
            m_FreeTextures.removeAt(i);
            m_UsedTextures.append(t);
            return MakeTextureHandle(t);
        }
    }
    return CTexturePtr();
}

CRenderTargetPtr CTextureManager::TakeFreeRenderTarget(int width, int height, int colorFormat,
                                                       int depthFormat)
{
    for (int i = 0; i < m_FreeRenderTargets.size(); ++i) {
        CRenderTarget* t = m_FreeRenderTargets[i];
        if (t->m_Width == width && t->m_Height == height && t->m_ColorFormat == colorFormat &&
            t->m_DepthFormat == depthFormat) {
            m_FreeRenderTargets.removeAt(i);
            m_UsedRenderTargets.append(t);
            return MakeRenderTargetHandle(t);
        }
    }
    return CRenderTargetPtr();
}

CTexturePtr CTextureManager::MakeTextureHandle(CTexture* texture)
{
    // The deleter never deletes the texture: the last drop of the handle calls ReleaseTexture,
    // which pools it.
    return CTexturePtr(texture, [this](CTexture* t) { ReleaseTexture(t); });
}

CRenderTargetPtr CTextureManager::MakeRenderTargetHandle(CRenderTarget* target)
{
    // The deleter pools the target on the last drop, and the target keeps the handle in m_Self.
    CRenderTargetPtr handle(target, [this](CRenderTarget* t) { ReleaseRenderTarget(t); });
    target->m_Self = handle;
    return handle;
}

void ApplyRenderTargetSizeClass(int widthClass, int heightClass, int explicitWidth,
                                int explicitHeight, int& width, int& height)
{
    // Scaling goes through float to double and truncates. For example, class 2 with 1920 gives
    // 480, and class 5 with 1080 gives 33 (33.75).
    auto apply = [](int sizeClass, int explicitSize, int size) {
        static const double kFactors[] = {0.5, 0.25, 0.125, 0.0625, 0.03125};
        if (sizeClass == -1)
            return explicitSize;
        if (sizeClass >= 1 && sizeClass <= 5)
            return static_cast<int>(static_cast<double>(static_cast<float>(size)) *
                                    kFactors[sizeClass - 1]);
        return size;
    };
    width = apply(widthClass, explicitWidth, width);
    height = apply(heightClass, explicitHeight, height);
    // The clamps apply after scaling: class -1 with an explicit 0 gives a width of 1 and a height
    // of 2, and class 5 with a height of 40 (1.25, so 1) ends at 2.
    if (width < 1)
        width = 1;
    if (height < 2)
        height = 2;
}
