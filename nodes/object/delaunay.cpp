#include "nodes/object/delaunay.h"

#include "app/log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Circumcircle of (x1, y1), (x2, y2), (x3, y3): centre and squared radius. A triangle
// whose three corners share one y (within 1e-5) has no circle (degenerate): it never
// takes a point and never completes.
void CircumCircle(double x1, double y1, double x2, double y2, double x3, double y3,
                  SDelaunayCircle& c)
{
    const double eps = 1e-5;
    const double dy12 = std::fabs(y1 - y2);
    const double dy23 = std::fabs(y2 - y3);
    c.degenerate = dy12 < eps && dy23 < eps;
    if (c.degenerate) {
        c.xc = c.yc = c.r2 = 0.0;
        return;
    }
    if (dy12 < eps) {
        const double m2 = -(x3 - x2) / (y3 - y2);
        const double mx2 = (x2 + x3) / 2.0, my2 = (y2 + y3) / 2.0;
        c.xc = (x1 + x2) / 2.0;
        c.yc = m2 * (c.xc - mx2) + my2;
    } else if (dy23 < eps) {
        const double m1 = -(x2 - x1) / (y2 - y1);
        const double mx1 = (x1 + x2) / 2.0, my1 = (y1 + y2) / 2.0;
        c.xc = (x2 + x3) / 2.0;
        c.yc = m1 * (c.xc - mx1) + my1;
    } else {
        const double m1 = -(x2 - x1) / (y2 - y1);
        const double m2 = -(x3 - x2) / (y3 - y2);
        const double mx1 = (x1 + x2) / 2.0, my1 = (y1 + y2) / 2.0;
        const double mx2 = (x2 + x3) / 2.0, my2 = (y2 + y3) / 2.0;
        c.xc = (m1 * mx1 - m2 * mx2 + my2 - my1) / (m1 - m2);
        c.yc = dy12 > dy23 ? m1 * (c.xc - mx1) + my1 : m2 * (c.xc - mx2) + my2;
    }
    const double dx = x2 - c.xc, dy = y2 - c.yc;
    c.r2 = dx * dx + dy * dy;
}

// x order with NaN after every number, so that the sort sees a strict weak order.
bool LessX(const CVector3& a, const CVector3& b)
{
    if (std::isnan(a.x))
        return false;
    if (std::isnan(b.x))
        return true;
    return a.x < b.x;
}

} // namespace

void CDelaunay::ReserveTriangles(int n)
{
    m_Triangles.SetCapacity(n);
    m_Circles.SetCapacity(m_Triangles.m_Capacity);
    const int words = (m_Triangles.m_Capacity + 63) / 64;
    if (m_Open.m_Capacity < words) {
        const int old = m_Open.m_Capacity;
        m_Open.SetCapacity(words);
        for (int w = old; w < words; ++w)
            m_Open[w] = 0;
    }
    const int summaryWords = (words + 63) / 64;
    if (m_OpenWords.m_Capacity < summaryWords) {
        const int old = m_OpenWords.m_Capacity;
        m_OpenWords.SetCapacity(summaryWords);
        for (int w = old; w < summaryWords; ++w)
            m_OpenWords[w] = 0;
    }
}

bool CDelaunay::AddTriangle(int a, int b, int c)
{
    const int k = m_Triangles.m_Count;
    if (k >= kMaxTriangles)
        return false;
    // Co-circular input can make a cavity yield more triangles than the 3n reserved.
    if (k >= m_Triangles.m_Capacity)
        ReserveTriangles(
            int(std::min<int64_t>(int64_t(m_Triangles.m_Capacity) * 2 + 16, kMaxTriangles)));
    m_Triangles[k] = {a, b, c};
    // The circle is computed once, when the triangle is made, and only read after.
    CircumCircle(m_pPoints[a].x, m_pPoints[a].y, m_pPoints[b].x, m_pPoints[b].y, m_pPoints[c].x,
                 m_pPoints[c].y, m_Circles[k]);
    SetOpen(k, true);
    m_Triangles.m_Count = k + 1;
    return true;
}

void CDelaunay::RemoveTriangle(int j)
{
    const int last = m_Triangles.m_Count - 1;
    m_Triangles[j] = m_Triangles[last];
    m_Circles[j] = m_Circles[last];
    SetOpen(j, IsOpen(last));
    SetOpen(last, false);
    m_Triangles.m_Count = last;
}

int CDelaunay::NextOpen(int j) const
{
    const int count = m_Triangles.m_Count;
    if (j >= count)
        return count;
    int w = j >> 6;
    uint64_t bits = m_Open[w] & (~uint64_t(0) << (j & 63));
    if (!bits) {
        // The next word with an open triangle, 64 words at a time.
        const int words = (count + 63) >> 6;
        if (w + 1 >= words)
            return count;
        int s = (w + 1) >> 6;
        uint64_t summary =
            (w + 1) & 63 ? m_OpenWords[s] & (~uint64_t(0) << ((w + 1) & 63)) : m_OpenWords[s];
        const int summaries = (words + 63) >> 6;
        while (!summary) {
            if (++s >= summaries)
                return count;
            summary = m_OpenWords[s];
        }
        w = (s << 6) + __builtin_ctzll(summary);
        if (w >= words)
            return count;
        bits = m_Open[w];
    }
    const int found = (w << 6) + __builtin_ctzll(bits);
    return found < count ? found : count;
}

int CDelaunay::Triangulate(CVector3* points, int n)
{
    m_Triangles.m_Count = 0;
    if (n < 3 || !points) {
        m_MinX = m_MinY = m_MaxX = m_MaxY = 0.0f;
        return 0;
    }
    std::sort(points, points + n, LessX);

    ReserveTriangles(int(std::min<int64_t>(int64_t(n) * 3, kMaxTriangles)));
    // Slots past the count are never open (a previous call may have left bits).
    for (int w = 0; w < m_Open.m_Capacity; ++w)
        m_Open[w] = 0;
    for (int w = 0; w < m_OpenWords.m_Capacity; ++w)
        m_OpenWords[w] = 0;
    m_Edges.SetCapacity(200);

    float minX = points[0].x, maxX = points[0].x;
    float minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < n; ++i) {
        if (points[i].x < minX)
            minX = points[i].x;
        if (points[i].x > maxX)
            maxX = points[i].x;
        if (points[i].y < minY)
            minY = points[i].y;
        if (points[i].y > maxY)
            maxY = points[i].y;
    }
    m_MinX = minX;
    m_MinY = minY;
    m_MaxX = maxX;
    m_MaxY = maxY;
    const float dx = maxX - minX, dy = maxY - minY;
    const float dmax = dx > dy ? dx : dy;
    const float xmid = (maxX + minX) * 0.5f, ymid = (maxY + minY) * 0.5f;
    points[n] = {xmid - 20.0f * dmax, ymid - dmax, 0.0f};
    points[n + 1] = {xmid, ymid + 20.0f * dmax, 0.0f};
    points[n + 2] = {xmid + 20.0f * dmax, ymid - dmax, 0.0f};
    m_pPoints = points;
    AddTriangle(n, n + 1, n + 2);

    bool full = false;
    for (int i = 0; i < n && !full; ++i) {
        const double xp = points[i].x, yp = points[i].y;
        m_Edges.m_Count = 0;
        // The triangles not complete, in slot order; a removal moves the last triangle
        // into the slot, which is then examined again.
        for (int j = NextOpen(0); j < m_Triangles.m_Count;) {
            const SDelaunayTriangle& t = m_Triangles[j];
            const SDelaunayCircle& c = m_Circles[j];
            if (c.degenerate) {
                j = NextOpen(j + 1);
                continue;
            }
            const double px = xp - c.xc, py = yp - c.yc;
            // Points on the circle count as inside (tolerance 1e-5).
            const bool inside = px * px + py * py - c.r2 <= 1e-5;
            if (c.xc < xp && (xp - c.xc) * (xp - c.xc) > c.r2)
                SetOpen(j, false);
            if (!inside) {
                j = NextOpen(j + 1);
                continue;
            }
            const int64_t need = int64_t(m_Edges.m_Count) + 3;
            if (need > m_Edges.m_Capacity)
                m_Edges.SetCapacity(int(std::min<int64_t>(need * 2, INT32_MAX / 2)));
            m_Edges[m_Edges.m_Count++] = {t.p1, t.p2};
            m_Edges[m_Edges.m_Count++] = {t.p2, t.p3};
            m_Edges[m_Edges.m_Count++] = {t.p3, t.p1};
            RemoveTriangle(j);
            j = NextOpen(j);
        }
        // Edges shared by two removed triangles are inside the cavity: drop both.
        for (int j = 0; j + 1 < m_Edges.m_Count; ++j) {
            for (int k = j + 1; k < m_Edges.m_Count; ++k) {
                SEdge& a = m_Edges[j];
                SEdge& b = m_Edges[k];
                if ((a.p1 == b.p2 && a.p2 == b.p1) || (a.p1 == b.p1 && a.p2 == b.p2)) {
                    a = {-1, -1};
                    b = {-1, -1};
                }
            }
        }
        for (int j = 0; j < m_Edges.m_Count; ++j) {
            const SEdge& e = m_Edges[j];
            if (e.p1 < 0 || e.p2 < 0)
                continue;
            if (!AddTriangle(e.p1, e.p2, i)) {
                CLog::Log("Delaunay: triangle budget of %d used up; triangulation stopped",
                          kMaxTriangles);
                full = true;
                break;
            }
        }
    }

    for (int j = 0; j < m_Triangles.m_Count; ++j) {
        const SDelaunayTriangle& t = m_Triangles[j];
        if (t.p1 >= n || t.p2 >= n || t.p3 >= n) {
            RemoveTriangle(j);
            --j;
        }
    }
    m_pPoints = nullptr;
    return m_Triangles.m_Count;
}
