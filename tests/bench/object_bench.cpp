// Object nodes: the Delaunay triangulation beside CGAL's (the yardstick, benchmark
// only) on 1 000 to 1 000 000 random points and square grids of as many, on harder sets
// and on two long parallel rows (goal: within a small factor of a random set of the same
// size), each also with the insertion order it had before (goal: at or below it); the
// Voronoi generator; a Particles step with 100 000 live particles (goal below 3 ms);
// Metaballs polygonising 8 balls on a 64^3 grid (goal below 5 ms).
#include "nodes/nodeinfo.h"
#include "nodes/object/delaunay.h"
#include "nodes/object/metaballsnode.h"
#include "nodes/object/particlesnode.h"
#include "nodes/object/voronoi.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "ports/types/portvector.h"
#include "scene/frameinfo.h"
#include "tests/support/fakerender.h"
#include "util/random.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A node as the factory makes it.
std::unique_ptr<CNode> MakeNode(CNodeInfo* info)
{
    std::unique_ptr<CNode> node(info->m_Factory());
    node->CreatePorts(info);
    node->Init();
    return node;
}

template <class TPort> TPort* In(CNode* node, const char* name)
{
    return static_cast<TPort*>(node->FindInPort(name));
}

// One pass of the scene over the node: update, then the changed flags cleared.
void RunPass(CNode* node, float time, CFrameInfo* frame)
{
    node->m_Updated = false;
    CNode::UpdateOnce(node, time, frame);
    for (CPort* port : node->m_InPorts)
        port->m_Changed = false;
}

std::vector<CVector3> RandomPoints(int n)
{
    CRandom r(99);
    std::vector<CVector3> p(size_t(n) + 3);
    for (int i = 0; i < n; ++i)
        p[size_t(i)] = {r.GetSignedFloat() * 3.0f, r.GetSignedFloat() * 3.0f, 0.0f};
    return p;
}

// The harder sets: 0 ordinary random points as above, 1 points of size 1 to 10 beside
// points 1e-13 to 1e-6 from the origin, 2 a square grid (every cell's four corners on one
// circle, rows and columns collinear), 3 two parallel rows of n / 2 points each,
// (i / (n / 2), 0) and (i / (n / 2), 1).
std::vector<CVector3> PointSet(int kind, int n)
{
    if (kind == 0)
        return RandomPoints(n);
    CRandom r(98);
    std::vector<CVector3> p;
    if (kind == 3) {
        const int row = n / 2;
        for (int i = 0; i < row; ++i) {
            p.push_back({float(i) / row, 0.0f, 0.0f});
            p.push_back({float(i) / row, 1.0f, 0.0f});
        }
    } else if (kind == 1) {
        for (int i = 0; i < n; ++i) {
            const float scale = i % 2 ? 10.0f : std::pow(10.0f, -6.0f - 7.0f * r.GetFloat());
            p.push_back({r.GetSignedFloat() * scale, r.GetSignedFloat() * scale, 0.0f});
        }
    } else {
        const int side = int(std::sqrt(double(n)));
        for (int i = 0; i < side * side; ++i)
            p.push_back({float(i % side), float(i / side), 0.0f});
    }
    p.resize(p.size() + 3);
    return p;
}

// The insertion order before the curve's grid: every round along the same curve, cut at
// the medians of its points everywhere. Timed beside the triangulation's own order.
class CDelaunayAtMedians : public CDelaunay {
protected:
    void OrderRound(CHilbertOrder::SPoint* round, int n) override
    {
        CHilbertOrder::SortAtMedians(round, n);
    }
};

// Triangulates the first n of `points` (a copy, as the triangulation works in place) in
// every iteration, with a triangulation made for the benchmark as the node makes its own.
template <class TDelaunay>
void TriangulateEachIteration(benchmark::State& state, const std::vector<CVector3>& points, int n)
{
    TDelaunay delaunay;
    std::vector<CVector3> work = points;
    for (auto _ : state) {
        work = points;
        benchmark::DoNotOptimize(delaunay.Triangulate(work.data(), n));
    }
    state.counters["triangles"] = delaunay.GetTriangleCount();
    state.SetComplexityN(n);
}

// The same with CGAL's triangulation on exact predicates, the points given as its own.
void TriangulateEachIterationWithCGAL(benchmark::State& state, const std::vector<CVector3>& points,
                                      int n)
{
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Triangulation = CGAL::Delaunay_triangulation_2<Kernel>;
    std::vector<Kernel::Point_2> input;
    for (int i = 0; i < n; ++i)
        input.emplace_back(points[size_t(i)].x, points[size_t(i)].y);
    size_t faces = 0;
    for (auto _ : state) {
        Triangulation t(input.begin(), input.end());
        faces = t.number_of_faces();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["triangles"] = double(faces);
    state.SetComplexityN(n);
}

// Random sets: the triangulation, the same with its rounds cut at medians, and CGAL's.
void BM_Delaunay(benchmark::State& state)
{
    const int n = int(state.range(0));
    TriangulateEachIteration<CDelaunay>(state, RandomPoints(n), n);
}
void BM_DelaunayAtMedians(benchmark::State& state)
{
    const int n = int(state.range(0));
    TriangulateEachIteration<CDelaunayAtMedians>(state, RandomPoints(n), n);
}
void BM_DelaunayCGAL(benchmark::State& state)
{
    const int n = int(state.range(0));
    TriangulateEachIterationWithCGAL(state, RandomPoints(n), n);
}
// 1 000 to 1 000 000 points.
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
    b->Unit(benchmark::kMillisecond)->Complexity();
}
BENCHMARK(BM_Delaunay)->Apply(Sizes);
BENCHMARK(BM_DelaunayAtMedians)->Apply(Sizes);
BENCHMARK(BM_DelaunayCGAL)->Apply(Sizes);

// Square grids (the argument is the side), the same three.
void BM_DelaunayGrid(benchmark::State& state)
{
    const std::vector<CVector3> points = PointSet(2, int(state.range(0) * state.range(0)));
    TriangulateEachIteration<CDelaunay>(state, points, int(points.size()) - 3);
}
void BM_DelaunayGridAtMedians(benchmark::State& state)
{
    const std::vector<CVector3> points = PointSet(2, int(state.range(0) * state.range(0)));
    TriangulateEachIteration<CDelaunayAtMedians>(state, points, int(points.size()) - 3);
}
void BM_DelaunayGridCGAL(benchmark::State& state)
{
    const std::vector<CVector3> points = PointSet(2, int(state.range(0) * state.range(0)));
    TriangulateEachIterationWithCGAL(state, points, int(points.size()) - 3);
}
// 32 to 1000 points a side.
void Sides(benchmark::internal::Benchmark* b)
{
    b->Arg(32)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DelaunayGrid)->Apply(Sides);
BENCHMARK(BM_DelaunayGridAtMedians)->Apply(Sides);
BENCHMARK(BM_DelaunayGridCGAL)->Apply(Sides);

// 10 000 points of the harder sets (range 1: mixed magnitudes, 2: a 100 x 100 grid),
// where the exact stages of the predicates decide.
void BM_DelaunayHard(benchmark::State& state)
{
    const std::vector<CVector3> points = PointSet(int(state.range(0)), 10000);
    TriangulateEachIteration<CDelaunay>(state, points, int(points.size()) - 3);
}
BENCHMARK(BM_DelaunayHard)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DelaunayHardCGAL(benchmark::State& state)
{
    const std::vector<CVector3> points = PointSet(int(state.range(0)), 10000);
    TriangulateEachIterationWithCGAL(state, points, int(points.size()) - 3);
}
BENCHMARK(BM_DelaunayHardCGAL)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Two parallel rows of 20 000 and 50 000 points each: beside the random rows of 100 000
// points above, the second one is the same size.
void BM_DelaunayRows(benchmark::State& state)
{
    const std::vector<CVector3> points = PointSet(3, 2 * int(state.range(0)));
    TriangulateEachIteration<CDelaunay>(state, points, int(points.size()) - 3);
}
BENCHMARK(BM_DelaunayRows)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_DelaunayRowsAtMedians(benchmark::State& state)
{
    const std::vector<CVector3> points = PointSet(3, 2 * int(state.range(0)));
    TriangulateEachIteration<CDelaunayAtMedians>(state, points, int(points.size()) - 3);
}
BENCHMARK(BM_DelaunayRowsAtMedians)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_DelaunayRowsCGAL(benchmark::State& state)
{
    const std::vector<CVector3> points = PointSet(3, 2 * int(state.range(0)));
    TriangulateEachIterationWithCGAL(state, points, int(points.size()) - 3);
}
BENCHMARK(BM_DelaunayRowsCGAL)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Voronoi(benchmark::State& state)
{
    const int n = int(state.range(0));
    CRandom r(7);
    std::vector<float> xy(size_t(n) * 2);
    for (float& v : xy)
        v = r.GetSignedFloat();
    CVoronoi voronoi;
    for (auto _ : state)
        voronoi.GenerateVoronoi(xy.data(), n, 8, -1, 1, -1, 1, 0.001f);
    state.counters["records"] = voronoi.GetEdgeCount();
}
BENCHMARK(BM_Voronoi)->Arg(20)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One simulated step (emission of the step's share, ageing, motion, records) with about
// 100 000 particles alive.
void BM_Particles100k(benchmark::State& state)
{
    SeedRandom(1);
    std::unique_ptr<CNode> node = MakeNode(CParticlesNode::GetNodeInfo());
    auto* particles = static_cast<CParticlesNode*>(node.get());
    In<CPortInt>(node.get(), "ParticlesPerSec")->m_Value = 100000;
    In<CPortFloat>(node.get(), "TimeToLive")->m_Value = 1.0f;
    In<CPortFloat>(node.get(), "TimeToLiveVar")->m_Value = 0.0f;
    In<CPortInt>(node.get(), "PrimType")->m_Value = 2;
    testnodes::CFakeRender render;
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Dt = 1.0f / 30;
    auto step = [&] {
        frame.m_Time += frame.m_Dt;
        RunPass(node.get(), frame.m_Time, &frame);
        node->FrameFinished();
    };
    for (int i = 0; i < 40; ++i) // one life time and more: the pool is at its size
        step();
    for (auto _ : state)
        step();
    state.counters["alive"] = particles->GetAliveCount();
    node->InvalidateDevice(&render);
}
BENCHMARK(BM_Particles100k)->Unit(benchmark::kMillisecond);

void BM_Metaballs8On64(benchmark::State& state)
{
    SeedRandom(2);
    std::unique_ptr<CNode> node = MakeNode(CMetaballsNode::GetNodeInfo());
    auto* metaballs = static_cast<CMetaballsNode*>(node.get());
    In<CPortInt>(node.get(), "NumBalls")->m_Value = 8;
    In<CPortInt>(node.get(), "GridSize")->m_Value = 64;
    testnodes::CFakeRender render;
    CFrameInfo frame;
    frame.m_pRender = &render;
    frame.m_Dt = 1.0f / 30;
    RunPass(node.get(), 0.0f, &frame); // grids, balls, buffers
    for (auto _ : state) {
        render.m_Log.m_Draws.clear();
        metaballs->Draw(&render);
    }
    state.counters["batches"] = double(render.m_Log.m_Draws.size());
    node->InvalidateDevice(&render);
}
BENCHMARK(BM_Metaballs8On64)->Unit(benchmark::kMillisecond);

} // namespace
