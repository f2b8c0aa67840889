#pragma once
// CIndexBufferOGL: a GL element buffer of 16- or 32-bit indices (see CIndexBuffer).
#include "render/indexbuffer.h"

class CIndexBufferOGL : public CIndexBuffer {
public:
    CIndexBufferOGL(int count, int flags, CRenderContext* context);
    // Deletes nothing in GL; Release frees the buffer name.
    ~CIndexBufferOGL() override = default;
    void* Lock() override;
    void Unlock() override;
    void Release() override;

    unsigned int m_Buffer = 0;
    void* m_pLocked = nullptr;
    long long m_ByteSize = 0;
};
