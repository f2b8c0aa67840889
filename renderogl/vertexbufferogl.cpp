/*
 * Wraps one GL array buffer sized for the vertex count times the format's stride, and maps each
 * vertex format to an attribute layout. Writers call Lock, fill the mapping, then call Unlock;
 * Release unmaps a buffer that is still locked and then deletes the object. A draw is bracketed by
 * BindLayout and UnbindLayout. With a vertex array object, only that is bound. Otherwise the
 * layout's attributes are pointed at the buffer and enabled, and every other index in the
 * attribute set is disabled, so attributes a previous format left on are not read.
 */
#include "renderogl/vertexbufferogl.h"

#include "app/log.h"
#include "render/render.h"
#include "renderogl/gl.h"

#include <cstdint>

namespace {
// One vertex attribute: GL index, component count, component type, whether integers are normalised
// to 0..1, and byte offset inside a vertex.
struct SAttribute {
    GLuint index;
    GLint size;
    GLenum type;
    GLboolean normalized;
    uintptr_t offset;
};
struct SLayout {
    int count;
    SAttribute attributes[6];
};

const SLayout* LayoutOf(int format)
{
    // Offsets follow the sizes of the attributes before them: 3 floats take bytes 0 to 11, the
    // next 3 floats bytes 12 to 23, 2 floats bytes 24 to 31, and 4 bytes 32 to 35.
    static const SLayout kPNTC = {4,
                                  {{0, 3, GL_FLOAT, GL_FALSE, 0},
                                   {2, 3, GL_FLOAT, GL_FALSE, 12},
                                   {8, 2, GL_FLOAT, GL_FALSE, 24},
                                   {3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 32}}};
    static const SLayout kPC = {
        2, {{0, 3, GL_FLOAT, GL_FALSE, 0}, {3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12}}};
    static const SLayout kPNTBTC = {6,
                                    {{0, 3, GL_FLOAT, GL_FALSE, 0},
                                     {3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12},
                                     {8, 2, GL_FLOAT, GL_FALSE, 16},
                                     {2, 3, GL_FLOAT, GL_FALSE, 24},
                                     {14, 3, GL_FLOAT, GL_FALSE, 36},
                                     {15, 3, GL_FLOAT, GL_FALSE, 48}}};
    static const SLayout kPCS = {3,
                                 {{0, 3, GL_FLOAT, GL_FALSE, 0},
                                  {3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12},
                                  {6, 1, GL_FLOAT, GL_FALSE, 16}}};
    switch (format) {
    case VBF_PNTC:
        return &kPNTC;
    case VBF_PC:
        return &kPC;
    case VBF_PNTBTC:
        return &kPNTBTC;
    case VBF_PCS:
        return &kPCS;
    default:
        return nullptr;
    }
}

// This must list every index used by any layout, or BindLayout would leave a stale attribute
// enabled.
const GLuint kAttributeSet[] = {0, 2, 3, 6, 8, 14, 15};
const GLuint kUnbindOrder[] = {0, 2, 8, 3, 14, 15, 6};

GLsizeiptr ByteSize(int count, int stride)
{
    // The count is widened before the multiply, so large counts do not overflow int, and negative
    // counts give 0; 100 vertices at stride 36 give 3600 bytes.
    return static_cast<GLsizeiptr>(count < 0 ? 0 : count) * stride;
}
} // namespace

CVertexBufferOGL::CVertexBufferOGL(int count, int flags, int format, CRenderContext* context)
    : CVertexBuffer(count, flags, format, context), m_Stride(GetVertexStride(format))
{
    glGenBuffers(1, &m_Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
    // Storage is allocated without data; the usage hint follows the VBF_DYNAMIC flag.
    glBufferData(GL_ARRAY_BUFFER, ByteSize(count, m_Stride), nullptr,
                 (flags & VBF_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

CVertexBufferOGL::~CVertexBufferOGL()
{
    if (m_Buffer)
        glDeleteBuffers(1, &m_Buffer);
    if (m_VertexArray)
        glDeleteVertexArrays(1, &m_VertexArray);
    m_Buffer = 0;
    m_VertexArray = 0;
}

void* CVertexBufferOGL::Lock()
{
    if (m_VertexArray)
        glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
    // The old contents are dropped, so the driver need not wait for draws still reading
    // them. Invalidating the mapping rather than giving the buffer new storage (glBufferData)
    // matters for batched primitives that refill a buffer dozens of times a frame: a
    // software rasteriser allocates and zero-fills the new storage every time.
    m_pLocked = glMapBufferRange(GL_ARRAY_BUFFER, 0, ByteSize(m_Count, m_Stride),
                                 GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    return m_pLocked;
}

void CVertexBufferOGL::Unlock()
{
    m_pLocked = nullptr;
    // The buffer is bound again because another buffer may have been bound since Lock.
    glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
    // GL returns false when the buffer contents were lost while mapped; this is only logged.
    if (!glUnmapBuffer(GL_ARRAY_BUFFER))
        CLog::LogError("glUnmapBuffer returned false");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void CVertexBufferOGL::Release()
{
    if (m_pLocked)
        Unlock();
    // The object deletes itself, so it must be heap-allocated and must not be used after Release.
    delete this;
}

void CVertexBufferOGL::BindLayout()
{
    if (m_VertexArray) {
        glBindVertexArray(m_VertexArray);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_Buffer);
    const SLayout* layout = LayoutOf(m_Format);
    // The array is indexed by attribute index, and every index in the tables is below 16.
    bool used[16] = {};
    // An unknown format has no layout, so every index in the attribute set ends up disabled.
    if (layout) {
        for (int i = 0; i < layout->count; ++i) {
            const SAttribute& a = layout->attributes[i];
            glVertexAttribPointer(a.index, a.size, a.type, a.normalized, m_Stride,
                                  reinterpret_cast<const void*>(a.offset));
            glEnableVertexAttribArray(a.index);
            used[a.index] = true;
        }
    }
    for (GLuint index : kAttributeSet)
        if (!used[index])
            glDisableVertexAttribArray(index);
}

void CVertexBufferOGL::UnbindLayout()
{
    if (m_VertexArray) {
        glBindVertexArray(0);
        return;
    }
    for (GLuint index : kUnbindOrder)
        glDisableVertexAttribArray(index);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
