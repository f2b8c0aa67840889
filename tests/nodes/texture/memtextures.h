#pragma once
// Test support for texture nodes without GL: textures whose copy lives in memory and
// records every upload, a pooling manager that can be told to fail, and a renderer
// carrying it.
#include "render/rendercontext.h"
#include "render/texturemanager.h"
#include "tests/support/fakerender.h"
#include "util/memorybudget.h"
#include "util/workclock.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace testtextures {

class CMemTexture : public CTexture {
public:
    CMemTexture(int w, int h, int d, int format, int kind) : CTexture(w, h, d, format, kind)
    {
        int64_t texels = w;
        switch (GetShape()) {
        case TS_1D:
            break;
        case TS_2D:
        case TS_Cube:
            texels *= h;
            break;
        case TS_3D:
            texels *= int64_t(h) * d;
            break;
        }
        m_Bytes.assign(size_t(texels) * 4, 0xCD);
    }
    unsigned char* Lock() override
    {
        ++m_Locks;
        return m_Bytes.data();
    }
    void Unlock(int face) override
    {
        ++m_Uploads;
        m_UploadFaces.push_back(face);
        if (face >= 1 && face <= 6)
            m_Faces[face - 1] = m_Bytes;
    }
    uint32_t Texel(int64_t i) const
    {
        uint32_t v;
        std::memcpy(&v, m_Bytes.data() + i * 4, 4);
        return v;
    }
    int64_t TexelCount() const { return int64_t(m_Bytes.size() / 4); }

    std::vector<unsigned char> m_Bytes;
    std::vector<unsigned char> m_Faces[6];
    std::vector<int> m_UploadFaces;
    int m_Locks = 0;
    int m_Uploads = 0;
};

// A render target without a buffer: only its size counts.
class CMemTarget : public CRenderTarget {
public:
    void Begin(CRender* render) override { m_pRender = render; }
    void End() override { m_pRender = nullptr; }
};

class CMemTextureManager : public CTextureManager {
public:
    CMemTextureManager(CRenderContext* context) : CTextureManager(context) {}
    CTexturePtr GetTexture(int w, int h, int d, int format, int kind) override
    {
        m_Requests.push_back({w, h, d, format, kind});
        if (m_Fail)
            return CTexturePtr();
        if (CTexturePtr pooled = TakeFreeTexture(w, h, d, format, kind))
            return pooled;
        if (m_Budgeted && !AdmitTexture(w, h, d, format, kind))
            return CTexturePtr();
        auto* t = new CMemTexture(w, h, d, format, kind);
        t->m_pManager = this;
        ++m_Made;
        m_UsedTextures.append(t);
        return MakeTextureHandle(t);
    }
    // None, unless budgeted: then a pooled target with the keys, or a new one the memory
    // budget admits.
    CRenderTargetPtr GetRenderTarget(int w, int h, int colorFormat, int depthFormat,
                                     const QString& name) override
    {
        ++m_TargetRequests;
        if (!m_Budgeted)
            return CRenderTargetPtr();
        if (CRenderTargetPtr pooled = TakeFreeRenderTarget(w, h, colorFormat, depthFormat))
            return pooled;
        if (!AdmitRenderTarget(w, h, colorFormat, depthFormat, name))
            return CRenderTargetPtr();
        auto* t = new CMemTarget;
        t->m_pManager = this;
        t->m_Width = w;
        t->m_Height = h;
        t->m_ColorFormat = colorFormat;
        t->m_DepthFormat = depthFormat;
        t->m_Name = name;
        m_UsedRenderTargets.append(t);
        return MakeRenderTargetHandle(t);
    }

    struct SRequest {
        int w, h, d, format, kind;
    };
    std::vector<SRequest> m_Requests;
    bool m_Fail = false;
    // New textures pass the memory budget first, as the GL manager's do.
    bool m_Budgeted = false;
    int m_Made = 0;
    int m_TargetRequests = 0;
};

// A renderer whose context holds a CMemTextureManager.
class CMemRender : public testnodes::CFakeRender {
public:
    CMemRender()
    {
        m_pManager = new CMemTextureManager(&m_Context);
        m_Context.m_pTextureManager = m_pManager;
        m_pRenderContext = &m_Context;
    }
    ~CMemRender() override { m_pRenderContext = nullptr; }

    CRenderContext m_Context;       // deletes the manager
    CMemTextureManager* m_pManager; // owned by the context
};

inline CMemTexture* Mem(const CTexturePtr& texture)
{
    return static_cast<CMemTexture*>(texture.data());
}

// Runs update steps, each a pass of the work clock, until shown() tells that the node
// shows a texture: the steps it took, or `most` when it shows none by then.
template <class Step, class Shown> int StepsUntilShown(Step step, Shown shown, int most = 100)
{
    int steps = 0;
    while (!shown() && steps < most) {
        WorkClock::StartPass();
        step();
        ++steps;
    }
    return steps;
}

} // namespace testtextures
