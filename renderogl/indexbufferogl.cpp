/*
 * Holds one GL element buffer: the constructor allocates it, Lock reallocates and maps it for
 * writing, Unlock unmaps it, and Release deletes the GL name and then the object. Each call binds
 * the buffer itself before using it, and Lock leaves it bound until Unlock.
 */
#include "renderogl/indexbufferogl.h"

#include "app/log.h"
#include "render/render.h"
#include "renderogl/gl.h"

CIndexBufferOGL::CIndexBufferOGL(int count, int flags, CRenderContext* context)
    : CIndexBuffer(count, flags, context)
{
    // Two bytes per index, four when Is32Bit; a negative count gives zero, e.g. 1000 16-bit
    // indices give 2000 bytes.
    m_ByteSize = static_cast<long long>(count < 0 ? 0 : count) * (Is32Bit() ? 4 : 2);
    glGenBuffers(1, &m_Buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_ByteSize), nullptr,
                 (flags & IBF_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void* CIndexBufferOGL::Lock()
{
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Buffer);
    // Reallocating empty storage first drops the old contents, so every index must be rewritten
    // before the next draw.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_ByteSize), nullptr,
                 (m_Flags & IBF_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    m_pLocked = glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY);
    return m_pLocked;
}

void CIndexBufferOGL::Unlock()
{
    m_pLocked = nullptr;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Buffer);
    if (!glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER))
        CLog::LogError("glUnmapBuffer returned false");
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void CIndexBufferOGL::Release()
{
    // Unmaps before deleting, so the buffer is never deleted while mapped.
    if (m_pLocked)
        Unlock();
    if (m_Buffer)
        glDeleteBuffers(1, &m_Buffer);
    m_Buffer = 0;
    delete this;
}
