#include "render/texturemanager.h"

#include "app/log.h"

#include <QByteArray>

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

CTextureManager::~CTextureManager()
{
    Free();
}

bool CTextureManager::Init()
{
    CCallTrace trace("CTextureManager::Init");
    return true;
}

namespace {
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

int64_t Extent(int size)
{
    return size > 1 ? size : 1;
}

int64_t TextureBytes(const CTexture* texture)
{
    int64_t texels = Extent(texture->m_Width);
    switch (texture->GetShape()) {
    case TS_1D:
        break;
    case TS_2D:
        texels *= Extent(texture->m_Height);
        break;
    case TS_Cube:
        texels *= Extent(texture->m_Height) * 6;
        break;
    case TS_3D:
        texels *= Extent(texture->m_Height) * Extent(texture->m_Depth);
        break;
    }
    return texels * BytesPerTexel(texture->m_Format);
}

int64_t RenderTargetBytes(const CRenderTarget* target)
{
    const int64_t depth = target->m_DepthFormat > 0 ? 4 : 0;
    return Extent(target->m_Width) * Extent(target->m_Height) *
           (BytesPerTexel(target->m_ColorFormat) + depth);
}

// Deletes the oldest free objects (the front of the list) while the list is over either
// bound, keeping the newest one whatever its size, and any that busy() says are still in
// use.
template <typename T, typename Bytes, typename Busy, typename Delete>
void TrimFreeList(QList<T*>& free, Bytes bytesOf, Busy busy, Delete destroy)
{
    int64_t bytes = 0;
    for (const T* object : free)
        bytes += bytesOf(object);
    int i = 0;
    while (i + 1 < free.size() && (free.size() > CTextureManager::kMaxFreeObjects ||
                                   bytes > CTextureManager::kMaxFreeBytes)) {
        T* oldest = free[i];
        if (busy(oldest)) {
            ++i;
            continue;
        }
        free.removeAt(i);
        bytes -= bytesOf(oldest);
        destroy(oldest);
    }
}
} // namespace

void CTextureManager::ReleaseTexture(CTexture* texture)
{
    if (!texture || !texture->m_Owner.isNull())
        return;
    if (!m_UsedTextures.removeOne(texture))
        return;
    m_FreeTextures.append(texture);
    TrimFreeList(
        m_FreeTextures, TextureBytes, [](const CTexture*) { return false; },
        [](CTexture* t) {
            t->Free();
            delete t;
        });
}

void CTextureManager::ReleaseRenderTarget(CRenderTarget* target)
{
    if (!target || !m_UsedRenderTargets.removeOne(target))
        return;
    m_FreeRenderTargets.append(target);
    // A target released between its Begin and End is still drawn into: its End comes.
    TrimFreeList(
        m_FreeRenderTargets, RenderTargetBytes,
        [](const CRenderTarget* t) { return t->m_pRender != nullptr; },
        [](CRenderTarget* t) { delete t; });
}

void CTextureManager::Free()
{
    CCallTrace trace("CTextureManager::Free");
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
    while (!m_FreeRenderTargets.isEmpty())
        delete m_FreeRenderTargets.takeFirst();
    // The GL names go too: Free runs while the context is still current.
    while (!m_FreeTextures.isEmpty()) {
        CTexture* texture = m_FreeTextures.takeFirst();
        texture->Free();
        delete texture;
    }
}

CTexturePtr CTextureManager::MakeTextureHandle(CTexture* texture)
{
    return CTexturePtr(texture, [this](CTexture* t) { ReleaseTexture(t); });
}

CRenderTargetPtr CTextureManager::MakeRenderTargetHandle(CRenderTarget* target)
{
    CRenderTargetPtr handle(target, [this](CRenderTarget* t) { ReleaseRenderTarget(t); });
    target->m_Self = handle;
    return handle;
}

void ApplyRenderTargetSizeClass(int widthClass, int heightClass, int explicitWidth,
                                int explicitHeight, int& width, int& height)
{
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
    if (width < 1)
        width = 1;
    if (height < 2)
        height = 2;
}
