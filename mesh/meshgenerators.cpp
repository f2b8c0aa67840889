// The primitive shapes: plane, box, sphere, torus and torus knot, disc and ring, capped
// cylinder and cone. Each builds in a normalised local space; the generator nodes place
// the result. Several store a smoothing key in the normal: normals are recomputed with a
// position-normal map, so vertices at one position are averaged exactly when their keys
// are equal.
#include "mesh/mesh.h"
#include "mesh/meshbudget.h"
#include "mesh/meshvector.h"

#include <cmath>
#include <memory>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Sines and cosines in double precision on the float argument, rounded back.
float Sin(float a)
{
    return float(std::sin(double(a)));
}
float Cos(float a)
{
    return float(std::cos(double(a)));
}

// Reserves the final counts; false (nothing reserved) past the size budget.
bool ReserveCounts(CMesh& mesh, int64_t vertices, int64_t faces)
{
    // The budget is checked on the final totals (existing plus new), while Reserve gets only the
    // additions.
    if (!MeshSizeAllowed(int64_t(mesh.m_Vertices.m_Count) + vertices,
                         int64_t(mesh.m_Faces.m_Count) + faces, &mesh))
        return false;
    mesh.m_Vertices.Reserve(int(vertices));
    mesh.m_Faces.Reserve(int(faces));
    // Reports false unless the spare room after Reserve covers the request, so callers push only
    // into room that exists.
    return mesh.m_Vertices.m_Capacity - mesh.m_Vertices.m_Count >= vertices &&
           mesh.m_Faces.m_Capacity - mesh.m_Faces.m_Count >= faces;
}

// The weight goes into m_Selection; the generators pass 1 for caps and pole fans, so those faces
// start selected.
void PushQuad(CMesh& mesh, int a, int b, int c, int d, float weight = 0.0f)
{
    CMeshFace face(4);
    face.m_Selection = weight;
    face.m_Corners[0] = a;
    face.m_Corners[1] = b;
    face.m_Corners[2] = c;
    face.m_Corners[3] = d;
    mesh.m_Faces.Push(face);
}

void PushTriangle(CMesh& mesh, int a, int b, int c, float weight = 0.0f)
{
    CMeshFace face(3);
    face.m_Selection = weight;
    face.m_Corners[0] = a;
    face.m_Corners[1] = b;
    face.m_Corners[2] = c;
    mesh.m_Faces.Push(face);
}

CMeshVertexA& PushVertex(CMesh& mesh, const CVector3& pos, float u, float v)
{
    mesh.m_Vertices.Push(CMeshVertexA(pos, u, v));
    return mesh.m_Vertices[mesh.m_Vertices.m_Count - 1];
}

// Sines and cosines of the columns 0..count of a generator, computed once per build: on
// the stack for the counts the ports allow, on the heap beyond.
class CColumnAngles {
public:
    // Up to kLocal entries (count up to 1024) fit the member array. Beyond that, a heap array of
    // 2·(count+1) floats replaces it.
    explicit CColumnAngles(int count)
    {
        if (count + 1 > kLocal) {
            m_Heap.reset(new float[2 * size_t(count + 1)]);
            m_pValues = m_Heap.get();
        }
    }
    // Sine and cosine are interleaved: entry j's sine sits at 2j, its cosine at 2j+1.
    void Set(int j, float s, float c)
    {
        m_pValues[2 * j] = s;
        m_pValues[2 * j + 1] = c;
    }
    float Sin(int j) const { return m_pValues[2 * j]; }
    float Cos(int j) const { return m_pValues[2 * j + 1]; }

private:
    static constexpr int kLocal = 1025;
    float m_Local[2 * kLocal];
    std::unique_ptr<float[]> m_Heap;
    // Points at the member array unless the constructor switched it to the heap.
    float* m_pValues = m_Local;
};

} // namespace

// Builds a (w+1)×(h+1) grid on the XZ plane from (0,0) to (w,h), with UVs spanning 0..1 and an up
// normal. For example, w=2, h=1 gives 6 vertices and 2 quads.
void CMesh::CreatePlane(int w, int h)
{
    if (w < 1 || h < 1)
        return;
    const int64_t vertices = BudgetMul(int64_t(w) + 1, int64_t(h) + 1);
    if (!ReserveCounts(*this, vertices, BudgetMul(w, h)))
        return;
    AddCluster();
    const int base = m_Vertices.m_Count;
    for (int i = 0; i <= h; ++i) {
        for (int j = 0; j <= w; ++j) {
            CMeshVertexA& v = PushVertex(*this, {float(j), 0, float(i)}, float(j) / float(w),
                                         float(i) / float(h));
            v.m_Normal = {0, 1, 0};
            v.m_Tangent = {1, 0, 0};
        }
    }
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            // Rows are w+1 apart: with w=2 the first quad is (0,3,4,1).
            const int k = base + i * (w + 1) + j;
            PushQuad(*this, k, k + w + 1, k + w + 2, k + 1);
        }
    }
}

// Builds each of the six sides as a separate plane grid and places it with a 4×4 matrix, so sides
// share no vertices. With a=b=c=1 that is 2·(4+4+4)=24 vertices and 6 faces.
void CMesh::CreateCube(int a, int b, int c)
{
    if (a < 1 || b < 1 || c < 1)
        return;
    const int64_t A = a, B = b, C = c;
    const int64_t vertices =
        BudgetMul(2, BudgetAdd(BudgetAdd(BudgetMul(A + 1, C + 1), BudgetMul(A + 1, B + 1)),
                               BudgetMul(B + 1, C + 1)));
    const int64_t faces =
        BudgetMul(2, BudgetAdd(BudgetAdd(BudgetMul(A, C), BudgetMul(A, B)), BudgetMul(B, C)));
    if (!MeshSizeAllowed(int64_t(m_Vertices.m_Count) + vertices, int64_t(m_Faces.m_Count) + faces,
                         this))
        return;
    // The sides are built in a scratch mesh and appended, so capacity is set here for the whole
    // result rather than through ReserveCounts.
    if (m_Vertices.m_Capacity < m_Vertices.m_Count + vertices)
        m_Vertices.SetCapacity(int(m_Vertices.m_Count + vertices));
    if (m_Faces.m_Capacity < m_Faces.m_Count + faces)
        m_Faces.SetCapacity(int(m_Faces.m_Count + faces));
    AddCluster();

    const float fa = float(a), fb = float(b), fc = float(c);
    struct Side {
        int w, h;
        float m[16];
    };
    const Side sides[6] = {
        {a, c, {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, fa, 0, 0, 1}},
        {a, c, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, fa, fb, fc, 1}},
        {a, b, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {a, b, {-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, fa, 0, fc, 1}},
        {b, c, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {b, c, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, fa, fb, 0, 1}},
    };
    // One scratch mesh is cleared and refilled per side; its own CreatePlane call makes its own
    // budget check.
    CMesh side;
    for (int s = 0; s < 6; ++s) {
        side.Clear();
        side.CreatePlane(sides[s].w, sides[s].h);
        side.Transform(sides[s].m);
        for (int i = 0; i < side.m_Vertices.m_Count; ++i) {
            CMeshVertexA& v = side.m_Vertices[i];
            const float u = v.m_U;
            const float w = v.m_V;
            // Each side's UVs are turned to its orientation: sides 0–1 mirror U, sides 2–3 mirror
            // V, side 4 swaps and mirrors both, and side 5 swaps them.
            switch (s) {
            case 0:
            case 1:
                v.m_U = 1.0f - u;
                break;
            case 2:
            case 3:
                v.m_V = 1.0f - w;
                break;
            case 4:
                v.m_U = 1.0f - w;
                v.m_V = 1.0f - u;
                break;
            default:
                v.m_U = w;
                v.m_V = u;
                break;
            }
        }
        AppendMesh(side);
    }
}

// Places the poles at base and base+1, then bands−1 rings of around+1 vertices. With around=4 and
// bands=3 that is 2+2·5=12 vertices, 4 quads and 8 pole triangles.
void CMesh::CreateSphere(int around, int bands)
{
    if (around < 1 || bands < 2)
        return;
    const int64_t vertices = BudgetAdd(BudgetMul(int64_t(bands) - 1, int64_t(around) + 1), 2);
    if (!ReserveCounts(*this, vertices, BudgetMul(around, bands)))
        return;
    AddCluster();
    const int base = m_Vertices.m_Count;
    PushVertex(*this, {0, 0.5f, 0}, 0.5f, 0);
    PushVertex(*this, {0, -0.5f, 0}, 0.5f, 1);
    // The column angles' sines and cosines, once (the same for every ring).
    CColumnAngles columns(around);
    for (int j = 0; j <= around; ++j) {
        // The seam column uses angle 0 exactly, not 2π, so its positions equal column 0's while
        // its u is 0 rather than 1.
        const float phi = j == around ? 0.0f : float(j) * kTwoPi / float(around);
        columns.Set(j, Sin(phi), Cos(phi));
    }
    // Appends all ring vertices at once and fills them through the returned pointer.
    CMeshVertexA* out = m_Vertices.AddN((bands - 1) * (around + 1));
    for (int i = 0; i <= bands - 2; ++i) {
        // Rings sit at half steps, so none reaches a pole: bands=3 gives theta π/4 and 3π/4.
        const float theta = (float(i) + 0.5f) * kPi / float(bands - 1);
        const float st = Sin(theta);
        const float ct = Cos(theta);
        const float v = (float(i) + 0.5f) / float(bands - 1);
        for (int j = 0; j <= around; ++j) {
            *out++ =
                CMeshVertexA({-0.5f * st * columns.Sin(j), 0.5f * ct, -0.5f * st * columns.Cos(j)},
                             1.0f - float(j) / float(around), v);
        }
    }
    for (int r = 0; r <= bands - 3; ++r) {
        // Ring r starts after the two poles, at base+2+r·(around+1).
        const int b = base + 2 + r * (around + 1);
        for (int j = 0; j < around; ++j)
            PushQuad(*this, b + j, b + j + around + 1, b + j + around + 2, b + j + 1);
    }
    const int last = base + 2 + (bands - 2) * (around + 1);
    for (int j = 0; j < around; ++j) {
        PushTriangle(*this, base, base + 2 + j, base + 3 + j, 1.0f);
        // The bottom fan is wound in reverse of the top fan.
        PushTriangle(*this, base + 1, last + j + 1, last + j, 1.0f);
    }
}

void CMesh::CreateTorus(float arc, int around, int tube, float phase, float p, float q,
                        float radius, float thickness, int clumps, float clumpOffset,
                        float clumpScale, bool knot, float scaleU, float scaleV)
{
    if (around < 1 || tube < 1)
        return;
    const int64_t body = BudgetMul(int64_t(around) + 1, int64_t(tube) + 1);
    const int64_t quads = BudgetMul(around, tube);

    if (knot) {
        if (!ReserveCounts(*this, body, quads))
            return;
        AddCluster();
        const int base = m_Vertices.m_Count;
        auto curve = [&](float s) {
            const float r = radius * (Sin(q * s) + 2.0f) / 2.0f;
            return CVector3{r * Cos(p * s), r * Cos(q * s), r * Sin(p * s)};
        };
        // This is curve(0): r = radius·(0+2)/2 = radius, giving (radius, radius, 0).
        CVector3 current = {radius, radius, 0};
        for (int i = 0; i <= around; ++i) {
            // Each ring sits at current, while s is one step ahead, so d is the forward difference
            // along the curve.
            const float s = float(i + 1) * kTwoPi / float(around);
            const CVector3 next = curve(s);
            const CVector3 d = next - current;
            // The frame comes from cross products; SafeNormalize keeps a degenerate step from
            // producing NaNs.
            const CVector3 n = SafeNormalize(Cross(d, next + current));
            const CVector3 b = SafeNormalize(Cross(n, d));
            // The clump angle scales the tube's section into an ellipse that varies along the
            // knot; clumpScale 0 keeps a circle.
            const float g = float(i) * float(clumps) * kTwoPi / float(around) + clumpOffset;
            const float sx = clumpScale * Sin(g) + 1.0f;
            const float sy = clumpScale * Cos(g) + 1.0f;
            for (int j = 0; j <= tube; ++j) {
                const float alpha = float(j) * kTwoPi / float(tube) + phase * kTwoPi;
                const float x = Sin(alpha) * thickness * sx;
                const float y = Cos(alpha) * thickness * sy;
                const CVector3 pos = current + b * x + n * y;
                CMeshVertexA& v = PushVertex(*this, pos, (1.0f - float(j) / float(tube)) * scaleU,
                                             (float(i) / float(around)) * scaleV);
                // This is a real normal, the direction from the curve point to the vertex, not a
                // smoothing key.
                v.m_Normal = SafeNormalize(pos - current);
            }
            current = next;
        }
        for (int c = 0; c < tube; ++c) {
            for (int i = 0; i < around; ++i) {
                // Rings are tube+1 vertices apart here, since the knot's outer loop runs along the
                // curve.
                const int lo = base + i * (tube + 1) + c;
                const int hi = base + (i + 1) * (tube + 1) + c;
                PushQuad(*this, hi, hi + 1, lo + 1, lo);
            }
        }
        return;
    }

    // NaN counts as no arc at all.
    const float t = arc > 0.0f ? (arc < 1.0f ? arc : 1.0f) : 0.0f;
    // Written as !(arc >= 1) so that NaN, like any arc below 1, counts as partial and gets caps.
    const bool partial = !(arc >= 1.0f);
    // Each end cap has a centre and tube+1 rim vertices, 2·(tube+2) in all, plus tube triangles
    // per end.
    const int64_t capVertices = partial ? 2 * int64_t(tube) + 4 : 0;
    const int64_t capFaces = partial ? 2 * int64_t(tube) : 0;
    if (!ReserveCounts(*this, BudgetAdd(body, capVertices), BudgetAdd(quads, capFaces)))
        return;
    AddCluster();
    const int base = m_Vertices.m_Count;
    for (int i = 0; i <= tube; ++i) {
        const float phi =
            i == tube ? phase * kTwoPi : phase * kTwoPi + float(i) * kTwoPi / float(tube);
        const float y = -Sin(phi) * thickness;
        const float f = Cos(phi) * thickness + radius;
        for (int j = 0; j <= around; ++j) {
            float theta = (float(j) / float(around)) * kTwoPi * t;
            // On a closed torus the last column repeats column 0's position.
            if (j == around && !partial)
                theta = 0.0f;
            CMeshVertexA& v =
                PushVertex(*this, {-Cos(theta) * f, y, Sin(theta) * f},
                           (float(i) / float(tube)) * scaleU, (float(j) / float(around)) * scaleV);
            // The key (theta, phi, 0) matches across the seams of a closed torus: the last column
            // has theta 0 like the first, and the last row has the first row's phi. So both seams
            // smooth.
            v.m_Normal = {theta, phi, 0};
        }
    }
    for (int i = 0; i < tube; ++i) {
        for (int j = 0; j < around; ++j) {
            const int k = base + i * (around + 1) + j;
            PushQuad(*this, k, k + around + 1, k + around + 2, k + 1);
        }
    }
    if (!partial)
        return;
    const int f0 = m_Vertices.m_Count;
    for (int e = 0; e < 2; ++e) {
        const float theta = float(e) * kTwoPi * t;
        CMeshVertexA& centre = PushVertex(*this, {-Cos(theta) * radius, 0, Sin(theta) * radius},
                                          0.5f * scaleU, 0.5f * scaleV);
        // Cap keys 10 and 11 exceed any body theta (at most 2π), so each cap stays flat, apart
        // from the body and from the other cap.
        centre.m_Normal = {10.0f + float(e), 0, 0};
        for (int k = 0; k <= tube; ++k) {
            const float a =
                k == tube ? phase * kTwoPi : phase * kTwoPi + float(k) * kTwoPi / float(tube);
            // Rim positions are copied from the first column of each body row for e=0, or the last
            // column for e=1.
            const CVector3 pos = m_Vertices[base + k * (around + 1) + (e == 0 ? 0 : around)].m_Pos;
            CMeshVertexA& v = PushVertex(*this, pos, (Sin(a) * 0.5f + 0.5f) * scaleU,
                                         (Cos(a) * 0.5f + 0.5f) * scaleV);
            v.m_Normal = {10.0f + float(e), 0, 0};
        }
    }
    // The second cap begins after the first cap's centre and tube+1 rim vertices.
    const int f1 = f0 + tube + 2;
    for (int k = 0; k < tube; ++k)
        PushTriangle(*this, f0, f0 + 2 + k, f0 + 1 + k, 1.0f);
    // The second cap is wound opposite to the first, since the two ends face opposite ways.
    for (int k = 0; k < tube; ++k)
        PushTriangle(*this, f1, f1 + 1 + k, f1 + 2 + k, 1.0f);
}

void CMesh::CreateDisc(float inner, float outer, int segments, float phase, bool doubleSided,
                       float scaleU, float scaleV)
{
    if (segments < 1)
        return;
    const int sides = doubleSided ? 2 : 1;
    // An inner radius within 1e-5 of zero is treated as zero, giving a triangle fan around one
    // centre.
    const bool fan = std::fabs(inner) <= 1e-5f;
    const int64_t perSide = fan ? int64_t(segments) + 2 : 2 * (int64_t(segments) + 1);
    if (!ReserveCounts(*this, perSide * sides, int64_t(segments) * sides))
        return;
    AddCluster();
    const int base = m_Vertices.m_Count;
    // Maps the unit circle onto the 0..1 square, with V flipped; k shrinks the mapping for the
    // inner rim.
    auto rimU = [&](float s, float k) { return 0.5f * s * k * scaleU + 0.5f; };
    auto rimV = [&](float c, float k) { return 1.0f - (0.5f * c * k * scaleV + 0.5f); };

    if (fan) {
        for (int side = 0; side < sides; ++side) {
            // Keys z=−1 and z=+1 keep the two sides from averaging their normals.
            const CVector3 key = {0, 0, side == 0 ? -1.0f : 1.0f};
            PushVertex(*this, {0, 0, 0}, 0.5f, 0.5f).m_Normal = key;
            for (int j = 0; j <= segments; ++j) {
                const float a = j == segments
                                    ? phase * kTwoPi
                                    : phase * kTwoPi + float(j) * kTwoPi / float(segments);
                const float s = Sin(a);
                const float c = Cos(a);
                PushVertex(*this, {s * outer, c * outer, 0}, rimU(s, 1.0f), rimV(c, 1.0f))
                    .m_Normal = key;
            }
        }
        for (int j = 0; j < segments; ++j)
            PushTriangle(*this, base, base + j + 1, base + j + 2, 1.0f);
        if (doubleSided) {
            // The back side starts after the front's centre and segments+1 rim vertices.
            const int c1 = base + segments + 2;
            for (int j = 0; j < segments; ++j)
                PushTriangle(*this, c1, c1 + 2 + j, c1 + 1 + j, 1.0f);
        }
        return;
    }

    // The inner rim's UVs are scaled by inner/outer; an outer radius near zero uses 0.
    const float ratio = std::fabs(outer) <= 1e-5f ? 0.0f : inner / outer;
    for (int side = 0; side < sides; ++side) {
        const CVector3 key = {0, 0, side == 0 ? -1.0f : 1.0f};
        for (int j = 0; j <= segments; ++j) {
            // Unlike the fan, the last step here is the angle (1+phase)·2π rather than phase·2π.
            const float a = (float(j) / float(segments) + phase) * kTwoPi;
            const float s = Sin(a);
            const float c = Cos(a);
            PushVertex(*this, {s * outer, c * outer, 0}, rimU(s, 1.0f), rimV(c, 1.0f)).m_Normal =
                key;
            PushVertex(*this, {s * inner, c * inner, 0}, rimU(s, ratio), rimV(c, ratio)).m_Normal =
                key;
        }
    }
    for (int j = 0; j < segments; ++j) {
        // Each step stores an outer vertex at the even slot and an inner one at the odd slot.
        const int k = base + 2 * j;
        PushQuad(*this, k + 1, k, k + 2, k + 3, 1.0f);
    }
    if (doubleSided) {
        const int b = base + 2 * (segments + 1);
        for (int j = 0; j < segments; ++j) {
            const int k = b + 2 * j;
            // Same pairs as the front with the winding reversed.
            PushQuad(*this, k, k + 1, k + 3, k + 2, 1.0f);
        }
    }
}

void CMesh::CreateCylinder(int segments, int slices, int rings, float scaleTop, float scaleBottom,
                           int flags)
{
    if (segments < 1 || slices < 1 || rings < 0)
        return;
    // A cap whose scale is near zero is dropped, as if its flag were set.
    if (std::fabs(scaleTop) <= 1e-5f)
        flags |= 2;
    if (std::fabs(scaleBottom) <= 1e-5f)
        flags |= 4;
    const bool dropTop = flags & 2;
    const bool dropBottom = flags & 4;
    // Rows are rings+1 top cap rings, slices+1 side rows and rings+1 bottom cap rings. With
    // segments=4, slices=1, rings=0 that gives 5 rows, 22 vertices and 24 faces reserved.
    const int64_t rows = int64_t(slices) + 2 * int64_t(rings) + 3;
    const int64_t vertices = BudgetAdd(BudgetMul(int64_t(segments) + 1, rows), 2);
    const int64_t faces = BudgetAdd(BudgetMul(segments, rows - 1), 2 * int64_t(segments));
    if (!ReserveCounts(*this, vertices, faces))
        return;
    AddCluster();
    const int base = m_Vertices.m_Count;
    const int faceBase = m_Faces.m_Count;
    // Cap rings divide the radius in R steps: the top goes from 1/R out to 1, the bottom from 1
    // back to 1/R.
    const float R = float(rings + 1);
    PushVertex(*this, {0, 1, 0}, 0.5f, 0.5f);
    PushVertex(*this, {0, 0, 0}, 0.5f, 0.5f);
    auto angle = [&](int k) { return k == segments ? 0.0f : float(k) * kTwoPi / float(segments); };
    for (int i = 0; i <= rings; ++i) {
        const float h = float(i + 1) / R;
        for (int k = 0; k <= segments; ++k) {
            const float a = angle(k);
            const CVector3 pos = {Sin(a) * h * scaleTop, 1, Cos(a) * h * scaleTop};
            // The third key component separates top (0.1), side (0.2) and bottom (0.3), so the
            // rims stay sharp.
            PushVertex(*this, pos, pos.x * 0.5f + 0.5f, 0.5f - pos.z * 0.5f).m_Normal = {a, h,
                                                                                         0.1f};
        }
    }
    for (int j = 0; j <= slices; ++j) {
        const float l = float(j) / float(slices);
        const float radius = (1.0f - l) * scaleTop + l * scaleBottom;
        for (int k = 0; k <= segments; ++k) {
            const float a = angle(k);
            PushVertex(*this, {Sin(a) * radius, 1.0f - l, Cos(a) * radius},
                       1.0f - float(k) / float(segments), l)
                .m_Normal = {a, l, 0.2f};
        }
    }
    for (int j = 0; j <= rings; ++j) {
        const float h = (R - float(j)) / R;
        for (int k = 0; k <= segments; ++k) {
            const float a = angle(k);
            const CVector3 pos = {Sin(a) * h * scaleBottom, 0, Cos(a) * h * scaleBottom};
            PushVertex(*this, pos, pos.x * 0.5f + 0.5f, pos.z * 0.5f + 0.5f).m_Normal = {a, h,
                                                                                         0.3f};
        }
    }
    const int lastGap = slices + 2 * rings + 1;
    for (int r = 0; r <= lastGap; ++r) {
        // These two gaps join a cap's outer ring to the side row at the same positions, so no
        // faces are made there. The example above builds 4 quads and 8 triangles, not the 24 faces
        // reserved.
        if (r == rings || r == rings + slices + 1)
            continue;
        const bool topCap = r < rings;
        const bool bottomCap = r > rings + slices + 1;
        if ((topCap && dropTop) || (bottomCap && dropBottom))
            continue;
        const float weight = topCap || bottomCap ? 1.0f : 0.0f;
        // Row r starts after the two centres, at base+2+r·(segments+1).
        const int s = base + 2 + r * (segments + 1);
        for (int k = 0; k < segments; ++k)
            PushQuad(*this, s + k, s + k + segments + 1, s + k + segments + 2, s + k + 1, weight);
    }
    if (!dropTop) {
        for (int k = 0; k < segments; ++k)
            PushTriangle(*this, base, base + k + 2, base + k + 3, 1.0f);
    }
    if (!dropBottom) {
        // Row slices+2·rings+2 is the last row, the innermost bottom ring; the +2 inside the call
        // skips the two centres.
        const int m = base + (slices + 2 * rings + 2) * (segments + 1);
        for (int k = 0; k < segments; ++k)
            PushTriangle(*this, base + 1, m + 3 + k, m + 2 + k, 1.0f);
    }
    (void)faceBase;
    if (dropTop || dropBottom)
        Weld();
}
