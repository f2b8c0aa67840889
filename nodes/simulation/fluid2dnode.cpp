/*
 * A grid-and-particle liquid: Update adds frame time to an accumulator and runs at most one fixed
 * Step per call, then WriteGeometry turns the particles into point-renderer records that
 * AddToRenderQueue submits. Step works on the node's growing arrays in a fixed order: it clears
 * the nodes the last step touched, scatters particle weights, gathers pressure, applies wall
 * forces, turns forces into accelerations, moves velocities particle to grid to particle, then
 * moves the particles. m_Active links the passes, because it lists every node a stencil touched so
 * that clearing and per-node passes skip the rest of the grid. Pressure is a pure function of the
 * grid that Step calls once per particle.
 */
#include "nodes/simulation/fluid2dnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/simulation/portmakers.h"
#include "nodes/sizebudgetlog.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/random.h"
#include "util/safeint.h"

#include <algorithm>

CNodeInfo* CFluid2dNode::GetNodeInfo()
{
    // A function-local static, so the record is built once, on the first call; later calls return
    // the same pointer.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(11, "Fluid2d", []() -> CNode* { return new CFluid2dNode; });
        i->m_Desc = "A 2d fluid simulation.";
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddInPort(
            new CPortInt("GridCellsX", "Number of grid cells along x axis", 100, 5, 10000000));
        i->AddInPort(
            new CPortInt("GridCellsY", "Number of grid cells along y axis", 100, 5, 10000000));
        i->AddInPort(new CPortInt("NumParticles", "Amount of particles", 10000, 0, 10000000));
        i->AddInPort(MakeColorPort("Color", "Color of particle", 0.5f, 0.6f, 1.0f, 1.0f));
        i->AddInPort(MakeVectorPort("Gravity", "Direction and strength of gravity", 0.0f, -0.03f,
                                    0.0f, -10000.0f, 10000.0f, 0.1f));
        i->AddInPort(
            new CPortFloat("ParticleSize", "Size of particle", 0.01f, 0.01f, 0.0f, 10000.0f));
        i->AddInPort(MakePrimTypePort(2));
        i->AddInPort(new CPortBool(
            "AdjustForAspect", "Adjust the width and height depending on the screen aspect", true));
        i->AddInPort(new CPortObject(
            "Object", "Object that will be used as particle if PrimType is set to Object"));
        i->AddOutPort(new CPortObject("Object", "Object"));
        return i;
    }();
    return info;
}

bool CFluid2dNode::Init()
{
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pGridCellsX = static_cast<CPortInt*>(FindInPort("GridCellsX"));
    m_pGridCellsY = static_cast<CPortInt*>(FindInPort("GridCellsY"));
    m_pNumParticles = static_cast<CPortInt*>(FindInPort("NumParticles"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    m_pGravity = static_cast<CPortVector*>(FindInPort("Gravity"));
    m_pParticleSize = static_cast<CPortFloat*>(FindInPort("ParticleSize"));
    m_pPrimType = static_cast<CPortInt*>(FindInPort("PrimType"));
    m_pAdjustForAspect = static_cast<CPortBool*>(FindInPort("AdjustForAspect"));
    m_pObject = static_cast<CPortObject*>(FindInPort("Object"));
    m_pOut = static_cast<CPortObject*>(FindOutPort("Object"));
    // Every particle's m_pMaterial points at this field, and Step reads it as the mass that each
    // particle scatters.
    m_Mass = 1.0f;
    m_Accumulator = 0.0f;
    return true;
}

bool CFluid2dNode::RestoreDevice(CRender* render)
{
    if (!render)
        return false;
    return m_Points.RestoreDevice(render);
}

CFluid2dNode::~CFluid2dNode()
{
    // The buffers go with the node (the render context is current on the main thread).
    m_Points.m_DeviceObjects.Release();
}

void CFluid2dNode::InvalidateDevice(CRender* render)
{
    if (!render)
        return;
    m_Points.InvalidateDevice(render);
}

void CFluid2dNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(time);
    // Without a frame no time passes, so the fluid only steps once enough real frame time has
    // built up.
    m_Accumulator += frame ? frame->m_Dt : 0.0f;
    // The negated test also catches a NaN accumulator. Example: at 60 updates a second (dt about
    // 0.0167) the first step comes on the third update, at 0.05, leaving about 0.0167 behind.
    if (!(m_Accumulator >= kStep)) {
        // A time step that is not a number must not stop the fluid for good.
        if (m_Accumulator != m_Accumulator)
            m_Accumulator = 0.0f;
        return;
    }
    m_Accumulator -= kStep;
    // After a long stall the leftover is dropped, not spent over later updates, because each
    // update runs at most one step.
    if (m_Accumulator > 0.5f)
        m_Accumulator = 0.0f;

    // The ports stop at 5 cells; a connection may bring less, which would leave no
    // inner cells for the stencils.
    const int W = std::max(5, m_pGridCellsX->m_Value);
    const int H = std::max(5, m_pGridCellsY->m_Value);
    const int particles = std::max(0, m_pNumParticles->m_Value);
    // Each grid node also costs one int, its possible slot in m_Active; each particle is costed at
    // its own size plus 32 bytes.
    const double nodeBytes = double(sizeof(SGridNode) + sizeof(int));
    const double particleBytes = double(sizeof(SParticle) + 32);
    // If either size is refused, nothing steps and the output port is not set this update.
    if (!WithinSizeBudget(double(W) * double(H), nodeBytes, "Fluid2d grid", m_RefusalLogged) ||
        !WithinSizeBudget(double(particles), particleBytes, "Fluid2d particles", m_RefusalLogged))
        return;

    const float aspect = frame ? frame->m_AspectRatio : 1.0f;
    Step(W, H, aspect);
    ++m_StepCount;
    WriteGeometry(W, H, aspect);
    // The node publishes itself as the object data of its output port.
    m_pOut->m_pData = static_cast<CPDObject*>(this);
}

float CFluid2dNode::Pressure(const SGridNode* grid, int W, int H, float x, float y)
{
    // Clamping to W - 2 and H - 2 keeps the +1 neighbours inside the grid.
    const int cx = SafeFloatToIntClamped(x, 0, W - 2);
    const int cy = SafeFloatToIntClamped(y, 0, H - 2);
    const SGridNode& k00 = grid[cx + W * cy];
    const SGridNode& k10 = grid[cx + 1 + W * cy];
    const SGridNode& k01 = grid[cx + W * (cy + 1)];
    const SGridNode& k11 = grid[cx + 1 + W * (cy + 1)];
    // s and t are the fractions inside the cell, 0 to 1 for a point inside the grid.
    const float s = x - float(cx);
    const float t = y - float(cy);
    const float dx = k10.d - k00.d;
    const float dy = k01.d - k00.d;
    // The coefficients build a bicubic Hermite patch that matches d at the corners and uses the
    // scattered gx and gy as slopes; at s = t = 0 the sum reduces to k00.d.
    const float C20 = 3.0f * dx - k10.gx - 2.0f * k00.gx;
    const float C02 = 3.0f * dy - k01.gy - 2.0f * k00.gy;
    const float C30 = -2.0f * dx + k10.gx + k00.gx;
    const float C03 = -2.0f * dy + k01.gy + k00.gy;
    const float S1 = k00.d + k00.gy + C02 + C03;
    const float S2 = k00.d + k00.gx + C20 + C30;
    const float C21 = 3.0f * k11.d - 2.0f * k01.gx - k11.gx - 3.0f * S1 - C20;
    const float C31 = -2.0f * k11.d + k01.gx + k11.gx + 2.0f * S1 - C30;
    const float C12 = 3.0f * k11.d - 2.0f * k10.gy - k11.gy - 3.0f * S2 - C02;
    const float C13 = -2.0f * k11.d + k10.gy + k11.gy + 2.0f * S2 - C03;
    const float C11 = k01.gx - C13 - C12 - k00.gx;
    const float density = k00.d + k00.gx * s + k00.gy * t + C20 * s * s + C02 * t * t +
                          C30 * s * s * s + C03 * t * t * t + C21 * s * s * t +
                          C31 * s * s * s * t + C12 * s * t * t + C13 * s * t * t * t + C11 * s * t;
    // A density of 1 means rest, which gives pressure 0. Example: density 1.5 gives 0.5, density 4
    // is cut to 2, and density 0.2 gives -0.8 with no limit.
    const float pressure = density - 1.0f;
    return pressure > 2.0f ? 2.0f : pressure;
}

void CFluid2dNode::Step(int W, int H, float)
{
    const float m = m_Mass;

    // 1. Clear what the last step touched.
    for (int k = 0; k < m_Active.m_Count; ++k)
        m_Grid[m_Active[k]] = SGridNode{};
    m_Active.m_Count = 0;

    // 2. More particles restart the whole fluid; fewer never remove any.
    const int wanted = std::max(0, m_pNumParticles->m_Value);
    // Growing re-seeds every particle, not just the new ones, and m_Count is never lowered, so a
    // smaller NumParticles keeps simulating the old count.
    if (m_Particles.m_Count < wanted) {
        m_Particles.SetCapacity(wanted);
        m_Particles.m_Count = wanted;
        for (int p = 0; p < wanted; ++p) {
            SParticle& q = m_Particles[p];
            q.m_pMaterial = &m_Mass;
            // Seeds a block over the middle 40 % of the inner span. Example H = 100: y runs from
            // 0.02 + 28.8 = 28.82 to just under 0.02 + 67.2 = 67.22.
            q.y =
                2.0f / float(H) + 0.3f * float(H - 4) + RandomFloat() * 0.40000004f * float(H - 4);
            q.x =
                2.0f / float(W) + 0.3f * float(W - 4) + RandomFloat() * 0.40000004f * float(W - 4);
            q.u = q.v = 0.0f;
        }
    }

    // 3. The grid only grows.
    const int nodes = W * H;
    // Growing resets every node and sizes m_Active to hold one entry for each node, since the
    // active flag lets a node join the list at most once per step.
    if (m_Grid.m_Count < nodes) {
        m_Active.SetCapacity(nodes);
        m_Active.m_Count = 0;
        m_Grid.SetCapacity(nodes);
        m_Grid.m_Count = nodes;
        for (int k = 0; k < nodes; ++k)
            m_Grid[k] = SGridNode{};
    }
    // A smaller grid than the last step's: particles outside it are put back inside
    // first, so that no stencil reaches past the grid's rows and columns.
    if (W < m_GridW || H < m_GridH) {
        for (int p = 0; p < m_Particles.m_Count; ++p) {
            SParticle& q = m_Particles[p];
            q.x = std::min(q.x, float(W - 2));
            q.y = std::min(q.y, float(H - 2));
        }
    }
    m_GridW = W;
    m_GridH = H;

    // 4. Inputs read once.
    const float gravX = m_pGravity->m_Value[0];
    const float gravY = m_pGravity->m_Value[1];

    SGridNode* grid = m_Grid.m_pItems;
    SParticle* parts = m_Particles.m_pItems;
    const int count = m_Particles.m_Count;

    // 5. Weights and scatter.
    for (int p = 0; p < count; ++p) {
        SParticle& q = parts[p];
        // Clamped only for safety: particles inside the walls always give 0 .. W - 3.
        q.cx = SafeFloatToIntClamped(q.x - 0.5f, 0, W - 3);
        q.cy = SafeFloatToIntClamped(q.y - 0.5f, 0, H - 3);
        // Quadratic B-spline weights with a = cx - x; gx holds d(px)/da. Example: cx = 9, x = 10.3
        // gives a = -1.3, -0.3, 0.7 and weights 0.02, 0.66, 0.32, which sum to 1.
        float a = float(q.cx) - q.x;
        q.px[0] = 0.5f * a * a + 1.5f * a + 1.125f;
        q.gx[0] = a + 1.5f;
        a += 1.0f;
        q.px[1] = 0.75f - a * a;
        q.gx[1] = -2.0f * a;
        a += 1.0f;
        q.px[2] = 0.5f * a * a - 1.5f * a + 1.125f;
        q.gx[2] = a - 1.5f;
        float b = float(q.cy) - q.y;
        q.py[0] = 0.5f * b * b + 1.5f * b + 1.125f;
        q.gy[0] = b + 1.5f;
        b += 1.0f;
        q.py[1] = 0.75f - b * b;
        q.gy[1] = -2.0f * b;
        b += 1.0f;
        q.py[2] = 0.5f * b * b - 1.5f * b + 1.125f;
        q.gy[2] = b - 1.5f;
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                const int index = q.cx + i + W * (q.cy + j);
                SGridNode& n = grid[index];
                // The flag stops duplicate entries, so m_Active.m_Count never goes past the node
                // count.
                if (!n.active) {
                    m_Active[m_Active.m_Count++] = index;
                    n.active = 1;
                }
                const float phi = q.px[i] * q.py[j];
                n.m += phi * m;
                // d sums the weights alone, so it is a density in particles per node, while m sums
                // weight times mass. Pressure reads d, gx and gy.
                n.d += phi;
                n.gx += q.gx[i] * q.py[j];
                n.gy += q.px[i] * q.gy[j];
            }
        }
    }

    // 6. Pressure and wall forces.
    for (int p = 0; p < count; ++p) {
        SParticle& q = parts[p];
        const float pressure = Pressure(grid, W, H, q.x, q.y);

        float fx = 0.0f, fy = 0.0f;
        // Soft walls push like springs within 4 cells of each edge, in proportion to the depth.
        // Example W = 100, m = 1: x = 98 gives fx = 95 - 98 = -3.
        if (q.x < 4.0f)
            fx = (4.0f - q.x) * m;
        else if (q.x > float(W - 5))
            fx = (float(W - 5) - q.x) * m;
        if (q.y < 4.0f)
            fy = (4.0f - q.y) * m;
        else if (q.y > float(H - 5))
            fy = (float(H - 5) - q.y) * m;

        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                SGridNode& n = grid[q.cx + i + W * (q.cy + j)];
                const float phi = q.px[i] * q.py[j];
                // The pressure term follows the weight gradient, so particles push apart where the
                // density is above 1.
                n.ax += phi * fx - q.gx[i] * q.py[j] * pressure;
                n.ay += phi * fy - q.px[i] * q.gy[j] * pressure;
            }
        }
    }

    // 7. Accelerations; a node without mass keeps what it gathered.
    for (int k = 0; k < m_Active.m_Count; ++k) {
        SGridNode& n = grid[m_Active[k]];
        if (n.m > 0.0f) {
            // Dividing by mass turns the gathered force into an acceleration; gravity is added per
            // step, in grid units per step squared.
            n.ax = n.ax / n.m + gravX;
            n.ay = n.ay / n.m + gravY;
        }
    }

    // 8. Particle velocities, then momentum back to the grid.
    for (int p = 0; p < count; ++p) {
        SParticle& q = parts[p];
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                const SGridNode& n = grid[q.cx + i + W * (q.cy + j)];
                const float phi = q.px[i] * q.py[j];
                // The particle velocity takes up the grid acceleration once per fixed step, with
                // no dt factor.
                q.u += phi * n.ax;
                q.v += phi * n.ay;
            }
        }
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                SGridNode& n = grid[q.cx + i + W * (q.cy + j)];
                const float phi = q.px[i] * q.py[j];
                // Second scatter: the updated particle momentum, which the next pass divides by
                // mass.
                n.u += phi * m * q.u;
                n.v += phi * m * q.v;
            }
        }
    }

    // 9. Grid velocities.
    for (int k = 0; k < m_Active.m_Count; ++k) {
        SGridNode& n = grid[m_Active[k]];
        if (n.m > 0.0f) {
            n.u = n.u / n.m;
            n.v = n.v / n.m;
        }
    }

    // 10. Move the particles; the walls put them back inside, with a small random
    // offset. A position that is not a number counts as beyond the low wall.
    const float right = float(W - 2);
    const float top = float(H - 2);
    for (int p = 0; p < count; ++p) {
        SParticle& q = parts[p];
        float gu = 0.0f, gv = 0.0f;
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                const SGridNode& n = grid[q.cx + i + W * (q.cy + j)];
                const float phi = q.px[i] * q.py[j];
                gu += phi * n.u;
                gv += phi * n.v;
            }
        }
        // Particles move by the grid velocity gathered at their old weights, and their own
        // velocity becomes exactly that gathered value.
        q.x += gu;
        q.y += gv;
        q.u = q.u + (gu - q.u);
        q.v = q.v + (gv - q.v);
        // The negated test sends a NaN x to the low wall. The random inset keeps wall particles
        // from sitting on one line.
        if (!(q.x >= 1.0f)) {
            q.x = 1.0f + 0.01f * RandomFloat();
            q.u = 0.0f;
        } else if (q.x > right) {
            q.x = right - 0.01f * RandomFloat();
            q.u = 0.0f;
        }
        if (!(q.y >= 1.0f)) {
            q.y = 1.0f + 0.01f * RandomFloat();
            q.v = 0.0f;
        } else if (q.y > top) {
            q.y = top - 0.01f * RandomFloat();
            q.v = 0.0f;
        }
    }
}

void CFluid2dNode::WriteGeometry(int W, int H, float aspect)
{
    const int count = m_Particles.m_Count;
    // The records are rebuilt when the primitive type changes or there are too few records for the
    // particles, and device buffers are then marked for re-upload.
    if (m_pPrimType->m_Changed || m_Points.m_PointCount < count) {
        m_Points.SetMode(m_pPrimType->m_Value, count);
        SetAllDevicesDirty();
    }
    // The inner span W - 4 maps to width 1. Example W = 100: x = 98 gives (98 - 50) / 96 = 0.5.
    // With aspect 1.5 and the option on, sx becomes 1.5 / 96, which widens x.
    float sx = 1.0f / float(W - 4);
    float sy = 1.0f / float(H - 4);
    if (m_pAdjustForAspect->m_Value) {
        if (aspect > 1.0f)
            sx *= aspect;
        else
            sy /= aspect;
    }
    const float* c = m_pColor->m_Value;
    const uint32_t packed = ColorToPacked(c[0], c[1], c[2], c[3]);
    const float size = m_pParticleSize->m_Value;
    // Integer halves, so for W = 101 the centre is 50, not 50.5.
    const float halfW = float(W / 2);
    const float halfH = float(H / 2);

    const int recordSize = CRenderPoints::GetRecordSize(m_Points.m_Mode);
    // A record buffer smaller than asked for limits how many particles are written.
    const int n = std::min(count, m_Points.m_PointData.m_Capacity / recordSize);
    const int kind = CRenderPoints::GetRecordKind(m_Points.m_Mode);
    unsigned char* records = m_Points.m_PointData.m_pItems;
    for (int p = 0; p < n; ++p) {
        const SParticle& q = m_Particles[p];
        const float X = (q.x - halfW) * sx;
        const float Y = (q.y - halfH) * sy;
        if (kind == 1) {
            // Kind 1 writes two vertices per particle, a streak from the position back along one
            // step of velocity.
            SLinePoint* out = reinterpret_cast<SLinePoint*>(records) + 2 * p;
            out[0] = {X, Y, 0.0f, packed};
            out[1] = {(q.x - q.u - halfW) * sx, (q.y - q.v - halfH) * sy, 0.0f, packed};
        } else if (kind == 2) {
            reinterpret_cast<SSizedPoint*>(records)[p] = {X, Y, 0.0f, packed, size, size, size};
        } else {
            // Points, and the 16 leading bytes of any other mode's records.
            *reinterpret_cast<SLinePoint*>(records + size_t(p) * recordSize) = {X, Y, 0.0f, packed};
        }
    }
    // AddToRenderQueue draws this many records, not the full particle count.
    m_DrawCount = n;
}

void CFluid2dNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                    CCamera* camera)
{
    // A count of 0 would ask the point renderer for its whole capacity.
    if (m_DrawCount <= 0)
        return;
    // The Object input is passed only while it is connected, otherwise null.
    CNode* object = m_pObject->IsConnected() ? m_pObject->GetSourceNode() : nullptr;
    m_Points.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData, object, m_DrawCount);
}
