// CPU cost of one update step of the simulation and game node types, at their default
// ports and at a heavy setting (Fluid2d 256 x 256 with 100 000 particles, Galaxy and
// Starfield 100 000 stars, Lightning 100 bolts at detail 8, Grass 100 000 straws, the
// Roller with its full track). Goals: default under 1 ms, heavy under 8 ms a step, and
// no allocation per step once the node has grown (counter "allocs_per_step").
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "nodes/pdmesh.h"
#include "ports/portdata.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "scene/frameinfo.h"
#include "tests/support/fakerender.h"
#include "tests/util/alloccounter.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

// A mesh source of n vertices on a grid in the x-z plane, normals up.
class CGridMeshNode : public CNode, public CPDMesh {
public:
    void Update(float, CFrameInfo*) override
    {
        static_cast<CPortMesh*>(FindOutPort("Mesh"))->m_pData = this;
    }
    bool CreateMesh(CPDMesh* target) override
    {
        for (int v = 0; v < m_Vertices; ++v) {
            CMeshVertexA vertex({float(v % 316) * 0.01f, 0.0f, float(v / 316) * 0.01f}, 0, 0);
            vertex.m_Normal = {0.0f, 1.0f, 0.0f};
            target->m_Mesh.m_Vertices.Push(vertex);
        }
        return true;
    }
    int m_Vertices = 0;
};

struct CBenchNode {
    explicit CBenchNode(const char* type)
    {
        m_pFactory = CNodeFactory::GetInstance();
        m_pFactory->Init();
        m_Node.reset(m_pFactory->CreateNode(type));
        m_Frame.m_Dt = 0.033333335f;
        m_Frame.m_pRender = &m_Render;
    }
    ~CBenchNode()
    {
        m_Node.reset();
        m_Mesh.reset();
        m_pFactory->Release();
    }
    void SetInt(const char* port, int value)
    {
        static_cast<CPortInt*>(m_Node->FindInPort(port))->m_Value = value;
    }
    void SetFloat(const char* port, float value)
    {
        static_cast<CPortFloat*>(m_Node->FindInPort(port))->m_Value = value;
    }
    void ConnectMesh(int vertices)
    {
        m_MeshInfo = std::make_unique<CNodeInfo>(3, "BenchMesh",
                                                 []() -> CNode* { return new CGridMeshNode; });
        m_MeshInfo->AddOutPort(new CPortMesh("Mesh", "Mesh"));
        m_MeshInfo->m_BuiltIn = false;
        m_Mesh.reset(static_cast<CGridMeshNode*>(m_MeshInfo->m_Factory()));
        m_Mesh->CreatePorts(m_MeshInfo.get());
        m_Mesh->Init();
        m_Mesh->m_Vertices = vertices;
        m_Node->Connect("Mesh", m_Mesh.get(), "Mesh");
    }
    void Step()
    {
        m_Frame.m_Time += m_Frame.m_Dt;
        m_Node->m_Updated = false;
        if (m_Mesh)
            m_Mesh->m_Updated = false;
        CNode::UpdateOnce(m_Node.get(), m_Frame.m_Time, &m_Frame);
        for (CPort* port : m_Node->m_InPorts)
            port->m_Changed = false;
        if (m_Mesh)
            for (CPort* port : m_Mesh->m_OutPorts)
                port->m_Changed = false;
    }

    CNodeFactory* m_pFactory = nullptr;
    std::unique_ptr<CNode> m_Node;
    std::unique_ptr<CNodeInfo> m_MeshInfo;
    std::unique_ptr<CGridMeshNode> m_Mesh;
    testnodes::CFakeRender m_Render;
    CFrameInfo m_Frame;
};

void RunSteps(benchmark::State& state, CBenchNode& node, int warmup)
{
    for (int s = 0; s < warmup; ++s)
        node.Step();
    const testutil::CAllocationScope allocations;
    int64_t steps = 0;
    for (auto _ : state) {
        node.Step();
        ++steps;
    }
    state.counters["allocs_per_step"] = steps ? double(allocations.Count()) / double(steps) : 0.0;
}

void BM_Starfield(benchmark::State& state)
{
    CBenchNode node("Starfield");
    if (state.range(0))
        node.SetInt("NumStars", 100000);
    RunSteps(state, node, 2);
}
BENCHMARK(BM_Starfield)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Galaxy(benchmark::State& state)
{
    CBenchNode node("Galaxy");
    if (state.range(0))
        node.SetInt("NumStars", 100000);
    RunSteps(state, node, 2);
}
BENCHMARK(BM_Galaxy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Fluid2d(benchmark::State& state)
{
    CBenchNode node("Fluid2d");
    if (state.range(0)) {
        node.SetInt("GridCellsX", 256);
        node.SetInt("GridCellsY", 256);
        node.SetInt("NumParticles", 100000);
    }
    RunSteps(state, node, 5);
}
BENCHMARK(BM_Fluid2d)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Lightning(benchmark::State& state)
{
    CBenchNode node("Lightning");
    if (state.range(0)) {
        node.SetInt("NumBolts", 100);
        node.SetInt("Detail", 8);
    }
    RunSteps(state, node, 40); // the shapes change ten times a second: let storage grow
}
BENCHMARK(BM_Lightning)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Grass(benchmark::State& state)
{
    CBenchNode node("Grass");
    node.ConnectMesh(state.range(0) ? 100000 : 1000);
    RunSteps(state, node, 2);
}
BENCHMARK(BM_Grass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PingPong(benchmark::State& state)
{
    CBenchNode node("PingPong");
    RunSteps(state, node, 2);
}
BENCHMARK(BM_PingPong)->Unit(benchmark::kMicrosecond);

void BM_Asteroids(benchmark::State& state)
{
    CBenchNode node("Asteroids");
    RunSteps(state, node, 2);
}
BENCHMARK(BM_Asteroids)->Unit(benchmark::kMicrosecond);

void BM_Maze(benchmark::State& state)
{
    CBenchNode node("Maze");
    RunSteps(state, node, 2);
}
BENCHMARK(BM_Maze)->Unit(benchmark::kMicrosecond);

// The full track: the ride is well under way, segments are built and dropped.
void BM_Roller(benchmark::State& state)
{
    CBenchNode node("Roller");
    RunSteps(state, node, 300);
}
BENCHMARK(BM_Roller)->Unit(benchmark::kMicrosecond);

} // namespace
