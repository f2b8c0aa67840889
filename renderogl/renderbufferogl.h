#pragma once
// CRenderBufferOGL: the depth-and-stencil renderbuffer of a render target.
class CRenderBufferOGL {
public:
    int m_Width = 0;
    int m_Height = 0;
    int m_Format = 0;
    unsigned int m_RenderBuffer = 0;
};
