/*
 * Runs a self-playing asteroids game and draws it as lines. Update advances a level timer by the
 * frame's time step and re-sizes the asteroid records (NumAsteroids times NumFragments) under the
 * size and memory budgets. It then sizes the field from Width, Height and the aspect ratio, and
 * resets the level when inputs change or the field empties. After that it steers the ship, moves
 * bullets and asteroids, resolves hits and rewrites m_Lines. The records form a fixed pool: the
 * first m_Asteroids start as large asteroids, and fragments take any free record. AddToRenderQueue
 * emits one item per parent instance, with the field centred on the origin.
 */
#include "nodes/game/asteroidsnode.h"

#include "nodes/nodeinfo.h"
#include "nodes/simulation/portmakers.h"
#include "nodes/sizebudgetlog.h"
#include "ports/portdata.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "render/renderqueue.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/matrix.h"
#include "util/random.h"

#include <algorithm>
#include <cmath>

namespace {

// This constant is pi / 180, used to turn degrees into radians.
constexpr float kDegToRad = 0.017453292f;

// Rot(a): (x cos a + y sin a, y cos a - x sin a), a in degrees.
void Rotate(float a, float x, float y, float& ox, float& oy)
{
    const float c = std::cos(a * kDegToRad), s = std::sin(a * kDegToRad);
    ox = x * c + y * s;
    oy = y * c - x * s;
}

// Minimum speed: a record that would barely move gets 0.1 in x and a random y.
void EnsureSpeed(float& vx, float& vy)
{
    // A squared speed under 0.0001 means a speed under 0.01. For example, vx = vy = 0.005 gives
    // 0.00005, so that record is given 0.1 in x.
    if (vx * vx + vy * vy < 0.0001f) {
        vx = 0.1f;
        vy = 0.1f * RandomSignedFloat();
    }
}

} // namespace

// Each row is one segment as x0 y0 x1 y1, in field units around the ship. The nose (0, -0.01) is
// rotated with the heading exactly as Steer places a new bullet, so bullets leave from the nose.
const float CAsteroidsNode::kShipOutline[4][4] = {
    {0.0f, -0.01f, 0.01f, 0.01f},
    {0.01f, 0.01f, 0.0f, 0.005f},
    {0.0f, 0.005f, -0.01f, 0.01f},
    {-0.01f, 0.01f, 0.0f, -0.01f},
};

CNodeInfo* CAsteroidsNode::GetNodeInfo()
{
    static CNodeInfo* info = [] {
        // The record is built once, on the first call, and shared by every later call.
        auto* i = new CNodeInfo(8, "Asteroids", []() -> CNode* { return new CAsteroidsNode; });
        i->m_Desc = "A self playing asteroids game";
        i->AddInPort(
            new CPortFloat("Width", "Width of asteroid field", 1.0f, 0.01f, 0.0001f, 100000.0f));
        i->AddInPort(
            new CPortFloat("Height", "Height of asteroid field", 1.0f, 0.01f, 0.0001f, 100000.0f));
        i->AddInPort(new CPortInt("NumAsteroids", "Number of asteroids", 10, 1, 100000));
        i->AddInPort(new CPortInt(
            "NumFragments", "Number of fragments a large asteroid gets split into", 3, 1, 100000));
        i->AddInPort(new CPortFloat("LevelTime",
                                    "How long to wait before we reset the whole level (sec)",
                                    300.0f, 1.0f, 0.1f, 100000.0f));
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddInPort(MakeColorPort("ShipCol", "Color of the ship", 1, 1, 1, 1));
        i->AddInPort(MakeColorPort("BulletCol", "Color of the bullets", 1, 1, 1, 1));
        i->AddInPort(MakeColorPort("AsteroidCol", "Color of the asteroids", 1, 1, 1, 1));
        i->AddInPort(new CPortBool(
            "AdjustForAspect", "Adjust the width and height depending on the screen aspect", true));
        i->AddOutPort(new CPortObject("Object", "Object"));
        return i;
    }();
    return info;
}

CAsteroidsNode::~CAsteroidsNode()
{
    delete[] m_pAsteroids;
    // The buffers go with the node (the render context is current on the main thread).
    m_Lines.m_DeviceObjects.Release();
}

bool CAsteroidsNode::Init()
{
    m_pWidth = static_cast<CPortFloat*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortFloat*>(FindInPort("Height"));
    m_pNumAsteroids = static_cast<CPortInt*>(FindInPort("NumAsteroids"));
    m_pNumFragments = static_cast<CPortInt*>(FindInPort("NumFragments"));
    m_pLevelTime = static_cast<CPortFloat*>(FindInPort("LevelTime"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pShipCol = static_cast<CPortColor*>(FindInPort("ShipCol"));
    m_pBulletCol = static_cast<CPortColor*>(FindInPort("BulletCol"));
    m_pAsteroidCol = static_cast<CPortColor*>(FindInPort("AsteroidCol"));
    m_pAdjustForAspect = static_cast<CPortBool*>(FindInPort("AdjustForAspect"));
    m_pOut = static_cast<CPortObject*>(FindOutPort("Object"));
    m_LevelTimer = 0.0f;
    // A last time of -1 can never equal the level timer after a non-negative step, so the first
    // Update never returns early.
    m_LastLevelTime = -1.0f;
    return true;
}

bool CAsteroidsNode::RestoreDevice(CRender* render)
{
    // Without a render, the restore reports failure and m_Lines is not touched.
    return render && m_Lines.RestoreDevice(render);
}

void CAsteroidsNode::InvalidateDevice(CRender* render)
{
    if (render)
        m_Lines.InvalidateDevice(render);
}

// The record is left free, and the caller places it and makes it fly. A fragment gets the fixed
// radius 0.015. A large asteroid gets 0.025 plus up to 0.01, but a random draw is taken in both
// cases.
void CAsteroidsNode::InitAsteroid(SAsteroid& a, CAsteroidsNode* owner, int fragment)
{
    a.owner = owner;
    a.fragment = fragment;
    a.state = AST_Free;
    a.x = a.y = a.vx = a.vy = 0.0f;
    a.timer = 0.0f;
    a.rotation = 360.0f * RandomFloat();
    a.spin = 200.0f * RandomFloat() - 100.0f;
    const float draw = RandomFloat();
    a.radius = fragment ? 0.015f : 0.025f + 0.01f * draw;
    float vx[kEdges], vy[kEdges];
    for (int i = 0; i < kEdges; ++i) {
        // Each vertex lies 0.85 to 1.15 times the radius from the centre, which gives the outline
        // its jagged shape.
        const float r = a.radius * (0.85f + 0.29999995f * RandomFloat());
        // Vertex i sits at (i + 1) times 12 degrees.
        const float theta = float(i + 1) * 12.0f * kDegToRad;
        vx[i] = r * std::sin(theta);
        vy[i] = r * std::cos(theta);
    }
    for (int i = 0; i < kEdges; ++i) {
        // Edge i joins vertex i - 1 to vertex i, and edge 0 joins the last vertex to the first,
        // which closes the outline.
        const int from = i == 0 ? kEdges - 1 : i - 1;
        a.edges[i] = {vx[from], vy[from], vx[i], vy[i]};
    }
}

void CAsteroidsNode::Jump()
{
    // There are up to 100 random spots in the middle 60 percent of the field. With a width of 1, x
    // lies between 0.2 and 0.8. A spot is rejected when it lies inside any flying asteroid's
    // radius.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const float y = (0.6f * RandomFloat() + 0.2f) * m_H;
        const float x = (0.6f * RandomFloat() + 0.2f) * m_W;
        bool safe = true;
        for (int k = 0; k < m_RecordCount && safe; ++k) {
            const SAsteroid& a = m_pAsteroids[k];
            const float dx = a.x - x, dy = a.y - y;
            if (a.state == AST_Flying && dx * dx + dy * dy < a.radius * a.radius)
                safe = false;
        }
        if (safe) {
            m_Ship.x = x;
            m_Ship.y = y;
            return;
        }
    }
    // When every try is rejected, the ship goes to the field's centre whether that spot is clear
    // or not.
    m_Ship.x = m_W / 2.0f;
    m_Ship.y = m_H / 2.0f;
}

void CAsteroidsNode::ResetLevel()
{
    m_LevelTimer = 0.0f;
    m_LastLevelTime = -1.0f;
    for (SBullet& b : m_Bullets)
        b.alive = 0;
    for (int k = 0; k < m_RecordCount; ++k)
        m_pAsteroids[k].state = AST_Free;
    // Only the first m_Asteroids records become large asteroids, with speeds up to 0.2 per axis.
    // The rest stay free for fragments.
    const int large = std::min(m_Asteroids, m_RecordCount);
    for (int j = 0; j < large; ++j) {
        SAsteroid& a = m_pAsteroids[j];
        InitAsteroid(a, this, 0);
        a.y = m_H * RandomFloat();
        a.x = m_W * RandomFloat();
        a.vy = 0.2f * RandomSignedFloat();
        a.vx = 0.2f * RandomSignedFloat();
        EnsureSpeed(a.vx, a.vy);
        a.state = AST_Flying;
    }
    Jump();
    // The line capacity matches the size that Update checked against the budget: records times
    // kEdges plus 14.
    const int capacity = m_RecordCount * kEdges + 14;
    if (capacity != m_Lines.m_RenderBufferLines) {
        m_Lines.m_RenderBufferLines = capacity;
        // The device buffers hold twice the capacity in points: make them again.
        SetAllDevicesDirty();
    }
    // The points array holds two points per line, the start and the end of each.
    m_Lines.m_Points.SetCapacity(2 * capacity);
    m_Lines.m_LineCount = 0;
    m_Lines.m_DrawCount = 0;
}

void CAsteroidsNode::Steer(float dt)
{
    // For each flying asteroid the aim point is its position advanced by its velocity for a time
    // equal to its distance. The aim point nearest the ship is chosen.
    float tx = 0.0f, ty = 0.0f, best = 0.0f;
    bool found = false;
    for (int k = 0; k < m_RecordCount; ++k) {
        const SAsteroid& a = m_pAsteroids[k];
        if (a.state != AST_Flying)
            continue;
        const float dx = a.x - m_Ship.x, dy = a.y - m_Ship.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        const float lx = a.x + a.vx * d, ly = a.y + a.vy * d;
        const float ex = lx - m_Ship.x, ey = ly - m_Ship.y;
        const float dist = ex * ex + ey * ey;
        if (!found || dist < best) {
            found = true;
            best = dist;
            tx = lx;
            ty = ly;
        }
    }
    if (!found)
        return;
    float ux = m_Ship.x - tx, uy = m_Ship.y - ty;
    const float len = std::sqrt(ux * ux + uy * uy);
    // A target on the ship itself has no direction.
    if (len > 0.0f) {
        ux /= len;
        uy /= len;
    } else {
        ux = uy = 0.0f;
    }
    const float sh = std::sin(m_Ship.heading * kDegToRad);
    const float ch = std::cos(m_Ship.heading * kDegToRad);
    // The nose points along (-sin, -cos) of the heading, and u points from the target to the ship.
    // So h is the cosine between the nose and the target direction, and the sign of s tells the
    // side to turn to.
    const float h = ux * sh + uy * ch;
    const float s = ux * ch - uy * sh;
    // When the target is ahead, the turn is scaled by s. When it is behind, the ship turns at the
    // full 200 degrees per second.
    if (h > 0.0f)
        m_Ship.heading += s * 200.0f * dt;
    else if (s > 0.0f)
        m_Ship.heading += 200.0f * dt;
    else
        m_Ship.heading -= 200.0f * dt;

    // The ship fires when h is within 0.005 of 1, which is about 5.7 degrees off the nose, and the
    // cooldown has run out. The 0.25 s cooldown starts even when no shot is fired.
    if (std::fabs(double(h) - 1.0) <= 0.005 && !(m_Ship.cooldown > 0.0f)) {
        m_Ship.cooldown = 0.25f;
        // A shot is fired only when the aim point is within a squared distance of 0.25, that is
        // 0.5 units. It takes the first dead bullet slot, or nothing when every slot is alive.
        if (best < 0.25f) {
            for (SBullet& b : m_Bullets) {
                if (b.alive)
                    continue;
                const float bs = std::sin(m_Ship.heading * kDegToRad);
                const float bc = std::cos(m_Ship.heading * kDegToRad);
                b.alive = 1;
                b.x = m_Ship.x - 0.01f * bs;
                b.y = m_Ship.y - 0.01f * bc;
                // The previous position starts equal to the position, so a new bullet's first path
                // segment has zero length.
                b.px = b.x;
                b.py = b.y;
                b.vx = -bs;
                b.vy = -bc;
                break;
            }
        }
    }
}

void CAsteroidsNode::Explode(SAsteroid& a)
{
    a.state = AST_Exploding;
    // For example, the 2 s timer makes WriteLines fade the debris from alpha 1 at a timer of 2 to
    // alpha 0 at a timer of 0.
    a.timer = 2.0f;
    // Each debris piece gets a drift of up to 0.15 per axis and a spin of up to 300 degrees per
    // second.
    for (SDebris& d : a.debris) {
        d.vy = 0.15f * RandomSignedFloat();
        d.vx = 0.15f * RandomSignedFloat();
        d.spin = 300.0f * RandomSignedFloat();
    }
}

void CAsteroidsNode::UpdateAsteroid(SAsteroid& a, float dt)
{
    if (a.state == AST_Flying) {
        a.x += a.vx * dt;
        a.y += a.vy * dt;
        a.rotation += a.spin * dt;
        const float half = a.radius / 2.0f;
        // An asteroid wraps once it is more than half its radius past an edge. For example, with W
        // = 1, r = 0.03 and x = 1.02, x becomes -0.01, which is not past the left edge, so it does
        // not wrap back.
        if (a.x - half > m_W)
            a.x -= m_W + a.radius;
        if (a.x + half < 0.0f)
            a.x += m_W + a.radius;
        if (a.y - half > m_H)
            a.y -= m_H + a.radius;
        if (a.y + half < 0.0f)
            a.y += m_H + a.radius;
    } else if (a.state == AST_Exploding) {
        a.timer -= dt;
        // The record is freed once the timer drops below 0, but its edges still move this frame.
        if (a.timer < 0.0f)
            a.state = AST_Free;
        // Each edge drifts with its debris piece and spins about its own midpoint.
        for (int i = 0; i < kEdges; ++i) {
            SEdge& e = a.edges[i];
            const SDebris& d = a.debris[i];
            e.sx += d.vx * dt;
            e.sy += d.vy * dt;
            e.ex += d.vx * dt;
            e.ey += d.vy * dt;
            const float mx = (e.sx + e.ex) * 0.5f, my = (e.sy + e.ey) * 0.5f;
            float rx, ry;
            Rotate(d.spin * dt, e.sx - mx, e.sy - my, rx, ry);
            e.sx = mx + rx;
            e.sy = my + ry;
            Rotate(d.spin * dt, e.ex - mx, e.ey - my, rx, ry);
            e.ex = mx + rx;
            e.ey = my + ry;
        }
    }
}

void CAsteroidsNode::Collide()
{
    const int fragments = m_Fragments;
    for (int k = 0; k < m_RecordCount; ++k) {
        SAsteroid& a = m_pAsteroids[k];
        if (a.state != AST_Flying)
            continue;
        const float sx = a.x - m_Ship.x, sy = a.y - m_Ship.y;
        const float reach = m_Ship.radius + a.radius;
        // Touching an asteroid only moves the ship elsewhere, and the asteroid keeps flying.
        if (sx * sx + sy * sy < reach * reach)
            Jump();
        for (SBullet& b : m_Bullets) {
            // An asteroid that a bullet has just burst is no longer flying.
            if (!b.alive || a.state != AST_Flying)
                continue;
            // The point of the bullet's path nearest to the centre.
            const float segx = b.px - b.x, segy = b.py - b.y;
            const float len = std::sqrt(segx * segx + segy * segy);
            float nx = b.x, ny = b.y;
            if (len > 0.0f) {
                // t is the distance along the path, from the current position towards the previous
                // one, to the point nearest the centre. It is clamped to the path's ends, so a
                // bullet that crossed an asteroid within one frame still hits it.
                const float t = ((a.x - b.x) * segx + (a.y - b.y) * segy) / len;
                if (t >= len) {
                    nx = b.px;
                    ny = b.py;
                } else if (t > 0.0f) {
                    nx = b.x + segx / len * t;
                    ny = b.y + segy / len * t;
                }
            }
            const float dx = a.x - nx, dy = a.y - ny;
            if (!(dx * dx + dy * dy < a.radius * a.radius))
                continue;
            // A hit restarts the ship's jump clock, so the ship jumps away only after 10 s without
            // a hit.
            m_Ship.jumpTimer = 0.0f;
            Explode(a);
            if (!a.fragment) {
                // A large asteroid splits into up to m_Fragments fragments, each placed in the
                // first free record. The exploding record is not free, so it is never reused here.
                // Fragments placed after index k are checked against the bullets later in this
                // same pass.
                for (int f = 0; f < fragments; ++f) {
                    SAsteroid* slot = nullptr;
                    for (int r = 0; r < m_RecordCount && !slot; ++r)
                        if (m_pAsteroids[r].state == AST_Free)
                            slot = &m_pAsteroids[r];
                    if (!slot)
                        break;
                    InitAsteroid(*slot, this, 1);
                    slot->y = a.y + 0.9f * a.radius * RandomSignedFloat();
                    slot->x = a.x + 0.9f * a.radius * RandomSignedFloat();
                    slot->vy = 0.15f * RandomSignedFloat();
                    slot->vx = 0.15f * RandomSignedFloat();
                    EnsureSpeed(slot->vx, slot->vy);
                    slot->state = AST_Flying;
                }
            }
            // The bullet dies with its first hit.
            b.alive = 0;
        }
    }
}

void CAsteroidsNode::AddLine(float x0, float y0, float x1, float y1, uint32_t color)
{
    const int line = m_Lines.m_LineCount;
    if (2 * line + 1 >= m_Lines.m_Points.m_Capacity)
        return;
    m_Lines.m_Points[2 * line] = {x0, y0, 0.0f, color};
    m_Lines.m_Points[2 * line + 1] = {x1, y1, 0.0f, color};
    ++m_Lines.m_LineCount;
}

void CAsteroidsNode::WriteLines()
{
    // All lines are written again every update, and the order is ship, then bullets, then
    // asteroids.
    m_Lines.m_LineCount = 0;
    const float* sc = m_pShipCol->m_Value;
    const uint32_t ship = ColorToPacked(sc[0], sc[1], sc[2], sc[3]);
    for (const auto& seg : kShipOutline) {
        float x0, y0, x1, y1;
        Rotate(m_Ship.heading, seg[0], seg[1], x0, y0);
        Rotate(m_Ship.heading, seg[2], seg[3], x1, y1);
        AddLine(m_Ship.x + x0, m_Ship.y + y0, m_Ship.x + x1, m_Ship.y + y1, ship);
    }
    const float* bc = m_pBulletCol->m_Value;
    const uint32_t bullet = ColorToPacked(bc[0], bc[1], bc[2], bc[3]);
    for (const SBullet& b : m_Bullets)
        if (b.alive)
            AddLine(b.x, b.y, b.px, b.py, bullet);
    const float* ac = m_pAsteroidCol->m_Value;
    for (int k = 0; k < m_RecordCount; ++k) {
        const SAsteroid& a = m_pAsteroids[k];
        if (a.state == AST_Free)
            continue;
        // An exploding asteroid fades with its timer. For example, a timer of 1 gives alpha 0.5,
        // and the port's alpha is ignored.
        const float alpha = a.state == AST_Exploding ? a.timer * 0.5f : ac[3];
        const uint32_t color = ColorToPacked(ac[0], ac[1], ac[2], alpha);
        for (const SEdge& e : a.edges) {
            float x0, y0, x1, y1;
            Rotate(a.rotation, e.sx, e.sy, x0, y0);
            Rotate(a.rotation, e.ex, e.ey, x1, y1);
            AddLine(a.x + x0, a.y + y0, a.x + x1, a.y + y1, color);
        }
    }
}

void CAsteroidsNode::Update(float, CFrameInfo* frame)
{
    // The time argument is ignored: the level timer runs only on the frame's time step.
    const float dt = frame ? frame->m_Dt : 0.0f;
    m_LevelTimer += dt;
    const bool changed = UpdateInputs(m_LevelTimer);
    // With unchanged inputs and a zero step, for example with no frame, nothing is simulated or
    // redrawn.
    if (!changed && m_LevelTimer == m_LastLevelTime)
        return;
    m_LastLevelTime = m_LevelTimer;

    bool countsChanged = m_pNumFragments->m_Changed || m_pNumAsteroids->m_Changed;
    if (countsChanged || m_RecordsPending) {
        // The product is tested in double before anything is sized from it.
        const int asteroids = std::max(0, m_pNumAsteroids->m_Value);
        const int fragments = std::max(0, m_pNumFragments->m_Value);
        const double records = double(asteroids) * double(fragments);
        // The pending flag is cleared before the size checks. A request refused by those checks is
        // not retried until the counts change again. Only a memory-budget refusal sets the flag
        // again.
        m_RecordsPending = false;
        if (WithinSizeBudget(records, double(sizeof(SAsteroid)), "Asteroids", m_RefusalLogged) &&
            WithinSizeBudget(records * kEdges + 14.0, 2.0 * sizeof(SLinePoint), "Asteroids lines",
                             m_RefusalLogged)) {
            // The records and the line points they need count against the memory budget
            // across the scene's nodes: records that would cross it are refused (the old
            // ones stay) and asked for again at the next update.
            const int64_t recordBytes = int64_t(records) * int64_t(sizeof(SAsteroid));
            const int64_t linePoints = 2 * (int64_t(records) * kEdges + 14);
            // Only growth of the points array is charged. A smaller line need adds nothing.
            const int64_t lineGrowth =
                std::max<int64_t>(0, linePoints - m_Lines.m_Points.m_Capacity) *
                int64_t(sizeof(SLinePoint));
            if (!m_RecordCharge.Admits(recordBytes + lineGrowth)) {
                if (!m_MemoryLogged)
                    CLog::Log("Asteroids: %d x %d asteroids refused: above the memory budget of "
                              "the scene",
                              asteroids, fragments);
                m_MemoryLogged = true;
                m_RecordsPending = true;
            } else {
                delete[] m_pAsteroids;
                m_pAsteroids = nullptr;
                // The old records are replaced and each new one is started free. Forcing
                // countsChanged below makes ResetLevel run this same update.
                m_RecordCount = int(records);
                m_pAsteroids = new SAsteroid[size_t(m_RecordCount)];
                m_RecordCharge.Hold(recordBytes);
                m_Asteroids = asteroids;
                m_Fragments = fragments;
                for (int k = 0; k < m_RecordCount; ++k)
                    InitAsteroid(m_pAsteroids[k], nullptr, 0);
                countsChanged = true;
            }
        }
    }

    const float aspect = frame ? frame->m_AspectRatio : 1.0f;
    const float prevAspect = frame ? frame->m_PrevAspectRatio : 1.0f;
    m_W = m_pWidth->m_Value;
    m_H = m_pHeight->m_Value;
    // The field widens when the aspect is above 1 and grows taller otherwise. For example, width 1
    // at an aspect of 16/9 gives W = 1.78, and height 1 at an aspect of 0.5 gives H = 2.
    if (m_pAdjustForAspect->m_Value) {
        if (aspect > 1.0f)
            m_W = m_pWidth->m_Value * aspect;
        else
            m_H = m_pHeight->m_Value / aspect;
    }

    if (aspect != prevAspect || m_pWidth->m_Changed || m_pHeight->m_Changed || countsChanged ||
        m_pAdjustForAspect->m_Changed) {
        ResetLevel();
    } else {
        int alive = 0;
        for (int k = 0; k < m_RecordCount; ++k)
            alive += m_pAsteroids[k].state != AST_Free ? 1 : 0;
        // With two or fewer records in use, the level timer runs three times as fast in all, which
        // hastens the reset.
        if (alive <= 2)
            m_LevelTimer += 2.0f * dt;
        if (alive == 0 || m_LevelTimer > m_pLevelTime->m_Value)
            ResetLevel();
    }

    m_Ship.jumpTimer += dt;
    // After 10 s without a hit, the ship moves to a new spot.
    if (m_Ship.jumpTimer > 10.0f) {
        m_Ship.jumpTimer = 0.0f;
        Jump();
    }
    Steer(dt);
    if (m_Ship.cooldown > 0.0f)
        m_Ship.cooldown -= dt;
    for (SBullet& b : m_Bullets) {
        if (!b.alive)
            continue;
        // The previous position is kept before the move, so Collide tests the whole path of this
        // step.
        b.px = b.x;
        b.py = b.y;
        b.x += b.vx * dt;
        b.y += b.vy * dt;
        // Bullets do not wrap: a bullet that leaves the field dies.
        if (b.x < 0.0f || b.x > m_W || b.y < 0.0f || b.y > m_H)
            b.alive = 0;
    }
    for (int k = 0; k < m_RecordCount; ++k)
        UpdateAsteroid(m_pAsteroids[k], dt);
    // Hits are tested after every object has moved, and the lines are written last, so they show
    // this update's state.
    Collide();
    WriteLines();
    m_pOut->m_pData = static_cast<CPDObject*>(this);
}

void CAsteroidsNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances,
                                      CCamera* camera)
{
    CPDEffect* effect = m_pEffect->m_pData;
    if (!effect)
        return;
    // The draw count is fixed to the lines that the last Update wrote.
    m_Lines.m_DrawCount = m_Lines.m_LineCount;
    float shift[16];
    MatrixIdentity(shift);
    // The translation moves the field's centre to the origin before each instance's matrix
    // applies.
    shift[12] = -m_W / 2.0f;
    shift[13] = -m_H / 2.0f;
    // Each parent instance gets one child item, and every child shares the same line buffer and
    // effect.
    for (CRenderItem* parent : *instances) {
        CRenderItem* item = queue->AllocItem();
        std::copy(parent->m_Color, parent->m_Color + 4, item->m_Color);
        MatrixMultiply(item->m_Matrix, shift, parent->m_Matrix);
        item->m_pObject = &m_Lines;
        item->m_pEffect = effect;
        item->m_pCamera = camera;
        parent->m_Children.Append(item);
    }
}
