#pragma once
// A fake renderer, effect, object, mesh and render delegate that write every call the
// render queue and the batched renderers make into one shared event list.
#include "nodes/pdeffect.h"
#include "nodes/pdmesh.h"
#include "nodes/pdobject.h"
#include "nodes/pdrender.h"
#include "render/camera.h"
#include "tests/support/fakerender.h"

#include <string>
#include <vector>

namespace rendertest {

using Events = std::vector<std::string>;

class CRecordingRender : public testnodes::CFakeRender {
public:
    explicit CRecordingRender(Events* events) : m_pEvents(events) {}
    CCamera* GetCamera() override { return &m_Camera; }
    void SetCamera(const CCamera& camera) override
    {
        m_Camera = camera;
        m_pEvents->push_back("camera " + std::to_string(int(camera.m_Fov)));
    }
    void SetTransform(int kind, const float* matrix) override
    {
        std::copy(matrix, matrix + 16, kind == TS_View ? m_View : m_World);
    }
    float* GetTransform(int kind) override { return kind == TS_View ? m_View : m_World; }
    void Finish() override { m_pEvents->push_back("finish"); }
    bool SetVertexBuffer(CVertexBuffer* buffer) override
    {
        m_pVertexBuffer = buffer;
        return true;
    }
    bool DrawPrimitive(int type, int first, int count) override
    {
        m_pEvents->push_back("prim " + std::to_string(type) + " " + std::to_string(first) + " " +
                             std::to_string(count) + " vb" + BoundBuffer());
        return true;
    }
    bool DrawIndexedPrimitive(int type, int vertices, int count, int instances) override
    {
        m_pEvents->push_back("indexed " + std::to_string(type) + " " + std::to_string(vertices) +
                             " " + std::to_string(count) + " " + std::to_string(instances) + " vb" +
                             BoundBuffer() + (m_pIndexBuffer ? " ib" : ""));
        return true;
    }
    // The index in m_Buffers of the bound vertex buffer, "?" when it is not one of them.
    std::string BoundBuffer() const
    {
        for (size_t i = 0; i < m_Buffers.size(); ++i)
            if (m_Buffers[i] == m_pVertexBuffer)
                return std::to_string(i);
        return "?";
    }

    Events* m_pEvents;
    CCamera m_Camera;
    float m_World[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m_View[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<CVertexBuffer*> m_Buffers; // the buffers an object under test owns
};

// An effect with `passes` passes whose events are "<name> begin", "<name> pass<k>",
// "<name> end" (and "<name> endpass<k>" when m_RecordEndPass is set); per item it records "<name>
// item" with the colour's red times 10.
class CRecordingEffect : public CPDEffect {
public:
    CRecordingEffect(std::string name, int passes, Events* events)
        : m_Name(std::move(name)), m_Passes(passes), m_pEvents(events)
    {
    }
    uintptr_t Begin() override
    {
        m_pEvents->push_back(m_Name + " begin");
        return m_Passes > 0 ? 1 : 0;
    }
    void BeginPass(uintptr_t pass) override
    {
        m_pEvents->push_back(m_Name + " pass" + std::to_string(pass));
    }
    uintptr_t NextPass(uintptr_t pass) override { return int(pass) < m_Passes ? pass + 1 : 0; }
    void EndPass(uintptr_t pass) override
    {
        if (m_RecordEndPass)
            m_pEvents->push_back(m_Name + " endpass" + std::to_string(pass));
    }
    void End() override { m_pEvents->push_back(m_Name + " end"); }
    void SetColor(const float* rgba) override { m_Red = rgba[0]; }
    void SetTransform(int kind, const float* matrix) override
    {
        if (kind == 0)
            m_X = matrix[12];
    }
    void Commit(CRender* render) override
    {
        m_pEvents->push_back(m_Name + " commit red" + std::to_string(int(m_Red * 10 + 0.5f)) +
                             " x" + std::to_string(int(m_X)) + (render == m_pRender ? "" : " !"));
    }

    std::string m_Name;
    int m_Passes;
    Events* m_pEvents;
    bool m_RecordEndPass = false; // "<name> endpass<k>" events, off for the older tables
    float m_Red = 0.0f;
    float m_X = 0.0f;
};

class CRecordingObject : public CPDObject {
public:
    CRecordingObject(std::string name, Events* events) : m_Name(std::move(name)), m_pEvents(events)
    {
    }
    void Draw(CRender*) override { m_pEvents->push_back("draw " + m_Name); }
    std::string m_Name;
    Events* m_pEvents;
};

class CRecordingMesh : public CPDMesh {
public:
    CRecordingMesh(std::string name, Events* events) : m_Name(std::move(name)), m_pEvents(events) {}
    void Draw(CRender*, int instances) override
    {
        m_pEvents->push_back("mesh " + m_Name + " " + std::to_string(instances));
    }
    std::string m_Name;
    Events* m_pEvents;
};

class CRecordingDelegate : public CPDRender {
public:
    explicit CRecordingDelegate(Events* events) : m_pEvents(events) {}
    void Render(CRender* render) override
    {
        m_pEvents->push_back("delegate");
        // A delegate sets its own camera; the queue puts the old one back.
        CCamera other;
        other.m_Fov = 90.0f;
        render->SetCamera(other);
    }
    Events* m_pEvents;
};

} // namespace rendertest
