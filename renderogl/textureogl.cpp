/*
 * Creates, fills and releases GL textures behind the shared texture interface. The constructor
 * takes the GL target from the texture's shape and sets wrap and filter modes by kind and shape.
 * Normal textures and non-cube Dynamic ones get a zeroed system-memory copy of CopySize bytes;
 * render-target textures get GL storage of their format instead, and the target is left unbound.
 * Callers write the copy between Lock and Unlock, and Unlock uploads it whole, then restores the
 * previous unpack alignment. GenerateMipmaps builds levels on the 2D target, and Free drops both
 * the copy and the GL name.
 */
#include "renderogl/textureogl.h"

#include "render/texturemanager.h"
#include "renderogl/gl.h"

#include <new>

namespace {
// R wrapping is set only when withR is true; the callers pass true for cube and 3D targets.
void SetWrap(GLenum target, GLint mode, bool withR)
{
    glTexParameteri(target, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, mode);
    if (withR)
        glTexParameteri(target, GL_TEXTURE_WRAP_R, mode);
}

void SetFilter(GLenum target, GLint min, GLint mag)
{
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
}

// Storage without data for a render-target colour texture of this format; false for
// formats that get none (TF_R8G8, TF_R8).
bool AllocateRenderTargetImage(GLenum target, int format, int width, int height, bool depthOk)
{
    switch (format) {
    case TF_A8R8G8B8:
        // No data is passed, so only storage is allocated; the format and type just have to be
        // valid for the internal format.
        glTexImage2D(target, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        return true;
    case TF_A32R32G32B32F:
        glTexImage2D(target, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        return true;
    case TF_A16R16G16B16F:
        glTexImage2D(target, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        return true;
    case TF_R11G11B10F:
        glTexImage2D(target, 0, GL_R11F_G11F_B10F, width, height, 0, GL_RGB, GL_FLOAT, nullptr);
        return true;
    case TF_D24:
        if (!depthOk)
            return false;
        // With comparison off, sampling returns the stored depth, spread as luminance, instead of
        // a comparison result.
        glTexParameteri(target, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        glTexImage2D(target, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        return true;
    default:
        return false;
    }
}
} // namespace

long long CTextureOGL::CopySize(int width, int height, int depth, int format)
{
    // Negative widths count as 0 texels and heights below 1 as 1. For example, 2D 256x128
    // TF_A8R8G8B8 gives 32768 texels times 4, which is 131072 bytes.
    long long w = width < 0 ? 0 : width;
    long long h = height < 1 ? 1 : height;
    long long texels = 0;
    switch (ShapeOf(width, height, depth)) {
    case TS_1D:
        texels = w;
        break;
    case TS_2D:
    case TS_Cube:
        texels = w * h;
        break;
    case TS_3D:
        texels = w * h * depth;
        break;
    }
    return texels * (format == TF_R8 ? 1 : 4);
}

unsigned int CTextureOGL::GetTarget() const
{
    switch (GetShape()) {
    case TS_1D:
        return GL_TEXTURE_1D;
    case TS_2D:
        return GL_TEXTURE_2D;
    case TS_3D:
        return GL_TEXTURE_3D;
    case TS_Cube:
        return GL_TEXTURE_CUBE_MAP;
    }
    // This is reached only if the shape is none of the four handled values.
    return GL_TEXTURE_2D;
}

CTextureOGL::CTextureOGL(CTextureManager* manager, int width, int height, int depth, int format,
                         int kind)
    : CTexture(width, height, depth, format, kind)
{
    m_pManager = manager;
    glGenTextures(1, &m_Texture);
    ETextureShape shape = GetShape();
    GLenum target = GetTarget();
    auto makeCopy = [this]() {
        long long size = CopySize(m_Width, m_Height, m_Depth, m_Format);
        // A size of 0 still allocates 1 byte. The trailing () zero-fills the block, and nothrow
        // leaves m_Data null on failure, which Lock returns and Unlock skips.
        m_Data = new (std::nothrow) unsigned char[static_cast<size_t>(size > 0 ? size : 1)]();
    };
    switch (kind) {
    case TT_Normal:
        if (shape == TS_Cube) {
            glBindTexture(target, m_Texture);
            SetWrap(target, GL_CLAMP_TO_EDGE, true);
            SetFilter(target, GL_LINEAR, GL_LINEAR);
        } else if (shape == TS_3D) {
            glEnable(GL_TEXTURE_3D);
            glBindTexture(target, m_Texture);
            SetWrap(target, GL_REPEAT, true);
            SetFilter(target, GL_LINEAR, GL_LINEAR);
        } else {
            glBindTexture(target, m_Texture);
            SetWrap(target, GL_REPEAT, false);
            SetFilter(target, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
            // With automatic mipmap generation, each upload to level 0 by Unlock regenerates the
            // lower levels.
            glTexParameteri(target, GL_GENERATE_MIPMAP, GL_TRUE);
            // Setting the flag here makes a later GenerateMipmaps skip publishing the held bytes.
            m_Flags |= TEXF_Mipmaps;
        }
        makeCopy();
        break;
    case TT_Dynamic:
        if (shape == TS_Cube)
            break; // a dynamic cube map gets its name only
        glBindTexture(target, m_Texture);
        SetWrap(target, GL_REPEAT, false);
        SetFilter(target, GL_LINEAR, GL_LINEAR);
        makeCopy();
        break;
    case TT_RenderTarget:
        m_Flags |= TEXF_RenderTarget;
        glEnable(GL_TEXTURE_2D);
        if (shape == TS_2D) {
            glBindTexture(GL_TEXTURE_2D, m_Texture);
            SetWrap(GL_TEXTURE_2D, GL_CLAMP_TO_EDGE, false);
            SetFilter(GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR);
            // The return value is ignored, so a format without storage leaves a named texture that
            // has no image.
            AllocateRenderTargetImage(GL_TEXTURE_2D, format, width, height, true);
        } else if (shape == TS_Cube) {
            glBindTexture(GL_TEXTURE_CUBE_MAP, m_Texture);
            SetWrap(GL_TEXTURE_CUBE_MAP, GL_CLAMP_TO_EDGE, true);
            SetFilter(GL_TEXTURE_CUBE_MAP, GL_LINEAR, GL_LINEAR);
            for (int face = 0; face < 6; ++face)
                AllocateRenderTargetImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, format, width,
                                          height, false);
        }
        break;
    default:
        break;
    }
    if (target != GL_TEXTURE_3D)
        glBindTexture(target, 0);
    else
        glBindTexture(GL_TEXTURE_3D, 0);
}

CTextureOGL::~CTextureOGL()
{
    delete[] m_Data;
    m_Data = nullptr;
}

unsigned char* CTextureOGL::Lock()
{
    return m_Data;
}

void CTextureOGL::Unlock(int face)
{
    if (!m_Data)
        return;
    GLenum target = GetTarget();
    glBindTexture(target, m_Texture);
    // A TF_R8 copy holds one byte a texel: upload it as one channel so that the upload
    // reads exactly the copy.
    bool r8 = m_Format == TF_R8;
    GLint internal = r8 ? GL_R8 : GL_RGBA8;
    GLenum format = r8 ? GL_RED : GL_RGBA;
    // The caller's alignment is saved and restored, so other uploads keep their own setting.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // An alignment of 1 matters for odd row sizes: a 3-texel TF_R8 row is 3 bytes, and alignment 4
    // would make GL read 4 bytes per row, past the copy.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    switch (GetShape()) {
    case TS_1D:
        glTexImage1D(GL_TEXTURE_1D, 0, internal, m_Width, 0, format, GL_UNSIGNED_BYTE, m_Data);
        break;
    case TS_2D:
        glTexImage2D(GL_TEXTURE_2D, 0, internal, m_Width, m_Height, 0, format, GL_UNSIGNED_BYTE,
                     m_Data);
        break;
    case TS_3D:
        glTexImage3D(GL_TEXTURE_3D, 0, internal, m_Width, m_Height, m_Depth, 0, format,
                     GL_UNSIGNED_BYTE, m_Data);
        break;
    case TS_Cube:
        // Face 1 is POSITIVE_X and face 6 is NEGATIVE_Z in GL's face order; face 0, the default,
        // uploads nothing to a cube map.
        if (face >= 1 && face <= 6)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face - 1, 0, internal, m_Width, m_Height,
                         0, format, GL_UNSIGNED_BYTE, m_Data);
        break;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(target, 0);
}

void CTextureOGL::GenerateMipmaps()
{
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    glEnable(GL_TEXTURE_2D);
    SetFilter(GL_TEXTURE_2D, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    glGenerateMipmap(GL_TEXTURE_2D);
    // glGenerateMipmap runs on every call, but the manager is told only the first time the flag is
    // set.
    if (m_Flags & TEXF_Mipmaps)
        return;
    m_Flags |= TEXF_Mipmaps;
    // A render target's levels now hold a third more: the budget counts them.
    if (m_pManager)
        m_pManager->PublishHeldBytes();
}

void CTextureOGL::Free()
{
    delete[] m_Data;
    m_Data = nullptr;
    // The name is zeroed, so calling Free again deletes nothing.
    if (m_Texture)
        glDeleteTextures(1, &m_Texture);
    m_Texture = 0;
}
