#pragma once
// CVertexBufferOGL: a GL array buffer of one vertex format, and the attribute layout the
// draw calls bind for it.
#include "render/vertexbuffer.h"

class CVertexBufferOGL : public CVertexBuffer {
public:
    // Generates and allocates count x stride bytes (GL_DYNAMIC_DRAW with VBF_DYNAMIC).
    CVertexBufferOGL(int count, int flags, int format, CRenderContext* context);
    // Deletes the GL names without unmapping.
    ~CVertexBufferOGL() override;
    void* Lock() override;
    void Unlock() override;
    void Release() override;

    // Binds the buffer and its attributes (the vertex array object when there is one);
    // attribute arrays of the set {0, 2, 3, 6, 8, 14, 15} that the format lacks are
    // disabled.
    void BindLayout();
    void UnbindLayout();

    int m_Stride;
    unsigned int m_Buffer = 0;
    unsigned int m_VertexArray = 0; // never created here; honoured when non-zero
    void* m_pLocked = nullptr;
};
