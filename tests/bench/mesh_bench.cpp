// Mesh building must never stall a frame. Goals: each case under 5 ms per 100k vertices on
// one core (counter "per_100k_vertices", seconds), and no allocation per rebuild once the
// arrays have grown (counter "allocations" per iteration).
#include "mesh/mesh.h"
#include "nodes/mesh/meshnode.h"
#include "nodes/nodefactory.h"
#include "ports/types/portint.h"
#include "scene/frameinfo.h"
#include "tests/support/fakerender.h"
#include "tests/util/alloccounter.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

void Report(benchmark::State& state, int64_t vertices, int64_t allocations)
{
    state.SetItemsProcessed(state.iterations() * vertices);
    state.counters["per_100k_vertices"] =
        benchmark::Counter(double(state.iterations()) * double(vertices) / 100000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] =
        benchmark::Counter(double(allocations) / double(state.iterations()));
}

// A triangle soup: every corner of a sphere's faces a vertex of its own, so a weld has
// most of its vertices to merge.
void MakeSoup(CMesh& soup, int around, int bands)
{
    CMesh sphere;
    sphere.CreateSphere(around, bands);
    sphere.RecalcNormalsAndTangents();
    for (int f = 0; f < sphere.m_Faces.m_Count; ++f) {
        CMeshFace face = sphere.m_Faces[f];
        for (int k = 0; k < face.m_Count; ++k) {
            CMeshVertexA v = sphere.m_Vertices[face.m_Corners[k]];
            v.m_Normal = {0, 0, 0}; // corners that share a position become equal
            v.m_Tangent = {0, 0, 0};
            soup.m_Vertices.Push(v);
            face.m_Corners[k] = soup.m_Vertices.m_Count - 1;
        }
        soup.m_Faces.Push(face);
    }
    soup.AddCluster();
}

} // namespace

// Sphere 256 x 256 with normals and tangents (66 000 vertices).
static void BM_SphereWithNormalsAndTangents(benchmark::State& state)
{
    CMesh mesh;
    int64_t vertices = 0;
    mesh.CreateSphere(256, 256);
    int64_t allocations = 0;
    for (auto _ : state) {
        testutil::CAllocationScope scope;
        mesh.Clear();
        mesh.CreateSphere(256, 256);
        mesh.RecalcNormalsAndTangents();
        allocations += scope.Count();
        vertices = mesh.m_Vertices.m_Count;
        benchmark::DoNotOptimize(mesh.m_Vertices.m_pItems);
    }
    Report(state, vertices, allocations);
}
BENCHMARK(BM_SphereWithNormalsAndTangents)->Unit(benchmark::kMillisecond);

// Weld of a 1M-vertex soup.
static void BM_WeldSoup(benchmark::State& state)
{
    CMesh soup;
    MakeSoup(soup, 512, 512); // 512 * 512 faces, about 1M corners
    CMesh mesh;
    int64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mesh.Clear();
        mesh.Copy(soup);
        state.ResumeTiming();
        testutil::CAllocationScope scope;
        mesh.Weld();
        allocations += scope.Count();
        benchmark::DoNotOptimize(mesh.m_Vertices.m_Count);
    }
    Report(state, soup.m_Vertices.m_Count, allocations);
    state.counters["welded"] = mesh.m_Vertices.m_Count;
}
BENCHMARK(BM_WeldSoup)->Unit(benchmark::kMillisecond);

// Device-buffer fill of a 1M-vertex mesh (the buffers are reused after the first fill).
static void BM_DeviceBufferFill(benchmark::State& state)
{
    CMesh mesh;
    mesh.CreatePlane(999, 999); // 1M vertices, 998 001 quads
    testnodes::CFakeRender render;
    mesh.CreateDeviceBuffers(&render);
    int64_t allocations = 0;
    for (auto _ : state) {
        testutil::CAllocationScope scope;
        mesh.CreateDeviceBuffers(&render);
        allocations += scope.Count();
    }
    Report(state, mesh.m_Vertices.m_Count, allocations);
    mesh.m_pVertexBuffer->Release();
    mesh.m_pIndexBuffer->Release();
}
BENCHMARK(BM_DeviceBufferFill)->Unit(benchmark::kMillisecond);

// CloneMesh of 10 000 copies of a 24-vertex cube, through the node.
static void BM_CloneMeshCubes(benchmark::State& state)
{
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    std::unique_ptr<CNode> cube(factory->CreateNode("Cube"));
    std::unique_ptr<CNode> clone(factory->CreateNode("CloneMesh"));
    clone->Connect("Mesh", cube.get(), "Mesh");
    static_cast<CPortInt*>(clone->FindInPort("NumClones"))->m_Value = 10000;
    CFrameInfo frame;
    CNode::UpdateOnce(clone.get(), 0, &frame);
    auto* pd = dynamic_cast<CPDMesh*>(clone.get());
    pd->RebuildMesh();
    int64_t allocations = 0;
    for (auto _ : state) {
        testutil::CAllocationScope scope;
        pd->RebuildMesh();
        allocations += scope.Count();
    }
    Report(state, pd->m_Mesh.m_Vertices.m_Count, allocations);
    clone.reset();
    cube.reset();
    factory->Release();
}
BENCHMARK(BM_CloneMeshCubes)->Unit(benchmark::kMillisecond);
