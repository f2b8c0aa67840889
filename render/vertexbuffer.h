#pragma once
// CVertexBuffer: GPU vertex storage of one vertex format (see render/render.h for the
// VBF_ formats and their byte layouts). Created by CRender::CreateVertexBuffer; the
// caller owns it and frees it with Release (which also frees the GL names).
class CRenderContext;

class CVertexBuffer {
public:
    CVertexBuffer(int count, int flags, int format, CRenderContext* context)
        : m_Count(count), m_Flags(flags), m_Format(format), m_pRenderContext(context)
    {
    }
    virtual ~CVertexBuffer() = default;
    // A pointer to the whole buffer for writing; every vertex must be written before the
    // next draw (the old contents are dropped). Null when the buffer cannot be mapped.
    virtual void* Lock() = 0;
    virtual void Unlock() = 0;
    // Unlocks when still locked, frees the GL names and deletes the object.
    virtual void Release() = 0;

    int GetCount() const { return m_Count; }
    int GetFlags() const { return m_Flags; }
    int GetFormat() const { return m_Format; }

    int m_Count;
    int m_Flags;
    int m_Format;
    CRenderContext* m_pRenderContext;
};
