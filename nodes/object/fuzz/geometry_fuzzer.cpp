// libFuzzer target: arbitrary point sets (raw floats, duplicates, lines, circles, grids,
// huge, tiny and NaN coordinates) through CDelaunay and CVoronoi. Every returned index
// must name an input point; memory errors and undefined behaviour stop the run.
#include "nodes/object/delaunay.h"
#include "nodes/object/voronoi.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct SReader {
    const uint8_t* data;
    size_t size;
    bool Empty() const { return size == 0; }
    uint8_t Byte()
    {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
    float Float()
    {
        float f = 0.0f;
        const size_t n = size < 4 ? size : 4;
        std::memcpy(&f, data, n);
        data += n;
        size -= n;
        return f;
    }
};

constexpr int kMaxPoints = 3000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SReader in{data, size};
    const uint8_t mode = in.Byte();
    std::vector<CVector3> points;
    switch (mode % 5) {
    case 0: // raw coordinates
        while (!in.Empty() && points.size() < kMaxPoints)
            points.push_back({in.Float(), in.Float(), 0.0f});
        break;
    case 1: { // a grid: every cell co-circular
        const int w = 1 + in.Byte() % 40, h = 1 + in.Byte() % 40;
        const float step = in.Float();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                points.push_back({x * step, y * step, 0.0f});
        break;
    }
    case 2: { // points on one circle, some repeated
        const int n = 1 + in.Byte() % 200;
        const float r = in.Float();
        for (int i = 0; i < n; ++i) {
            const float a = float(in.Byte()) * 0.0245436926f;
            points.push_back({r * std::cos(a), r * std::sin(a), 0.0f});
        }
        break;
    }
    case 3: { // on one line (horizontal, vertical or slanted)
        const int n = 1 + in.Byte() % 200;
        const float dx = in.Float(), dy = in.Float();
        for (int i = 0; i < n; ++i) {
            const float t = float(in.Byte());
            points.push_back({t * dx, t * dy, 0.0f});
        }
        break;
    }
    default: // few distinct points, many duplicates
        while (!in.Empty() && points.size() < kMaxPoints) {
            const uint8_t k = in.Byte();
            points.push_back({float(k % 4), float(k / 64), 0.0f});
        }
        break;
    }
    const int n = int(points.size());

    std::vector<float> xy(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        xy[2 * size_t(i)] = points[size_t(i)].x;
        xy[2 * size_t(i) + 1] = points[size_t(i)].y;
    }

    points.resize(size_t(n) + 3);
    CDelaunay delaunay;
    const int triangles = delaunay.Triangulate(points.data(), n);
    for (int t = 0; t < triangles; ++t) {
        const SDelaunayTriangle& tri = delaunay.GetTriangles()[t];
        if (tri.p1 < 0 || tri.p1 >= n || tri.p2 < 0 || tri.p2 >= n || tri.p3 < 0 || tri.p3 >= n)
            std::abort();
    }

    CVoronoi voronoi;
    voronoi.GenerateVoronoi(xy.data(), n, 8, -1.0f, 1.0f, -1.0f, 1.0f, 0.001f);
    // Twice, so the second call runs on rewound pools.
    voronoi.GenerateVoronoi(xy.data(), n, 8, in.Float(), in.Float(), in.Float(), in.Float(),
                            0.001f);
    for (int i = 0; i < voronoi.GetEdgeCount(); ++i) {
        const int site = voronoi.GetEdges()[i].site;
        if (site < 0 || site >= n)
            std::abort();
    }
    return 0;
}
