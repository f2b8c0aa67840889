/*
 * Draws lines whose two ends lie on the rim of an ellipse with half axes Width/2 and Height/2,
 * kept in a pool of records that only grows. Update turns elapsed time into a number of new lines
 * at LinesPerSec and grows the pool when too few records are free. It then fills free records by a
 * round-robin search and ages the live lines, freeing those past their lifetime. Each surviving
 * end is turned about its own random axis and put back on the rim, and every live line is written
 * into m_Quads as a strip of quads. m_FreeCount, m_NextFree and m_AliveCount track the records
 * through these steps, and AddToRenderQueue draws only the quads of the last Update.
 */
#include "nodes/object/linesnode.h"

#include "app/log.h"
#include "nodes/nodeinfo.h"
#include "nodes/object/objectcomposition.h"
#include "ports/portdata.h"
#include "ports/types/portcolor.h"
#include "ports/types/portfloat.h"
#include "ports/types/portint.h"
#include "scene/frameinfo.h"
#include "util/colour.h"
#include "util/random.h"
#include "util/safeint.h"
#include "util/sizebudget.h"

#include <algorithm>
#include <cmath>

// A default record is free and has zero rotation speeds, so it neither draws nor turns until
// CreateLine fills it.
SLineRecord::SLineRecord()
    : m_InUse(false), m_End{{0, 0, 0}, {0, 0, 0}}, m_BaseColor{1, 1, 1, 1}, m_Color{1, 1, 1, 1},
      m_Age(0.0f), m_LifeTime(0.0f), m_BaseThickness(0.0f),
      m_Thickness(0.0f), m_Axis{{0, 0, 1}, {0, 0, 1}}, m_Speed{0.0f, 0.0f}
{
}

CNodeInfo* CLinesNode::GetNodeInfo()
{
    // Built once, on the first call. Init looks the ports up by these names and casts them to
    // these types.
    static CNodeInfo* info = [] {
        auto* i = new CNodeInfo(2, "Lines", []() -> CNode* { return new CLinesNode; });
        i->m_Desc = "Draws random lines in a criss cross pattern";
        i->AddInPort(
            new CPortFloat("Width", "Width of drawing area", 1.0f, 0.01f, 0.0001f, 100000.0f));
        i->AddInPort(
            new CPortFloat("Height", "Height of drawing area", 1.0f, 0.01f, 0.0001f, 100000.0f));
        i->AddInPort(new CPortInt("NumSectionsWidth",
                                  "Number of subdivisions we should do along the width of the "
                                  "line. Usefull when applying a vertex shaders",
                                  1, 1, 10000));
        i->AddInPort(new CPortInt("NumSectionsHeight",
                                  "Number of subdivisions we should do along the height of the "
                                  "line. Usefull when applying a vertex shaders",
                                  1, 1, 10000));
        i->AddInPort(new CPortInt("RepeatTexU",
                                  "How many times we should repeat the texture U over the line", 1,
                                  0, 1000));
        i->AddInPort(new CPortInt("RepeatTexV",
                                  "How many times we should repeat the texture V over the line", 1,
                                  0, 1000));
        i->AddInPort(new CPortFloat("Thickness", "Thickness of the lines. Set when line is created",
                                    0.01f, 0.01f, 1e-05f, 10000.0f));
        i->AddInPort(new CPortFloat("LocalThickness",
                                    "Thickness to add to the base thickness. (Local)", 0.0f, 0.01f,
                                    1e-05f, 10000.0f));
        i->AddInPort(MakeObjectColorPort("Color", "Color of the lines", 0.8f, 0.9f, 1.0f, 1.0f));
        i->AddInPort(MakeObjectColorPort("LocalColor", "Color of the lines (Local)", 1, 1, 1, 1));
        i->AddInPort(new CPortFloat("LinesPerSec", "Number of lines to add per second", 1.0f, 0.1f,
                                    0.0f, 10000.0f));
        i->AddInPort(new CPortFloat("LineLifeTime",
                                    "How long time line should live. Set when line is created",
                                    1.0f, 0.1f, 0.0f, 10000.0f));
        i->AddInPort(new CPortFloat("RotationSpeed", "The speed of the line rotation", 0.0f, 0.1f,
                                    -10000.0f, 10000.0f));
        i->AddInPort(new CPortFloat("RotationSpeedVar", "The speed of the line rotation variance",
                                    0.1f, 0.1f, -10000.0f, 10000.0f));
        i->AddInPort(new CPortEffect("Effect", "Effect"));
        i->AddOutPort(MakeObjectPort());
        return i;
    }();
    return info;
}

bool CLinesNode::Init()
{
    m_pWidth = static_cast<CPortFloat*>(FindInPort("Width"));
    m_pHeight = static_cast<CPortFloat*>(FindInPort("Height"));
    m_pNumSectionsWidth = static_cast<CPortInt*>(FindInPort("NumSectionsWidth"));
    m_pNumSectionsHeight = static_cast<CPortInt*>(FindInPort("NumSectionsHeight"));
    m_pRepeatTexU = static_cast<CPortInt*>(FindInPort("RepeatTexU"));
    m_pRepeatTexV = static_cast<CPortInt*>(FindInPort("RepeatTexV"));
    m_pThickness = static_cast<CPortFloat*>(FindInPort("Thickness"));
    m_pLocalThickness = static_cast<CPortFloat*>(FindInPort("LocalThickness"));
    m_pColor = static_cast<CPortColor*>(FindInPort("Color"));
    m_pLocalColor = static_cast<CPortColor*>(FindInPort("LocalColor"));
    m_pLinesPerSec = static_cast<CPortFloat*>(FindInPort("LinesPerSec"));
    m_pLineLifeTime = static_cast<CPortFloat*>(FindInPort("LineLifeTime"));
    m_pRotationSpeed = static_cast<CPortFloat*>(FindInPort("RotationSpeed"));
    m_pRotationSpeedVar = static_cast<CPortFloat*>(FindInPort("RotationSpeedVar"));
    m_pEffect = static_cast<CPortEffect*>(FindInPort("Effect"));
    m_pObject = static_cast<CPortObject*>(FindOutPort("Object"));
    // No record starts out free, so the first lines owed make Update call Grow.
    m_FreeCount = 0;
    m_NextFree = 0;
    m_AliveCount = 0;
    m_Accumulator = 0.0f;
    return true;
}

namespace {

// A random unit vector: one signed draw z, one unsigned draw u.
CVector3 DrawUnitVector()
{
    // A z uniform in -1..1 with a uniform angle gives a direction uniform over the sphere. The
    // clamp keeps rounding from taking the square root of a negative number.
    const float z = g_Random.GetSignedFloat();
    const float u = g_Random.GetFloat();
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float angle = 2.0f * 3.14159265f * u;
    return {std::cos(angle) * r, std::sin(angle) * r, z};
}

// v turned by `radians` about the unit axis k, right-handed (Rodrigues).
CVector3 Rotate(const CVector3& v, const CVector3& k, float radians)
{
    // Computes v cos θ + (k × v) sin θ + k (k · v)(1 − cos θ); k must have unit length, or the
    // result changes length.
    const float c = std::cos(radians), s = std::sin(radians);
    const float dot = k.x * v.x + k.y * v.y + k.z * v.z;
    const CVector3 cross{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    return {v.x * c + cross.x * s + k.x * dot * (1.0f - c),
            v.y * c + cross.y * s + k.y * dot * (1.0f - c),
            v.z * c + cross.z * s + k.z * dot * (1.0f - c)};
}

// The direction onto the rim of the ellipse with half axes a and b, z = 0.
CVector3 ToRim(const CVector3& v, float a, float b)
{
    // Gives the point (a·ux, b·uy), where u is (a·v.x, b·v.y) normalised, so x²/a² + y²/b² = 1.
    // E.g. a = 1, b = 0.5, v = (0, 1, 0) gives dy = 0.5, inv = 2 and the point (0, 0.5, 0). Any z
    // in v is dropped.
    const float dx = a * v.x, dy = b * v.y;
    const float inv = FastInvSqrt(dx * dx + dy * dy);
    return {a * dx * inv, b * dy * inv, 0.0f};
}

} // namespace

void CLinesNode::Grow(int64_t records)
{
    // The sum is taken in 64 bits so that a huge request can't wrap before the budget checks.
    // Either refusal leaves the pool, the counts and the free search as they were, and is logged
    // only once.
    const int64_t total = int64_t(m_Records.m_Count) + records;
    if (!FitsSizeBudget(total, sizeof(SLineRecord))) {
        if (!m_SizeLogged)
            CLog::Log("Lines: %lld lines refused", static_cast<long long>(total));
        m_SizeLogged = true;
        return;
    }
    if (!m_Records.AdmitsCapacity(total)) {
        if (!m_MemoryLogged)
            CLog::Log("Lines: %lld lines refused: above the memory budget of the scene",
                      static_cast<long long>(total));
        m_MemoryLogged = true;
        return;
    }
    // New records are default-constructed as free and added to m_FreeCount. The free search
    // restarts at the first of them, so it finds one at once.
    const int first = m_Records.m_Count;
    m_Records.SetCapacity(int(total));
    for (int i = first; i < int(total); ++i)
        m_Records[i] = SLineRecord();
    m_Records.m_Count = int(total);
    m_FreeCount += int(records);
    m_NextFree = first;
}

void CLinesNode::CreateLine(SLineRecord& line, float a, float b)
{
    line.m_InUse = true;
    line.m_Age = 0.0f;
    // Thickness, colour and lifetime are read only here and stay fixed for the line's life; Update
    // adds LocalThickness and multiplies by LocalColor each frame.
    line.m_BaseThickness = m_pThickness->m_Value;
    for (int c = 0; c < 4; ++c)
        line.m_BaseColor[c] = m_pColor->m_Value[c];
    line.m_LifeTime = m_pLineLifeTime->m_Value;
    // The draws come in a fixed order: A, the tilt, B, then each end's axis and speed. That order
    // decides which random number goes where.
    const CVector3 A = DrawUnitVector();
    const float alpha = (g_Random.GetFloat() * 180.0f - 90.0f) * kDegreesToRadians;
    const CVector3 B = DrawUnitVector();
    line.m_Axis[0] = DrawUnitVector();
    // In degrees per second: RotationSpeed plus a signed random share of RotationSpeedVar. Update
    // converts it with kDegreesToRadians.
    line.m_Speed[0] =
        m_pRotationSpeed->m_Value + g_Random.GetSignedFloat() * m_pRotationSpeedVar->m_Value;
    line.m_Axis[1] = DrawUnitVector();
    line.m_Speed[1] =
        m_pRotationSpeed->m_Value + g_Random.GetSignedFloat() * m_pRotationSpeedVar->m_Value;
    line.m_End[0] = ToRim(A, a, b);
    // The second end starts opposite the first. It is tipped by up to 90 degrees either way about
    // the random axis B before going onto the rim.
    line.m_End[1] = ToRim(Rotate(A * -1.0f, B, alpha), a, b);
}

void CLinesNode::Update(float time, CFrameInfo* frame)
{
    UpdateInputs(frame ? frame->m_Time : time);
    const float dt = frame ? frame->m_Dt : 0.0f;
    const float a = m_pWidth->m_Value * 0.5f;
    const float b = m_pHeight->m_Value * 0.5f;
    const int64_t sections = SectionCount();
    const int rate = SafeFloatToInt(m_pLinesPerSec->m_Value);

    // Without a rate nothing is owed: time must not pile up into a burst of lines for
    // the moment the rate comes back.
    int n = 0;
    if (rate > 0) {
        // The accumulator holds the seconds not yet paid for in lines. A non-finite sum is reset
        // to 0 rather than kept.
        m_Accumulator += dt;
        if (!std::isfinite(m_Accumulator))
            m_Accumulator = 0.0f;
        n = SafeFloatToInt(float(rate) * m_Accumulator);
        if (n < 0)
            n = 0;
    } else {
        m_Accumulator = 0.0f;
    }

    // Growth is twice the larger of one second's worth and this frame's need, which leaves
    // headroom so the pool doesn't grow every frame; e.g. rate 30 and n = 1 grow it by 60 records.
    // The quad batch follows at sections × records, but only if 4 vertices per quad fit the size
    // budget. Otherwise it keeps its old room and the writing loop below stops early.
    if (m_FreeCount < n) {
        Grow(std::max<int64_t>(2 * int64_t(rate), 2 * int64_t(n)));
        const int64_t quads = BudgetMul(sections, m_Records.m_Count);
        if (quads > m_Quads.m_QuadCount) {
            if (FitsSizeBudget(BudgetMul(4, quads), sizeof(SVertexPNTBTC)))
                m_Quads.Reserve(int(quads));
        }
    } else if (m_pNumSectionsWidth->m_Changed || m_pNumSectionsHeight->m_Changed) {
        const int64_t quads = BudgetMul(sections, m_Records.m_Capacity);
        if (quads > m_Quads.m_QuadCount &&
            FitsSizeBudget(BudgetMul(4, quads), sizeof(SVertexPNTBTC)))
            m_Quads.Reserve(int(quads));
    }

    if (n > 0) {
        // Only the time for the lines owed is taken off, so the rest carries over. With rate 10
        // and n = 2, 0.2 s goes and the remainder counts towards the next frame. Lines owed but
        // not made, because the pool is full or its growth was refused, are not carried over.
        m_Accumulator -= float(n) / float(rate);
        const int count = m_Records.m_Count;
        for (int made = 0; made < n && m_FreeCount > 0 && count > 0; ++made) {
            int index = -1;
            // The search starts just past the last line made and wraps at count, so records are
            // reused in turn rather than always from the front.
            for (int k = 0; k < count; ++k) {
                const int i = (m_NextFree + k) % count;
                if (!m_Records[i].m_InUse) {
                    index = i;
                    break;
                }
            }
            if (index < 0)
                break;
            CreateLine(m_Records[index], a, b);
            --m_FreeCount;
            m_NextFree = (index + 1) % count;
        }
    }

    m_AliveCount = 0;
    for (int i = 0; i < m_Records.m_Count; ++i) {
        SLineRecord& line = m_Records[i];
        if (!line.m_InUse)
            continue;
        line.m_Age += dt;
        // A lifetime of 0 frees a line in the same update that made it, so it is never drawn.
        if (line.m_Age >= line.m_LifeTime) {
            line.m_InUse = false;
            ++m_FreeCount;
            continue;
        }
        const float f = line.m_Age / line.m_LifeTime;
        // The Local ports are pulled at each line's life fraction f, which lies in [0, 1). One
        // port curve thus shapes every line over its own life.
        m_pLocalThickness->Pull(f);
        line.m_Thickness = line.m_BaseThickness + m_pLocalThickness->m_Value;
        m_pLocalColor->Pull(f);
        for (int c = 0; c < 4; ++c)
            line.m_Color[c] = line.m_BaseColor[c] * m_pLocalColor->m_Value[c];
        // Turning takes an end off the z = 0 plane and off the rim. ToRim puts it back using the
        // current a and b, so a change of Width or Height moves live lines too.
        for (int e = 0; e < 2; ++e)
            line.m_End[e] = ToRim(
                Rotate(line.m_End[e], line.m_Axis[e], line.m_Speed[e] * dt * kDegreesToRadians), a,
                b);
        ++m_AliveCount;
    }

    m_QuadsWritten = 0;
    if (m_Records.m_Count > 0) {
        // Never more quads than the batch holds (a refused size keeps the old room).
        const int64_t room =
            std::min<int64_t>(m_Quads.m_QuadCount, m_Quads.m_Vertices.m_Capacity / 4);
        SVertexPNTBTC* out = m_Quads.m_Vertices.m_pItems;
        const float uRepeat = float(m_pRepeatTexU->m_Value);
        const float vRepeat = float(m_pRepeatTexV->m_Value);
        for (int i = 0; i < m_Records.m_Count && sections > 0; ++i) {
            const SLineRecord& line = m_Records[i];
            if (!line.m_InUse)
                continue;
            // Writing stops at the first line that would not fit whole, so the lines after it
            // aren't drawn this frame and m_QuadsWritten stays a multiple of sections.
            if (m_QuadsWritten + sections > room)
                break;
            const uint32_t color =
                ColorToPacked(line.m_Color[0], line.m_Color[1], line.m_Color[2], line.m_Color[3]);
            out = AddLineQuads(out, line.m_End[0], line.m_End[1], line.m_Thickness, color,
                               m_pNumSectionsWidth->m_Value, m_pNumSectionsHeight->m_Value,
                               uRepeat, vRepeat);
            m_QuadsWritten += int(sections);
        }
        // The node is published on the object port only once it has records.
        m_pObject->m_pData = this;
    }
}

bool CLinesNode::RestoreDevice(CRender* render)
{
    return m_Quads.RestoreDevice(render);
}

int64_t CLinesNode::SectionCount() const
{
    const int across = m_pNumSectionsWidth->m_Value;
    const int along = m_pNumSectionsHeight->m_Value;
    // Gives the quads per line, e.g. 12 for 3 across and 4 along. A non-positive count gives 0,
    // which stops the writing loop and queues nothing.
    return across > 0 && along > 0 ? int64_t(across) * along : 0;
}

void CLinesNode::InvalidateDevice(CRender* render)
{
    m_Quads.InvalidateDevice(render);
}

void CLinesNode::AddToRenderQueue(CRenderQueue* queue, CRenderItemList* instances, CCamera* camera)
{
    // A count of 0 would draw the whole batch: with no line alive nothing is queued.
    const int64_t count =
        std::min<int64_t>(BudgetMul(SectionCount(), m_AliveCount), m_QuadsWritten);
    // m_AliveCount can exceed the lines written when the batch ran out of room, so the count is
    // capped at m_QuadsWritten.
    if (m_pEffect->IsConnected() && count > 0)
        m_Quads.AddToRenderQueue(queue, instances, camera, m_pEffect->m_pData, int(count));
}
