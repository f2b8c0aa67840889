#pragma once
// A renderer that keeps buffers in memory and records draw calls, for testing what
// nodes and meshes hand to the renderer without a GL context.
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/vertexbuffer.h"

#include <cstring>
#include <string>
#include <vector>

namespace testnodes {

struct CFakeLog {
    int m_VertexBuffersMade = 0;
    int m_IndexBuffersMade = 0;
    int m_Released = 0;
    std::vector<std::string> m_Draws;
};

class CFakeVertexBuffer : public CVertexBuffer {
public:
    CFakeVertexBuffer(int count, int format, CFakeLog* log)
        : CVertexBuffer(count, 0, format, nullptr), m_Bytes(size_t(count) * 64), m_pLog(log)
    {
    }
    void* Lock() override { return m_Bytes.data(); }
    void Unlock() override {}
    void Release() override
    {
        ++m_pLog->m_Released;
        delete this;
    }
    const SVertexPNTBTC* Vertices() const
    {
        return reinterpret_cast<const SVertexPNTBTC*>(m_Bytes.data());
    }
    std::vector<unsigned char> m_Bytes;
    CFakeLog* m_pLog;
};

class CFakeIndexBuffer : public CIndexBuffer {
public:
    CFakeIndexBuffer(int count, CFakeLog* log)
        : CIndexBuffer(count, 0, nullptr), m_Bytes(size_t(count) * 4), m_pLog(log)
    {
    }
    void* Lock() override { return m_Bytes.data(); }
    void Unlock() override {}
    void Release() override
    {
        ++m_pLog->m_Released;
        delete this;
    }
    unsigned Index(int i) const
    {
        if (Is32Bit()) {
            uint32_t v;
            std::memcpy(&v, m_Bytes.data() + 4 * i, 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, m_Bytes.data() + 2 * i, 2);
        return v;
    }
    std::vector<unsigned char> m_Bytes;
    CFakeLog* m_pLog;
};

class CFakeRender : public CRender {
public:
    void SetViewport(float, float, float, float) override {}
    CCamera* GetCamera() override { return nullptr; }
    void SetCamera(const CCamera&) override {}
    CVertexBuffer* CreateVertexBuffer(int count, int, int format) override
    {
        ++m_Log.m_VertexBuffersMade;
        return new CFakeVertexBuffer(count, format, &m_Log);
    }
    bool SetVertexBuffer(CVertexBuffer* buffer) override
    {
        m_pVertexBuffer = buffer;
        return true;
    }
    CIndexBuffer* CreateIndexBuffer(int count, int) override
    {
        ++m_Log.m_IndexBuffersMade;
        return new CFakeIndexBuffer(count, &m_Log);
    }
    bool SetIndexBuffer(CIndexBuffer* buffer) override
    {
        m_pIndexBuffer = buffer;
        return true;
    }
    bool Clear(const float*, float, int) override { return true; }
    void SetTransform(int, const float*) override {}
    float* GetTransform(int) override { return m_Projection; }
    bool DrawPrimitive(int, int, int) override { return true; }
    bool DrawIndexedPrimitive(int type, int vertexCount, int primitiveCount, int instances) override
    {
        m_Log.m_Draws.push_back(std::to_string(type) + " " + std::to_string(vertexCount) + " " +
                                std::to_string(primitiveCount) + " " + std::to_string(instances));
        return true;
    }
    bool Init() override { return true; }
    void RefreshMonitorRects() override {}
    void RefreshMonitorLayout() override {}
    bool Render3DEnvironment(bool) override { return true; }
    bool IsDeviceOk() override { return true; }
    bool CreateScreen(ERunMode, HWND, bool) override { return true; }
    void DestroyScreen() override {}
    bool Initialize3DEnvironment(ERunMode) override { return true; }
    bool SwitchToDevice(int) override { return true; }

    CFakeLog m_Log;
    CVertexBuffer* m_pVertexBuffer = nullptr;
    CIndexBuffer* m_pIndexBuffer = nullptr;
};

} // namespace testnodes
