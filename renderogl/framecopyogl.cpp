#include "renderogl/framecopyogl.h"

#include "renderogl/gl.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

void ReadFramebufferPicture(void* destination, int width, int height, int sourceWidth,
                            int sourceHeight)
{
    const size_t pitch = (size_t(width) * 3 + 3) & ~size_t(3); // a 24-bit image's rows
    std::memset(destination, 0, pitch * size_t(height));
    const int readWidth = std::min(width, sourceWidth);
    const int readHeight = std::min(height, sourceHeight);
    if (readWidth <= 0 || readHeight <= 0)
        return;
    // The source's top rows go into the picture's top rows (the last ones, bottom-up),
    // each at the picture's own pitch, so nothing lands outside the picture.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, width);
    glPixelStorei(GL_PACK_SKIP_ROWS, height - readHeight);
    glReadPixels(0, sourceHeight - readHeight, readWidth, readHeight, GL_BGR, GL_UNSIGNED_BYTE,
                 destination);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
}

namespace {

// The renderbuffer format of a window's depth and stencil bits (0: none). The window's
// sizes are minima the driver met; the smallest format that holds them is the one it
// has.
GLenum DepthStencilFormat(const SFrameCopyFormat& format)
{
    if (format.stencilBits > 0) {
        if (format.depthBits > 24)
            return GL_DEPTH32F_STENCIL8;
        if (format.depthBits > 0)
            return GL_DEPTH24_STENCIL8;
        return GL_STENCIL_INDEX8;
    }
    if (format.depthBits > 24)
        return GL_DEPTH_COMPONENT32;
    if (format.depthBits > 16)
        return GL_DEPTH_COMPONENT24;
    if (format.depthBits > 0)
        return GL_DEPTH_COMPONENT16;
    return 0;
}

} // namespace

bool CFrameCopyOGL::Prepare(int width, int height, const SFrameCopyFormat& format)
{
    m_Drawn = false;
    if (m_Framebuffer && width == m_Width && height == m_Height && format == m_Format)
        return true;
    Free();
    if (width <= 0 || height <= 0)
        return false;
    // An error left by earlier calls would pass for a refusal of these buffers.
    GLIMRA_GL_CHECK("the frame before its copy was made");
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLint previousRenderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);

    glGenFramebuffers(1, &m_Framebuffer);
    glGenRenderbuffers(1, &m_Color);
    // The formats of the window's pixel format, so that the frame draws as it would into
    // the window: without an alpha channel, blending reads a destination alpha of one;
    // without a stencil (or depth) buffer, the stencil (or depth) test always passes.
    glBindRenderbuffer(GL_RENDERBUFFER, m_Color);
    glRenderbufferStorage(GL_RENDERBUFFER, format.alpha ? GL_RGBA8 : GL_RGB8, width, height);
    const GLenum depthStencil = DepthStencilFormat(format);
    if (depthStencil) {
        glGenRenderbuffers(1, &m_DepthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, m_DepthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, depthStencil, width, height);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Color);
    if (depthStencil && format.depthBits > 0)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  m_DepthStencil);
    if (depthStencil && format.stencilBits > 0)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  m_DepthStencil);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    bool refused = !complete;
    while (glGetError() != GL_NO_ERROR)
        refused = true;
    if (refused) {
        Free();
        return false;
    }
    m_Width = width;
    m_Height = height;
    m_Format = format;
    return true;
}

void CFrameCopyOGL::Free()
{
    if (m_Framebuffer)
        glDeleteFramebuffers(1, &m_Framebuffer);
    if (m_Color)
        glDeleteRenderbuffers(1, &m_Color);
    if (m_DepthStencil)
        glDeleteRenderbuffers(1, &m_DepthStencil);
    Forget();
}

void CFrameCopyOGL::Forget()
{
    m_Framebuffer = 0;
    m_Color = 0;
    m_DepthStencil = 0;
    m_Width = 0;
    m_Height = 0;
    m_Drawn = false;
}

void CFrameCopyOGL::PresentToWindow() const
{
    // A copy between framebuffers is clipped by the scissor test, which the frame may
    // have left on.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, m_Width, m_Height, 0, 0, m_Width, m_Height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}

bool CFrameCopyOGL::Read(void* destination, int width, int height) const
{
    if (!m_Drawn)
        return false;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Framebuffer);
    ReadFramebufferPicture(destination, width, height, m_Width, m_Height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    return true;
}
