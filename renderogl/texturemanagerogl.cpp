/*
 * Hands out GL textures and render targets, taking a matching pooled object first and creating one
 * only after the size checks and the base manager's admission. GetTexture refuses system-memory
 * copies larger than kMaxCopyBytes. GetRenderTarget refuses empty sizes and sizes above the device
 * limit, logging such refusals once through TakeSizeRefusalLine. A new render target is built with
 * its framebuffer bound: the colour texture and an optional depth-stencil renderbuffer are
 * attached and completeness is checked. The framebuffer bound before is then restored in GL and in
 * the render context. Every new object is counted and appended to the used list before its handle
 * is returned.
 */
#include "renderogl/texturemanagerogl.h"

#include "app/log.h"
#include "render/rendercontext.h"
#include "renderogl/gl.h"
#include "renderogl/renderbufferogl.h"
#include "renderogl/rendertargetogl.h"
#include "renderogl/textureogl.h"

#include <new>

CTexturePtr CTextureManagerOGL::GetTexture(int width, int height, int depth, int format, int kind)
{
    // A pooled hand-out comes before the size and admission checks, so it is never refused here
    // and creates nothing.
    if (CTexturePtr pooled = TakeFreeTexture(width, height, depth, format, kind))
        return pooled;
    // Only Normal and Dynamic textures carry a copy. For a 2D TF_A8R8G8B8 texture, 8192x8192 needs
    // 268435456 bytes, exactly the limit, and passes; 8193x8192 needs 268468224 bytes and is
    // refused.
    if ((kind == TT_Normal || kind == TT_Dynamic) &&
        CTextureOGL::CopySize(width, height, depth, format) > kMaxCopyBytes) {
        // Texture sizes come from node ports; a copy this large would exhaust memory.
        CLog::Log("Texture %dx%dx%d %s refused: its copy exceeds 256 MiB", width, height, depth,
                  GetTextureFormatName(format));
        return CTexturePtr();
    }
    if (!AdmitTexture(width, height, depth, format, kind))
        return CTexturePtr();
    // A failed allocation returns a null handle rather than throwing.
    auto* t = new (std::nothrow) CTextureOGL(this, width, height, depth, format, kind);
    if (!t)
        return CTexturePtr();
    ++m_TexturesCreated;
    m_UsedTextures.append(t);
    return MakeTextureHandle(t);
}

bool CTextureManagerOGL::TakeSizeRefusalLine(const QString& name, int width, int height)
{
    // With a requester, its stretch decides; the name-and-size set is neither consulted nor
    // filled.
    if (m_pRequester)
        return m_pRequester->TakeLine(CRefusalStretch::LINE_Size);
    // The key holds both name and size, so the same target refused at a new size logs again.
    const QString key = QStringLiteral("%1 %2x%3").arg(name).arg(width).arg(height);
    if (m_SizeRefusalsLogged.contains(key))
        return false;
    // Clearing the whole set means the 257th distinct key empties it, and earlier refusals may log
    // once more.
    if (m_SizeRefusalsLogged.size() >= kMaxSizeRefusalsKept)
        m_SizeRefusalsLogged.clear();
    m_SizeRefusalsLogged.insert(key);
    return true;
}

const char* CTextureManagerOGL::FramebufferStatusText(unsigned int status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "Framebuffer incomplete, missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
        return "Framebuffer incomplete, attached images must have same dimensions";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
        return "Framebuffer incomplete, attached images must have same format";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "Framebuffer incomplete, missing draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "Framebuffer incomplete, missing read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "Unsupported framebuffer format";
    default:
        return "Unknown framebuffer status";
    }
}

CRenderTargetPtr CTextureManagerOGL::GetRenderTarget(int width, int height, int colorFormat,
                                                     int depthFormat, const QString& name)
{
    GLint maxSize = 0;
    // If the query leaves maxSize at 0, only the lower bound is enforced.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Settings with a pixel size of 0 can ask for an empty target, filter nodes for one
    // larger than the device draws into: neither is a target.
    if (width < 1 || height < 1 || (maxSize > 0 && (width > maxSize || height > maxSize))) {
        // A filter on a too large source asks at every frame: its refusal is told once, for
        // the requester's stretch of refusals (whose sizes may follow the time) or else for
        // the name and size.
        if (TakeSizeRefusalLine(name, width, height))
            CLog::Log("Render target '%s' refused: size %dx%d", name.toLocal8Bit().constData(),
                      width, height);
        return CRenderTargetPtr();
    }
    if (CRenderTargetPtr pooled = TakeFreeRenderTarget(width, height, colorFormat, depthFormat)) {
        // A pooled target takes the name of the current request.
        pooled->m_Name = name;
        return pooled;
    }
    // Admission can refuse a target, and then nothing is created or counted.
    if (!AdmitRenderTarget(width, height, colorFormat, depthFormat, name))
        return CRenderTargetPtr();
    auto* rt = new (std::nothrow) CRenderTargetOGL;
    if (!rt)
        return CRenderTargetPtr();
    ++m_RenderTargetsCreated;
    rt->m_pManager = this;
    rt->m_Width = width;
    rt->m_Height = height;
    rt->m_ColorFormat = colorFormat;
    rt->m_DepthFormat = depthFormat;
    rt->m_Name = name;
    glGenFramebuffers(1, &rt->m_Framebuffer);
    CLog::Log("%s", QString("Create FBO: '%1' %2x%3 %4 %5 OglFBOId: %6 (InPool: %7 UsedRTs: %8)")
                        .arg(name)
                        .arg(width)
                        .arg(height)
                        .arg(GetTextureFormatName(colorFormat))
                        .arg(GetTextureFormatName(depthFormat))
                        .arg(rt->m_Framebuffer)
                        .arg(m_FreeRenderTargets.size())
                        .arg(m_UsedRenderTargets.size())
                        .toLocal8Bit()
                        .constData());
    // The target is in the used list before its attachments exist, so a failed attachment still
    // leaves it tracked.
    m_UsedRenderTargets.append(rt);

    // The framebuffer bound before is saved so building the target does not leave it bound for
    // later drawing.
    unsigned int previous = m_pRenderContext ? m_pRenderContext->m_BoundFramebuffer : 0;
    glBindFramebuffer(GL_FRAMEBUFFER, rt->m_Framebuffer);
    if (m_pRenderContext)
        m_pRenderContext->m_BoundFramebuffer = rt->m_Framebuffer;

    // The colour texture's constructor allocates GL storage of colorFormat; it has no
    // system-memory copy.
    auto* color = new CTextureOGL(this, width, height, 0, colorFormat, TT_RenderTarget);
    rt->m_pColorTexture = color;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color->m_Texture,
                           0);
    QByteArray rtName = name.toLocal8Bit();
    CLog::Log("Binding FBO '%s' (%ld) to color texture: %ld (%ldx%ld %ld)", rtName.constData(),
              static_cast<long>(rt->m_Framebuffer), static_cast<long>(color->m_Texture),
              static_cast<long>(width), static_cast<long>(height), static_cast<long>(0));

    // A depth format of 0 means a colour-only target with no renderbuffer.
    if (depthFormat != 0) {
        auto* depth = new CRenderBufferOGL;
        depth->m_Width = width;
        depth->m_Height = height;
        depth->m_Format = depthFormat;
        glGenRenderbuffers(1, &depth->m_RenderBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, depth->m_RenderBuffer);
        // Every depth format gets depth and stencil: the clear always clears stencil too.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // The one packed renderbuffer is attached at both the depth and the stencil attachment
        // points.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  depth->m_RenderBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depth->m_RenderBuffer);
        rt->m_pDepthBuffer = depth;
        CLog::Log("Binding FBO '%s' (%ld) to depth texture: %ld %ldx%ld", rtName.constData(),
                  static_cast<long>(rt->m_Framebuffer), static_cast<long>(depth->m_RenderBuffer),
                  static_cast<long>(width), static_cast<long>(height));
    }

    // An incomplete framebuffer is only logged; the target is still returned to the caller.
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        CLog::LogError("CheckFramebufferStatus: %s (%ld)", FramebufferStatusText(status),
                       static_cast<long>(status));

    // Without a render context, the saved id is bound directly, as it was read as 0.
    glBindFramebuffer(GL_FRAMEBUFFER,
                      m_pRenderContext ? m_pRenderContext->GLFramebufferOf(previous) : previous);
    if (m_pRenderContext)
        m_pRenderContext->m_BoundFramebuffer = previous;
    return MakeRenderTargetHandle(rt);
}
