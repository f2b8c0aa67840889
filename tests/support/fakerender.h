#pragma once
// A renderer that keeps buffers in memory and records draw calls, for testing what
// nodes and meshes hand to the renderer without a GL context.
#include "render/indexbuffer.h"
#include "render/render.h"
#include "render/vertexbuffer.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define GLIMRA_FAKE_BLOCKS_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIMRA_FAKE_BLOCKS_POISON 1
#endif
#endif
#ifndef GLIMRA_FAKE_BLOCKS_POISON
#define GLIMRA_FAKE_BLOCKS_POISON 0
#endif
#if GLIMRA_FAKE_BLOCKS_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace testnodes {

// The blocks of the fake buffers. The renderers' dynamic buffers are some hundred KB
// each and a test program makes and releases thousands of them; blocks that large come
// from the system and go back to it each time (under the sanitizers with their shadow
// memory), which cost more than the tests. Released blocks are kept for the next buffer
// of their size instead, poisoned while kept so that a write through a released buffer
// still fails under the sanitizers.
class CFakeBlocks {
public:
    static unsigned char* Take(size_t n)
    {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            auto& kept = Kept();
            const auto it = kept.find(n);
            if (it != kept.end()) {
                unsigned char* block = it->second;
                kept.erase(it);
                KeptBytes() -= n;
                Unpoison(block, n);
                std::memset(block, 0, n);
                return block;
            }
        }
        auto* block = static_cast<unsigned char*>(std::calloc(n, 1));
        if (!block)
            throw std::bad_alloc();
        return block;
    }
    static void Give(unsigned char* block, size_t n)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        if (n < kSmallest || KeptBytes() + n > kMostKept) {
            std::free(block);
            return;
        }
        Poison(block, n);
        Kept().emplace(n, block);
        KeptBytes() += n;
    }

private:
    // Smaller blocks are cheap to make anew; at most this much is kept.
    static constexpr size_t kSmallest = size_t(64) << 10;
    static constexpr size_t kMostKept = size_t(64) << 20;
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    // Never destroyed: buffers may be released by static objects at exit.
    static std::multimap<size_t, unsigned char*>& Kept()
    {
        static auto* kept = new std::multimap<size_t, unsigned char*>;
        return *kept;
    }
    static size_t& KeptBytes()
    {
        static size_t bytes = 0;
        return bytes;
    }
    static void Poison(unsigned char* block, size_t n)
    {
        (void)block, (void)n;
#if GLIMRA_FAKE_BLOCKS_POISON
        ASAN_POISON_MEMORY_REGION(block, n);
#endif
    }
    static void Unpoison(unsigned char* block, size_t n)
    {
        (void)block, (void)n;
#if GLIMRA_FAKE_BLOCKS_POISON
        ASAN_UNPOISON_MEMORY_REGION(block, n);
#endif
    }
};

// A zeroed block of a buffer's bytes.
class CZeroedBytes {
public:
    explicit CZeroedBytes(size_t n) : m_pBytes(CFakeBlocks::Take(n > 0 ? n : 1)), m_Size(n) {}
    ~CZeroedBytes() { CFakeBlocks::Give(m_pBytes, m_Size > 0 ? m_Size : 1); }
    CZeroedBytes(const CZeroedBytes&) = delete;
    CZeroedBytes& operator=(const CZeroedBytes&) = delete;
    unsigned char* data() { return m_pBytes; }
    const unsigned char* data() const { return m_pBytes; }
    size_t size() const { return m_Size; }

private:
    unsigned char* m_pBytes;
    size_t m_Size;
};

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
    CZeroedBytes m_Bytes;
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
    CZeroedBytes m_Bytes;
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
