#pragma once
// Test support for scenes: node types registered in the node factory beside the
// built-in ones (a probe that records every update it gets, a mesh producer, an
// object that queues one record), and a scene test fixture with a private
// application world and the log captured.
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "nodes/pdeffect.h"
#include "nodes/pdmesh.h"
#include "nodes/pdobject.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portstring.h"
#include "render/renderqueue.h"
#include "scene/frameinfo.h"
#include "scene/scene.h"
#include "tests/app/appenvironment.h"
#include "tests/support/testnodes.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <vector>

namespace scenetest {

// What a probe saw in one update.
struct SProbeStep {
    float time;
    float dt;
    bool warmup;
    bool firstStep;
    float prevAspect;
    int frameCounter;
};

// "TestProbe": Float input "In", Float output "Out" = In + 1, String input "Shader";
// updated once per step; records every update.
class CProbeNode : public CNode {
public:
    bool Init() override
    {
        m_pIn = static_cast<CPortFloat*>(FindInPort("In"));
        m_pOut = static_cast<CPortFloat*>(FindOutPort("Out"));
        return true;
    }
    void Update(float time, CFrameInfo* frame) override
    {
        UpdateInputs(time);
        m_Steps.push_back({frame->m_Time, frame->m_Dt, frame->m_Warmup, frame->m_FirstStep,
                           frame->m_PrevAspectRatio, frame->m_FrameCounter});
        m_pOut->m_Value = m_pIn->m_Value + 1.0f;
        m_pOut->m_Changed = true;
    }
    bool RestoreDevice(CRender*) override
    {
        ++m_Restored;
        return m_RestoreResult;
    }
    void InvalidateDevice(CRender*) override { ++m_Invalidated; }
    void FrameFinished() override { ++m_FramesFinished; }

    int WarmupSteps() const
    {
        int n = 0;
        for (const SProbeStep& s : m_Steps)
            n += s.warmup ? 1 : 0;
        return n;
    }

    CPortFloat* m_pIn = nullptr;
    CPortFloat* m_pOut = nullptr;
    std::vector<SProbeStep> m_Steps;
    int m_Restored = 0;
    int m_Invalidated = 0;
    int m_FramesFinished = 0;
    bool m_RestoreResult = true;
};

// "TestMesh": a mesh producer whose Update asks for a rebuild while its input "Rebuild"
// is true; output "Mesh".
class CMeshNode : public CNode, public CPDMesh {
public:
    void Update(float time, CFrameInfo*) override
    {
        UpdateInputs(time);
        static_cast<CPortMesh*>(FindOutPort("Mesh"))->m_pData = this;
        if (static_cast<CPortBool*>(FindInPort("Rebuild"))->m_Value)
            m_Rebuild = true;
    }
    bool CreateMesh(CPDMesh*) override
    {
        ++m_Created;
        return true;
    }
    bool MeshResetDevice(CRender*) override
    {
        ++m_MeshResets;
        return true;
    }
    bool MeshRestoreDevice(CRender*) override
    {
        ++m_MeshRestores;
        return true;
    }
    void MeshInvalidateDevice(CRender*) override { ++m_MeshInvalidates; }
    int m_Created = 0;
    int m_MeshResets = 0;
    int m_MeshRestores = 0;
    int m_MeshInvalidates = 0;
};

// An effect of one pass that draws whatever it is given; counts its begins.
class CCountingEffect : public CPDEffect {
public:
    uintptr_t Begin() override
    {
        ++m_Begun;
        return 1;
    }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override {}
    void SetColor(const float* c) override { m_LastColor.assign(c, c + 4); }
    void SetTransform(int, const float* m) override { m_LastMatrix.assign(m, m + 16); }
    void Commit(CRender*) override {}
    int m_Begun = 0;
    std::vector<float> m_LastColor;
    std::vector<float> m_LastMatrix;
};

// The effect every TestObject queues with (set by the tests; may be null).
inline CPDEffect*& ObjectEffect()
{
    static CPDEffect* effect = nullptr;
    return effect;
}

// "TestObject": output Object "Object"; queues one drawing record with its object and
// ObjectEffect(); its Draw counts and runs the drawing hook.
class CObjectNode : public CNode, public CPDObject {
public:
    void Update(float time, CFrameInfo*) override
    {
        UpdateInputs(time);
        static_cast<CPortObject*>(FindOutPort("Object"))->m_pData = this;
    }
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera) override
    {
        for (CRenderItem* parent : *instances) {
            CRenderItem* item =
                queue->AddItem(parent->m_Matrix, camera, this, ObjectEffect(), parent->m_Color);
            parent->m_Children.Append(item);
        }
    }
    void Draw(CRender* render) override
    {
        ++m_Drawn;
        if (m_OnDraw)
            m_OnDraw(render);
    }
    int m_Drawn = 0;
    void (*m_OnDraw)(CRender*) = nullptr;
};

// "TestEffect": Effect output "Effect" carrying ObjectEffect(); String input "Shader".
class CEffectNode : public CNode {
public:
    void Update(float time, CFrameInfo*) override
    {
        UpdateInputs(time);
        static_cast<CPortEffect*>(FindOutPort("Effect"))->m_pData = ObjectEffect();
    }
};

// Registers the test types once (the factory keeps a reference for the process).
inline void EnsureTestTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    {
        auto* info = new CNodeInfo(7, "TestProbe", []() -> CNode* { return new CProbeNode; });
        info->AddInPort(new CPortFloat("In", "Input", 0.0f, 0.1f, -1000.0f, 1000.0f));
        info->AddInPort(new CPortString("Shader", "Effect text", ""));
        info->AddOutPort(new CPortFloat("Out", "In + 1", 0.0f, 0.1f, -1000.0f, 1000.0f));
        info->m_BuiltIn = false;
        factory->Register(info);
    }
    {
        auto* info = new CNodeInfo(3, "TestMesh", []() -> CNode* { return new CMeshNode; });
        info->AddInPort(new CPortBool("Rebuild", "Rebuild every step", false));
        info->AddOutPort(new CPortMesh("Mesh", "Mesh"));
        info->m_BuiltIn = false;
        factory->Register(info);
    }
    {
        auto* info = new CNodeInfo(2, "TestObject", []() -> CNode* { return new CObjectNode; });
        info->AddInPort(new CPortFloat("Size", "Size", 1.0f, 0.1f, 0.0f, 10.0f));
        info->AddOutPort(new CPortObject("Object", "Object"));
        info->m_BuiltIn = false;
        factory->Register(info);
    }
    {
        auto* info = new CNodeInfo(5, "TestEffect", []() -> CNode* { return new CEffectNode; });
        info->AddInPort(new CPortString("Shader", "Effect text", ""));
        info->AddOutPort(new CPortEffect("Effect", "Effect"));
        info->m_BuiltIn = false;
        factory->Register(info);
    }
    {
        // Stands for the render-to-texture type until it is built; the scene reader
        // knows its ports by name.
        auto* info = new CNodeInfo(4, "RenderToTexture", []() -> CNode* { return new CNode; });
        info->AddInPort(new CPortEffect("Effect", "Effect"));
        info->AddOutPort(new CPortTexture("ColorNext", "Next colour texture"));
        info->m_BuiltIn = false;
        if (!factory->FindNodeInfo("RenderToTexture"))
            factory->Register(info);
        else
            delete info;
    }
    {
        auto* info = new CNodeInfo(4, "TestTextureUser", []() -> CNode* { return new CNode; });
        info->AddInPort(new CPortTexture("Texture", "Texture"));
        info->m_BuiltIn = false;
        factory->Register(info);
    }
    factory->Register(testnodes::MakeValueInfo("TestValue").release());
}

// A private application world with the log captured, and the test types registered.
class SceneTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        EnsureTestTypes();
        CaptureLog();
    }

    void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The log lines that contain text.
    int CountLines(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : LogLines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
};

template <class T> T* Create(CScene& scene, const QString& type)
{
    return static_cast<T*>(scene.CreateNode(type));
}

} // namespace scenetest
