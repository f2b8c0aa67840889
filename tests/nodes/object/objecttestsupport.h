#pragma once
// Test support for the object node types: source nodes that feed their inputs (values
// of every port type, an effect, a quad mesh, a leaf object that records what it was
// asked to queue), a driver for update passes with a frame, and walks over the render
// queue's tree.
#include "nodes/node.h"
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
#include "ports/types/portvector.h"
#include "render/camera.h"
#include "render/renderqueue.h"
#include "scene/frameinfo.h"
#include "tests/nodes/nodemaker.h"
#include "tests/support/fakerender.h"
#include "util/matrix.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace objtest {

using testnodes::In;
using testnodes::MakeNodeOf;
using testnodes::Out;

// Outputs of every value type ("F", "I", "B", "V", "C", "S"); with m_FollowTime the float
// output is the pull's time (updated on every pull, as the value nodes are).
class CSourceNode : public CNode {
public:
    bool Init() override
    {
        m_pF = static_cast<CPortFloat*>(FindOutPort("F"));
        m_pI = static_cast<CPortInt*>(FindOutPort("I"));
        m_pB = static_cast<CPortBool*>(FindOutPort("B"));
        m_pV = static_cast<CPortVector*>(FindOutPort("V"));
        m_pC = static_cast<CPortColor*>(FindOutPort("C"));
        m_pS = static_cast<CPortString*>(FindOutPort("S"));
        m_OncePerStep = false;
        return true;
    }
    void Update(float time, CFrameInfo*) override
    {
        ++m_Pulls;
        if (m_FollowTime) {
            m_pF->m_Value = time;
            m_pF->m_Changed = true;
            for (float& c : m_pC->m_Value)
                c = time;
        }
    }
    void SetAll(float v)
    {
        m_pF->m_Value = v;
        m_pI->m_Value =
            v != v ? 0
                   : (v >= 2147483647.0f ? INT32_MAX : (v <= -2147483648.0f ? INT32_MIN : int(v)));
        m_pB->m_Value = v >= 0.5f;
        for (float& c : m_pV->m_Value)
            c = v;
        for (float& c : m_pC->m_Value)
            c = v;
    }
    CPortFloat* m_pF = nullptr;
    CPortInt* m_pI = nullptr;
    CPortBool* m_pB = nullptr;
    CPortVector* m_pV = nullptr;
    CPortColor* m_pC = nullptr;
    CPortString* m_pS = nullptr;
    bool m_FollowTime = false;
    int m_Pulls = 0;
};

inline CNodeInfo* SourceInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(7, "TestSource", []() -> CNode* { return new CSourceNode; });
        i->AddOutPort(new CPortFloat("F", "f", 0.0f, 0.1f, -1e30f, 1e30f));
        i->AddOutPort(new CPortInt("I", "i", 0, INT32_MIN, INT32_MAX));
        i->AddOutPort(new CPortBool("B", "b", false));
        i->AddOutPort(new CPortVector("V", "v", {0, 0, 0}, {0.1f, 0.1f, 0.1f},
                                      {-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}));
        i->AddOutPort(new CPortColor("C", "c", {0, 0, 0, 0}, {-1e30f, -1e30f, -1e30f, -1e30f},
                                     {1e30f, 1e30f, 1e30f, 1e30f}));
        i->AddOutPort(new CPortString("S", "s", ""));
        return i;
    }();
    return info;
}

inline CSourceNode* NewSource()
{
    auto* node = static_cast<CSourceNode*>(SourceInfo()->m_Factory());
    node->CreatePorts(SourceInfo());
    node->Init();
    return node;
}

// An effect node (output "Effect") whose effect is only a grouping key with one pass.
class CEffectNode : public CNode, public CPDEffect {
public:
    bool Init() override
    {
        static_cast<CPortEffect*>(FindOutPort("Effect"))->m_pData = this;
        return true;
    }
    uintptr_t Begin() override { return 1; }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override {}
    void SetColor(const float* rgba) override
    {
        std::memcpy(m_LastColor, rgba, sizeof(m_LastColor));
    }
    void SetTransform(int, const float*) override {}
    void Commit(CRender*) override {}
    float m_LastColor[4] = {};
};

inline CNodeInfo* EffectInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(11, "TestEffect", []() -> CNode* { return new CEffectNode; });
        i->AddOutPort(new CPortEffect("Effect", "Effect"));
        return i;
    }();
    return info;
}

// A mesh node (output "Mesh") that builds `m_Quads` unit quads side by side in z = 0.
class CQuadMeshNode : public CNode, public CPDMesh {
public:
    bool Init() override
    {
        static_cast<CPortMesh*>(FindOutPort("Mesh"))->m_pData = this;
        return true;
    }
    bool CreateMesh(CPDMesh* target) override
    {
        ++m_Builds;
        CMesh& mesh = target->m_Mesh;
        for (int q = 0; q < m_Quads; ++q) {
            const float x = float(q);
            const float corners[4][2] = {
                {x - 0.5f, -0.5f}, {x - 0.5f, 0.5f}, {x + 0.5f, 0.5f}, {x + 0.5f, -0.5f}};
            for (int k = 0; k < 4; ++k) {
                CMeshVertexA v({corners[k][0], corners[k][1], 0.0f}, 0.0f, 0.0f);
                v.m_Color = 0xFFFFFFFFu;
                mesh.m_Vertices.Push(v);
            }
            CMeshFace face(4);
            for (int k = 0; k < 4; ++k)
                face.m_Corners[k] = 4 * q + k;
            mesh.m_Faces.Push(face);
        }
        if (m_Quads > 0)
            mesh.AddCluster();
        return true;
    }
    int m_Quads = 1;
    int m_Builds = 0;
};

inline CNodeInfo* MeshInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(3, "TestQuadMesh", []() -> CNode* { return new CQuadMeshNode; });
        i->AddOutPort(new CPortMesh("Mesh", "Mesh"));
        return i;
    }();
    return info;
}

// A leaf object (output "Object") that appends one record per instance with its own
// object pointer and counts the calls and the instances it was handed.
class CLeafNode : public CNode, public CPDObject {
public:
    bool Init() override
    {
        static_cast<CPortObject*>(FindOutPort("Object"))->m_pData = this;
        return true;
    }
    void AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera) override
    {
        ++m_Calls;
        m_LastListSize = instances->Count();
        for (CRenderItem* instance : *instances) {
            CRenderItem* item = queue->AllocItem();
            std::memcpy(item->m_Matrix, instance->m_Matrix, sizeof(item->m_Matrix));
            std::memcpy(item->m_Color, instance->m_Color, sizeof(item->m_Color));
            item->m_pObject = this;
            item->m_pCamera = camera;
            instance->m_Children.Append(item);
        }
    }
    int m_Calls = 0;
    int m_LastListSize = 0;
};

inline CNodeInfo* LeafInfo()
{
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "TestLeaf", []() -> CNode* { return new CLeafNode; });
        i->AddOutPort(new CPortObject("Object", "Object"));
        return i;
    }();
    return info;
}

template <class T> std::unique_ptr<T> Make(CNodeInfo* info)
{
    return std::unique_ptr<T>(static_cast<T*>(MakeNodeOf(info).release()));
}

// One pass: the node and everything it pulls are updated anew (as at the start of a
// scene step), then the changed flags are cleared as the scene clears them.
struct CStepper {
    CFrameInfo frame;
    CCamera camera;
    testnodes::CFakeRender render; // device objects are made in memory
    std::vector<CNode*> nodes;     // every node whose pass state is reset

    CStepper()
    {
        frame.m_Dt = 1.0f / 30.0f;
        frame.m_AspectRatio = 1.0f;
        frame.m_PrevAspectRatio = 1.0f;
        frame.m_pCamera = &camera;
        frame.m_pRender = &render;
    }
    // Releases the device objects of every node it stepped (declare the stepper after
    // the nodes, so that it goes first).
    ~CStepper()
    {
        for (CNode* n : stepped)
            n->InvalidateDevice(&render);
    }
    std::vector<CNode*> stepped;

    void Step(CNode* node)
    {
        if (std::find(stepped.begin(), stepped.end(), node) == stepped.end())
            stepped.push_back(node);
        frame.m_Time += frame.m_Dt;
        for (CNode* n : nodes)
            n->m_Updated = false;
        node->m_Updated = false;
        CNode::UpdateOnce(node, frame.m_Time, &frame);
    }
    void EndStep(CNode* node)
    {
        testnodes::EndPass(node);
        for (CNode* n : nodes)
            testnodes::EndPass(n);
        frame.m_PrevAspectRatio = frame.m_AspectRatio;
    }
    void Run(CNode* node, int steps)
    {
        for (int s = 0; s < steps; ++s) {
            Step(node);
            EndStep(node);
        }
    }
};

// Every record below `item`, depth first (children before grandchildren of the next).
inline void Collect(const CRenderItem* item, std::vector<const CRenderItem*>& out)
{
    for (CRenderItem* child : item->m_Children) {
        out.push_back(child);
        Collect(child, out);
    }
}

// The records below `item` that draw (carry an object, mesh or effect), in tree order.
inline std::vector<const CRenderItem*> Leaves(const CRenderItem* item)
{
    std::vector<const CRenderItem*> all, leaves;
    Collect(item, all);
    for (const CRenderItem* r : all)
        if (r->m_pObject || r->m_pMesh || r->m_pEffect)
            leaves.push_back(r);
    return leaves;
}

// p × M for the point (x, y, z).
inline void TransformPoint(const float* m, float x, float y, float z, float* out)
{
    for (int c = 0; c < 3; ++c)
        out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
}

} // namespace objtest
