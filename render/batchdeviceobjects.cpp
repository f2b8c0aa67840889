/*
 * Each pointer is nulled after its buffer is released, so a later call, such as the destructor's,
 * releases nothing twice.
 */
#include "render/batchdeviceobjects.h"

#include "render/indexbuffer.h"
#include "render/vertexbuffer.h"

void SBatchDeviceObjects::Release()
{
    for (CVertexBuffer*& buffer : m_VertexBuffer) {
        if (buffer)
            buffer->Release();
        buffer = nullptr;
    }
    if (m_IndexBuffer)
        m_IndexBuffer->Release();
    m_IndexBuffer = nullptr;
}
