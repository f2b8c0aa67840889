// The topology modifiers. Subdivision with full smoothing of a 64 x 64-quad torus, two
// levels, side by side with OpenMesh's Catmull-Clark subdivider on the same torus (the
// yardstick only; goal: ratio <= 1.0). Extrude and Bevel of a 100k-face mesh: reported.
// Many faces at one place: a 10 x 10 plane cloned onto itself 250 to 1000 times and
// subdivided (goal: 1000 copies under 20 ms), and a cone of 1000 to 16000 segments
// bevelled around its apex (goal: 16000 under 100 ms); the growth with the count is
// reported (linear: the time per element stays flat).
#include "mesh/mesh.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Subdivider/Uniform/CatmullClarkT.hh>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using PolyMesh = OpenMesh::PolyMesh_ArrayKernelT<>;

void MakeTorus(CMesh& mesh)
{
    mesh.CreateTorus(1, 64, 64, 0, 1, 0, 2, 0.5f, 0, 0, 0, false, 1, 1);
    mesh.RecalcNormalsAndTangents();
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
        mesh.m_Faces[f].m_Selection = 1.0f;
}

// The same torus welded into 64 x 64 vertices, as OpenMesh needs a manifold mesh.
void MakeTorus(PolyMesh& poly)
{
    CMesh mesh;
    MakeTorus(mesh);
    std::vector<PolyMesh::VertexHandle> handles;
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            const CVector3& p = mesh.m_Vertices[i * 65 + j].m_Pos;
            handles.push_back(poly.add_vertex(PolyMesh::Point(p.x, p.y, p.z)));
        }
    }
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            auto at = [&](int r, int c) { return handles[size_t((r % 64) * 64 + (c % 64))]; };
            poly.add_face({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
}

} // namespace

static void BM_SubdivideTorusTwoLevels(benchmark::State& state)
{
    CMesh source;
    MakeTorus(source);
    CMesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh.Clear();
        mesh.Copy(source);
        state.ResumeTiming();
        mesh.Subdivide(1.0f);
        mesh.Subdivide(1.0f);
        benchmark::DoNotOptimize(mesh.m_Faces.m_Count);
    }
    state.counters["faces"] = mesh.m_Faces.m_Count;
}
BENCHMARK(BM_SubdivideTorusTwoLevels)->Unit(benchmark::kMillisecond);

static void BM_OpenMeshCatmullClarkTorusTwoLevels(benchmark::State& state)
{
    PolyMesh source;
    MakeTorus(source);
    OpenMesh::Subdivider::Uniform::CatmullClarkT<PolyMesh> subdivider;
    size_t faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PolyMesh mesh = source;
        state.ResumeTiming();
        subdivider.attach(mesh);
        subdivider(2);
        subdivider.detach();
        faces = mesh.n_faces();
    }
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_OpenMeshCatmullClarkTorusTwoLevels)->Unit(benchmark::kMillisecond);

// A 316 x 316 grid (about 100k faces), every face selected.
static void MakeGrid(CMesh& mesh)
{
    mesh.CreatePlane(316, 316);
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
        mesh.m_Faces[f].m_Selection = 1.0f;
}

static void BM_Extrude100kFaces(benchmark::State& state)
{
    CMesh source;
    MakeGrid(source);
    CMesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh.Clear();
        mesh.Copy(source);
        state.ResumeTiming();
        mesh.Extrude(1, 1, {0, 0, 0}, 0.8f, 0, 0, 0.5f);
        benchmark::DoNotOptimize(mesh.m_Faces.m_Count);
    }
    state.counters["faces"] = source.m_Faces.m_Count;
}
BENCHMARK(BM_Extrude100kFaces)->Unit(benchmark::kMillisecond);

static void BM_Bevel100kFaces(benchmark::State& state)
{
    CMesh source;
    source.CreateCube(129, 129, 129); // about 100k faces, hard edges along the box's edges
    CMesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh.Clear();
        mesh.Copy(source);
        state.ResumeTiming();
        mesh.Bevel(0.1f);
        benchmark::DoNotOptimize(mesh.m_Faces.m_Count);
    }
    state.counters["faces"] = source.m_Faces.m_Count;
}
BENCHMARK(BM_Bevel100kFaces)->Unit(benchmark::kMillisecond);

// A 10 x 10 plane cloned onto itself (as CloneMesh with PosChange 0 does), every face
// selected.
static void MakeStackedPlanes(CMesh& mesh, int copies)
{
    CMesh plane;
    plane.CreatePlane(10, 10);
    mesh.m_Vertices.SetCapacity(plane.m_Vertices.m_Count * copies);
    mesh.m_Faces.SetCapacity(plane.m_Faces.m_Count * copies);
    for (int c = 0; c < copies; ++c)
        mesh.AppendMesh(plane);
    for (int f = 0; f < mesh.m_Faces.m_Count; ++f)
        mesh.m_Faces[f].m_Selection = 1.0f;
}

static void BM_SubdivideStackedClones(benchmark::State& state)
{
    CMesh source;
    MakeStackedPlanes(source, int(state.range(0)));
    CMesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh.Clear();
        mesh.Copy(source);
        state.ResumeTiming();
        mesh.Subdivide(1.0f);
        benchmark::DoNotOptimize(mesh.m_Faces.m_Count);
    }
    state.SetComplexityN(state.range(0));
    state.counters["faces"] = source.m_Faces.m_Count;
}
BENCHMARK(BM_SubdivideStackedClones)
    ->Arg(250)
    ->Arg(1000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A cone: the cylinder generator with the top ring scaled to 0 (its cap dropped), the
// bottom capped, as the Cylinder node builds it with RadiusScaleTop 0.
static void BM_BevelCone(benchmark::State& state)
{
    CMesh source;
    source.CreateCylinder(int(state.range(0)), 1, 1, 0.0f, 1.0f, 0);
    CMesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh.Clear();
        mesh.Copy(source);
        state.ResumeTiming();
        mesh.Bevel(0.1f);
        benchmark::DoNotOptimize(mesh.m_Faces.m_Count);
    }
    state.SetComplexityN(state.range(0));
    state.counters["faces"] = source.m_Faces.m_Count;
}
BENCHMARK(BM_BevelCone)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
