/*
 * Runs a CPU particle system and hands it downstream as a drawable object. Particles live in a
 * reusable pool: AllocParticle claims free slots round-robin, Simulate frees those whose age
 * reaches their lifetime, and m_FreeCount tracks the free slots between them. A stepping Update
 * pulls the emitter's pose, grows the pool when needed, emits, integrates, then packs live
 * particles into the point batch and advances the per-slot trails, which AddToRenderQueue draws.
 * The emitter's previous and current pose are both kept so a frame's emissions spread along its
 * path.
 */
#include "nodes/object/particlesnode.h"

#include "app/log.h"
#include "nodes/object/objectports.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/memorybudget.h"
#include "util/noise.h"
#include "util/randomvector.h"
#include "util/safeint.h"
#include "util/sizebudget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace objectports;

namespace {

constexpr float kDegToRad = 0.017453292f;

// Emitter sizes and spread angles within 0.00001 of zero count as zero when Emit picks a shape and
// direction mode.
bool IsZero(float v)
{
    return std::fabs(v) <= 0.00001f;
}

// The emitter's rotation for column vectors (the rotation MatrixRotationEuler gives to row
// vectors), from Euler angles in degrees.
void RotationColumns(const float* degrees, float r[3][3])
{
    // The matrix is Rz * Ry * Rx, so a column vector turns about x first, then y, then z; with
    // angles (0, 0, 90) the x axis (1, 0, 0) goes to (0, 1, 0).
    const float x = degrees[0] * kDegToRad, y = degrees[1] * kDegToRad, z = degrees[2] * kDegToRad;
    const float sx = std::sin(x), cx = std::cos(x), sy = std::sin(y), cy = std::cos(y);
    const float sz = std::sin(z), cz = std::cos(z);
    r[0][0] = cz * cy;
    r[0][1] = cz * sy * sx - sz * cx;
    r[0][2] = cz * sy * cx + sz * sx;
    r[1][0] = sz * cy;
    r[1][1] = sz * sy * sx + cz * cx;
    r[1][2] = sz * sy * cx - cz * sx;
    r[2][0] = -sy;
    r[2][1] = cy * sx;
    r[2][2] = cy * cx;
}

void Rotate(const float r[3][3], const float* v, float* out)
{
    // Computes out = r * v; out must be a different array from v, as each written component would
    // otherwise feed the next.
    for (int i = 0; i < 3; ++i)
        out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
}

} // namespace

void CParticle::Init()
{
    // Zeroing the whole object also clears m_InUse, so a fresh slot counts as free; the colours
    // then start at opaque white and the base colour at black with alpha 1.
    std::memset(this, 0, sizeof(*this));
    m_BaseColor[3] = 1.0f;
    for (int k = 0; k < 4; ++k)
        m_Color[k] = m_PrevColor[k] = 1.0f;
}

CNodeInfo* CParticlesNode::GetNodeInfo()
{
    // Built once on first call as a function-local static; the port names here must match the
    // FindInPort lookups in Init.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Particles", []() -> CNode* { return new CParticlesNode; });
        i->m_Desc = "A particle system";
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddInPort(new CPortEffect("TrailEffect", "Effect used by the particle trail"));
        i->AddInPort(new CPortObject(
            "Object", "Object that will be used as particle if PrimType is set to Object"));
        AddInt(i, "ParticlesPerSec", "Number of particles added per second", 10, 0, 1000000);
        AddInt(i, "TrailsSegments", "Number of segments the particle trails consists of", 0, 0,
               1000);
        AddFloat(i, "TrailsSegmentsPerSec",
                 "Number of trail segments to add per second. Increases number creates a "
                 "smoother trail but decreases performance.",
                 30, 0, 1000, 0.1f);
        AddFloat(i, "VelocityFromMotion",
                 "Set the inital velocity of the particle to the emitters velocity", 0, -100000,
                 100000, 0.1f);
        AddFloat(i, "Speed", "Initial speed of particles", 1, -100000, 100000, 0.1f);
        AddFloat(i, "SpeedVar", "Initial speed of particles variance", 0, -100000, 100000, 0.1f);
        // Values 1 to 4 carry labels starting at 1; Emit reads 1 as uniform, 2 and 3 as a cone (3
        // sending about half the particles backwards) and anything else as outwards.
        AddInt(i, "DirectionMode", "Direction mode\n\nThe inital direction of the particles", 2, 1,
               4, {"Uniform", "Directional", "Bi-Directional", "Outwards"}, 1);
        AddVector(i, "Direction",
                  "Direction of particles (Not used by object emitter or in outwards direction "
                  "mode)",
                  0, 0, 0);
        AddFloat(i, "SpeedDamping", "Amount to damp the velocity. Use to simulate air drag", 0, 0,
                 1000, 0.001f);
        AddFloat(i, "SpreadMin",
                 "Minimum angle of inital particle direction. For cone type emitters", 0, 0, 360,
                 1);
        AddFloat(i, "SpreadMax",
                 "Maximum angle of inital particle direction. For cone type emitters", 10, 0, 360,
                 1);
        AddFloat(i, "TimeToLive", "How long time the particle should live", 3, 0, 10000, 0.1f);
        AddFloat(i, "TimeToLiveVar", "How long time the particle should live variance", 1, -10000,
                 10000, 0.1f);
        AddColor(i, "ColorBase", "Base color of particle. This is set during particle creation", 0,
                 0, 0, 0);
        AddColor(i, "ColorBaseVar",
                 "Variance in base color of particle. Added to the ColorBase individually for "
                 "each particle",
                 0, 0, 0, 0);
        AddColor(i, "Color", "Color of particle (Local). Added to base color", 0.7f, 0.8f, 0.9f, 1);
        i->AddInPort(new CPortBool("AlphaAsLife",
                                   "Set the particle life time into the alpha color channel. From "
                                   "0.0 (birth) to 1.0 (end of life)",
                                   false));
        AddFloat(i, "Size", "The size of the particle when created", 0.01f, 0, 10000, 0.1f);
        AddFloat(i, "SizeVar", "The size of the particle when created variance", 0.01f, -10000,
                 10000, 0.1f);
        AddFloat(i, "SizeLocal",
                 "Size of particle (Local). Added to 'Size' during the life of the particle", 0, 0,
                 10000, 0.01f);
        // Emit turns 1 into a sphere and 2 into a box or a line; any other value, including 3 and
        // 4, emits from a single point.
        AddInt(i, "EmitterType", "Type of emitter. Particles will be generated inside the shape", 1,
               1, 4, {"Sphere", "Cube", "Cylinder"}, 1);
        AddVector(i, "EmitterPos", "Position of emitter", 0, 0, 0);
        AddVector(i, "EmitterRot", "Rotation of emitter", 0, 0, 0);
        AddFloat(i, "EmitterWidth", "Width of emitter. (Used by cube)", 1, 0, 10000, 0.01f);
        AddFloat(i, "EmitterHeight", "Height of emitter. (Used by cube, cylinder, line)", 1, 0,
                 10000, 0.01f);
        AddFloat(i, "EmitterDepth", "Depth of emitter. (Used by cube)", 1, 0, 10000, 0.01f);
        AddFloat(i, "EmitterRadius", "Radius of emitter. (Used by sphere, cylinder)", 1, 0, 10000,
                 0.01f);
        i->AddInPort(new CPortBool(
            "ScaleByAspect",
            "Adjust the size of the emitter depending on the aspect of the screen.", false));
        i->AddInPort(new CPortBool(
            "Floor", "Place a floor at y 0 that the particles will bounce on", false));
        i->AddInPort(new CPortBool("FlowField",
                                   "Let the particles move though a flow field. Creating the "
                                   "illusion of wind/flocking behaviour",
                                   false));
        AddFloat(i, "FlowFieldScale", "Scale/freqency of the flow field", 0.1f, 0.01f, 10000, 1);
        AddFloat(i, "FlowFieldVelStrength", "How much the flow fields changes the velocity", 1, 0,
                 10000, 0.01f);
        AddFloat(i, "FlowFieldSizeStrength",
                 "How much the flow fields changes the size of the particles", 0, 0, 10000, 0.01f);
        AddVector(i, "FlowFieldOffset", "Offset position of the flowfield", 0, 0, 0);
        // Labelled 0 to 4; the value is passed to the point batch as its mode, which picks the
        // record layout WriteRecords writes.
        AddInt(i, "PrimType", "Type of primitive", 2, 0, 4,
               {"Point", "Line", "Texture", "Axis texture", "Object"});
        AddVector(i, "Gravity", "Direction and strength of gravity", 0, -9.8f, 0);
        AddFloat(i, "NormalDir",
                 "How much the normals should be aligned and point towards the camera.\n0=Normals "
                 "points directly at the camera\n1=Normals points out from the center of the "
                 "particle. Perpendicular to the camera direction.",
                 0.5f, 0, 100, 0.001f);
        AddFloat(i, "TimeScale", "Adjust the time of the particle system.", 1, 0, 100, 0.001f);
        AddObjectOutput(i);
        return i;
    }();
    return info;
}

bool CParticlesNode::Init()
{
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pTrailEffect = static_cast<CPortEffect*>(FindInPort("TrailEffect"));
    m_pObject = static_cast<CPortObject*>(FindInPort("Object"));
    m_pParticlesPerSec = static_cast<CPortInt*>(FindInPort("ParticlesPerSec"));
    m_pTrailsSegments = static_cast<CPortInt*>(FindInPort("TrailsSegments"));
    m_pTrailsSegmentsPerSec = static_cast<CPortFloat*>(FindInPort("TrailsSegmentsPerSec"));
    m_pVelocityFromMotion = static_cast<CPortFloat*>(FindInPort("VelocityFromMotion"));
    m_pSpeed = static_cast<CPortFloat*>(FindInPort("Speed"));
    m_pSpeedVar = static_cast<CPortFloat*>(FindInPort("SpeedVar"));
    m_pDirectionMode = static_cast<CPortInt*>(FindInPort("DirectionMode"));
    m_pDirection = static_cast<CPortVector*>(FindInPort("Direction"));
    m_pSpeedDamping = static_cast<CPortFloat*>(FindInPort("SpeedDamping"));
    m_pSpreadMin = static_cast<CPortFloat*>(FindInPort("SpreadMin"));
    m_pSpreadMax = static_cast<CPortFloat*>(FindInPort("SpreadMax"));
    m_pTimeToLive = static_cast<CPortFloat*>(FindInPort("TimeToLive"));
    m_pTimeToLiveVar = static_cast<CPortFloat*>(FindInPort("TimeToLiveVar"));
    m_pColorBase = static_cast<CPortColor*>(FindInPort("ColorBase"));
    m_pColorBaseVar = static_cast<CPortColor*>(FindInPort("ColorBaseVar"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    m_pAlphaAsLife = static_cast<CPortBool*>(FindInPort("AlphaAsLife"));
    m_pSize = static_cast<CPortFloat*>(FindInPort("Size"));
    m_pSizeVar = static_cast<CPortFloat*>(FindInPort("SizeVar"));
    m_pSizeLocal = static_cast<CPortFloat*>(FindInPort("SizeLocal"));
    m_pEmitterType = static_cast<CPortInt*>(FindInPort("EmitterType"));
    m_pEmitterPos = static_cast<CPortVector*>(FindInPort("EmitterPos"));
    m_pEmitterRot = static_cast<CPortVector*>(FindInPort("EmitterRot"));
    m_pEmitterWidth = static_cast<CPortFloat*>(FindInPort("EmitterWidth"));
    m_pEmitterHeight = static_cast<CPortFloat*>(FindInPort("EmitterHeight"));
    m_pEmitterDepth = static_cast<CPortFloat*>(FindInPort("EmitterDepth"));
    m_pEmitterRadius = static_cast<CPortFloat*>(FindInPort("EmitterRadius"));
    m_pScaleByAspect = static_cast<CPortBool*>(FindInPort("ScaleByAspect"));
    m_pFloor = static_cast<CPortBool*>(FindInPort("Floor"));
    m_pFlowField = static_cast<CPortBool*>(FindInPort("FlowField"));
    m_pFlowFieldScale = static_cast<CPortFloat*>(FindInPort("FlowFieldScale"));
    m_pFlowFieldVelStrength = static_cast<CPortFloat*>(FindInPort("FlowFieldVelStrength"));
    m_pFlowFieldSizeStrength = static_cast<CPortFloat*>(FindInPort("FlowFieldSizeStrength"));
    m_pFlowFieldOffset = static_cast<CPortVector*>(FindInPort("FlowFieldOffset"));
    m_pPrimType = static_cast<CPortInt*>(FindInPort("PrimType"));
    m_pGravity = static_cast<CPortVector*>(FindInPort("Gravity"));
    m_pNormalDir = static_cast<CPortFloat*>(FindInPort("NormalDir"));
    m_pTimeScale = static_cast<CPortFloat*>(FindInPort("TimeScale"));
    m_pObjectOut = static_cast<CPortObject*>(FindOutPort("Object"));
    // The pool starts empty and m_FrameFlag set, so the first Update that brings a frame steps the
    // system.
    m_AliveCount = 0;
    m_FreeCount = 0;
    m_Cursor = 0;
    m_EmissionAccumulator = 0.0f;
    m_TrailAccumulator = 0.0f;
    m_FrameFlag = true;
    return true;
}

void CParticlesNode::GrowPool(int n)
{
    // The pool is sized for one full lifetime of emission: with 10 per second, TimeToLive 3 and
    // TimeToLiveVar 1, life is 4 and 40 slots are added, or n if more are due at once; a life
    // below 1 counts as 1.
    float life = m_pTimeToLive->m_Value + m_pTimeToLiveVar->m_Value;
    if (life < 1.0f)
        life = 1.0f;
    const float extra = std::max(float(m_pParticlesPerSec->m_Value) * life, float(n));
    // 64-bit size arithmetic, capped by the budget: a refused share is simply not emitted.
    int64_t size = int64_t(SafeFloatToInt(double(m_Pool.m_Count) + double(extra)));
    // m_PoolLimit caps the total count; the refusal is logged once per node and the capped size
    // still applies.
    if (size > m_PoolLimit) {
        if (!m_BudgetLogged)
            CLog::Log("Particles: pool of %lld particles refused, kept at %d", (long long)size,
                      m_PoolLimit);
        m_BudgetLogged = true;
        size = m_PoolLimit;
    }
    if (size <= m_Pool.m_Count)
        return;
    // The pool and the point records it needs count against the memory budget across the
    // scene's nodes together: a growth that crosses it is refused as a whole (the pool
    // keeps its size and emits fewer particles) and asked for again at the next shortage.
    const int64_t recordBytes = CRenderPoints::GetRecordSize(m_Points.m_Mode);
    // Counts only new memory: particles beyond the current capacity plus point-record bytes beyond
    // the point buffer's current capacity, the latter never below zero.
    const int64_t growth =
        (size - m_Pool.m_Capacity) * int64_t(sizeof(CParticle)) +
        std::max<int64_t>(0, size * recordBytes - m_Points.m_PointData.m_Capacity);
    // The budget is asked only when capacity must actually grow; a refusal leaves count, capacity
    // and free count unchanged and is logged once.
    if (size > m_Pool.m_Capacity && !MemoryBudget::Admits(growth)) {
        if (!m_MemoryLogged)
            CLog::Log("Particles: pool of %lld particles refused: above the memory budget of the "
                      "scene",
                      (long long)size);
        m_MemoryLogged = true;
        return;
    }
    m_Pool.SetCapacity(int(size));
    // Pointing the cursor at the first new slot makes the next allocations take the fresh slots
    // before the old ones are searched again.
    m_Cursor = m_Pool.m_Count;
    for (int i = m_Pool.m_Count; i < int(size); ++i)
        m_Pool[i].Init();
    // Every added slot is free, so the free count rises by the number of slots added before
    // m_Count moves to the new size.
    m_FreeCount += int(size) - m_Pool.m_Count;
    m_Pool.m_Count = int(size);
}

void CParticlesNode::Update(float, CFrameInfo* frame)
{
    // Set on every call, before the early return, so the output carries this node even on calls
    // that do not step it.
    m_pObjectOut->m_pData = static_cast<CPDObject*>(this);
    // Stepping needs a frame and m_FrameFlag; the flag is cleared here, so further calls return
    // early until it is set again.
    if (!m_FrameFlag || !frame)
        return;
    m_FrameFlag = false;
    UpdateInputs(frame->m_Time);

    // The step is the frame's delta scaled by TimeScale; 0 freezes emission, ageing and motion
    // alike.
    const float d = m_pTimeScale->m_Value * frame->m_Dt;
    m_Emitter.localTime += d;
    m_EmissionAccumulator += d;

    // With ScaleByAspect, an aspect of 1.6 widens the emitter 1.6 times while an aspect of 0.5
    // makes it twice as tall; only one factor moves.
    m_WidthFactor = m_HeightFactor = 1.0f;
    if (m_pScaleByAspect->m_Value) {
        if (frame->m_AspectRatio > 1.0f)
            m_WidthFactor = frame->m_AspectRatio;
        else
            m_HeightFactor = 1.0f / frame->m_AspectRatio;
    }

    // The accumulator carries time across frames until the product converts to at least one
    // particle; it is zeroed when a batch is emitted, which drops any remainder.
    const int n = SafeFloatToInt(m_EmissionAccumulator * float(m_pParticlesPerSec->m_Value));
    // The pool grows only when fewer slots are free than this frame needs; if growth is refused,
    // Emit stops when AllocParticle finds no slot.
    if (m_FreeCount < n)
        GrowPool(n);

    // Without segments the trails are never updated nor drawn: the set holds none, so it
    // takes no memory (and asks for none) beside a large pool.
    const int segments = std::max(m_pTrailsSegments->m_Value, 0);
    // One trail per pool slot, indexed like the slots, or none without segments.
    const int trails = segments > 0 ? m_Pool.m_Count : 0;
    if (m_Trails.m_TrailCount != trails || m_pTrailsSegments->m_Changed) {
        // The trail set's own size checks, made here so that the node logs one line for
        // the size budget whatever it was that passed it.
        const int64_t points = int64_t(trails) * (int64_t(segments) + 1);
        if (!FitsSizeBudget(trails, sizeof(CVolumeLineTrail)) ||
            !FitsSizeBudget(points, sizeof(STrailPoint)) ||
            !FitsSizeBudget(4 * points, sizeof(SVertexPNTBTC))) {
            if (!m_BudgetLogged)
                CLog::Log("Particles: %d trails of %d segments refused", trails, segments);
            m_BudgetLogged = true;
            // A refused set is emptied, so trails are skipped, and since the count then differs
            // from trails the check repeats each frame.
            m_Trails.SetNumTrails(0, 0);
        } else {
            m_Trails.SetNumTrails(trails, segments);
        }
    }
    m_Points.m_NormalFactor = m_pNormalDir->m_Value;

    // The previous pose is saved before the new one is pulled at the emitter's own scaled local
    // time, so Emit can spread the frame's particles between the two and derive the emitter's
    // velocity.
    std::memcpy(m_Emitter.prevPos, m_Emitter.pos, sizeof(m_Emitter.pos));
    std::memcpy(m_Emitter.prevRot, m_Emitter.rot, sizeof(m_Emitter.rot));
    m_pEmitterPos->Pull(m_Emitter.localTime);
    m_pEmitterRot->Pull(m_Emitter.localTime);
    std::memcpy(m_Emitter.pos, m_pEmitterPos->m_Value, sizeof(m_Emitter.pos));
    std::memcpy(m_Emitter.rot, m_pEmitterRot->m_Value, sizeof(m_Emitter.rot));

    if (n > 0) {
        m_EmissionAccumulator = 0.0f;
        Emit(d, m_Emitter, m_pEmitterType->m_Value, n);
    }

    // Runs after Emit, so particles born this frame already age and move by d; any with a lifetime
    // at or below d are freed at once.
    Simulate(d);

    const int mode = m_pPrimType->m_Value;
    // The point batch is rebuilt when PrimType changed, the pool outgrew the batch, or the mode
    // differs; SetMode returning true means new buffers, so every device is marked dirty.
    if (m_pPrimType->m_Changed || m_Pool.m_Count > m_Points.m_PointCount ||
        m_Points.m_Mode != mode) {
        // A batch the memory budget refused keeps its mode and buffers.
        if (m_Points.SetMode(mode, m_Pool.m_Count))
            SetAllDevicesDirty();
    }
    // Warm-up frames simulate without writing records or trails; with nothing alive there is
    // nothing to write.
    if (m_AliveCount == 0 || frame->m_Warmup)
        return;
    WriteRecords();
    if (m_pTrailsSegments->m_Value != 0 && m_Trails.m_TrailCount > 0)
        UpdateTrails(d, frame);
}

void CParticlesNode::Simulate(float d)
{
    const bool alphaAsLife = m_pAlphaAsLife->m_Value;
    const bool floor = m_pFloor->m_Value;
    const bool flowField = m_pFlowField->m_Value;
    const float s = m_pFlowFieldScale->m_Value;
    const float velStrength = m_pFlowFieldVelStrength->m_Value;
    const float sizeStrength = m_pFlowFieldSizeStrength->m_Value;
    const float* o = m_pFlowFieldOffset->m_Value;
    const float k = m_pSpeedDamping->m_Value;
    m_AliveCount = 0;
    for (int i = 0; i < m_Pool.m_Count; ++i) {
        CParticle& p = m_Pool[i];
        if (!p.m_InUse)
            continue;
        p.m_Age += d;
        // A particle dies when its age reaches its lifetime, so a lifetime at or below 0 never
        // survives a Simulate pass; its slot is freed for AllocParticle.
        if (p.m_Age >= p.m_LifeTime) {
            p.m_InUse = false;
            ++m_FreeCount;
            continue;
        }
        ++m_AliveCount;
        // The life fraction runs 0..1 over the lifetime: at age 1.5 of 3 it is 0.5, and SizeLocal
        // and Color are sampled there and added to the particle's base values.
        const float f = p.m_Age / p.m_LifeTime;
        std::memcpy(p.m_PrevColor, p.m_Color, sizeof(p.m_Color));
        std::memcpy(p.m_PrevPos, p.m_Pos, sizeof(p.m_Pos));
        m_pSizeLocal->Pull(f);
        p.m_Size = p.m_BaseSize + m_pSizeLocal->m_Value;
        m_pColor->Pull(f);
        for (int c = 0; c < 4; ++c)
            p.m_Color[c] = p.m_BaseColor[c] + m_pColor->m_Value[c];
        if (alphaAsLife)
            p.m_Color[3] = f;
        float force[3] = {m_pGravity->m_Value[0], m_pGravity->m_Value[1], m_pGravity->m_Value[2]};
        // Three noise fields, offset by 10 along different axes, act as a vector potential; each
        // component is the difference of two central differences over 2e = 0.002, so (cx, cy, cz)
        // / 0.002 is the potential's curl, a divergence-free flow.
        if (flowField) {
            const float px = o[0] + s * p.m_Pos[0];
            const float py = o[1] + s * p.m_Pos[1];
            const float pz = o[2] + s * p.m_Pos[2];
            const float e = 0.001f;
            const float cx =
                (PerlinNoise3D(px, py + e, pz + 10) - PerlinNoise3D(px, py - e, pz + 10)) -
                (PerlinNoise3D(px, py + 10, pz + e) - PerlinNoise3D(px, py + 10, pz - e));
            const float cy =
                (PerlinNoise3D(px + 10, py, pz + e) - PerlinNoise3D(px + 10, py, pz - e)) -
                (PerlinNoise3D(px + e, py, pz + 10) - PerlinNoise3D(px - e, py, pz + 10));
            const float cz =
                (PerlinNoise3D(px + e, py + 10, pz) - PerlinNoise3D(px - e, py + 10, pz)) -
                (PerlinNoise3D(px + 10, py + e, pz) - PerlinNoise3D(px + 10, py - e, pz));
            force[0] += cx / 0.002f * velStrength;
            force[1] += cy / 0.002f * velStrength;
            force[2] += cz / 0.002f * velStrength;
            p.m_Size += o[0] * sizeStrength;
        }
        for (int c = 0; c < 3; ++c) {
            // Semi-implicit Euler: the velocity takes the force first, then loses k * d of itself
            // as drag (k = 0.5, d = 0.02 keeps 99 %), and the position moves by the updated
            // velocity.
            p.m_Vel[c] = p.m_Vel[c] + force[c] * d;
            p.m_Vel[c] = p.m_Vel[c] - p.m_Vel[c] * k * d;
            p.m_Pos[c] += p.m_Vel[c] * d;
        }
        // Below the floor a particle is put back at y = 0; only when moving down is its y velocity
        // reversed and the whole velocity scaled by 0.7, e.g. (1, -5, 0) becomes (0.7, 3.5, 0).
        if (floor && p.m_Pos[1] < 0.0f) {
            p.m_Pos[1] = 0.0f;
            if (p.m_Vel[0] * 0.0f - p.m_Vel[1] * 1.0f + p.m_Vel[2] * 0.0f > 0.0f) {
                p.m_Vel[1] = -p.m_Vel[1];
                for (float& v : p.m_Vel)
                    v *= 0.7f;
            }
        }
    }
}

void CParticlesNode::WriteRecords()
{
    const int mode = m_Points.m_Mode;
    const int recordSize = CRenderPoints::GetRecordSize(mode);
    // If the live particles' records no longer fit, the batch is resized for the whole pool first.
    if (int64_t(m_AliveCount) * recordSize > m_Points.m_PointData.m_Capacity)
        m_Points.SetMode(mode, m_Pool.m_Count);
    // A batch the memory budget kept smaller takes the first particles only (the draw
    // stops at the records held as well).
    int room = m_Points.m_PointData.m_Capacity / recordSize;
    unsigned char* out = m_Points.m_PointData.GetData();
    for (int i = 0; i < m_Pool.m_Count && room > 0; ++i) {
        const CParticle& p = m_Pool[i];
        if (!p.m_InUse)
            continue;
        // An eight-float scratch record holds position and packed colour, then the layout's extra
        // fields; only the first recordSize bytes are copied out.
        float record[8];
        std::memcpy(record, p.m_Pos, sizeof(p.m_Pos));
        const uint32_t color =
            ColorToPacked(p.m_Color[0], p.m_Color[1], p.m_Color[2], p.m_Color[3]);
        std::memcpy(&record[3], &color, 4);
        // Mode 1 stores previous position and colour for a line's other end, modes 2 to 4 a size
        // per axis, mode 5 one size, other modes nothing more.
        if (mode == 1) {
            std::memcpy(&record[4], p.m_PrevPos, sizeof(p.m_PrevPos));
            const uint32_t prev = ColorToPacked(p.m_PrevColor[0], p.m_PrevColor[1],
                                                p.m_PrevColor[2], p.m_PrevColor[3]);
            std::memcpy(&record[7], &prev, 4);
        } else if (mode >= 2 && mode <= 4) {
            record[4] = record[5] = record[6] = p.m_Size;
        } else if (mode == 5) {
            record[4] = p.m_Size;
        }
        // Records are packed in pool order with free slots skipped, so record k is the k-th live
        // particle, not slot k.
        std::memcpy(out, record, size_t(recordSize));
        out += recordSize;
        --room;
    }
}

void CParticlesNode::UpdateTrails(float d, CFrameInfo* frame)
{
    // Trail i follows pool slot i. Each time the accumulator reaches one interval of 1/r a point
    // is added to every live trail; otherwise each trail's last point is moved onto its particle,
    // so the head tracks it between samples.
    m_TrailAccumulator += d;
    const float r = m_pTrailsSegmentsPerSec->m_Value;
    const int count = std::min(m_Pool.m_Count, m_Trails.m_TrailCount);
    auto fill = [](STrailPoint* point, const CParticle& p) {
        point->x = p.m_Pos[0];
        point->y = p.m_Pos[1];
        point->z = p.m_Pos[2];
        point->r = p.m_Color[0];
        point->g = p.m_Color[1];
        point->b = p.m_Color[2];
        point->a = p.m_Color[3];
        point->width = p.m_Size;
    };
    auto empty = [](CVolumeLineTrail* trail) {
        trail->m_PointCount = 0;
        trail->m_Head = 0;
        trail->m_Last = -1;
    };
    // At r = 30 the interval is 1/30 s, about every second frame at 60 steps a second; with r = 0
    // the test never passes and trails only move their last point.
    if (m_TrailAccumulator * r >= 1.0f) {
        m_TrailAccumulator -= 1.0f / r;
        // Only one point is added per step, so a backlog of five intervals or more is dropped
        // rather than carried on.
        if (r * m_TrailAccumulator >= 5.0f)
            m_TrailAccumulator = 0.0f;
        for (int i = 0; i < count; ++i) {
            CVolumeLineTrail* trail = m_Trails.GetTrail(i);
            // A free slot's trail is emptied, so a particle that reuses the slot starts a fresh
            // trail.
            if (!m_Pool[i].m_InUse)
                empty(trail);
            else
                fill(trail->AddPoint(), m_Pool[i]);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            CVolumeLineTrail* trail = m_Trails.GetTrail(i);
            if (!m_Pool[i].m_InUse)
                empty(trail);
            else if (STrailPoint* last = trail->GetLastPoint())
                fill(last, m_Pool[i]);
        }
    }
    if (frame->m_pCamera) // no Screen above yet: nothing faces a camera
        m_Trails.BuildTrails(frame->m_pCamera);
}

CParticle* CParticlesNode::AllocParticle()
{
    // Claiming a slot moves the cursor past it, restarts its age and takes it off the free count;
    // Emit fills the other fields.
    auto take = [this](int i) {
        CParticle* p = &m_Pool[i];
        m_Cursor = i + 1;
        p->m_Age = 0.0f;
        p->m_InUse = true;
        --m_FreeCount;
        return p;
    };
    // Round-robin: search from the cursor to the end, then wrap to the start; null only when every
    // slot is in use.
    for (int i = m_Cursor; i < m_Pool.m_Count; ++i)
        if (!m_Pool[i].m_InUse)
            return take(i);
    for (int i = 0; i < m_Cursor && i < m_Pool.m_Count; ++i)
        if (!m_Pool[i].m_InUse)
            return take(i);
    return nullptr;
}

void CParticlesNode::GetConeFrame(float frame[3][3], float& cosMin, float& cosMax) const
{
    float r[3][3];
    // v is the Direction rotation applied to +Y and is the cone's axis: with Direction (0, 0, 0)
    // it is (0, 1, 0).
    RotationColumns(m_pDirection->m_Value, r);
    const float v[3] = {r[0][1], r[1][1], r[2][1]}; // R (0, 1, 0)
    // frame[row][column]: column k is e(k+1).
    if (std::fabs(v[0]) <= 0.00001f && std::fabs(v[1]) <= 0.00001f) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                frame[i][j] = i == j ? v[2] : 0.0f;
    } else {
        // Otherwise the columns are e1, e2 and v, with e1 and e2 perpendicular to v; for v = (0,
        // 1, 0) they are (1, 0, 0) and (0, 0, -1).
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        const float ax = v[1] / len, ay = -v[0] / len, c = v[2];
        const float e1[3] = {c + ax * ax * (1 - c), ax * ay * (1 - c), -v[0]};
        const float e2[3] = {ax * ay * (1 - c), c + ay * ay * (1 - c), -v[1]};
        for (int i = 0; i < 3; ++i) {
            frame[i][0] = e1[i];
            frame[i][1] = e2[i];
            frame[i][2] = v[i];
        }
    }
    // Spread angles become radians clamped to 0..pi; NaN and values at or below 0 give 0.
    auto clampAngle = [](float degrees) {
        const float a = degrees * kDegToRad;
        if (!(a > 0.0f))
            return 0.0f;
        return a > 3.1415927f ? 3.1415927f : a;
    };
    // Emit draws cos(theta) uniformly between these two, so SpreadMin 0 and SpreadMax 10 give
    // cosines from 1 down to about 0.985.
    cosMin = std::cos(clampAngle(m_pSpreadMin->m_Value));
    cosMax = std::cos(clampAngle(m_pSpreadMax->m_Value));
}

void CParticlesNode::Emit(float d, const SEmitterState& state, int type, int n)
{
    // Only width and height carry the aspect factors set in Update; depth and radius are used as
    // given.
    const float w = m_pEmitterWidth->m_Value * m_WidthFactor;
    const float h = m_pEmitterHeight->m_Value * m_HeightFactor;
    const float dp = m_pEmitterDepth->m_Value;
    const float rad = m_pEmitterRadius->m_Value;
    float rot[3][3];
    RotationColumns(state.rot, rot);

    // A step of length 0 has no emitter velocity (the division would give inf or NaN).
    const float vfm = m_pVelocityFromMotion->m_Value;
    float ev[3] = {0, 0, 0};
    // Emitter velocity is its displacement over the step times VelocityFromMotion: moving 0.1 in a
    // step of 0.02 with factor 1 adds 5 along that move to every new particle's velocity.
    if (d != 0.0f)
        for (int c = 0; c < 3; ++c)
            ev[c] = (state.pos[c] - state.prevPos[c]) / d * vfm;

    enum EShape { SHAPE_Point, SHAPE_LineX, SHAPE_LineY, SHAPE_LineZ, SHAPE_Box, SHAPE_Sphere };
    EShape shape = SHAPE_Point;
    // One non-zero cube dimension gives a line along that axis; any other mix, including all three
    // zero, gives a box.
    if (type == 1) {
        shape = IsZero(rad) ? SHAPE_Point : SHAPE_Sphere;
    } else if (type == 2) {
        const bool nx = !IsZero(w), ny = !IsZero(h), nz = !IsZero(dp);
        if (nx && !ny && !nz)
            shape = SHAPE_LineX;
        else if (!nx && ny && !nz)
            shape = SHAPE_LineY;
        else if (!nx && !ny && nz)
            shape = SHAPE_LineZ;
        else
            shape = SHAPE_Box;
    }

    enum EDirection { DIR_Uniform, DIR_Cone, DIR_Outwards };
    const int directionMode = m_pDirectionMode->m_Value;
    EDirection direction;
    // DirectionMode 1, or a spread covering the whole sphere (SpreadMin 0, SpreadMax about 180 or
    // more), gives uniform directions whatever the mode.
    if (directionMode == 1 ||
        (IsZero(m_pSpreadMin->m_Value * kDegToRad) && m_pSpreadMax->m_Value >= 179.99998f))
        direction = DIR_Uniform;
    else if (directionMode == 2 || directionMode == 3)
        direction = DIR_Cone;
    else
        direction = DIR_Outwards;
    float cone[3][3] = {};
    float cosMin = 1.0f, cosMax = 1.0f;
    if (direction == DIR_Cone)
        GetConeFrame(cone, cosMin, cosMax);

    const float speed0 = m_pSpeed->m_Value, speedVar = m_pSpeedVar->m_Value;
    const float ttl = m_pTimeToLive->m_Value, ttlVar = m_pTimeToLiveVar->m_Value;
    const float size = m_pSize->m_Value, sizeVar = m_pSizeVar->m_Value;
    const float* colorBase = m_pColorBase->m_Value;
    const float* colorVar = m_pColorBaseVar->m_Value;

    // Particle i sits (i + 1) / n of the way along the emitter's motion this step: with n = 4 that
    // is 0.25, 0.5, 0.75 and 1, the last at the current pose.
    const float step = 1.0f / float(n);
    float fraction = step;
    for (int i = 0; i < n; ++i, fraction += step) {
        CParticle* p = AllocParticle();
        // An exhausted pool ends the burst early, and the remaining share is not emitted.
        if (!p)
            break;
        const float speed = speed0 + RandomSignedFloat() * speedVar;
        float theta = 0.0f, phi = 0.0f;
        if (direction == DIR_Cone) {
            // theta comes from a uniform cosine between cosMin and cosMax, phi uniformly around
            // the axis.
            theta = std::acos(cosMin + (cosMax - cosMin) * RandomFloat());
            phi = RandomFloat() * 6.2831855f;
        }
        float l[3] = {0, 0, 0};
        switch (shape) {
        case SHAPE_LineX:
            l[0] = RandomSignedFloat() * w * 0.5f;
            break;
        case SHAPE_LineY:
            l[1] = RandomSignedFloat() * h * 0.5f;
            break;
        case SHAPE_LineZ:
            l[2] = RandomSignedFloat() * dp * 0.5f;
            break;
        case SHAPE_Box: {
            CVector3 v;
            RandomSignedVector3(v);
            l[0] = v.x * (w * 0.5f);
            l[1] = v.y * (h * 0.5f);
            l[2] = v.z * (dp * 0.5f);
            break;
        }
        case SHAPE_Sphere: {
            const float u = RandomFloat();
            CVector3 v;
            RandomUnitVector3(v);
            l[0] = u * rad * v.x;
            l[1] = u * rad * v.y;
            l[2] = u * rad * v.z;
            break;
        }
        case SHAPE_Point:
            break;
        }
        CVector4 cv;
        RandomSignedVector4(cv);
        p->m_BaseColor[0] = colorBase[0] + cv.x * colorVar[0];
        p->m_BaseColor[1] = colorBase[1] + cv.y * colorVar[1];
        p->m_BaseColor[2] = colorBase[2] + cv.z * colorVar[2];
        p->m_BaseColor[3] = colorBase[3] + cv.w * colorVar[3];
        float rl[3];
        Rotate(rot, l, rl);
        // Reduces to the rotated offset plus prevPos + (pos - prevPos) * fraction; the offset uses
        // the current rotation only.
        for (int c = 0; c < 3; ++c)
            p->m_Pos[c] = rl[c] + state.prevPos[c] +
                          ((rl[c] + state.pos[c]) - (rl[c] + state.prevPos[c])) * fraction;
        if (direction == DIR_Uniform) {
            CVector3 u;
            RandomUnitVector3(u);
            const float dir[3] = {speed * u.x, speed * u.y, speed * u.z};
            float v[3];
            Rotate(rot, dir, v);
            for (int c = 0; c < 3; ++c)
                p->m_Vel[c] = v[c] + ev[c];
        } else if (direction == DIR_Cone) {
            const float a = std::cos(phi) * std::sin(theta);
            const float b = std::sin(phi) * std::sin(theta);
            const float c3 = std::cos(theta);
            float g[3];
            for (int c = 0; c < 3; ++c)
                g[c] = a * cone[c][0] + b * cone[c][1] + c3 * cone[c][2];
            const float u = RandomFloat();
            // In mode 3, u * 2 splits draws between k = 0 and k = 1, and 1 sends the particle
            // backwards; in mode 2 k is always 0.
            const int k = SafeFloatToInt(directionMode == 3 ? u * 2.0f : u * 0.0f);
            const float sign = k == 0 ? speed : -speed;
            const float dir[3] = {sign * g[0], sign * g[1], sign * g[2]};
            float v[3];
            Rotate(rot, dir, v);
            for (int c = 0; c < 3; ++c)
                p->m_Vel[c] = v[c] + ev[c];
        } else {
            // Outwards: velocity points from the emitter's current position to the spawn point,
            // scaled to speed.
            const float q[3] = {p->m_Pos[0] - state.pos[0], p->m_Pos[1] - state.pos[1],
                                p->m_Pos[2] - state.pos[2]};
            const float inv = FastInvSqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            for (int c = 0; c < 3; ++c)
                p->m_Vel[c] = q[c] * inv * speed + ev[c];
        }
        p->m_LifeTime = ttl + RandomSignedFloat() * ttlVar;
        p->m_BaseSize = size + RandomSignedFloat() * sizeVar;
    }
}

bool CParticlesNode::RestoreDevice(CRender* render)
{
    // Points are restored first and a failure there skips the trails; invalidation runs in the
    // reverse order.
    if (!m_Points.RestoreDevice(render))
        return false;
    return m_Trails.RestoreDevice(render);
}

void CParticlesNode::InvalidateDevice(CRender* render)
{
    m_Trails.InvalidateDevice(render);
    m_Points.InvalidateDevice(render);
}

void CParticlesNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                      CCamera* camera)
{
    if (m_AliveCount == 0)
        return;
    // With Object connected, the node behind it is handed to the batch for the Object primitive.
    CNode* object = m_pObject->IsConnected() ? m_pObject->GetSource()->m_pOwner : nullptr;
    // Draws m_AliveCount records, the count Simulate found and WriteRecords packed at the front.
    m_Points.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData, object, m_AliveCount);
    if (m_Trails.m_TrailCount != 0 && m_Trails.m_RingSize > 1)
        m_Trails.AddToRenderQueue(queue, instances, camera, m_pTrailEffect->m_pData);
}
