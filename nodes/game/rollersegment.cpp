/*
 * Builds one piece of the roller corridor. Build extends a random, gently turning path by ten
 * points from the caller's track state and hands the end state back. It also scatters grass straws
 * on floor stretches, fills the two wall strips as collision vertices and makes a static Bullet
 * body over them. WriteWalls turns the same points into render quads. The index table is fixed at
 * construction, and the body reads m_Indices and m_Vertices in place.
 */
#include "nodes/game/rollersegment.h"

#include "render/rendergrass.h"
#include "util/randomvector.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace {

// d turned about z by `degrees` (positive turns +x towards +y), normalised.
CVector3 Turn(const CVector3& d, float degrees)
{
    // 0.017453292 is pi/180, which converts degrees to radians; turning (0, -1, 0) by 90 gives (1,
    // 0, 0).
    const float a = degrees * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    const CVector3 r = {d.x * c - d.y * s, d.x * s + d.y * c, d.z};
    const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // A zero-length result gives the zero vector instead of a division by zero.
    return len > 0.0f ? r * (1.0f / len) : CVector3{0.0f, 0.0f, 0.0f};
}

} // namespace

CRollerSegment::CRollerSegment()
{
    int* out = m_Indices;
    // There are two strips of 20 vertices: the minus wall from index 0 and the plus wall from
    // index 20. Each of the 9 intervals between the 10 points is two triangles, giving 36
    // triangles and 108 indices. Vertex 2k is point k at z - 2 and vertex 2k + 1 is point k at z +
    // 2, matching step 6 of Build.
    for (int b : {0, 20}) {
        for (int k = 0; k < 9; ++k) {
            *out++ = b + 2 * k;
            *out++ = b + 2 * k + 1;
            *out++ = b + 2 * k + 2;
            *out++ = b + 2 * k + 2;
            *out++ = b + 2 * k + 1;
            *out++ = b + 2 * k + 3;
        }
    }
    for (float& v : m_Vertices)
        v = 0.0f;
    // Until Build runs, every point sits at the origin, heading down, with width 3.
    for (SPathPoint& p : m_Points)
        p = {{0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 3.0f};
}

CRollerSegment::~CRollerSegment()
{
    ReleasePhysics();
}

void CRollerSegment::ReleasePhysics()
{
    // The body goes first because it refers to the shape, which refers to the mesh. Every pointer
    // is nulled, so the call can be repeated.
    delete m_pBody;
    m_pBody = nullptr;
    delete m_pMesh;
    m_pMesh = nullptr;
    delete m_pShape;
    m_pShape = nullptr;
}

CVector3 CRollerSegment::Side(const CVector3& d)
{
    // This is d turned by +90 degrees in the x-y plane; for d = (0, -1, 0) it gives (1, 0, 0).
    const CVector3 v = {-d.y, d.x, 0.0f};
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    return v * FastInvSqrt(s);
}

void CRollerSegment::Build(CVector3& P, CVector3& D, float& W, const SRollerGrassParams& grass)
{
    // 1.-3. Turn and target width; the corridor does not narrow on flat or rising
    // stretches.
    const float T = 45.0f * RandomSignedFloat();
    float Wt = W + 2.0f * RandomSignedFloat();
    if (Wt <= 3.0f)
        Wt = 3.0f;
    else if (Wt >= 10.0f)
        Wt = 10.0f;
    // For example, D = (0.999, -0.05, 0) has -D.y = 0.05, so a target of 4 against a current width
    // of 5 stays at 5.
    if (double(-D.y) < 0.07 && !(Wt > W))
        Wt = W;

    // 4. Ten points, 7/9 apart, turning by T / 10 at each.
    for (int i = 0; i < kPoints; ++i) {
        // W closes i/9 of the remaining gap at each point, so it equals Wt exactly at the last
        // point (i = 9) and stays between the old width and Wt along the way.
        W = W + (Wt - W) * (float(i) / 9.0f);
        m_Points[i] = {P, D, W};
        // The last point does not advance, so P, D and W come back as this segment's last point,
        // which the next Build takes as its first; segments therefore join without a gap.
        if (i < kPoints - 1) {
            P = P + D * 0.7777778f;
            CVector3 turned = Turn(D, T / 10.0f);
            // A turn that would leave the path flat or rising (less than 0.01 downward) is
            // replaced by the opposite turn, which is used whatever its slope.
            if (double(-turned.y) < 0.01)
                turned = Turn(D, -T / 10.0f);
            D = turned;
        }
    }

    // 5. Grass on the floor of every interval that is not steep.
    if (m_pCluster) {
        CPodArray<CGrassStraw>& straws = m_pCluster->m_Straws;
        // Straws are rebuilt from zero on each Build. Up to 7 per interval over 9 intervals, 63 in
        // all, are written by index, so kStrawRoom must cover that many.
        straws.m_Count = 0;
        straws.SetCapacity(kStrawRoom);
        straws.GetData();
        for (int k = 0; k < kPoints - 1; ++k) {
            const SPathPoint& p0 = m_Points[k];
            const SPathPoint& p1 = m_Points[k + 1];
            const CVector3 m0 = Side(p0.dir), m1 = Side(p1.dir);
            float sign;
            // m0.y equals p0.dir.x, so only stretches running mostly sideways (|dir.x| > 0.75) get
            // grass. Heading +x the side vector points up, so the floor is the minus wall below
            // it; heading -x, the floor is the plus wall.
            if (m0.y > 0.75f)
                sign = -1.0f; // the floor is the minus wall
            else if (m0.y < -0.75f)
                sign = 1.0f;
            else
                continue;
            // At 0.48 of the width, the straw line sits just inside the walls, which are at half
            // the width.
            const CVector3 A = p0.pos + m0 * (sign * 0.48f * p0.width);
            const CVector3 B = p1.pos + m1 * (sign * 0.48f * p1.width);
            for (int s = 0; s < 7; ++s) {
                CVector3 r;
                RandomVector3(r);
                // Each axis uses its own random factor, so bases fill the box between A and B
                // rather than the line, and z spans the corridor's depth from A.z - 2 to B.z + 2.
                const CVector3 base = {A.x + r.x * (B.x - A.x), A.y + r.y * (B.y - A.y),
                                       (A.z - 2.0f) + r.z * ((B.z + 2.0f) - (A.z - 2.0f))};
                CGrassStraw& straw = straws[straws.m_Count++];
                const float h = grass.height + grass.heightVar * RandomFloat();
                straw.m_Width = grass.width + grass.widthVar * RandomFloat();
                const float angle = 360.0f * RandomFloat() * 0.017453292f;
                straw.m_Side = {std::cos(angle), -std::sin(angle), 0.0f};
                CVector4 c;
                RandomSignedVector4(c);
                straw.m_Color = {grass.color[0] + c.x * grass.colorVar[0],
                                 grass.color[1] + c.y * grass.colorVar[1],
                                 grass.color[2] + c.z * grass.colorVar[2],
                                 grass.color[3] + c.w * grass.colorVar[3]};
                // The straw stands straight up from its base: anchor h below, middle h above and
                // tip 2h above. Its previous positions equal the current ones, apart from the
                // small tip offset below.
                straw.m_Anchor = base + CVector3{0.0f, -h, 0.0f};
                straw.m_Base = base;
                straw.m_Middle = base + CVector3{0.0f, h, 0.0f};
                straw.m_MiddlePrev = straw.m_Middle;
                straw.m_Tip = base + CVector3{0.0f, 2.0f * h, 0.0f};
                straw.m_TipPrev = straw.m_Tip;
                straw.m_Height = h;
                straw.m_HeightSq = h * h;
                straw.m_Height2Sq = (2.0f * h) * (2.0f * h);
                straw.m_TipPrev.z += 0.02f * RandomSignedFloat();
                straw.m_TipPrev.x += 0.02f * RandomSignedFloat();
            }
        }
    }

    // 6. Collision vertices: the two walls, each a strip from z = -2 to z = 2.
    for (int k = 0; k < kPoints; ++k) {
        const SPathPoint& p = m_Points[k];
        // The walls sit half the width either side of the centre; width 3 heading (0, -1, 0) puts
        // them at x - 1.5 and x + 1.5.
        const CVector3 half = Side(p.dir) * (p.width / 2.0f);
        const CVector3 minus = p.pos - half, plus = p.pos + half;
        // v is the minus wall's pair (2k, 2k + 1) and w is the plus wall's pair (20 + 2k, 21 +
        // 2k), as m_Indices expects.
        float* v = m_Vertices + 3 * (2 * k);
        float* w = m_Vertices + 3 * (20 + 2 * k);
        const float strips[4][3] = {{minus.x, minus.y, minus.z - 2.0f},
                                    {minus.x, minus.y, minus.z + 2.0f},
                                    {plus.x, plus.y, plus.z - 2.0f},
                                    {plus.x, plus.y, plus.z + 2.0f}};
        for (int c = 0; c < 3; ++c) {
            v[c] = strips[0][c];
            v[3 + c] = strips[1][c];
            w[c] = strips[2][c];
            w[3 + c] = strips[3][c];
        }
    }

    // 7. A new static body over the vertices.
    ReleasePhysics();
    // Bullet's btTriangleIndexVertexArray references m_Indices and m_Vertices without copying
    // them, so they must stay unchanged while this body exists.
    m_pMesh = new btTriangleIndexVertexArray(kTriangles, m_Indices, 3 * sizeof(int32_t), kVertices,
                                             m_Vertices, 3 * sizeof(float));
    m_pShape = new btBvhTriangleMeshShape(m_pMesh, true, true);
    // Mass 0 with no motion state makes this a static body.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, m_pShape,
                                                  btVector3(0.0f, 0.0f, 0.0f));
    m_pBody = new btRigidBody(info);
    m_pBody->setFriction(0.5f);
    m_pBody->setRestitution(0.25f);
}

SVertexPNTBTC* CRollerSegment::WriteWalls(SVertexPNTBTC* out) const
{
    const uint32_t white = 0xFFFFFFFFu;
    const CVector3 dz = {0.0f, 0.0f, 2.0f};
    const CVector3 zAxis = {0.0f, 0.0f, 1.0f};
    const CVector3 xAxis = {1.0f, 0.0f, 0.0f};
    // Each of the 9 intervals writes 20 vertices, five quads of four, so 180 per segment, which
    // fits within the node's room of 200 per segment.
    for (int k = 0; k < kPoints - 1; ++k) {
        const SPathPoint& a = m_Points[k];
        const SPathPoint& b = m_Points[k + 1];
        const CVector3 p = a.pos, q = b.pos, d = a.dir, e = b.dir;
        const CVector3 m = Side(d), n = Side(e);
        const float w = a.width / 2.0f, v = b.width / 2.0f;
        const CVector3 mNeg = m * -1.0f, nNeg = n * -1.0f;
        // 1 minus wall face
        SetVertexPNTBTC(out[0], p - m * w - dz, white, 0, 0, mNeg, zAxis, d);
        SetVertexPNTBTC(out[1], q - n * v - dz, white, 0, 1, nNeg, zAxis, e);
        SetVertexPNTBTC(out[2], p - m * w + dz, white, 1, 0, mNeg, zAxis, d);
        SetVertexPNTBTC(out[3], q - n * v + dz, white, 1, 1, nNeg, zAxis, e);
        // 2 plus wall face
        SetVertexPNTBTC(out[4], q + n * v - dz, white, 0, 1, n, zAxis, e);
        SetVertexPNTBTC(out[5], p + m * w - dz, white, 0, 0, m, zAxis, d);
        SetVertexPNTBTC(out[6], q + n * v + dz, white, 1, 1, n, zAxis, e);
        SetVertexPNTBTC(out[7], p + m * w + dz, white, 1, 0, m, zAxis, d);
        // 3 back (z = 2)
        SetVertexPNTBTC(out[8], p - m * w + dz, white, 0, 0, zAxis, d, xAxis);
        SetVertexPNTBTC(out[9], q - n * v + dz, white, 0, 1, zAxis, e, xAxis);
        SetVertexPNTBTC(out[10], p + m * w + dz, white, 1, 0, zAxis, d, xAxis);
        SetVertexPNTBTC(out[11], q + n * v + dz, white, 1, 1, zAxis, e, xAxis);
        // 4 minus wall rim (z = -2)
        SetVertexPNTBTC(out[12], p - m * (w + 1.5f) - dz, white, 0, 0, zAxis, d, xAxis);
        SetVertexPNTBTC(out[13], q - n * (v + 1.5f) - dz, white, 0, 1, zAxis, e, xAxis);
        SetVertexPNTBTC(out[14], p - m * (w - 0.2f) - dz, white, 1, 0, zAxis, d, xAxis);
        SetVertexPNTBTC(out[15], q - n * (v - 0.2f) - dz, white, 1, 1, zAxis, e, xAxis);
        // 5 plus wall rim (z = -2)
        SetVertexPNTBTC(out[16], p + m * (w + 1.5f) - dz, white, 0, 0, zAxis, d, xAxis);
        SetVertexPNTBTC(out[17], q + n * (v + 1.5f) - dz, white, 0, 1, zAxis, e, xAxis);
        SetVertexPNTBTC(out[18], p + m * (w - 0.2f) - dz, white, 1, 0, zAxis, d, xAxis);
        SetVertexPNTBTC(out[19], q + n * (v - 0.2f) - dz, white, 1, 1, zAxis, e, xAxis);
        out += 20;
    }
    return out;
}
