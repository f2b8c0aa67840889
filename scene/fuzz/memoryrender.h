#pragma once
// A renderer for the fuzz targets that run scene graphs without a display: vertex and
// index buffers live in memory, every draw succeeds and nothing is recorded (a fuzzer
// runs for hours).
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/vertexbuffer.h"

#include <cstddef>
#include <memory>

// Buffers are at least the size the GL renderer gives them and are left uninitialised:
// its Lock maps them write-only, so no node can read what they hold.
// A graph restored every step makes hundreds of megabytes of buffers, which zeroing
// made the slowest part of a run.
class CMemoryVertexBuffer : public CVertexBuffer {
public:
    CMemoryVertexBuffer(int count, int format)
        : CVertexBuffer(count, 0, format, nullptr),
          m_Bytes(new unsigned char[size_t(count) * size_t(GetVertexStride(format))])
    {
    }
    void* Lock() override { return m_Bytes.get(); }
    void Unlock() override {}
    void Release() override { delete this; }

private:
    std::unique_ptr<unsigned char[]> m_Bytes;
};

class CMemoryIndexBuffer : public CIndexBuffer {
public:
    explicit CMemoryIndexBuffer(int count)
        : CIndexBuffer(count, 0, nullptr), m_Bytes(new unsigned char[size_t(count) * 4])
    {
    }
    void* Lock() override { return m_Bytes.get(); }
    void Unlock() override {}
    void Release() override { delete this; }

private:
    std::unique_ptr<unsigned char[]> m_Bytes;
};

class CMemoryRender : public CRender {
public:
    CMemoryRender() { m_VirtualScreen = {0, 0, 320, 200}; }
    void SetViewport(float, float, float, float) override {}
    CCamera* GetCamera() override { return nullptr; }
    void SetCamera(const CCamera&) override {}
    CVertexBuffer* CreateVertexBuffer(int count, int, int format) override
    {
        return count > 0 && GetVertexStride(format) > 0 ? new CMemoryVertexBuffer(count, format)
                                                        : nullptr;
    }
    bool SetVertexBuffer(CVertexBuffer*) override { return true; }
    CIndexBuffer* CreateIndexBuffer(int count, int) override
    {
        return count > 0 ? new CMemoryIndexBuffer(count) : nullptr;
    }
    bool SetIndexBuffer(CIndexBuffer*) override { return true; }
    bool Clear(const float*, float, int) override { return true; }
    void SetTransform(int, const float*) override {}
    float* GetTransform(int) override { return m_Projection; }
    bool DrawPrimitive(int, int, int) override { return true; }
    bool DrawIndexedPrimitive(int, int, int, int) override { return true; }
    bool Init() override { return true; }
    void RefreshMonitorRects() override {}
    void RefreshMonitorLayout() override {}
    bool Render3DEnvironment(bool) override { return true; }
    bool IsDeviceOk() override { return true; }
    bool CreateScreen(ERunMode, HWND, bool) override { return true; }
    void DestroyScreen() override {}
    bool Initialize3DEnvironment(ERunMode) override { return true; }
    bool SwitchToDevice(int) override { return true; }
};
