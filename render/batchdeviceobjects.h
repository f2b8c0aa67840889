#pragma once
// The GPU side of a batched renderer: three dynamic vertex buffers taken in rotation and,
// where quads are drawn, one static index buffer. All null while the device is lost.
class CIndexBuffer;
class CVertexBuffer;

struct SBatchDeviceObjects {
    CVertexBuffer* m_VertexBuffer[3] = {nullptr, nullptr, nullptr};
    CIndexBuffer* m_IndexBuffer = nullptr;
    // Releases every buffer there is and clears the pointers.
    void Release();
};
