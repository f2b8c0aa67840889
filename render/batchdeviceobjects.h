#pragma once
// The GPU side of a batched renderer: three dynamic vertex buffers taken in rotation and,
// where quads are drawn, one static index buffer. All null while the device is lost.
class CIndexBuffer;
class CVertexBuffer;

// The buffers belong to the record: a renderer deleted without its device being
// invalidated first (a window closed by its host after one frame) still gives them back.
struct SBatchDeviceObjects {
    SBatchDeviceObjects() = default;
    ~SBatchDeviceObjects() { Release(); }
    SBatchDeviceObjects(const SBatchDeviceObjects&) = delete;
    SBatchDeviceObjects& operator=(const SBatchDeviceObjects&) = delete;

    CVertexBuffer* m_VertexBuffer[3] = {nullptr, nullptr, nullptr};
    CIndexBuffer* m_IndexBuffer = nullptr;
    // Releases every buffer there is and clears the pointers.
    void Release();
};
