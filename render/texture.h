#pragma once
// CTexture: a GPU image handed out by the texture manager as a shared handle
// (CTexturePtr). Dropping the last handle returns the texture to the manager's pool; the
// object itself lives until the manager is freed at renderer teardown.
//
// Shape follows from the size: depth -1 is a cube map (six faces of width x height);
// otherwise height <= 1 is 1D, depth <= 1 is 2D, anything else 3D. A render target's
// colour texture one row high is 2D (GetShape).
#include <QSharedPointer>
#include <QWeakPointer>

#include <cstdint>

// Texture formats (GetTextureFormatName gives their names).
enum ETextureFormat {
    TF_Unknown = 0,
    TF_A8R8G8B8 = 1,
    TF_R8G8 = 2,
    TF_R8 = 3,
    TF_A32R32G32B32F = 4,
    TF_A16R16G16B16F = 5,
    TF_R11G11B10F = 6,
    TF_D24 = 7,
    TF_D24S8 = 4096 // depth-and-stencil buffer of render targets only
};

// Texture kinds.
enum ETextureKind {
    TT_Normal = 1,       // static image with a system-memory copy
    TT_RenderTarget = 2, // colour texture of a render target, no copy
    TT_Dynamic = 3       // rewritten every frame, with a copy
};

enum ETextureFlags { TEXF_RenderTarget = 4, TEXF_Mipmaps = 8 };

enum ETextureShape { TS_1D, TS_2D, TS_3D, TS_Cube };

class CTexture;
class CRenderTarget;
class CTextureManager;
typedef QSharedPointer<CTexture> CTexturePtr;
typedef QWeakPointer<CTexture> CTextureWeakPtr;
typedef QSharedPointer<CRenderTarget> CRenderTargetPtr;
typedef QWeakPointer<CRenderTarget> CRenderTargetWeakPtr;

const char* GetTextureFormatName(int format);

class CTexture {
public:
    CTexture(int width, int height, int depth, int format, int kind)
        : m_Width(width), m_Height(height), m_Depth(depth), m_Format(format), m_Kind(kind)
    {
    }
    virtual ~CTexture() { m_Owner.clear(); }

    // The system-memory copy (R, G, B, A bytes per texel; one byte for TF_R8). Textures
    // without a copy (render-target textures) return null.
    virtual unsigned char* Lock() = 0;
    // Uploads the copy; face 1..6 selects the cube face (+X, -X, +Y, -Y, +Z, -Z).
    virtual void Unlock(int face = 0) = 0;
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void GenerateMipmaps() {}
    virtual void Free() {}

    static ETextureShape ShapeOf(int width, int height, int depth)
    {
        (void)width;
        if (depth == -1)
            return TS_Cube;
        if (height <= 1)
            return TS_1D;
        if (depth <= 1)
            return TS_2D;
        return TS_3D;
    }
    // A render target's colour texture is drawn into and read back as a picture, which is
    // 2D however few rows it has: one row high it is the frame of a window one pixel high.
    ETextureShape GetShape() const
    {
        const ETextureShape shape = ShapeOf(m_Width, m_Height, m_Depth);
        if (shape == TS_1D && m_Kind == TT_RenderTarget && m_Height >= 1)
            return TS_2D;
        return shape;
    }

    int m_Width;
    int m_Height;
    int m_Depth;
    int m_Format;
    int m_Kind;
    int m_Flags = 0;
    CTextureManager* m_pManager = nullptr;
    int64_t m_ReleasedFrame = 0; // the manager's frame of its last release to the pool
    // The render target whose colour texture this is, while a colour-texture handle of
    // it is alive; keeps the target out of the pool.
    CRenderTargetPtr m_Owner;
};
